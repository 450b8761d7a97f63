/*
 * Converts graph settings between their fixed byte block and a struct of fields. Both directions
 * go through the same offset table and the same small load and store helpers, so a field moved or
 * added has to change in decode and encode together. Worksheet images and named graphs share this
 * one layout, which is why the image functions only wrap the two conversions.
 */
#include "graph/graph_settings.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"

namespace tarvo {
namespace {

// Byte offsets of the block's fields.
namespace at {
// Offsets count from the start of the block. Per-series fields lie side by side in arrays: the
// series ranges take 6 x 8 bytes from 8, so the label ranges start at 56.
constexpr size_t xRange = 0;
constexpr size_t seriesRange = 8;
constexpr size_t labelRange = 56;
constexpr size_t graphType = 104;
constexpr size_t graphOptions = 106;
constexpr size_t spareOptionByte = 107;
constexpr size_t graphFlags = 108;
constexpr size_t seriesFormat = 110;
constexpr size_t labelPosition = 122;
constexpr size_t yScaleMode = 134;
constexpr size_t xManualLow = 136;
constexpr size_t xManualHigh = 144;
constexpr size_t yManualLow = 152;
constexpr size_t yManualHigh = 160;
constexpr size_t xSkipFactor = 168;
constexpr size_t xAxisFormat = 170;
constexpr size_t yAxisFormat = 176;
constexpr size_t xIndicatorShown = 182;
constexpr size_t titles = 184;
constexpr size_t legends = 344;
constexpr size_t yIndicatorShown = 464;
}  // namespace at

// The text fields must meet without gaps: 184 + 4 x 40 = 344, then 344 + 6 x 20 = 464, and the
// last two-byte field ends the block at 466. A changed field size stops the build here.
static_assert(at::titles + kGraphTitles * GraphSettings::kTitleField == at::legends);
static_assert(at::legends + kGraphSeries * GraphSettings::kLegendField == at::yIndicatorShown);
static_assert(at::yIndicatorShown + 2 == GraphSettings::kBytes);

// The type named at the call selects the codec, so it must match the field stored at that offset.
// The offset itself is not checked against the block's end.
template <typename T>
T load(const std::array<uint8_t, GraphSettings::kBytes>& b, size_t offset) {
    return FieldCodec<T>::load(b.data() + offset);
}
template <typename T>
void store(std::span<uint8_t, GraphSettings::kBytes> b, size_t offset, const T& v) {
    FieldCodec<T>::store(b.data() + offset, v);
}

// Stops at the first NUL or one byte before the field's end, so a 20-byte legend field without a
// NUL yields 19 characters and never runs into its neighbour.
std::string loadText(const std::array<uint8_t, GraphSettings::kBytes>& b, size_t offset,
                     size_t field) {
    const char* p = reinterpret_cast<const char*>(b.data() + offset);
    size_t n = 0;
    while (n + 1 < field && p[n] != '\0') ++n;
    return std::string(p, n);
}
void storeText(std::span<uint8_t, GraphSettings::kBytes> b, size_t offset, size_t field,
               const std::string& text) {
    // Clearing the whole field first supplies the padding and the final NUL, because at most field
    // - 1 bytes are copied over it.
    std::memset(b.data() + offset, 0, field);
    std::memcpy(b.data() + offset, text.data(), std::min(text.size(), field - 1));
}

}  // namespace

GraphSettings GraphSettings::resetSettings() {
    GraphSettings s;
    s.graphType = GraphType::kLine;
    // This option bit and yIndicatorShown below go together: yIndicatorOn() needs both, so
    // dropping either would hide the indicator after a reset.
    s.graphOptions = kOptionYIndicator;
    s.labelPosition.fill(0);
    // Lines and symbols: a fresh line graph draws its series without a
    // format chosen first.
    s.seriesFormat.fill(kFormatLines | kFormatSymbols);
    s.xSkipFactor = 1;
    s.xAxisFormat.style = kDefaultAxisStyle;
    s.yAxisFormat.style = kDefaultAxisStyle;
    s.xIndicatorShown = 1;
    s.yIndicatorShown = 1;
    return s;
}

GraphSettings GraphSettings::decode(std::span<const uint8_t> block) {
    // Copying into a zeroed array of full size lets every load below use a fixed offset whatever
    // the input length; bytes past kBytes are ignored.
    std::array<uint8_t, kBytes> b{};
    std::copy_n(block.begin(), std::min(block.size(), kBytes), b.begin());
    GraphSettings s;
    s.xRange = load<StoredRange>(b, at::xRange);
    // Each array has its own stride. For series C (i = 2) the range is read at 24, the format at
    // 114 and the legend at 384.
    for (int i = 0; i < kGraphSeries; ++i) {
        s.seriesRange[i] = load<StoredRange>(b, at::seriesRange + 8 * i);
        s.labelRange[i] = load<StoredRange>(b, at::labelRange + 8 * i);
        s.seriesFormat[i] = load<uint16_t>(b, at::seriesFormat + 2 * i);
        s.labelPosition[i] = load<uint16_t>(b, at::labelPosition + 2 * i);
        s.legends[i] = loadText(b, at::legends + kLegendField * i, kLegendField);
    }
    // The value is not checked: a number outside 0..7 stays in the enum as it is and encode writes
    // it back, so code that switches on the type can meet values without a name.
    s.graphType = static_cast<GraphType>(load<uint16_t>(b, at::graphType));
    s.graphOptions = b[at::graphOptions];
    s.spareOptionByte = b[at::spareOptionByte];
    s.graphFlags = load<uint16_t>(b, at::graphFlags);
    s.yScaleMode = load<uint16_t>(b, at::yScaleMode);
    s.xManualLow = load<double>(b, at::xManualLow);
    s.xManualHigh = load<double>(b, at::xManualHigh);
    s.yManualLow = load<double>(b, at::yManualLow);
    s.yManualHigh = load<double>(b, at::yManualHigh);
    s.xSkipFactor = load<uint16_t>(b, at::xSkipFactor);
    s.xAxisFormat = load<StoredFormat>(b, at::xAxisFormat);
    s.yAxisFormat = load<StoredFormat>(b, at::yAxisFormat);
    s.xIndicatorShown = load<uint16_t>(b, at::xIndicatorShown);
    for (int i = 0; i < kGraphTitles; ++i)
        s.titles[i] = loadText(b, at::titles + kTitleField * i, kTitleField);
    s.yIndicatorShown = load<uint16_t>(b, at::yIndicatorShown);
    return s;
}

void GraphSettings::encode(std::span<uint8_t, kBytes> b) const {
    // Zeroing first makes the result depend on the fields alone and not on what the caller's
    // buffer held.
    std::fill(b.begin(), b.end(), uint8_t{0});
    store(b, at::xRange, xRange);
    for (int i = 0; i < kGraphSeries; ++i) {
        store(b, at::seriesRange + 8 * i, seriesRange[i]);
        store(b, at::labelRange + 8 * i, labelRange[i]);
        store(b, at::seriesFormat + 2 * i, seriesFormat[i]);
        store(b, at::labelPosition + 2 * i, labelPosition[i]);
        storeText(b, at::legends + kLegendField * i, kLegendField, legends[i]);
    }
    store(b, at::graphType, static_cast<uint16_t>(graphType));
    b[at::graphOptions] = graphOptions;
    b[at::spareOptionByte] = spareOptionByte;
    store(b, at::graphFlags, graphFlags);
    store(b, at::yScaleMode, yScaleMode);
    store(b, at::xManualLow, xManualLow);
    store(b, at::xManualHigh, xManualHigh);
    store(b, at::yManualLow, yManualLow);
    store(b, at::yManualHigh, yManualHigh);
    store(b, at::xSkipFactor, xSkipFactor);
    store(b, at::xAxisFormat, xAxisFormat);
    store(b, at::yAxisFormat, yAxisFormat);
    store(b, at::xIndicatorShown, xIndicatorShown);
    for (int i = 0; i < kGraphTitles; ++i)
        storeText(b, at::titles + kTitleField * i, kTitleField, titles[i]);
    store(b, at::yIndicatorShown, yIndicatorShown);
}

std::array<uint8_t, GraphSettings::kBytes> GraphSettings::encoded() const {
    std::array<uint8_t, kBytes> b{};
    encode(b);
    return b;
}

GraphSettings GraphSettings::fromImage(const WorksheetImage& image) {
    return decode(image.get(image::graphSettings));
}

void GraphSettings::toImage(WorksheetImage& image) const {
    auto out = image.span(image::graphSettings);
    // A span of fixed extent requires exactly kBytes bytes behind the pointer; the header's
    // static_assert ties that size to the image's graph settings field.
    encode(std::span<uint8_t, kBytes>(out.data(), kBytes));
}

}  // namespace tarvo
