/*
 * Turns a cell record or a loose value into the text shown in a column of a given width. For a
 * stored cell, fetchCellFormat first merges the cell's own format with the window default, and
 * recordDisplayText then picks the text by hidden flag, state and kind, in that order.
 * cellDisplayText joins the two for a cell of the store, and valueDisplayText does the same work
 * for a value that has no record. The alignment of texts and the forming of numbers are left to
 * labelDisplayText and numberDisplayText.
 */
#include "screen/cell_text.h"

#include "store/cell_store.h"
#include "values/number_text.h"

namespace tarvo {

namespace {

// A negative width counts as zero; cast directly to size_t it would ask for an enormous string.
std::string blanks(int width) {
    return std::string(static_cast<size_t>(width > 0 ? width : 0), ' ');
}

// One blank, the placeholder characters, one blank.
std::string placeholder(std::uint16_t attr, int width) {
    // Below two characters there is no room for both outer blanks, and at width 0 front() and
    // back() would be undefined. Width 5 gives a blank, three fill characters and a blank.
    if (width < 2) return blanks(width);
    const char fill =
        (attr & format_attr::kPlaceholderMask) == format_attr::kPlaceholderDot ? '.' : '_';
    std::string out(static_cast<size_t>(width), fill);
    out.front() = ' ';
    out.back() = ' ';
    return out;
}

}  // namespace

CellFormat fetchCellFormat(const CellRecord& record, const FormatTable& formats,
                           const FormatEntry& windowDefault, const FormatSettings& settings) {
    CellFormat f;
    if (record.isLabel()) {
        // A label takes its attributes from the low byte of its own flags and consults neither the
        // format table nor the window default.
        const std::uint16_t own = record.flags & 0x00FF;
        f.attr = own;
        if (own & CellFlags::kLabelHidden) f.attr |= cell_attr::kHiddenLabel;
        if (own & CellFlags::kLabelDisplayBit) f.attr |= cell_attr::kDisplayClass;
    } else {
        const FormatEntry entry = formats.entry(record.formatIndex());
        f.attr = entry.attr;
        // A string takes only the hidden bits from the window default; its style and picture stay
        // unset because text display does not use them.
        if (record.isString()) {
            f.attr |= windowDefault.attr & format_attr::kHiddenMask;
        } else if (entry.style & format_style::kWindowDefault) {
            f.style = windowDefault.style;
            f.picture = windowDefault.picture;
            // Or-ed in, so the window default can hide the cell but cannot show one that its own
            // entry hides.
            f.attr |= windowDefault.attr & format_attr::kHiddenMask;
        } else {
            f.style = entry.style;
            f.picture = entry.picture;
        }
    }
    // Has to follow the branches above, as the picture may have come from either the entry or the
    // window default.
    if (!settings.negativeParentheses) f.picture &= static_cast<std::uint16_t>(~0x8000);
    f.hidden = (f.attr & format_attr::kHiddenMask) != 0;
    f.unprotected = (record.flags & CellFlags::kProtected) == 0;
    return f;
}

std::string recordDisplayText(const CellRecord& record, std::string_view text,
                              const CellFormat& format, int columnWidth,
                              const FormatSettings& settings) {
    if (columnWidth <= 0) return {};
    // Tested before the state, so a hidden cell shows blanks even when it holds an error.
    if (format.hidden) return blanks(columnWidth);
    switch (record.state()) {
        case CellFlags::kStateNoValue:
            // Only an unprotected cell without a value shows its placeholder, and only if its
            // format asks for one.
            if (format.unprotected && (format.attr & format_attr::kPlaceholderMask) != 0)
                return placeholder(format.attr, columnWidth);
            return blanks(columnWidth);
        case CellFlags::kStateErr:
            return errorDisplayText(false, columnWidth);
        case CellFlags::kStateNA:
            return errorDisplayText(true, columnWidth);
        default:
            break;
    }
    switch (record.kind()) {
        case CellFlags::kKindLabel:
        case CellFlags::kKindString:
            return labelDisplayText(text, format.attr & format_attr::kAlignMask, columnWidth);
        case CellFlags::kKindInteger:
            return numberDisplayText(CellNumber::ofInteger(record.integerValue()), format.style,
                                     format.picture, columnWidth, settings);
        default:
            return numberDisplayText(CellNumber::ofDouble(record.doubleValue()), format.style,
                                     format.picture, columnWidth, settings);
    }
}

std::string cellDisplayText(CellStore& store, int column, int row, int columnWidth,
                            const FormatEntry& windowDefault, const FormatSettings& settings) {
    // cellLocate also makes the cell current, which current() and getText() below rely on; nothing
    // that moves the store's position may come between them.
    if (!store.cellLocate(column, row)) return blanks(columnWidth);
    const CellRecord record = store.current();
    const CellFormat format = fetchCellFormat(record, store.formats(), windowDefault, settings);
    std::string text;
    // The text is fetched only where recordDisplayText will use it; in the other cases an empty
    // one is passed and ignored.
    if (!format.hidden && record.state() == CellFlags::kStateValue &&
        (record.isLabel() || record.isString()))
        text = store.getText();
    return recordDisplayText(record, text, format, columnWidth, settings);
}

// The given format is used as it stands, with no merging of a window default, so the caller must
// pass one already resolved.
std::string valueDisplayText(const DisplayValue& value, const FormatEntry& format, int columnWidth,
                             const FormatSettings& settings) {
    if (columnWidth <= 0) return {};
    if (format.attr & format_attr::kHiddenMask) return blanks(columnWidth);
    switch (value.kind) {
        case DisplayValue::Kind::kErr:
            return errorDisplayText(false, columnWidth);
        case DisplayValue::Kind::kNa:
            return errorDisplayText(true, columnWidth);
        case DisplayValue::Kind::kText:
            return labelDisplayText(value.text, format.attr & format_attr::kAlignMask, columnWidth);
        case DisplayValue::Kind::kNumber:
            break;
    }
    const CellNumber number =
        value.isInteger ? CellNumber::ofInteger(value.integer) : CellNumber::ofDouble(value.real);
    return numberDisplayText(number, format.style, format.picture, columnWidth, settings);
}

}  // namespace tarvo
