// Clean-up steps registered during start-up and run once, newest first, on
// the way out of the program (back to the start-up directory, then the page
// manager's clean-up, ...).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvo {

class ExitHandlers {
  public:
    using Handler = std::function<void()>;

    ExitHandlers() = default;
    ExitHandlers(const ExitHandlers&) = delete;
    ExitHandlers& operator=(const ExitHandlers&) = delete;
    // Runs whatever is still registered, so that an object that goes away
    // without a proper exit still leaves nothing behind.
    ~ExitHandlers() { runAll(); }

    void add(std::string name, Handler handler);
    // Runs every handler in reverse order of registration; each runs once.
    void runAll();
    bool ran() const { return ran_; }
    size_t size() const { return handlers_.size(); }

  private:
    std::vector<std::pair<std::string, Handler>> handlers_;
    bool ran_ = false;
};

}  // namespace tarvo
