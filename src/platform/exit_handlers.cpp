#include "platform/exit_handlers.h"

namespace tarvo {

void ExitHandlers::add(std::string name, Handler handler) {
    handlers_.emplace_back(std::move(name), std::move(handler));
}

void ExitHandlers::runAll() {
    ran_ = true;
    // A handler may register another one (or end up here again); take the
    // list first so that every handler runs exactly once.
    while (!handlers_.empty()) {
        auto handler = std::move(handlers_.back().second);
        handlers_.pop_back();
        if (handler) handler();
    }
}

}  // namespace tarvo
