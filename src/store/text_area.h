// The TextArea: pages filled front to back with long label texts and compiled
// formula code. Nothing in it is freed while the program runs; a text that
// would end past byte 16380 of a page starts a fresh page (taken from the top
// of the page numbers).
#pragma once

#include <cstdint>

namespace tarvo {

class PageManager;

struct TextPosition {
    uint16_t page = 0;
    uint16_t offset = 0;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

class TextArea {
  public:
    // Bytes of a page a text may occupy.
    static constexpr int kUsableBytes = 16380;

    explicit TextArea(PageManager& pages) : pages_(pages) {}

    // Forgets the write position and takes a first page.
    void initialize();
    // Where the next text goes.
    TextPosition writePosition() const { return pos_; }
    // The page being filled (offered back to the page manager when swap
    // space runs out).
    uint16_t currentPage() const { return pos_.page; }

    // Reserves `length` bytes (at most kUsableBytes) and returns where they
    // start; a fresh page is taken when they would not fit the current one.
    TextPosition reserve(int length);
    // Reserves and copies.
    TextPosition append(const void* bytes, int length);
    // Writes over bytes already reserved.
    void write(TextPosition at, const void* bytes, int length);
    void read(TextPosition at, void* bytes, int length) const;

    // Address of a byte; valid until the next page access.
    uint8_t* forWrite(TextPosition at);
    const uint8_t* forRead(TextPosition at) const;

    // For loading: continues writing at `at`.
    void setWritePosition(TextPosition at) { pos_ = at; }

  private:
    PageManager& pages_;
    TextPosition pos_{};
    bool hasPage_ = false;
};

}  // namespace tarvo
