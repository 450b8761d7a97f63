// The process environment as the runtime reads it. Tests build one from a
// map so that nothing depends on the machine's own variables.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

class Environment {
  public:
    using Lookup = std::function<std::optional<std::string>(const std::string&)>;

    explicit Environment(Lookup lookup) : lookup_(std::move(lookup)) {}
    static Environment fromProcess();
    static Environment fromMap(std::map<std::string, std::string> values);

    std::optional<std::string> get(const std::string& name) const { return lookup_(name); }
    bool defined(const std::string& name) const { return get(name).has_value(); }

    // NOEMS defined with any value turns expanded memory off.
    bool emsDisabled() const { return defined("NOEMS"); }
    // Directory of the swap file, as given (a DOS or host name), if set.
    std::optional<std::string> vmPath() const { return get("VMPATH"); }
    // The command interpreter for the DOS shell: COMSPEC, else $SHELL, else /bin/sh.
    std::string commandInterpreter() const;
    // The directories of PATH, in order (host separators ':').
    std::vector<std::string> searchPath() const;

  private:
    Lookup lookup_;
};

}  // namespace tarvo
