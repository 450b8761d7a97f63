/*
 * Wraps a name lookup, backed by the process or by a map moved into the closure, and derives the
 * shell and the search directories from it.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <vector>

namespace tarvo {

Environment Environment::fromProcess() {
    // getenv is asked on each lookup, so later changes to the process environment show.
    return Environment([](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

Environment Environment::fromMap(std::map<std::string, std::string> values) {
    return Environment(
        [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
            auto it = values.find(name);
            if (it == values.end()) return std::nullopt;
            return it->second;
        });
}

std::string Environment::commandInterpreter() const {
    // A variable set to an empty string counts as unset here.
    if (auto comspec = get("COMSPEC"); comspec && !comspec->empty()) return *comspec;
    if (auto shell = get("SHELL"); shell && !shell->empty()) return *shell;
    return "/bin/sh";
}

std::vector<std::string> Environment::searchPath() const {
    std::vector<std::string> dirs;
    auto path = get("PATH");
    if (!path) return dirs;
    size_t begin = 0;
    while (begin <= path->size()) {
        size_t end = path->find(':', begin);
        if (end == std::string::npos) end = path->size();
        // Empty entries are dropped: "/a::/b" yields /a and /b, and an empty PATH yields no
        // directories.
        if (end > begin) dirs.push_back(path->substr(begin, end - begin));
        begin = end + 1;
    }
    return dirs;
}

}  // namespace tarvo
