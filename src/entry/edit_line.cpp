/*
 * Takes one cell entry from its first key to a finished value, on a free line or on one shaped by
 * a template. runEditLine draws the line, reads a key and either tries to finish the entry or
 * hands the key to EditLine::handleKey, which picks the free or the template editor by whether a
 * shape is set. On a template line the slots, text_ and filled_ run in parallel, one element per
 * position, so keys overwrite there and the length stays fixed. filled_ tells a typed blank from a
 * position not yet typed. At the end templateValue or finishEntry turns the text into a value, and
 * a failure keeps the loop running.
 */
#include "entry/edit_line.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/ascii.h"
#include "core/calendar.h"
#include "input/key_reader.h"
#include "store/value_stack.h"

namespace tarvo {

namespace {

// The code lies above the 255 that printable accepts. A template line gives it no special
// treatment, so there it comes back as kNotEdit and beeps.
constexpr KeyCode kCalcKey = 467;  // F9
constexpr int kTabStep = 5;
// The "A" of AM/PM in a derived time template takes only A or P.
constexpr char kMeridiemMask = '\x01';
constexpr const char* kPunctuation =
    "#$%&()*-.0123456789:@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_abcdefghijklmnopqrstuvwxyz{}~";

bool isMaskChar(char c) {
    // strchr also matches the terminating zero, so without the second test a NUL would count as a
    // mask character.
    return std::strchr("9#ANP!XYL", c) != nullptr && c != '\0';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool printable(KeyCode key) {
    // The upper bound lets the callers narrow an accepted key to a char.
    return key >= 32 && key <= 255;
}

char dateSeparator(const FormatSettings& s) {
    return s.dateOrder == 3 ? '.' : s.dateOrder == 4 ? '-' : '/';
}
char timeSeparator(const FormatSettings& s) {
    // Style 4 would get a colon here, but derivedFrom writes that style with h, m and s instead.
    return s.timeStyle == 2 ? '.' : s.timeStyle == 3 ? ',' : ':';
}

}  // namespace

// ---------------------------------------------------------------- templates

std::optional<EntryTemplate> EntryTemplate::fromText(std::string_view mask,
                                                     const FormatSettings& settings) {
    // Each character becomes one slot, so slot numbers are also positions in the edit line. With a
    // point for decimals and a comma for thousands, "##,###.##" gives nine slots, stays numeric
    // and has its decimal position at 6.
    EntryTemplate t;
    t.mask_ = std::string(mask);
    bool anyMask = false;
    bool numeric = true;
    for (char c : mask) {
        Slot s;
        if (isMaskChar(c) || c == kMeridiemMask) {
            s.mask = c;
            anyMask = true;
            if (c != '9' && c != '#') numeric = false;
        } else {
            s.literal = c;
            // The first decimal point is recorded; a later one is judged like any other literal,
            // so "9.9.9" is not numeric.
            if (c == settings.decimalPoint && t.decimalPosition_ < 0) {
                t.decimalPosition_ = static_cast<int>(t.slots_.size());
            } else if (c != settings.thousandsSeparator) {
                numeric = false;
            }
        }
        t.slots_.push_back(s);
    }
    if (!anyMask) return std::nullopt;
    t.numeric_ = numeric;
    // The point may have been noted before a later character ended the numeric shape, as in
    // "9.9A", so the position is withdrawn.
    if (!numeric) t.decimalPosition_ = -1;
    t.reading_ = numeric ? Reading::kAsEntry : Reading::kAsLabel;
    return t;
}

std::optional<EntryTemplate> EntryTemplate::derivedFrom(const FormatEntry& format,
                                                        const FormatSettings& settings) {
    std::string mask;
    Reading reading = Reading::kDate;
    // Yes/no is tested before the picture, so a format with that style gets "L" whatever its
    // picture bits say.
    if (format.style & format_style::kYesNo) {
        mask = "L";
        reading = Reading::kYesNo;
    } else if (format.picture & format_picture::kDateTime) {
        const int kind = format.picture & format_picture::kDecimalsMask;
        const std::string ds(1, dateSeparator(settings));
        const std::string ts(1, timeSeparator(settings));
        // The blank and the M are literals. With the one mask position between them, "99:99:99"
        // plus this takes seven typed characters.
        const std::string am = std::string(" ") + kMeridiemMask + "M";
        switch (kind) {
            case 1:
                mask = "99-AAA-999";
                break;
            case 2:
                mask = "99-AAA";
                break;
            case 3:
                mask = "AAA-999";
                break;
            case 4:
                mask = "99" + ds + "99" + ds + "999";
                break;
            case 5:
                mask = "99" + ds + "999";
                break;
            case 6:
                mask = "99:99:99" + am;
                break;
            case 7:
                mask = "99:99" + am;
                break;
            case 8:
                // Lower-case h, m and s are no mask characters, so they stand as literals between
                // the digits.
                mask = settings.timeStyle == 4 ? "99h99m99s" : "99" + ts + "99" + ts + "99";
                break;
            case 9:
                mask = settings.timeStyle == 4 ? "99h99m" : "99" + ts + "99";
                break;
            default:
                return std::nullopt;
        }
        if (kind >= 6) reading = Reading::kTime;
    } else {
        return std::nullopt;
    }
    auto t = fromText(mask, settings);
    if (t) {
        // fromText judged the mask by its characters alone. Where the point is both date separator
        // and decimal point, "99.999" comes back numeric with its decimal position at 2; one digit
        // would then count as complete and the point key would shift digits. Resetting these
        // fields prevents that and sets how Enter reads the text.
        t->reading_ = reading;
        t->numeric_ = false;
        t->decimalPosition_ = -1;
    }
    return t;
}

bool EntryTemplate::isMask(int position) const {
    return position >= 0 && position < size() && slots_[size_t(position)].mask != 0;
}

char EntryTemplate::literal(int position) const {
    return position >= 0 && position < size() ? slots_[size_t(position)].literal : 0;
}

std::optional<char> EntryTemplate::accept(int position, char c) const {
    if (!isMask(position)) return std::nullopt;
    switch (slots_[size_t(position)].mask) {
        case '9':
            // A break means that the character does not fit and leads to the empty result below
            // the switch.
            if (isDigit(c)) return c;
            break;
        case '#':
            if (isDigit(c) || c == ' ' || c == '+' || c == '-') return c;
            break;
        case 'A':
            if (isAsciiLetter(c)) return c;
            break;
        case 'N':
            if (isAsciiLetter(c) || isDigit(c)) return c;
            break;
        case 'P':
            // As in isMaskChar, strchr would match a NUL against the end of the string.
            if (c != '\0' && std::strchr(kPunctuation, c)) return c;
            break;
        case '!':
            return upperCase(c);
        case 'X':
            return c;
        case 'Y':
            if (upperCase(c) == 'Y' || upperCase(c) == 'N') return upperCase(c);
            break;
        case 'L':
            if (upperCase(c) == 'T' || upperCase(c) == 'F') return upperCase(c);
            break;
        case kMeridiemMask:
            if (upperCase(c) == 'A' || upperCase(c) == 'P') return upperCase(c);
            break;
        default:
            break;
    }
    return std::nullopt;
}

int EntryTemplate::maskAtOrAfter(int position) const {
    // A negative position starts at 0, and one at or past the end finds nothing, so callers can
    // pass cursor_ + 1 without a check.
    for (int p = std::max(position, 0); p < size(); ++p)
        if (isMask(p)) return p;
    return -1;
}

int EntryTemplate::maskBefore(int position) const {
    // The position itself is not looked at: in "99-99", 3 gives 1. Passing size() begins at the
    // last slot, which serves both lastMask and a cursor resting past the end.
    for (int p = std::min(position, size()) - 1; p >= 0; --p)
        if (isMask(p)) return p;
    return -1;
}

int EntryTemplate::lastMask() const {
    return maskBefore(size());
}

std::string EntryTemplate::blankText() const {
    std::string s;
    for (const Slot& slot : slots_) s.push_back(slot.mask ? ' ' : slot.literal);
    return s;
}

// ---------------------------------------------------------------- edit line

void EditLine::begin(std::string text) {
    // handleKey chooses the editor by shape_ alone, so dropping it turns a template line back into
    // a free one.
    shape_.reset();
    filled_.clear();
    offered_ = false;
    text_ = std::move(text);
    cursor_ = static_cast<int>(text_.size());
}

void EditLine::offer(std::string text) {
    // begin clears offered_, so the flag has to be set after it.
    begin(std::move(text));
    offered_ = true;
}

void EditLine::beginTemplate(const EntryTemplate& shape) {
    // The line keeps its own copy, so the caller's template need not outlive it.
    shape_ = shape;
    offered_ = false;
    text_ = shape.blankText();
    filled_.assign(text_.size(), false);
    // firstMask is -1 for a shape without mask positions, and the cursor must not go below 0.
    cursor_ = std::max(shape.firstMask(), 0);
}

void EditLine::setCursor(int position) {
    // The upper bound is the length, not the last character, because a cursor just past the text
    // is where typing appends.
    cursor_ = std::clamp(position, 0, static_cast<int>(text_.size()));
}

// Leaves shape_ and filled_ alone, so it is meant for a free line; on a template line the flags
// could stop matching the text's length. runEditLine calls it only when there is no shape.
void EditLine::replace(std::string text) {
    offered_ = false;
    text_ = std::move(text);
    cursor_ = static_cast<int>(text_.size());
}

bool EditLine::templateTouched() const {
    return std::find(filled_.begin(), filled_.end(), true) != filled_.end();
}

bool EditLine::templateComplete() const {
    if (!shape_) return true;
    // One typed character is enough for a numeric shape, so "###.##" may stay partly blank;
    // templateValue strips the blanks later.
    if (shape_->numeric()) return templateTouched();
    for (int p = 0; p < shape_->size(); ++p)
        if (shape_->isMask(p) && !filled_[size_t(p)]) return false;
    return true;
}

EditOutcome EditLine::handleKey(KeyCode key, bool overwrite, const FormatSettings& settings) {
    // Emptying the line first lets the key take the normal insertion path: typing 7 over the offer
    // "125" leaves "7".
    if (offered_ && printable(key)) begin({});
    const EditOutcome out = shape_ ? templateKey(key, settings) : freeKey(key, overwrite);
    // A key that is no edit key leaves the offer standing.
    if (out != EditOutcome::kNotEdit) offered_ = false;
    return out;
}

EditOutcome EditLine::freeKey(KeyCode key, bool overwrite) {
    const int length = static_cast<int>(text_.size());
    switch (key) {
        case keys::left:
            if (cursor_ > 0) --cursor_;
            return EditOutcome::kChanged;
        case keys::right:
            if (cursor_ < length) ++cursor_;
            return EditOutcome::kChanged;
        case keys::home:
            cursor_ = 0;
            return EditOutcome::kChanged;
        case keys::end:
            cursor_ = length;
            return EditOutcome::kChanged;
        case keys::tab:
            // The step is cut at the end of the text: with 12 characters and the cursor at 10, Tab
            // stops at 12.
            cursor_ = std::min(cursor_ + kTabStep, length);
            return EditOutcome::kChanged;
        case keys::shiftTab:
            cursor_ = std::max(cursor_ - kTabStep, 0);
            return EditOutcome::kChanged;
        case keys::backspace:
            // Nothing is deleted at the left end, yet kChanged keeps the loop from beeping. The
            // template editor refuses in the same place.
            if (cursor_ == 0) return EditOutcome::kChanged;
            text_.erase(size_t(--cursor_), 1);
            return EditOutcome::kChanged;
        case keys::del:
            if (cursor_ < length) text_.erase(size_t(cursor_), 1);
            return EditOutcome::kChanged;
        case keys::escape:
            // The first Escape empties the line, and a second one then cancels the entry.
            if (text_.empty()) return EditOutcome::kCancelled;
            begin({});
            return EditOutcome::kChanged;
        default:
            break;
    }
    if (!printable(key)) return EditOutcome::kNotEdit;
    const char c = static_cast<char>(key);
    // Typing over keeps the length, so it works on a full line too. At the end of the text there
    // is nothing to type over, and the key is inserted subject to the limit.
    if (overwrite && cursor_ < length) {
        text_[size_t(cursor_++)] = c;
        return EditOutcome::kChanged;
    }
    if (length >= kEntryLimit) return EditOutcome::kRefused;
    // The cursor steps past the new character: b typed at 1 in "ac" gives "abc" with the cursor at
    // 2.
    text_.insert(size_t(cursor_++), 1, c);
    return EditOutcome::kChanged;
}

EditOutcome EditLine::templateKey(KeyCode key, const FormatSettings& settings) {
    const EntryTemplate& t = *shape_;
    // Like the free line, the cursor simply stops at either end.
    auto moveTo = [&](int p) {
        // The searches return -1 when there is no such position. The cursor then stays put, and
        // the key still counts as handled.
        if (p >= 0) cursor_ = p;
        return EditOutcome::kChanged;
    };
    switch (key) {
        case keys::left:
            return moveTo(t.maskBefore(cursor_));
        case keys::right: {
            int next = t.maskAtOrAfter(cursor_ + 1);
            // The cursor may rest just past the last position.
            if (next < 0 && cursor_ < t.size()) next = t.size();
            return moveTo(next);
        }
        case keys::home:
            return moveTo(t.firstMask());
        case keys::end:
            return moveTo(t.lastMask());
        case keys::backspace: {
            // Literals are skipped: in "99-99" with the cursor at 3, position 1 is cleared.
            // Nothing closes up behind it, since each position is tied to its slot.
            int p = t.maskBefore(cursor_);
            if (p < 0) return EditOutcome::kRefused;
            text_[size_t(p)] = ' ';
            filled_[size_t(p)] = false;
            cursor_ = p;
            return EditOutcome::kChanged;
        }
        case keys::del:
            // A cursor resting past the end has no mask under it, so this test also keeps the
            // indexing below in range.
            if (!t.isMask(cursor_)) return EditOutcome::kRefused;
            text_[size_t(cursor_)] = ' ';
            filled_[size_t(cursor_)] = false;
            return EditOutcome::kChanged;
        case keys::escape:
            // The flags decide here, because literals and blanks make the text non-empty from the
            // start.
            if (!templateTouched()) return EditOutcome::kCancelled;
            // t is the line's own shape, so it is assigned to itself and stays as it was, while
            // text, flags and cursor start afresh.
            beginTemplate(t);
            return EditOutcome::kChanged;
        default:
            break;
    }
    if (!printable(key)) return EditOutcome::kNotEdit;
    return typeIntoTemplate(static_cast<char>(key), settings);
}

EditOutcome EditLine::typeIntoTemplate(char c, const FormatSettings& settings) {
    const EntryTemplate& t = *shape_;
    // A numeric shape: the decimal point puts the digits typed so far just
    // before the template's point.
    if (t.numeric() && c == settings.decimalPoint && t.decimalPosition() >= 0) {
        // With "###.##" and 12 typed, the line goes from "12 .  " to " 12.  " and the cursor to 4.
        // This has to come before the fitting test, which would refuse the point because the digit
        // masks do not take it.
        alignIntegerPart();
        int next = t.maskAtOrAfter(t.decimalPosition() + 1);
        cursor_ = next >= 0 ? next : t.size();
        return EditOutcome::kChanged;
    }
    // A two-digit field ended early by its separator: "1-" becomes "01-".
    if (!t.isMask(cursor_) || !t.accept(cursor_, c)) {
        // The separator after one digit: the field is two positions, the
        // first filled, the cursor on the second.
        const int here = cursor_;
        // In "99-AAA" a typed 1 leaves the cursor at 1, and then - arrives: position 1 is an empty
        // mask, position 0 is filled and begins the field, and the literal at 2 is the typed
        // character. The last two tests check that both slots take their new characters, which
        // rules out A fields, as A takes no 0.
        if (t.isMask(here) && here >= 1 && t.isMask(here - 1) && filled_[size_t(here - 1)] &&
            !filled_[size_t(here)] && (here - 1 == 0 || !t.isMask(here - 2)) &&
            t.literal(here + 1) == c && t.accept(here - 1, '0') &&
            t.accept(here, text_[size_t(here - 1)])) {
            // The digit moves right before the zero overwrites its old place; the other order
            // would lose it. The cursor then skips the separator, to 3 in the example.
            text_[size_t(here)] = text_[size_t(here - 1)];
            text_[size_t(here - 1)] = '0';
            filled_[size_t(here)] = true;
            int next = t.maskAtOrAfter(here + 1);
            cursor_ = next >= 0 ? next : t.size();
            return EditOutcome::kChanged;
        }
        return EditOutcome::kRefused;
    }
    // What accept returns is stored, not c, so t typed on an L mask goes in as T. The test above
    // has already ruled out an empty result.
    text_[size_t(cursor_)] = *t.accept(cursor_, c);
    filled_[size_t(cursor_)] = true;
    int next = t.maskAtOrAfter(cursor_ + 1);
    cursor_ = next >= 0 ? next : t.size();
    return EditOutcome::kChanged;
}

void EditLine::alignIntegerPart() {
    const EntryTemplate& t = *shape_;
    std::string digits;
    // Collects what was typed before the point, leaving out literals such as a thousands separator
    // and positions still empty.
    for (int p = 0; p < t.decimalPosition(); ++p)
        if (t.isMask(p) && filled_[size_t(p)]) digits.push_back(text_[size_t(p)]);
    // Everything is cleared before anything is written back, or digits that move right would leave
    // copies in their old places.
    for (int p = 0; p < t.decimalPosition(); ++p)
        if (t.isMask(p)) {
            text_[size_t(p)] = ' ';
            filled_[size_t(p)] = false;
        }
    int p = t.decimalPosition();
    // Goes from the last digit leftward, starting at the slot nearest the point. In "##,###.##" a
    // typed 1234 stands as "12,34 "; 4 goes to 5, 3 to 4, 2 to 3 and 1 to 1, which gives " 1,234".
    for (auto d = digits.rbegin(); d != digits.rend(); ++d) {
        p = t.maskBefore(p);
        if (p < 0) break;
        text_[size_t(p)] = *d;
        filled_[size_t(p)] = true;
    }
}

// ---------------------------------------------------------------- the entry

bool endsEntryAndMoves(KeyCode key) {
    return key == keys::up || key == keys::down || key == keys::pageUp || key == keys::pageDown;
}

std::optional<EntryValue> templateValue(const EntryTemplate& shape, std::string_view text,
                                        EntryContext& context) {
    return templateValue(shape, text, EntryRules{context.settings, context.defaultLabelPrefix},
                         context.stack, context.formulas, context.currentYear);
}

std::optional<EntryValue> templateValue(const EntryTemplate& shape, std::string_view text,
                                        const EntryRules& rules, ValueStack& stack,
                                        EntryFormulas* formulas, int currentYear) {
    EntryValue v;
    switch (shape.reading()) {
        case EntryTemplate::Reading::kDate: {
            auto serial = dateValue(text, rules.settings.dateOrder, currentYear);
            if (!serial) return std::nullopt;
            v.kind = EntryValue::Kind::kLong;
            v.number = *serial;
            // kInteger is for numbers that fit 16 bits, since pushEntryValue narrows them to
            // int16_t: 32767 is an integer, 32768 stays a long.
            if (*serial >= -32768 && *serial <= 32767) v.kind = EntryValue::Kind::kInteger;
            return v;
        }
        case EntryTemplate::Reading::kTime: {
            auto fraction = timeValue(text, rules.settings.timeStyle);
            if (!fraction) return std::nullopt;
            v.kind = EntryValue::Kind::kDouble;
            v.number = *fraction;
            return v;
        }
        case EntryTemplate::Reading::kYesNo:
            v.kind = EntryValue::Kind::kInteger;
            // Whatever does not begin with T, empty text included, reads as 0.
            v.number = !text.empty() && upperCase(text[0]) == 'T' ? 1 : 0;
            return v;
        case EntryTemplate::Reading::kAsEntry: {
            std::string trimmed(text);
            // Blanks stand for unused positions or the room left by alignIntegerPart, so " 12.5 "
            // is read as "12.5". Literals such as thousands separators stay in.
            trimmed.erase(std::remove(trimmed.begin(), trimmed.end(), ' '), trimmed.end());
            EntryValue e = finishEntry(trimmed, rules, stack, formulas);
            if (!e.storable()) return std::nullopt;
            return e;
        }
        case EntryTemplate::Reading::kAsLabel:
            v.kind = EntryValue::Kind::kLabel;
            // Literals are part of the label: "AB-12" with an apostrophe prefix becomes "'AB-12".
            v.label = normalDefaultPrefix(rules.defaultLabelPrefix) + std::string(text);
            return v;
    }
    return std::nullopt;
}

namespace {

void refuse(EntryContext& context) {
    // Calling an empty std::function throws, and a context may leave beep unset.
    if (context.beep) context.beep();
}

// Tries to finish the entry; false (with the cursor placed) when it cannot.
bool finishLine(EntryContext& context, EditLine& line, EntryValue& value) {
    if (const EntryTemplate* shape = line.shape()) {
        if (!line.templateComplete()) return false;
        auto v = templateValue(*shape, line.text(), context);
        if (!v) return false;
        value = *v;
        return true;
    }
    value = finishEntry(line.text(), EntryRules{context.settings, context.defaultLabelPrefix},
                        context.stack, context.formulas);
    // Only a syntax error moves the cursor, and setCursor clamps the position to the text. Other
    // failures, including those of a template line, leave it where it was.
    if (value.kind == EntryValue::Kind::kSyntaxError) line.setCursor(value.errorPosition);
    return value.storable();
}

bool isValueEntry(const EditLine& line, const FormatSettings& settings) {
    return !line.text().empty() && startsValueEntry(line.text()[0], settings);
}

}  // namespace

EntryOutcome runEditLine(EntryContext& context, EditLine& line) {
    EntryOutcome out;
    for (;;) {
        // Drawing at the top of each pass means that every continue below shows the line as the
        // last key left it.
        context.view.show(line.text(), line.cursor());
        std::optional<KeyCode> key = context.keys.readNextKey();
        if (!key) {
            out.end = EntryOutcome::End::kInputEnded;
            break;
        }
        if (*key == keys::enter || endsEntryAndMoves(*key)) {
            // A failed try may already have written to out.value, so the value counts only when
            // end is kStored.
            if (!finishLine(context, line, out.value)) {
                refuse(context);
                continue;
            }
            out.end = EntryOutcome::End::kStored;
            out.key = *key;
            break;
        }
        // Ctrl-Break leaves the entry at once, whatever the line holds.
        if (*key == keys::breakKey) {
            out.end = EntryOutcome::End::kCancelled;
            out.key = *key;
            break;
        }
        if (*key == kCalcKey && !line.shape()) {
            // Tested before finishing, because a label would finish as well and CALC would then
            // rewrite its text.
            if (!isValueEntry(line, context.settings)) {
                refuse(context);
                continue;
            }
            // The entry is not over yet, so the result goes to a separate value and not to
            // out.value.
            EntryValue v;
            if (!finishLine(context, line, v)) {
                refuse(context);
                continue;
            }
            line.replace(entryEditText(v, context.settings));
            continue;
        }
        switch (line.handleKey(*key, context.keys.overwrite(), context.settings)) {
            case EditOutcome::kChanged:
                continue;
            case EditOutcome::kCancelled:
                out.end = EntryOutcome::End::kCancelled;
                // Leaves just the switch, so the key is recorded and the loop ends below; the
                // cases that continue skip both.
                break;
            case EditOutcome::kRefused:
            case EditOutcome::kNotEdit:
                refuse(context);
                continue;
        }
        out.key = *key;
        break;
    }
    out.text = line.text();
    // With the input gone the program ends: the line stays as last seen.
    if (out.end != EntryOutcome::End::kInputEnded) context.view.close();
    return out;
}

}  // namespace tarvo
