// The one typed work stack of the system. Formulas run on it, the store pushes
// cell values and texts onto it, and display, entry, files and messages build
// and take apart texts on it. Texts live in one shared string area in stack
// order, so growing, joining and dropping the top text are moves in that area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarvo {

enum class ValueTag : uint16_t {
    kSmall = 0,   // 16-bit integer held in `length`
    kLong = 2,    // 32-bit integer held in `longValue`
    kText = 4,    // bytes at `start`, `length` long
    kDouble = 6,  // IEEE double in `doubleValue`
    kFpu = 8,     // number still in the evaluator's hands
    kNA = 10,
    kErr = 12,
    kRange = 14,  // four 16-bit words in the `doubleValue` slot
};

struct RangeValue {
    uint16_t firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
};

class ValueStack {
  public:
    static constexpr int kLevels = 50;
    static constexpr int kAreaSize = 8192;
    static constexpr int kValueTextLimit = 240;

    ValueStack();

    // Level 0 is the permanent empty base; entries are at 1..level().
    int level() const { return sp_; }
    bool empty() const { return sp_ == 0; }
    void reset(int level = 0);

    // Called once when a push or a text would go past the 50 levels or the
    // string area. The offending operation is refused and the stack stays
    // consistent; `faulted()` stays true until `reset`.
    void setOverflowHandler(std::function<void()> handler) { onOverflow_ = std::move(handler); }
    bool faulted() const { return faulted_; }

    // --- pushing
    void pushSmall(int16_t n);
    void pushLong(int32_t n);
    void pushDouble(double x);
    void pushNumber(double x);  // whole numbers in 32-bit range travel as longs
    void pushNA();
    void pushErr();
    void pushRange(const RangeValue& r);
    void pushEmptyText();
    void pushText(const char* nulTerminated);
    void pushText(std::string_view text) { pushBytes(text.data(), text.size()); }
    void pushBytes(const void* bytes, size_t length);
    void pushCopy(int k);  // copy of the text k levels below the top
    void duplicate();
    void splitAt(int i);

    // --- appending to the top text (which must be the last text in the area)
    void appendBytes(const void* bytes, size_t n);
    void appendText(const char* nulTerminated);
    void appendText(std::string_view text) { appendBytes(text.data(), text.size()); }
    void appendChar(uint8_t c) { appendBytes(&c, 1); }
    void appendWord(uint16_t w);
    void appendLong(int32_t n);
    void appendDouble(double x);
    void appendFill(uint8_t c, int n);
    void appendBlanks(int n) { appendFill(' ', n); }
    void appendZeroBytes(int n) { appendFill(0, n); }
    void appendInteger(int n) { appendLongDecimal(n); }
    void appendLongDecimal(long n);
    void appendTwoDigits(int n);
    void appendColonBlank() { appendText(std::string_view(": ")); }

    // --- taking the top text apart
    void keepLeft(int n);
    void keepRight(int n);
    void middle(int i, int n);
    void setLength(int n);
    void trimLeft();
    void trimRight();
    void trim();
    int charAt(int i) const;
    int findChar(int from, uint8_t c) const;
    int takeFirstChar();
    int takeFirstWord();
    void stripControlCharacters();
    void toUpperCase();
    void toLowerCase();
    void firstLetterToUpper();
    void removeChar(uint8_t c);
    void unquote();

    // --- combining and removing
    void concatenate();
    void swapTexts();
    void nip();
    void pop();
    // Copies the top text with a NUL into `buffer` (at most `capacity` bytes
    // including the NUL) and pops.
    void popToBuffer(char* buffer, size_t capacity);
    // Copies the top text into `buffer` without NUL; returns its length.
    size_t copyOut(char* buffer, size_t capacity, bool popAfter);
    std::string popText();

    // --- reading entries; `lvl` is an absolute level (1..level())
    ValueTag tagAt(int lvl) const { return static_cast<ValueTag>(tag_[lvl]); }
    ValueTag topTag() const { return tagAt(sp_); }
    int16_t smallAt(int lvl) const { return length_[lvl]; }
    int32_t longAt(int lvl) const { return long_[lvl]; }
    double doubleAt(int lvl) const { return double_[lvl]; }
    RangeValue rangeAt(int lvl) const;
    std::string_view textAt(int lvl) const;
    std::string_view topText() const { return textAt(sp_); }
    int startAt(int lvl) const { return start_[lvl]; }
    int lengthAt(int lvl) const { return length_[lvl]; }
    // The numeric value of a small, long or double entry (0 otherwise).
    double numberAt(int lvl) const;

    // Overwrites a slot in place (used by the evaluator to retag results).
    void setTop(ValueTag tag) { tag_[sp_] = static_cast<uint16_t>(tag); }
    void setTopDouble(double x) {
        tag_[sp_] = uint16_t(ValueTag::kDouble);
        double_[sp_] = x;
    }

  private:
    bool reserveLevel();
    bool fits(int start, long length);
    void fault();
    int textEndBelow(int lvl) const;  // end of the nearest text at or below lvl
    void pushTextAt(int start, int length);

    int16_t sp_ = 0;
    int16_t length_[kLevels + 1] = {};
    uint16_t start_[kLevels + 1] = {};
    uint16_t tag_[kLevels + 1] = {};
    int32_t long_[kLevels + 1] = {};
    double double_[kLevels + 1] = {};
    uint8_t area_[kAreaSize] = {};
    bool faulted_ = false;
    std::function<void()> onOverflow_;
};

}  // namespace tarvo
