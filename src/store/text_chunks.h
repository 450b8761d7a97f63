// Text chunks: 12-byte slots in chunk pages that hold the texts of labels and
// string values longer than a record can carry. Slot 0 of a chunk page is its
// header; free slots form a list through their last two bytes. All chunks of
// one text lie in one page, so a text is a page number and a first offset.
#pragma once

#include <cstdint>

namespace tarvo {

class PageManager;

class ChunkStore {
  public:
    static constexpr int kSlotBytes = 12;
    static constexpr int kPageSlots = 1364;  // usable slots of a full chunk page
    // Page number standing for the residual conventional block.
    static constexpr uint16_t kResidualPage = 0xFFFF;
    // The residual block serves only when it has at least this many bytes.
    static constexpr uint32_t kResidualMinParagraphs = 20;
    // Longest stored length whose chunks fit one chunk page.
    static constexpr int kMaxStoredLength = 13644;

    explicit ChunkStore(PageManager& pages) : pages_(pages) {}

    // Number of chunks for a stored length (0 up to 6 bytes).
    static int chunkCount(int storedLength) {
        if (storedLength <= 6) return 0;
        if (storedLength <= 14) return 1;
        return (storedLength - 5) / 10 + 1;
    }

    // Forgets every chunk page and takes a first one.
    void initialize();
    // Stores `n` bytes in `count` chunks (count = chunkCount of the stored
    // length) of one page; returns the page and the first chunk's offset.
    void store(const uint8_t* bytes, int n, int count, uint16_t* page, uint16_t* first);
    // Copies `n` bytes (held in `count` chunks) out.
    void read(uint16_t page, uint16_t first, int n, int count, uint8_t* out);
    // Puts `count` chunks back at the head of their page's free list.
    void release(uint16_t page, uint16_t first, int count);

    // --- figures and checks
    int pageCount() const { return pageCount_; }
    uint16_t firstPage() const { return first_; }
    uint16_t currentPage() const { return current_; }
    bool usesResidual() const { return residualAdopted_; }
    int freeSlots(uint16_t page);
    int usableSlots(uint16_t page);
    uint16_t nextPage(uint16_t page);

  private:
    uint8_t* pageBytes(uint16_t page);
    uint16_t word(uint8_t* base, int byteOffset);
    void setWord(uint8_t* base, int byteOffset, uint16_t w);
    void format(uint8_t* base, int usable);
    void append(uint16_t page);
    uint16_t newPage();

    PageManager& pages_;
    uint16_t first_ = 0, last_ = 0, current_ = 0;
    bool hasPages_ = false;
    bool residualAdopted_ = false;
    int pageCount_ = 0;
};

}  // namespace tarvo
