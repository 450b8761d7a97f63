/*
 * Turns process signals into answers of a key source. The handler records them in two atomics,
 * which the methods read before or beside asking the wrapped source. An end request makes reads
 * return nullopt without consulting that source, while breaks are counted and compared with the
 * count last seen.
 */
#include "platform/end_signals.h"

#include <signal.h>

#include <atomic>
#include <iterator>

namespace tarvo {
namespace {

// What the handlers share with the program; one set per process.
std::atomic<bool> endAsked{false};
std::atomic<unsigned> breaks{0};

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction previous[std::size(kSignals)];

void onSignal(int signal) {
    if (signal == SIGINT || signal == SIGQUIT) {
        breaks.fetch_add(1);
        return;
    }
    // exchange returns the earlier value, so a second SIGTERM or SIGHUP, in either order, lands
    // here.
    if (endAsked.exchange(true)) {
        // Asked twice: the program does not get to a key; end it now.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(signal, &dfl, nullptr);
        ::raise(signal);
    }
}

}  // namespace

SignalKeystrokes::SignalKeystrokes(KeystrokeSource& inner) : inner_(inner) {
    // The flag and the break count are settled before the handlers go in, so nothing left from an
    // earlier instance counts and no new signal is wiped.
    endAsked = false;
    breaksSeen_ = breaks.load();
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;  // a write under way goes on
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &previous[i]);
}

SignalKeystrokes::~SignalKeystrokes() {
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
}

bool SignalKeystrokes::endRequested() {
    return endAsked.load();
}

bool SignalKeystrokes::keystrokeWaiting() {
    return !endRequested() && inner_.keystrokeWaiting();
}

std::optional<BiosKeystroke> SignalKeystrokes::readKeystroke(const std::function<void()>& present) {
    if (endRequested()) return std::nullopt;
    return inner_.readKeystroke(present);
}

std::optional<BiosKeystroke> SignalKeystrokes::readKeystrokeUnless(
    const std::function<void()>& present, const std::function<bool()>& interrupt,
    bool& interrupted) {
    interrupted = false;
    if (endRequested()) return std::nullopt;
    return inner_.readKeystrokeUnless(present, interrupt, interrupted);
}

bool SignalKeystrokes::takeBreakInterrupt() {
    const unsigned now = breaks.load();
    const bool signalled = now != breaksSeen_;
    breaksSeen_ = now;
    // The inner source is asked first, so a signalled break cannot short-circuit past its pending
    // one. A count that went from 2 to 5 reports one break, not three.
    return inner_.takeBreakInterrupt() || signalled;
}

}  // namespace tarvo
