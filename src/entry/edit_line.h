// The edit line of a cell entry: the text being typed with its cursor, the
// edit keys, insert and overwrite, the 240-character limit, and the input
// templates that fix the shape of an entry (digits, letters, literals).
// EditLine and EntryTemplate are plain state machines over key codes; the
// entry loop that reads keys, draws the line and finishes the entry is
// runEditLine below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entry/entry.h"
#include "platform/keyboard.h"
#include "store/format_table.h"
#include "values/format_settings.h"

namespace tarvo {

class KeyReader;
class ValueStack;

// An input template: mask positions that take one kind of character each,
// and literals the cursor skips.
class EntryTemplate {
  public:
    // Any text is a template; characters that are no mask character are
    // literals. Nothing for a text without a single mask position.
    static std::optional<EntryTemplate> fromText(std::string_view mask,
                                                 const FormatSettings& settings);
    // The template a cell's format implies when the template table lists the
    // cell without giving one: "L" for yes/no, the date and time shapes for
    // date and time formats; nothing for other formats.
    static std::optional<EntryTemplate> derivedFrom(const FormatEntry& format,
                                                    const FormatSettings& settings);

    int size() const { return static_cast<int>(slots_.size()); }
    bool isMask(int position) const;
    // The character a typed one becomes at `position` (upper-cased where the
    // mask says so), or nothing when it does not fit.
    std::optional<char> accept(int position, char typed) const;
    // Mask positions from `position` on / before it; -1 when there is none.
    int maskAtOrAfter(int position) const;
    int maskBefore(int position) const;
    int firstMask() const { return maskAtOrAfter(0); }
    int lastMask() const;
    // The literal at `position`, or 0 for a mask position.
    char literal(int position) const;
    // The line a fresh entry shows: blanks for masks, literals as they are.
    std::string blankText() const;
    // Only digits, "#", the decimal point and the thousands separator.
    bool numeric() const { return numeric_; }
    // A date or time shape derived from a format: Enter reads the text as a
    // date or a time.
    enum class Reading : uint8_t { kAsEntry, kAsLabel, kDate, kTime, kYesNo };
    Reading reading() const { return reading_; }
    // Position of the decimal point in a numeric template, -1 when none.
    int decimalPosition() const { return decimalPosition_; }
    const std::string& text() const { return mask_; }

  private:
    struct Slot {
        char mask = 0;     // 0: a literal
        char literal = 0;  // the literal character
    };
    std::string mask_;
    std::vector<Slot> slots_;
    bool numeric_ = false;
    int decimalPosition_ = -1;
    Reading reading_ = Reading::kAsLabel;
};

// What a key did to the edit line.
enum class EditOutcome : uint8_t {
    kChanged,    // the text or the cursor moved (or nothing needed to)
    kRefused,    // beep: too long, not fitting the template, nowhere to go
    kCancelled,  // Escape on an empty line
    kNotEdit,    // not an edit key: the entry loop decides
};

class EditLine {
  public:
    // A free line holding `text`, the cursor at its end.
    void begin(std::string text);
    // A free line holding an offered answer, the cursor at its end. The
    // offer stands until the first edit key: a printable character replaces
    // it, any other edit key works on it (Escape empties it, as any line).
    void offer(std::string text);
    bool offered() const { return offered_; }
    // A line shaped by a template, the cursor on its first mask position.
    void beginTemplate(const EntryTemplate& shape);

    // The edit keys: Left, Right, Home, End, Backspace, Del, Tab and
    // Shift-Tab (five characters), Escape, printable characters (inserted,
    // or typed over in overwrite mode).
    EditOutcome handleKey(KeyCode key, bool overwrite, const FormatSettings& settings);

    const std::string& text() const { return text_; }
    int cursor() const { return cursor_; }
    void setCursor(int position);
    // CALC: the line becomes `text`, the cursor at its end.
    void replace(std::string text);
    const EntryTemplate* shape() const { return shape_ ? &*shape_ : nullptr; }
    // Some mask position of a template line holds a character.
    bool templateTouched() const;
    // Every mask position of a non-numeric template is filled.
    bool templateComplete() const;

  private:
    EditOutcome freeKey(KeyCode key, bool overwrite);
    EditOutcome templateKey(KeyCode key, const FormatSettings& settings);
    EditOutcome typeIntoTemplate(char c, const FormatSettings& settings);
    void alignIntegerPart();

    std::string text_;
    int cursor_ = 0;
    std::optional<EntryTemplate> shape_;
    std::vector<bool> filled_;
    bool offered_ = false;
};

// Where the edit line is drawn: the control panel, or inside the cell.
class EditLineView {
  public:
    virtual ~EditLineView() = default;
    virtual void show(const std::string& text, int cursor) = 0;
    // The entry is over: whatever the line covered comes back.
    virtual void close() = 0;
};

// What the entry loop works with.
struct EntryContext {
    KeyReader& keys;
    EditLineView& view;
    const FormatSettings& settings;
    ValueStack& stack;
    EntryFormulas* formulas = nullptr;
    char defaultLabelPrefix = '\'';
    // Years since 1900, for dates typed without a year.
    int currentYear = 100;
    std::function<void()> beep;
};

// How an entry ended.
struct EntryOutcome {
    enum class End : uint8_t {
        kStored,      // Enter or a moving key; `value` is the entry
        kCancelled,   // Escape on an empty line
        kInputEnded,  // no more keys: the program ends
    };
    End end = End::kCancelled;
    KeyCode key = 0;  // the key that ended it
    EntryValue value;
    std::string text;  // the line as it was when it ended
};

// The keys that end an entry and then move the pointer (besides Enter).
bool endsEntryAndMoves(KeyCode key);

// Runs the edit line until the entry is finished or cancelled. A syntax
// error beeps and leaves the cursor where the parser stopped; CALC (F9)
// shows a value entry's value in place of its text.
EntryOutcome runEditLine(EntryContext& context, EditLine& line);

// The value of a finished template line, read as the template says: dates
// and times as serials, yes/no as 1 or 0, numeric shapes as typed entries,
// anything else as a label. Nothing when the text does not read.
std::optional<EntryValue> templateValue(const EntryTemplate& shape, std::string_view text,
                                        EntryContext& context);
// The same outside an entry loop (a macro's prompt); `currentYear` as in
// EntryContext.
std::optional<EntryValue> templateValue(const EntryTemplate& shape, std::string_view text,
                                        const EntryRules& rules, ValueStack& stack,
                                        EntryFormulas* formulas, int currentYear);

}  // namespace tarvo
