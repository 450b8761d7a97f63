// Signals for a program that runs without a terminal (headless, keys from a
// script): SIGTERM and SIGHUP ask it to end at its next wait for a key, so
// that the exit handlers still run (the swap file is deleted, no temporary
// file stays beside a data file, a save under way finishes first); a second
// one ends it at once. SIGINT and SIGQUIT are the Ctrl-Break interrupt, as
// at a terminal. A process has one set of handlers, so at most one of these
// is alive at a time; the terminal has its own.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"

namespace tarvo {

class SignalKeystrokes : public KeystrokeSource {
  public:
    // Installs the handlers; `inner` gives the keys until an end is asked.
    explicit SignalKeystrokes(KeystrokeSource& inner);
    // Puts the handlers back as they were.
    ~SignalKeystrokes() override;
    SignalKeystrokes(const SignalKeystrokes&) = delete;
    SignalKeystrokes& operator=(const SignalKeystrokes&) = delete;

    bool keystrokeWaiting() override;
    bool inputEnded() const override { return endRequested() || inner_.inputEnded(); }
    std::optional<BiosKeystroke> readKeystroke(const std::function<void()>& present) override;
    std::optional<BiosKeystroke> readKeystrokeUnless(const std::function<void()>& present,
                                                     const std::function<bool()>& interrupt,
                                                     bool& interrupted) override;
    bool takeBreakInterrupt() override;
    std::uint8_t takeLockToggles() override { return inner_.takeLockToggles(); }

    // An end has been asked for (SIGTERM or SIGHUP).
    static bool endRequested();

  private:
    KeystrokeSource& inner_;
    unsigned breaksSeen_ = 0;
};

}  // namespace tarvo
