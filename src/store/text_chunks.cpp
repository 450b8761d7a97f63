/*
 * Storing a text searches the page chain for one page with enough free slots, starting at the page
 * used last, and takes a new page when none has room. The slots come off the head of that page's
 * free list, whose links become the links of the text, so reading follows them and releasing
 * splices the whole run back. The free count in each page header must change together with the
 * list, since the search relies on the count alone.
 */
#include "store/text_chunks.h"

#include <cstring>

#include "store/page_manager.h"

namespace tarvo {

namespace {
// Header words of a chunk page (byte offsets in slot 0).
constexpr int kFreeCount = 0;
constexpr int kNextPage = 2;
constexpr int kUsable = 4;
constexpr int kFirstFree = 10;
// Link to the next chunk or free slot: the slot's last two bytes.
constexpr int kLink = 10;
constexpr int kChunkText = 10;  // text bytes of a chunk that is not the last
}  // namespace

uint8_t* ChunkStore::pageBytes(uint16_t page) {
    if (page == kResidualPage) return pages_.residualBlock();
    return pages_.pageForWrite(page);
}

uint16_t ChunkStore::word(uint8_t* base, int byteOffset) {
    uint16_t w;
    std::memcpy(&w, base + byteOffset, 2);
    return w;
}

void ChunkStore::setWord(uint8_t* base, int byteOffset, uint16_t w) {
    std::memcpy(base + byteOffset, &w, 2);
}

// Threads the free list in rising order. With 3 usable slots the head is 12 and the links are 24,
// 36 and 0; 0 can end the list because offset 0 is the header.
void ChunkStore::format(uint8_t* base, int usable) {
    std::memset(base, 0, kSlotBytes);
    setWord(base, kFreeCount, uint16_t(usable));
    setWord(base, kNextPage, 0);
    setWord(base, kUsable, uint16_t(usable));
    setWord(base, kFirstFree, usable > 0 ? kSlotBytes : 0);
    for (int s = 1; s <= usable; ++s)
        setWord(base, s * kSlotBytes + kLink, s < usable ? uint16_t((s + 1) * kSlotBytes) : 0);
}

void ChunkStore::append(uint16_t page) {
    if (!hasPages_) {
        first_ = last_ = current_ = page;
        hasPages_ = true;
    } else {
        setWord(pageBytes(last_), kNextPage, page);
        last_ = page;
    }
    ++pageCount_;
}

uint16_t ChunkStore::newPage() {
    // The residual block goes into the chain once, before further pages.
    if (!residualAdopted_ && pages_.residualParagraphs() >= kResidualMinParagraphs &&
        pages_.residualBlock() != nullptr) {
        residualAdopted_ = true;
        uint32_t bytes = pages_.residualParagraphs() * 16;
        if (bytes > uint32_t(PageManager::kPageSize)) bytes = PageManager::kPageSize;
        // One slot is given up to the header: 20 paragraphs are 320 bytes, which hold 26 slots, so
        // 25 are usable.
        int usable = int(bytes / kSlotBytes) - 1;
        format(pages_.residualBlock(), usable);
        append(kResidualPage);
        return kResidualPage;
    }
    uint16_t page = pages_.pageNewTop();
    format(pages_.pageForWrite(page), kPageSlots);
    append(page);
    return page;
}

void ChunkStore::initialize() {
    hasPages_ = false;
    residualAdopted_ = false;
    pageCount_ = 0;
    first_ = last_ = current_ = 0;
    // The first page is an ordinary one even when the residual block is available; that block
    // waits until newPage() is called.
    uint16_t page = pages_.pageNewTop();
    format(pages_.pageForWrite(page), kPageSlots);
    append(page);
}

int ChunkStore::freeSlots(uint16_t page) {
    return word(pageBytes(page), kFreeCount);
}
int ChunkStore::usableSlots(uint16_t page) {
    return word(pageBytes(page), kUsable);
}
uint16_t ChunkStore::nextPage(uint16_t page) {
    return word(pageBytes(page), kNextPage);
}

void ChunkStore::store(const uint8_t* bytes, int n, int count, uint16_t* pageOut,
                       uint16_t* firstOut) {
    // First page with room, from the current one round the chain.
    uint16_t page = current_;
    bool found = false;
    // Counting visits against pageCount_ ends the search after one round, since the step after
    // last_ leads back to first_.
    for (int visited = 0; visited < pageCount_; ++visited) {
        if (word(pageBytes(page), kFreeCount) >= count) {
            found = true;
            break;
        }
        uint16_t next = word(pageBytes(page), kNextPage);
        page = (page == last_ || next == 0) ? first_ : next;
    }
    // This may run twice: the residual block can be too small for the text, and it then stays in
    // the chain for shorter ones.
    while (!found) {
        page = newPage();
        found = word(pageBytes(page), kFreeCount) >= count;
    }
    uint8_t* base = pageBytes(page);
    uint16_t first = word(base, kFirstFree);
    uint16_t slot = first;
    int done = 0;
    for (int k = 0; k < count; ++k) {
        uint8_t* chunk = base + slot;
        // The link has to be read before the last chunk is cleared and filled, because text may
        // cover those two bytes. The last chunk can hold 12 bytes, so 32 bytes in 3 chunks are
        // split 10, 10 and 12.
        uint16_t nextFree = word(chunk, kLink);
        if (k + 1 < count) {
            std::memcpy(chunk, bytes + done, kChunkText);
            done += kChunkText;
            setWord(chunk, kLink, nextFree);  // the chain follows the free list
            slot = nextFree;
        } else {
            std::memset(chunk, 0, kSlotBytes);
            std::memcpy(chunk, bytes + done, n - done);
            setWord(base, kFirstFree, nextFree);
        }
    }
    setWord(base, kFreeCount, uint16_t(word(base, kFreeCount) - count));
    current_ = page;
    *pageOut = page;
    *firstOut = first;
}

void ChunkStore::read(uint16_t page, uint16_t first, int n, int count, uint8_t* out) {
    uint8_t* base = pageBytes(page);
    uint16_t slot = first;
    int done = 0;
    for (int k = 0; k < count && slot != 0; ++k) {
        uint8_t* chunk = base + slot;
        int take = k + 1 < count ? kChunkText : n - done;
        std::memcpy(out + done, chunk, take);
        done += take;
        slot = word(chunk, kLink);
    }
}

// Walks only to the last chunk and never reads its link, which may hold text. If the free list
// starts at 48 and the chunks are 12 and 24, slot 24 gets link 48 and the head becomes 12; the old
// head must be saved in that link before it is replaced.
void ChunkStore::release(uint16_t page, uint16_t first, int count) {
    if (count <= 0) return;
    uint8_t* base = pageBytes(page);
    uint16_t slot = first;
    for (int k = 1; k < count; ++k) slot = word(base + slot, kLink);
    setWord(base + slot, kLink, word(base, kFirstFree));
    setWord(base, kFirstFree, first);
    setWord(base, kFreeCount, uint16_t(word(base, kFreeCount) + count));
}

}  // namespace tarvo
