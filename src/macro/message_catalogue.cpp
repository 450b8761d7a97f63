/*
 * Answers a message number from three places in turn: the built-in table, the loaded catalogue,
 * then the fallback table. Catalogue texts marked resident stay in memory; the others are read
 * from the file on demand into a small cache of 80-byte slots. An index entry's state ties the two
 * together, since it tells whether the text is resident, absent or in a given slot. Loading
 * replaces the whole catalogue, and the keep-open and held switches decide whether the file is
 * closed again after a read.
 */
#include "macro/message_catalogue.h"

#include <algorithm>

#include "core/byte_order.h"
#include "core/byte_stream.h"
#include "store/value_stack.h"

namespace tarvo {

namespace {

struct NumberedText {
    int number;
    std::string_view text;
};

// Asked first, so a catalogue entry with one of these numbers is not reached through getMessage.
constexpr NumberedText kBuiltIn[] = {
    {34, "Correct Syntax is"},
    {35, "ProgramName"},
    {43, "Invalid Password"},
    {104, "Can't open "},
    {105, "Found Improper Version of "},
    {123, " Loading. Please Wait... "},
    {161, "[DataFileName]"},
    {261, "Out of memory. Press [Enter] and save your data"},
    {350, "All VM buffers are locked"},
    {351, "All EMS buffers are locked"},
    {353, "Unexpected EMM error"},
    {354, "Out of memory"},
    {364, "File not found"},
    {370, "Not enough conventional memory for virtual buffers"},
    {375, "Not a valid input file"},
    {382, "Can't open file"},
    {383, "File seek error"},
    {410, "Not enough disk space"},
};

// Asked last, when the catalogue is not loaded, lacks the number or cannot open its file.
constexpr NumberedText kFallback[] = {
    {1, "Internal error: work stack in use"},
    {374, "Drive not ready"},
    {378, "Printer out of paper"},
    {379, "Disk error"},
    {380, "Disk is write-protected"},
    {381, "Internal error"},
    {384, "File does not exist"},
    {385, "Directory not found"},
    {386, "File is in use (sharing violation)"},
    {388, "Invalid directory name"},
};

template <size_t N>
std::optional<std::string_view> find(const NumberedText (&table)[N], int number) {
    for (const auto& entry : table)
        if (entry.number == number) return entry.text;
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> MessageCatalogue::builtIn(int number) {
    return find(kBuiltIn, number);
}

std::optional<std::string_view> MessageCatalogue::fallback(int number) {
    return find(kFallback, number);
}

MessageCatalogue::LoadStatus MessageCatalogue::loadCatalogue(ByteSource& source,
                                                             uint64_t indexPosition,
                                                             uint16_t residentCount,
                                                             uint16_t otherCount, MessageFile* file,
                                                             bool inLibrary) {
    // The old catalogue goes first, so a failed load leaves none loaded. The members are filled
    // after all checks have passed.
    freeCatalogue();
    const size_t entries = size_t{residentCount} + otherCount;
    std::vector<uint8_t> raw(entries * kIndexEntryBytes);
    std::vector<uint8_t> texts(size_t{residentCount} * kTextLength);
    if (source.read(raw) != raw.size() || source.read(texts) != texts.size()) {
        return LoadStatus::kTruncated;
    }
    std::vector<IndexEntry> index(entries);
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* p = raw.data() + i * kIndexEntryBytes;
        IndexEntry& e = index[i];
        e.number = loadLittle<uint16_t>(p);
        int16_t state = loadLittle<int16_t>(p + 2);
        e.textOffset = loadLittle<uint16_t>(p + 4);
        // Cache states in the file mean nothing; only "resident" counts.
        e.state = state == kResident ? kResident : kNotInMemory;
        // Offsets count from the first record after the index. With 3 resident texts there are 240
        // bytes, so 160 is the highest offset that still leaves a full record.
        if (e.state == kResident && size_t{e.textOffset} + kTextLength > texts.size()) {
            return LoadStatus::kDamaged;
        }
    }
    index_ = std::move(index);
    residentTexts_ = std::move(texts);
    file_ = file;
    // Resident and other texts share this base. With 5 entries the index takes 30 bytes, and the
    // records start 30 bytes after indexPosition.
    recordsPosition_ = indexPosition + raw.size();
    inLibrary_ = inLibrary;
    loaded_ = true;
    if (inLibrary_ && file_ && !file_->isOpen()) file_->open();
    return LoadStatus::kOk;
}

void MessageCatalogue::freeCatalogue() {
    loaded_ = false;
    index_.clear();
    residentTexts_.clear();
    // A count of 0 marks a slot as free, so the old slot bytes need no clearing. The keep-open and
    // held switches outlive the catalogue.
    useCounts_.fill(0);
    file_ = nullptr;
    inLibrary_ = false;
}

void MessageCatalogue::setKeepOpen(bool keep) {
    keepOpen_ = keep;
    // Without a file the switch is just remembered, and later lookups obey it.
    if (!file_) return;
    if (keep && !file_->isOpen()) {
        file_->open();
    } else if (!fileStaysOpen() && file_->isOpen()) {
        file_->close();
    }
}

// Holding does not open the file; it keeps a lookup from closing it. Releasing closes it unless
// the library or the keep-open switch still needs it.
void MessageCatalogue::setHeld(bool held) {
    held_ = held;
    if (file_ && !fileStaysOpen() && file_->isOpen()) file_->close();
}

int MessageCatalogue::cacheSlotOf(int number) const {
    for (const auto& e : index_) {
        // Slots are stored plus one because 0 already means not in memory: state 1 is slot 0.
        // Resident texts give -1 as well.
        if (e.number == number) return e.state > 0 ? e.state - 1 : -1;
    }
    return -1;
}

std::string MessageCatalogue::textOf(const uint8_t* record) {
    // A text of the full 80 characters has no NUL, so the record length bounds the scan.
    size_t n = 0;
    while (n < static_cast<size_t>(kTextLength) && record[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(record), n);
}

// A free slot, else the least used one (the first of equals).
int MessageCatalogue::chooseSlot() const {
    int best = 0;
    for (int i = 0; i < kCacheSlots; ++i) {
        if (useCounts_[i] == 0) return i;
        // The strict comparison keeps the first of equals: among used slots with counts 3, 1, 1
        // the second is chosen.
        if (useCounts_[i] < useCounts_[best]) best = i;
    }
    return best;
}

bool MessageCatalogue::lookupLoaded(int number, std::string& out) {
    if (!loaded_) return false;
    auto it = std::find_if(index_.begin(), index_.end(),
                           [number](const IndexEntry& e) { return e.number == number; });
    if (it == index_.end()) return false;
    if (it->state == kResident) {
        out = textOf(residentTexts_.data() + it->textOffset);
        return true;
    }
    if (it->state > 0) {
        int slot = it->state - 1;
        // The count stops at its maximum; going past it would turn it negative and make a busy
        // slot look least used.
        if (useCounts_[slot] < kMaxUseCount) ++useCounts_[slot];
        out = textOf(slots_[slot].data());
        return true;
    }
    if (!file_) return false;
    bool openedHere = false;
    if (!file_->isOpen()) {
        if (!file_->open()) return false;
        openedHere = true;
    }
    std::array<uint8_t, kTextLength> record{};
    bool read = file_->readAt(recordsPosition_ + it->textOffset, record);
    // Closes the file only if this lookup opened it, so a file that was already open stays as it
    // was.
    if (openedHere && !fileStaysOpen()) file_->close();
    // A failed read shows an empty text but is not cached, so that the next
    // lookup tries the file again.
    if (!read) return true;
    // Chosen after the read succeeded, so a failed read evicts nothing.
    int slot = chooseSlot();
    // The entry that owned the slot must let go of it before the record is overwritten, or its
    // number would show the new message's text.
    for (auto& e : index_) {
        if (e.state == slot + 1) e.state = kNotInMemory;
    }
    slots_[slot] = record;
    // Starts at 1, since 0 would offer the slot as free to the next lookup.
    useCounts_[slot] = 1;
    it->state = static_cast<int16_t>(slot + 1);
    out = textOf(record.data());
    return true;
}

bool MessageCatalogue::getMessage(int number, std::string& out) {
    out.clear();
    if (auto text = builtIn(number)) {
        out.assign(*text);
        return true;
    }
    // A failed file read also counts as found, with an empty text, so the fallback table is not
    // asked then.
    if (lookupLoaded(number, out)) {
        if (out.size() > kTextLength) out.resize(kTextLength);
        return true;
    }
    if (auto text = fallback(number)) {
        out.assign(*text);
        return true;
    }
    return false;
}

std::string MessageCatalogue::text(int number) {
    std::string out;
    // The result can be ignored because getMessage clears the text before it searches.
    getMessage(number, out);
    return out;
}

void MessageCatalogue::pushMessage(ValueStack& stack, int number) {
    stack.pushText(std::string_view(text(number)));
}

}  // namespace tarvo
