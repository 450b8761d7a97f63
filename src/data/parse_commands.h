// The data parse commands: format lines created above a text line and
// edited, the input column and the output range, and the parse that splits
// the text lines of the input column into fields written as dates, times,
// numbers and labels into the rows of the output range.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "macro/command_dispatch.h"
#include "macro/worksheet_commands.h"
#include "values/format_settings.h"

namespace tarvo {

namespace parse_msg {
inline constexpr int kInvalidFormatLine = 159;
inline constexpr int kNoFormatLine = 221;
inline constexpr int kInputColumn = 284;
inline constexpr int kOutputRange = 285;
}  // namespace parse_msg

struct ParseParts {
    // Dates, times and numbers are read as the user types them.
    const FormatSettings& settings;
    // Years since 1900, for dates typed without one.
    std::function<int()> currentYear;
    // WAIT mode while the parse runs (true), and back (false).
    std::function<void(bool)> setBusy;
};

class ParseCommands {
  public:
    ParseCommands(CommandWorld world, ParseParts parts);
    void registerIn(CommandDispatch& dispatch);

  private:
    MenuResult createFormatLine();
    MenuResult editFormatLine();
    MenuResult askParseRange(int number);
    MenuResult reset();
    MenuResult parse();

    // The text of the current cell when it holds a label or a string and
    // may be written; nothing after the beep or the refusal's message.
    std::optional<std::string> currentText();
    int storeFormatLine(int column, int row, const std::string& format);
    int storeField(int column, int row, char kind, const std::string& text);
    int storeLabel(int column, int row, const std::string& text);
    // Moves the content of (column, row) to the row below.
    int moveDown(int column, int row);
    // The upper-cased text of a format line at (column, row); nothing when
    // the cell holds no format line.
    std::optional<std::string> formatLineAt(int column, int row);
    void noteChanged(int column, int row) { w_.host.noteChanged(column, row); }

    CommandWorld w_;
    ParseParts p_;
};

}  // namespace tarvo
