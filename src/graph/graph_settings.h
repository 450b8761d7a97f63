// The current graph's settings: one 466-byte block kept in the worksheet
// image and, for named graphs, in the GraphNameTable. GraphSettings is the
// block decoded into fields; decode and encode are exact inverses for every
// block this system writes (texts are NUL-padded, the spare byte at 107 is
// kept).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/app_layout.h"

namespace tarvo {

enum class GraphType : uint16_t {
    kNone = 0,
    kLine = 1,
    kBar = 2,
    kXy = 3,
    kStackedBar = 4,
    kPie = 5,
    kHighLowCloseOpen = 6,
    kMixed = 7,
};

inline constexpr int kGraphSeries = 6;  // A to F
inline constexpr int kGraphTitles = 4;  // first, second, x axis, y axis

enum class GraphTitle : int { kFirst = 0, kSecond = 1, kXAxis = 2, kYAxis = 3 };

struct GraphSettings {
    static constexpr size_t kBytes = 466;
    static constexpr size_t kTitleField = 40;   // at most 39 characters
    static constexpr size_t kLegendField = 20;  // at most 19 characters

    // graphOptions bits.
    static constexpr uint8_t kOptionColour = 0x04;
    static constexpr uint8_t kOptionYIndicator = 0x08;
    // graphFlags bits.
    static constexpr uint16_t kFlagHorizontal = 0x0001;
    static constexpr uint16_t kFlagStacked = 0x0002;
    static constexpr uint16_t kFlagBarOption = 0x0004;
    // The per-series flag bit (A..F): format 3 shown as 4 in the dialog, and
    // for D..F in the mixed type, the series left out.
    static constexpr std::array<uint16_t, kGraphSeries> kSeriesFlag = {0x0008, 0x0800, 0x1000,
                                                                       0x2000, 0x4000, 0x8000};
    // yScaleMode bits.
    static constexpr uint16_t kScaleXManual = 0x0001;
    static constexpr uint16_t kScaleYManual = 0x0002;
    // seriesFormat bits.
    static constexpr uint16_t kFormatLines = 0x0001;
    static constexpr uint16_t kFormatSymbols = 0x0002;
    static constexpr uint16_t kLabelNone = 5;  // labelPosition: no data labels
    // The axis number format after a reset.
    static constexpr uint16_t kDefaultAxisStyle = 0x4100;

    StoredRange xRange;
    std::array<StoredRange, kGraphSeries> seriesRange{};
    std::array<StoredRange, kGraphSeries> labelRange{};
    GraphType graphType = GraphType::kNone;
    uint8_t graphOptions = 0;
    uint8_t spareOptionByte = 0;  // byte 107: no field of its own, kept as read
    uint16_t graphFlags = 0;
    std::array<uint16_t, kGraphSeries> seriesFormat{};
    std::array<uint16_t, kGraphSeries> labelPosition{};
    uint16_t yScaleMode = 0;
    double xManualLow = 0, xManualHigh = 0;  // x scale ends (XY type)
    double yManualLow = 0, yManualHigh = 0;
    uint16_t xSkipFactor = 0;  // 1..8192
    StoredFormat xAxisFormat, yAxisFormat;
    uint16_t xIndicatorShown = 0;
    std::array<std::string, kGraphTitles> titles;
    std::array<std::string, kGraphSeries> legends;
    uint16_t yIndicatorShown = 0;  // must be nonzero for the y indicator

    // The settings after a full reset: nothing set, the line type, options 8
    // (y indicator shown), both scales automatic, both axis formats general,
    // skip factor 1, every series drawn with lines and symbols.
    static GraphSettings resetSettings();

    // A block shorter than kBytes reads as zeros beyond its end.
    static GraphSettings decode(std::span<const uint8_t> block);
    // Writes exactly kBytes bytes; texts are cut to their field less one
    // byte and NUL-padded.
    void encode(std::span<uint8_t, kBytes> block) const;
    std::array<uint8_t, kBytes> encoded() const;

    // The current block of the worksheet image.
    static GraphSettings fromImage(const WorksheetImage& image);
    void toImage(WorksheetImage& image) const;

    const std::string& title(GraphTitle t) const { return titles[static_cast<int>(t)]; }
    bool colour() const { return (graphOptions & kOptionColour) != 0; }
    bool yScaleManual() const { return (yScaleMode & kScaleYManual) != 0; }
    bool xScaleManual() const { return (yScaleMode & kScaleXManual) != 0; }
    bool horizontal() const { return (graphFlags & kFlagHorizontal) != 0; }
    bool stacked() const { return (graphFlags & kFlagStacked) != 0; }
    // The y indicator is drawn only when both switches say so.
    bool yIndicatorOn() const {
        return (graphOptions & kOptionYIndicator) != 0 && yIndicatorShown != 0;
    }

    bool operator==(const GraphSettings&) const = default;
};

static_assert(GraphSettings::kBytes == image::kGraphSettingsBytes);

}  // namespace tarvo
