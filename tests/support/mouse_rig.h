// A mouse over the report-fed driver, with the terminal's SGR bytes as input
// and a timeline of reports that arrive as a fixed clock passes their time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/mouse.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace tarvo::test {

// SGR report bytes for a 1-based terminal cell.
inline std::string sgr(int code, int column, int row, bool press) {
    return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column) + ";" +
           std::to_string(row) + (press ? "M" : "m");
}
inline std::string leftDown(int column, int row) {
    return sgr(0, column, row, true);
}
inline std::string leftUp(int column, int row) {
    return sgr(0, column, row, false);
}
inline std::string rightDown(int column, int row) {
    return sgr(2, column, row, true);
}
inline std::string dragTo(int column, int row) {
    return sgr(32, column, row, true);
}

struct MouseRig {
    struct Timed {
        std::uint64_t at;
        std::string bytes;
    };

    // What the driver and the mouse call back into comes first: the mouse
    // resets the driver when it goes.
    FixedClock clock{DateTime{}};
    std::vector<Timed> timeline;  // in order of time
    std::size_t nextTimed = 0;
    bool inputEnds = false;       // once the timeline is used up
    std::vector<bool> reporting;  // what the driver asked of the host
    int bells = 0;
    std::uint8_t shiftByte = 0;
    VideoMemory video;
    ReportMouseDriver driver{video};
    Mouse mouse{driver, video};

    MouseRig() {
        driver.setReporting([this](bool on) { reporting.push_back(on); });
        driver.setPoll([this] { return poll(); });
        mouse.setBell([this] { ++bells; });
        mouse.setShiftFlags([this] { return shiftByte; });
    }

    // Bytes as the terminal would send them, decoded and reported at once.
    void send(std::string_view bytes) {
        TerminalInputDecoder decoder;
        decoder.feed(bytes);
        while (auto event = decoder.next(true)) {
            if (event->kind == TerminalEvent::Kind::kMouse) driver.report(event->mouse);
        }
    }
    void at(std::uint64_t ms, std::string bytes) { timeline.push_back({ms, std::move(bytes)}); }

    bool poll() {
        while (nextTimed < timeline.size() && timeline[nextTimed].at <= clock.milliseconds()) {
            send(timeline[nextTimed++].bytes);
        }
        return !(inputEnds && nextTimed == timeline.size());
    }
};

}  // namespace tarvo::test
