// Date and time for the runtime. Injectable: tests fix the moment.
#pragma once

#include <cstdint>
#include <memory>

#include "core/calendar.h"

namespace tarvo {

class Clock {
  public:
    virtual ~Clock() = default;
    // Local date and time, as DOS reports it.
    virtual DateTime now() const = 0;
    // Milliseconds from an arbitrary origin; only differences mean anything.
    virtual uint64_t milliseconds() const = 0;
    // Blocks for the given time (a fixed clock advances instead).
    virtual void sleepMilliseconds(unsigned ms) = 0;
};

std::unique_ptr<Clock> makeSystemClock();

// A clock that stands still at a given moment until advanced.
class FixedClock : public Clock {
  public:
    explicit FixedClock(DateTime at) : at_(at) {}
    DateTime now() const override { return at_; }
    uint64_t milliseconds() const override { return ms_; }
    void sleepMilliseconds(unsigned ms) override { ms_ += ms; }
    void set(DateTime at) { at_ = at; }

  private:
    DateTime at_;
    uint64_t ms_ = 0;
};

}  // namespace tarvo
