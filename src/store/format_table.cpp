/*
 * Adds, searches and overwrites format triples held in three parallel arrays; find scans only
 * indexes 0 to last_, so words beyond it count as unused.
 */
#include "store/format_table.h"

namespace tarvo {

void FormatTable::setEntry(int index, const FormatEntry& e) {
    attr_[index] = e.attr;
    style_[index] = e.style;
    picture_[index] = e.picture;
}

int FormatTable::find(const FormatEntry& e) const {
    for (int i = 0; i <= last_; ++i)
        if (attr_[i] == e.attr && style_[i] == e.style && picture_[i] == e.picture) return i;
    return -1;
}

int FormatTable::append(const FormatEntry& e) {
    if (full()) return -1;
    ++last_;
    setEntry(last_, e);
    return last_;
}

}  // namespace tarvo
