// The shared table of number formats. A non-label cell names its format by an
// index (the low byte of its flags) into 256 triples of 16-bit words; records
// with the same three words share one entry. What the words mean belongs to
// the display code; here they are only compared and moved.
#pragma once

#include <cstdint>

namespace tarvo {

struct FormatEntry {
    uint16_t attr = 0;
    uint16_t style = 0;
    uint16_t picture = 0;

    friend bool operator==(const FormatEntry&, const FormatEntry&) = default;
};

class FormatTable {
  public:
    static constexpr int kEntries = 256;

    // Index of the last entry in use; -1 when the table is empty.
    int lastIndex() const { return last_; }
    int size() const { return last_ + 1; }
    bool full() const { return last_ >= kEntries - 1; }

    FormatEntry entry(int index) const { return {attr_[index], style_[index], picture_[index]}; }
    void setEntry(int index, const FormatEntry& e);

    // Index of an entry equal to `e`, or -1.
    int find(const FormatEntry& e) const;
    // Appends `e`; returns its index, or -1 when the table is full.
    int append(const FormatEntry& e);

    void clear() { last_ = -1; }
    // Used by loading and by the garbage collection of the store.
    void setLastIndex(int last) { last_ = static_cast<int16_t>(last); }

    // The three parallel word arrays, as the worksheet image holds them.
    uint16_t* attrWords() { return attr_; }
    uint16_t* styleWords() { return style_; }
    uint16_t* pictureWords() { return picture_; }
    const uint16_t* attrWords() const { return attr_; }
    const uint16_t* styleWords() const { return style_; }
    const uint16_t* pictureWords() const { return picture_; }

  private:
    uint16_t attr_[kEntries] = {};
    uint16_t style_[kEntries] = {};
    uint16_t picture_[kEntries] = {};
    int16_t last_ = -1;
};

}  // namespace tarvo
