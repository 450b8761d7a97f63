/*
 * Holds typed values in parallel arrays indexed by level, while the bytes of all texts share one
 * area in level order. A new text starts where the nearest text at or below the top ends, so the
 * top text can grow, shrink or be edited in place without disturbing lower ones. Popping just
 * lowers the level, and the bytes above are reused by later pushes. Pushes and appends that find
 * no room go through fault() and leave the existing values as they were.
 */
#include "store/value_stack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ascii.h"
#include "core/byte_order.h"

namespace tarvo {

namespace {
constexpr uint16_t kText = static_cast<uint16_t>(ValueTag::kText);
}

ValueStack::ValueStack() {
    reset(0);
}

// Level 0 is kept as an empty text at the start of the area, which gives the first real text a
// place to begin. The fault flag is cleared only when the stack is emptied completely, so reset(3)
// keeps it.
void ValueStack::reset(int level) {
    sp_ = static_cast<int16_t>(std::clamp(level, 0, kLevels));
    tag_[0] = kText;
    start_[0] = 0;
    length_[0] = 0;
    if (sp_ == 0) faulted_ = false;
}

// Calls the handler once until the flag is cleared. The flag is set first, so a further fault
// raised inside the handler does not call it again.
void ValueStack::fault() {
    if (!faulted_) {
        faulted_ = true;
        if (onOverflow_) onOverflow_();
    }
}

bool ValueStack::reserveLevel() {
    if (sp_ >= kLevels) {
        fault();
        return false;
    }
    ++sp_;
    return true;
}

bool ValueStack::fits(int start, long length) {
    if (start + length > kAreaSize) {
        fault();
        return false;
    }
    return true;
}

// The search includes lvl itself. The tag must be tested because a small number is kept in length_
// and other levels may hold stale positions. With \"abc\" at offset 0 and a number above it, the
// next text starts at 3.
int ValueStack::textEndBelow(int lvl) const {
    for (int i = lvl; i >= 1; --i)
        if (tag_[i] == kText) return start_[i] + length_[i];
    return start_[0] + length_[0];
}

void ValueStack::pushTextAt(int start, int length) {
    if (!reserveLevel()) return;
    tag_[sp_] = kText;
    start_[sp_] = static_cast<uint16_t>(start);
    length_[sp_] = static_cast<int16_t>(length);
}

void ValueStack::pushSmall(int16_t n) {
    if (!reserveLevel()) return;
    tag_[sp_] = uint16_t(ValueTag::kSmall);
    length_[sp_] = n;
}

void ValueStack::pushLong(int32_t n) {
    if (!reserveLevel()) return;
    tag_[sp_] = uint16_t(ValueTag::kLong);
    long_[sp_] = n;
}

void ValueStack::pushDouble(double x) {
    if (!reserveLevel()) return;
    tag_[sp_] = uint16_t(ValueTag::kDouble);
    double_[sp_] = x;
}

// Whole values that fit 32 bits are stored as long, the rest as double: 3.0 becomes a long, while
// 2.5 and 3e9 stay doubles. The range test comes first because converting an outside value to
// int32_t is undefined; infinities and NaN fail it too.
void ValueStack::pushNumber(double x) {
    if (std::isfinite(x) && x >= -2147483648.0 && x <= 2147483647.0) {
        double r = std::nearbyint(x);
        if (r == x) {
            pushLong(static_cast<int32_t>(r));
            return;
        }
    }
    pushDouble(x);
}

void ValueStack::pushNA() {
    if (!reserveLevel()) return;
    tag_[sp_] = uint16_t(ValueTag::kNA);
}

void ValueStack::pushErr() {
    if (!reserveLevel()) return;
    tag_[sp_] = uint16_t(ValueTag::kErr);
}

// The four words are packed into the level's double_ slot, so copying that slot, as nip() does,
// carries the range along.
void ValueStack::pushRange(const RangeValue& r) {
    if (!reserveLevel()) return;
    tag_[sp_] = uint16_t(ValueTag::kRange);
    uint16_t words[4] = {r.firstColumn, r.firstRow, r.lastColumn, r.lastRow};
    static_assert(sizeof(words) == sizeof(double));
    std::memcpy(&double_[sp_], words, sizeof(words));
}

RangeValue ValueStack::rangeAt(int lvl) const {
    uint16_t words[4];
    std::memcpy(words, &double_[lvl], sizeof(words));
    return {words[0], words[1], words[2], words[3]};
}

void ValueStack::pushEmptyText() {
    pushTextAt(textEndBelow(sp_), 0);
}

// A null pointer pushes an empty text.
void ValueStack::pushText(const char* nulTerminated) {
    pushBytes(nulTerminated, nulTerminated ? std::strlen(nulTerminated) : 0);
}

void ValueStack::pushBytes(const void* bytes, size_t length) {
    int start = textEndBelow(sp_);
    if (!fits(start, static_cast<long>(length))) return;
    pushTextAt(start, 0);
    if (faulted_ && tag_[sp_] != kText) return;
    appendBytes(bytes, length);
}

// k counts down from the top, 0 being the top itself, and a k beyond the bottom means level 0. A
// source that is not text gives an empty text.
void ValueStack::pushCopy(int k) {
    int source = sp_ - k;
    if (source < 0) source = 0;
    int start = textEndBelow(sp_);
    int length = tag_[source] == kText ? length_[source] : 0;
    if (!fits(start, length) || sp_ >= kLevels) {
        fault();
        return;
    }
    std::memmove(area_ + start, area_ + start_[source], static_cast<size_t>(length));
    pushTextAt(start, length);
}

// A text needs its own bytes, or editing the copy in place would change the original as well.
void ValueStack::duplicate() {
    if (tag_[sp_] == kText) {
        pushCopy(0);
        return;
    }
    if (!reserveLevel()) return;
    tag_[sp_] = tag_[sp_ - 1];
    length_[sp_] = length_[sp_ - 1];
    start_[sp_] = start_[sp_ - 1];
    long_[sp_] = long_[sp_ - 1];
    double_[sp_] = double_[sp_ - 1];
}

// Splits without moving bytes: \"abcdef\" at 3 leaves \"ab\" below and \"cdef\" on top, both in
// the same stretch of the area. A text shorter than i stays whole under an empty one.
void ValueStack::splitAt(int i) {
    int len = length_[sp_];
    if (len < i) {
        pushEmptyText();
        return;
    }
    int cut = i <= 1 ? 0 : i - 1;
    int start = start_[sp_];
    // Tested before the lower text is shortened, so a full stack does not lose its tail.
    if (sp_ >= kLevels) {
        fault();
        return;
    }
    length_[sp_] = static_cast<int16_t>(cut);
    pushTextAt(start + cut, len - cut);
}

// Growing in place works because no live text lies behind the top one.
void ValueStack::appendBytes(const void* bytes, size_t n) {
    int end = start_[sp_] + length_[sp_];
    if (!fits(end, static_cast<long>(n))) return;
    if (n) std::memmove(area_ + end, bytes, n);
    length_[sp_] = static_cast<int16_t>(length_[sp_] + static_cast<int>(n));
}

void ValueStack::appendText(const char* nulTerminated) {
    appendBytes(nulTerminated, std::strlen(nulTerminated));
}

void ValueStack::appendWord(uint16_t w) {
    uint8_t b[2];
    storeLittle(b, w);
    appendBytes(b, 2);
}

void ValueStack::appendLong(int32_t n) {
    uint8_t b[4];
    storeLittle(b, n);
    appendBytes(b, 4);
}

void ValueStack::appendDouble(double x) {
    uint8_t b[8];
    storeLittle(b, x);
    appendBytes(b, 8);
}

void ValueStack::appendFill(uint8_t c, int n) {
    if (n <= 0) return;
    int end = start_[sp_] + length_[sp_];
    if (!fits(end, n)) return;
    std::memset(area_ + end, c, static_cast<size_t>(n));
    length_[sp_] = static_cast<int16_t>(length_[sp_] + n);
}

void ValueStack::appendLongDecimal(long n) {
    appendText(std::string_view(std::to_string(n)));
}

void ValueStack::appendTwoDigits(int n) {
    if (n >= 0 && n <= 9) {
        uint8_t b[2] = {'0', uint8_t('0' + n)};
        appendBytes(b, 2);
    } else if (n >= 10 && n <= 99) {
        appendLongDecimal(n);
    } else {
        appendText(std::string_view("??"));
    }
}

void ValueStack::keepLeft(int n) {
    if (n < 0) n = 0;
    if (n < length_[sp_]) length_[sp_] = static_cast<int16_t>(n);
}

// Drops the left part by moving the start, so the bytes stay put and a gap may open behind the
// text below.
void ValueStack::keepRight(int n) {
    if (n < 0) n = 0;
    if (n < length_[sp_]) {
        start_[sp_] = static_cast<uint16_t>(start_[sp_] + length_[sp_] - n);
        length_[sp_] = static_cast<int16_t>(n);
    }
}

// Positions count from 1: for \"abcdef\" with i = 3 and n = 2, the start moves by 2, 4 bytes
// remain, and keepLeft() cuts them to \"cd\". An i below 1 counts as 1 and does not shorten n.
void ValueStack::middle(int i, int n) {
    if (length_[sp_] < i) {
        length_[sp_] = 0;
        return;
    }
    if (i < 1) i = 1;
    start_[sp_] = static_cast<uint16_t>(start_[sp_] + i - 1);
    length_[sp_] = static_cast<int16_t>(length_[sp_] - (i - 1));
    keepLeft(n);
}

void ValueStack::setLength(int n) {
    if (n >= length_[sp_])
        appendBlanks(n - length_[sp_]);
    else
        keepLeft(n);
}

void ValueStack::trimLeft() {
    while (length_[sp_] > 0 && area_[start_[sp_]] == ' ') {
        ++start_[sp_];
        --length_[sp_];
    }
}

void ValueStack::trimRight() {
    while (length_[sp_] > 0 && area_[start_[sp_] + length_[sp_] - 1] == ' ') --length_[sp_];
}

void ValueStack::trim() {
    trimRight();
    trimLeft();
}

int ValueStack::charAt(int i) const {
    if (i < 1 || i > length_[sp_]) return -1;
    return area_[start_[sp_] + i - 1];
}

// Positions count from 1, which leaves 0 free to mean not found.
int ValueStack::findChar(int from, uint8_t c) const {
    for (int i = std::max(from, 1); i <= length_[sp_]; ++i)
        if (area_[start_[sp_] + i - 1] == c) return i;
    return 0;
}

int ValueStack::takeFirstChar() {
    if (length_[sp_] < 1) return -1;
    int c = area_[start_[sp_]];
    ++start_[sp_];
    --length_[sp_];
    return c;
}

// Reads the low byte first, matching appendWord(). A word lies between 0 and 65535, so -1 can only
// mean that fewer than 2 bytes were left.
int ValueStack::takeFirstWord() {
    if (length_[sp_] < 2) return -1;
    int w = loadLittle<uint16_t>(&area_[start_[sp_]]);
    start_[sp_] = static_cast<uint16_t>(start_[sp_] + 2);
    length_[sp_] = static_cast<int16_t>(length_[sp_] - 2);
    return w;
}

// Compacts in place; the write index never passes the read index, so no unread byte is
// overwritten.
void ValueStack::stripControlCharacters() {
    uint8_t* p = area_ + start_[sp_];
    int out = 0;
    for (int i = 0; i < length_[sp_]; ++i)
        if (p[i] >= 32) p[out++] = p[i];
    length_[sp_] = static_cast<int16_t>(out);
}

void ValueStack::toUpperCase() {
    uint8_t* p = area_ + start_[sp_];
    for (int i = 0; i < length_[sp_]; ++i) p[i] = uint8_t(upperCase(char(p[i])));
}

void ValueStack::toLowerCase() {
    uint8_t* p = area_ + start_[sp_];
    for (int i = 0; i < length_[sp_]; ++i) p[i] = uint8_t(lowerCase(char(p[i])));
}

void ValueStack::firstLetterToUpper() {
    if (length_[sp_] > 0) {
        uint8_t& c = area_[start_[sp_]];
        c = uint8_t(upperCase(char(c)));
    }
}

void ValueStack::removeChar(uint8_t c) {
    uint8_t* p = area_ + start_[sp_];
    int out = 0;
    for (int i = 0; i < length_[sp_]; ++i)
        if (p[i] != c) p[out++] = p[i];
    length_[sp_] = static_cast<int16_t>(out);
}

// Removes one outer pair of quotes if both ends have one, then turns each doubled quote into a
// single one: \"a\"\"b\" becomes a\"b. Doubled quotes are joined even when there is no outer pair.
void ValueStack::unquote() {
    uint8_t* p = area_ + start_[sp_];
    int len = length_[sp_];
    if (len >= 2 && p[0] == '"' && p[len - 1] == '"') {
        ++start_[sp_];
        len -= 2;
        p = area_ + start_[sp_];
    }
    int out = 0;
    for (int i = 0; i < len; ++i) {
        p[out++] = p[i];
        if (p[i] == '"' && i + 1 < len && p[i + 1] == '"') ++i;
    }
    length_[sp_] = static_cast<int16_t>(out);
}

// Both operands must be texts above level 0. Normally they already touch and only the lengths are
// added; a gap, left for example by trimLeft(), is closed first. The result is cut at
// kValueTextLimit.
void ValueStack::concatenate() {
    if (sp_ < 2) {
        fault();
        return;
    }
    int a = sp_, b = sp_ - 1;
    int bEnd = start_[b] + length_[b];
    if (bEnd != start_[a]) {
        std::memmove(area_ + bEnd, area_ + start_[a], static_cast<size_t>(length_[a]));
        start_[a] = static_cast<uint16_t>(bEnd);
    }
    int joined = std::min<int>(length_[b] + length_[a], kValueTextLimit);
    length_[b] = static_cast<int16_t>(joined);
    --sp_;
}

void ValueStack::swapTexts() {
    if (sp_ < 2) {
        fault();
        return;
    }
    int a = sp_, b = sp_ - 1;
    int lowerLen = length_[b], upperLen = length_[a];
    int base = start_[b];
    int freeAt = start_[a] + upperLen;
    // Checked before any byte moves, so a swap without room for the parked copy changes nothing.
    // With \"ab\" at 0 and \"xyz\" at 2, the copy goes to 5, \"ab\" to 3 and \"xyz\" to 0.
    if (!fits(freeAt, upperLen)) return;
    // Park the upper text in the free area, move the lower text up behind
    // where the upper one will end, then bring the upper text down. The
    // parked copy lies beyond both texts, so the moves never overlap it.
    std::memmove(area_ + freeAt, area_ + start_[a], static_cast<size_t>(upperLen));
    std::memmove(area_ + base + upperLen, area_ + base, static_cast<size_t>(lowerLen));
    std::memmove(area_ + base, area_ + freeAt, static_cast<size_t>(upperLen));
    length_[b] = static_cast<int16_t>(upperLen);
    start_[a] = static_cast<uint16_t>(base + upperLen);
    length_[a] = static_cast<int16_t>(lowerLen);
}

// Removes the level under the top. Text bytes are not moved; the lower level simply takes over the
// upper one's position, so the dropped text leaves a gap.
void ValueStack::nip() {
    if (sp_ < 2) {
        fault();
        return;
    }
    int a = sp_, b = sp_ - 1;
    tag_[b] = tag_[a];
    length_[b] = length_[a];
    start_[b] = start_[a];
    long_[b] = long_[a];
    double_[b] = double_[a];
    --sp_;
}

void ValueStack::pop() {
    if (sp_ <= 0) {
        fault();
        return;
    }
    --sp_;
}

// One byte is kept for the closing zero, so capacity 5 turns \"abcdef\" into \"abcd\". With
// capacity 0 nothing is written, but the value is still popped.
void ValueStack::popToBuffer(char* buffer, size_t capacity) {
    size_t n = copyOut(buffer, capacity ? capacity - 1 : 0, true);
    if (capacity) buffer[n] = '\0';
}

size_t ValueStack::copyOut(char* buffer, size_t capacity, bool popAfter) {
    std::string_view t = topText();
    size_t n = std::min(t.size(), capacity);
    if (n) std::memcpy(buffer, t.data(), n);
    if (popAfter) pop();
    return n;
}

std::string ValueStack::popText() {
    std::string s(topText());
    pop();
    return s;
}

// The view points into the area itself, so it must be used or copied before later pushes or edits
// reuse those bytes. A level out of range or without text gives an empty view.
std::string_view ValueStack::textAt(int lvl) const {
    if (lvl < 0 || lvl > sp_ || tag_[lvl] != kText) return {};
    return {reinterpret_cast<const char*>(area_ + start_[lvl]), static_cast<size_t>(length_[lvl])};
}

// Small numbers live in length_. Texts, ranges, NA and ERR count as 0, so a caller that must tell
// them from a real zero has to look at the tag.
double ValueStack::numberAt(int lvl) const {
    switch (static_cast<ValueTag>(tag_[lvl])) {
        case ValueTag::kSmall:
            return length_[lvl];
        case ValueTag::kLong:
            return long_[lvl];
        case ValueTag::kDouble:
            return double_[lvl];
        default:
            return 0.0;
    }
}

}  // namespace tarvo
