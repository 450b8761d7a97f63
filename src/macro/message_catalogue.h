// Numbered messages. A few texts are built into the program because they are
// needed before or without an application; all others come from the
// application's resource file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class ValueStack;
class ByteSource;

// The file the catalogue reads its other texts from: the application file
// (opened for a lookup, or kept open) or the library (open all the time).
class MessageFile {
  public:
    virtual ~MessageFile() = default;
    virtual bool open() = 0;  // false when the file cannot be opened
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Reads out.size() bytes at `position`; false unless all were read.
    virtual bool readAt(uint64_t position, std::span<uint8_t> out) = 0;
};

class MessageCatalogue {
  public:
    static constexpr int kTextLength = 80;

    // The texts the program always answers itself.
    static std::optional<std::string_view> builtIn(int number);
    // Texts for messages the runtime may show before an application's own
    // catalogue is there (device errors, start-up checks). An application
    // that defines these numbers overrides them.
    static std::optional<std::string_view> fallback(int number);

    // Copies the text of message `number` (at most 80 characters) into
    // `out`; false when the number is unknown (then `out` is empty).
    bool getMessage(int number, std::string& out);
    // The text, or an empty text for an unknown number.
    std::string text(int number);
    // The text onto the value stack as a string (empty when unknown).
    void pushMessage(ValueStack& stack, int number);

    // --- the application's catalogue
    static constexpr int kCacheSlots = 40;
    static constexpr int16_t kMaxUseCount = 32767;
    static constexpr size_t kIndexEntryBytes = 6;

    enum class LoadStatus { kOk, kTruncated, kDamaged };
    // Reads the index (resident + other entries of 6 bytes) and the resident
    // texts (80 bytes each) from `source`, which stands at the index;
    // `indexPosition` is where that is in the resource file, so that the
    // other texts can be read from `file` later (nullptr: they are empty).
    // `inLibrary`: the file is the library, open for the whole run.
    LoadStatus loadCatalogue(ByteSource& source, uint64_t indexPosition, uint16_t residentCount,
                             uint16_t otherCount, MessageFile* file, bool inLibrary);
    void freeCatalogue();
    bool catalogueLoaded() const { return loaded_; }

    // The keep-open switch (SAVEOVRON: true, opens the file now; SAVEOVROFF:
    // false, closes it). The library stays open whatever the switch says.
    void setKeepOpen(bool keep);
    bool keepOpen() const { return keepOpen_; }
    // The files are held (command 2001) or released (2002): the application
    // file stays open while they are held.
    void setHeld(bool held);

    // --- state, for the tests and the dump tool
    struct IndexEntry {
        uint16_t number = 0;
        int16_t state = 0;  // kResident, kNotInMemory, or the cache slot + 1
        uint16_t textOffset = 0;
    };
    static constexpr int16_t kResident = -1;
    static constexpr int16_t kNotInMemory = 0;
    const std::vector<IndexEntry>& index() const { return index_; }
    int useCount(int slot) const { return slot >= 0 && slot < kCacheSlots ? useCounts_[slot] : 0; }
    // The slot holding message `number`, -1 when it is not in the cache.
    int cacheSlotOf(int number) const;

  private:
    // Lookup in the application's catalogue; false when it has no such
    // message or its text cannot be had.
    bool lookupLoaded(int number, std::string& out);
    bool fileStaysOpen() const { return inLibrary_ || keepOpen_ || held_; }
    int chooseSlot() const;
    static std::string textOf(const uint8_t* record);

    bool loaded_ = false;
    std::vector<IndexEntry> index_;
    std::vector<uint8_t> residentTexts_;
    std::array<std::array<uint8_t, kTextLength>, kCacheSlots> slots_{};
    std::array<int16_t, kCacheSlots> useCounts_{};
    MessageFile* file_ = nullptr;
    uint64_t recordsPosition_ = 0;  // the first 80-byte record in the file
    bool inLibrary_ = false;
    bool keepOpen_ = false;
    bool held_ = false;
};

}  // namespace tarvo
