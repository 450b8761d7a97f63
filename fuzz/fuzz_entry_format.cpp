// Entry classification of typed text and the display text of the value in a
// column under a format code. The first line is the format code, the byte
// after it the column width; the rest is the entry.
#include "entry/entry.h"
#include "fuzz_input.h"
#include "store/value_stack.h"
#include "values/format_settings.h"
#include "values/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvo;
    // Input yields 0 once the bytes run out, so a short input still gives a full set of choices:
    // width 1, the default separators and an empty entry.
    fuzz::Input in(data, size);
    std::string_view code = in.line();
    const int width = 1 + in.byte() % 80;
    const uint8_t punctuation = in.byte();
    std::string_view text = in.rest();

    FormatSettings settings;
    if (punctuation & 1) {
        // Bit 0 swaps the separators, bits 1-2 and 3-4 give a date order and a time style of 1 to
        // 4, bit 5 the parentheses, bits 6-7 a zero display of 0 to 2. For 0x65 that is the comma,
        // order 3, style 1, parentheses on and zero display 1.
        settings.decimalPoint = ',';
        settings.thousandsSeparator = '.';
        settings.argumentSeparator = ';';
    }
    settings.dateOrder = int16_t(1 + (punctuation >> 1) % 4);
    settings.timeStyle = int16_t(1 + (punctuation >> 3) % 4);
    settings.negativeParentheses = punctuation & 0x20;
    settings.zeroDisplay = uint16_t((punctuation >> 6) % 3);

    FormatEntry format;
    std::string error;
    // A refused code falls back to the default format instead of ending the run, so the entry is
    // still exercised.
    if (!parseFormatCode(code, format, error)) format = FormatEntry{};
    (void)formatCodeOf(format);

    ValueStack stack;
    EntryRules rules{settings};
    EntryValue value = finishEntry(text, rules, stack, nullptr);
    // Whatever the text was, finishEntry must leave nothing on the evaluation stack.
    fuzz::require(stack.level() == 0);
    if (value.isNumber()) {
        CellNumber n = value.kind == EntryValue::Kind::kDouble
                           ? CellNumber::ofDouble(value.number)
                           : CellNumber::ofInteger(int32_t(value.number));
        // Numbers must fill the column width exactly; labels below have no such check.
        std::string shown = numberDisplayText(n, format.style, format.picture, width, settings);
        fuzz::require(int(shown.size()) == width);
    } else if (value.kind == EntryValue::Kind::kLabel) {
        (void)labelDisplayText(value.label, format.attr, width);
    }
    if (value.storable()) (void)entryEditText(value, settings);
    // Reads the same text a second way, independent of how finishEntry classified it.
    if (auto n = valueText(text, settings)) {
        std::string shown = numberDisplayText(CellNumber::ofDouble(n->value), format.style,
                                              format.picture, width, settings);
        fuzz::require(int(shown.size()) == width);
    }
    return 0;
}
