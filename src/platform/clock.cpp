/*
 * Reads the host's wall clock for dates and its steady clock for intervals, both behind the Clock
 * interface.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace tarvo {

namespace {

class SystemClock : public Clock {
  public:
    DateTime now() const override {
        auto tp = std::chrono::system_clock::now();
        std::time_t t = std::chrono::system_clock::to_time_t(tp);
        std::tm local{};
        localtime_r(&t, &local);
        // Only the part below a second is kept, then cut to hundredths: 1234 ms gives 234, and so
        // 23.
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() %
            1000;
        return {local.tm_year + 1900,
                local.tm_mon + 1,
                local.tm_mday,
                local.tm_hour,
                local.tm_min,
                local.tm_sec,
                static_cast<int>(ms / 10)};
    }
    // The steady clock does not jump when the system time is set, so differences between two
    // readings stay valid.
    uint64_t milliseconds() const override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    void sleepMilliseconds(unsigned ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

}  // namespace

std::unique_ptr<Clock> makeSystemClock() {
    return std::make_unique<SystemClock>();
}

}  // namespace tarvo
