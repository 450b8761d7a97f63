// The display text of one worksheet cell: its format words fetched from the
// cell (its own label attributes, its FormatTable entry or the window's
// default), then the text for its column width: numbers through their
// picture, ERR and NA, labels by alignment, hidden cells as blanks and the
// input placeholders of empty unprotected cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/cell_record.h"
#include "store/format_table.h"
#include "values/format_settings.h"

namespace tarvo {

class CellStore;

struct CellFormat {
    std::uint16_t attr = 0;
    std::uint16_t style = 0;
    std::uint16_t picture = 0;
    bool hidden = false;
    bool unprotected = false;
};

// Display bits of `attr` beyond the format words' own.
namespace cell_attr {
inline constexpr std::uint16_t kDisplayClass = 0x0100;  // a label's display bit
inline constexpr std::uint16_t kHiddenLabel = 0x0200;   // a label's hidden bit
inline constexpr std::uint16_t kMarked = 0x0400;        // coloured as a marked format
}  // namespace cell_attr

// The format words a cell is drawn with. `windowDefault` is the default
// entry of the window being drawn.
CellFormat fetchCellFormat(const CellRecord& record, const FormatTable& formats,
                           const FormatEntry& windowDefault, const FormatSettings& settings);

// The text of a cell of `columnWidth` columns: exactly that wide, except a
// label as wide or wider, which comes back whole. `text` is the record's
// text for labels and string values (ignored otherwise).
std::string recordDisplayText(const CellRecord& record, std::string_view text,
                              const CellFormat& format, int columnWidth,
                              const FormatSettings& settings);

// The same for a position of the store; a position with no cell gives
// blanks. The store's current record changes.
std::string cellDisplayText(CellStore& store, int column, int row, int columnWidth,
                            const FormatEntry& windowDefault, const FormatSettings& settings);

// A value the way a cell of `format` shows it, for callers that hold a
// value rather than a cell (the formula calculator, prompts): the number,
// the text (a string value, aligned as the format's attr says) or an error.
struct DisplayValue {
    enum class Kind { kNumber, kText, kErr, kNa } kind = Kind::kNumber;
    bool isInteger = false;
    std::int32_t integer = 0;
    double real = 0;
    std::string_view text;
};
std::string valueDisplayText(const DisplayValue& value, const FormatEntry& format, int columnWidth,
                             const FormatSettings& settings);

}  // namespace tarvo
