/*
 * One write position moves forward through the current page; reserve() advances it, and the other
 * calls turn a page and offset into an address through the page manager.
 */
#include "store/text_area.h"

#include <cstring>

#include "store/page_manager.h"

namespace tarvo {

void TextArea::initialize() {
    pos_ = {pages_.pageNewTop(), 0};
    hasPage_ = true;
}

TextPosition TextArea::reserve(int length) {
    if (length > kUsableBytes) length = kUsableBytes;
    // A text may end exactly at the limit: from offset 16000, 380 bytes still fit, while 381 start
    // a fresh page and leave the old tail unused. Without initialize(), hasPage_ makes the first
    // call take a page.
    if (!hasPage_ || pos_.offset + length > kUsableBytes) {
        pos_ = {pages_.pageNewTop(), 0};
        hasPage_ = true;
    }
    TextPosition at = pos_;
    pos_.offset = uint16_t(pos_.offset + length);
    return at;
}

TextPosition TextArea::append(const void* bytes, int length) {
    if (length > kUsableBytes) length = kUsableBytes;
    TextPosition at = reserve(length);
    write(at, bytes, length);
    return at;
}

void TextArea::write(TextPosition at, const void* bytes, int length) {
    if (length <= 0) return;
    std::memcpy(pages_.pageForWrite(at.page) + at.offset, bytes, length);
}

void TextArea::read(TextPosition at, void* bytes, int length) const {
    if (length <= 0) return;
    std::memcpy(bytes, pages_.pageForRead(at.page) + at.offset, length);
}

uint8_t* TextArea::forWrite(TextPosition at) {
    return pages_.pageForWrite(at.page) + at.offset;
}

const uint8_t* TextArea::forRead(TextPosition at) const {
    return pages_.pageForRead(at.page) + at.offset;
}

}  // namespace tarvo
