// Worksheet data files: the user's values in the record format of the
// classic spreadsheet worksheet file (opcode, body length, body), plain,
// compressed (LZW after "ssIP") or sealed (records XORed with a key from the
// application's password). One reader serves retrieve, combine and links;
// one writer serves save and extract.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_numbers.h"
#include "platform/dos_files.h"
#include "shell/sealing.h"
#include "store/cell_address.h"

namespace tarvo {

class CellStore;
class DictionaryPages;
class Reporter;
class ValueStack;
class ApplicationSettings;

namespace sheetrec {
inline constexpr uint16_t kBof = 0;
inline constexpr uint16_t kEof = 1;
inline constexpr uint16_t kRange = 6;
inline constexpr uint16_t kName = 11;
inline constexpr uint16_t kNameAlt = 71;
inline constexpr uint16_t kBlank = 12;
inline constexpr uint16_t kInteger = 13;
inline constexpr uint16_t kNumber = 14;
inline constexpr uint16_t kLabel = 15;
inline constexpr uint16_t kFormula = 16;
inline constexpr uint16_t kString = 51;
inline constexpr uint16_t kEntry = 211;
inline constexpr uint16_t kSealedBof = 204;
inline constexpr uint16_t kSealedBofLength = 115;
inline constexpr uint16_t kPlainVersion = 0x0404;
inline constexpr uint16_t kSealedVersion = 0x026B;
inline constexpr int kMaxBodyLength = 2148;
inline constexpr uint8_t kFormatByte = 0x7F;
inline constexpr char kCompressedMagic[4] = {'s', 's', 'I', 'P'};
}  // namespace sheetrec

struct SheetFileOptions {
    bool compress = false;
    std::optional<uint8_t> sealKey;  // set: files are written sealed and may be read sealed
};

enum class SaveScope : int { kNormal = 0, kBoth = 1, kAll = -1 };
enum class CombineMode : int { kCopy = 0, kAdd = 1, kSubtract = -1 };
enum class ReadMode { kRetrieve, kCombine, kLink };

// A value as a worksheet file holds it.
struct SheetValue {
    enum class Kind { kBlank, kNumber, kErr, kNA, kLabel };
    Kind kind = Kind::kBlank;
    double number = 0;
    char prefix = '\'';  // labels
    std::string text;    // labels, without the prefix
};

// How values read from a file reach the worksheet's cells that are not input
// cells: as if the user had typed them (with the cell's format and the write
// checks of an entry). The runtime provides the interactive entry path; the
// default stores the value directly.
class SheetEntryPath {
  public:
    virtual ~SheetEntryPath() = default;
    virtual void enterValue(int column, int row, const SheetValue& value) = 0;
};

// One link entry of the application (pseudo-column 536).
struct SheetLink {
    int row = 0;         // the entry's row in column 536
    CellAddress source;  // in the linked file, filled in from its NAME record
    CellAddress target;
    std::string rangeName;
    std::string fileName;
};

// Record-level layer, exposed for tests and tools.
struct SheetRecord {
    uint16_t opcode = 0;
    std::vector<uint8_t> body;
};

class WorksheetFiles {
  public:
    WorksheetFiles(CellStore& store, ValueStack& stack, DosFiles& files, Reporter& reporter,
                   DictionaryPages& dictionaries);

    void setEntryPath(SheetEntryPath* path) { entryPath_ = path; }
    // Asked when a file to retrieve is in use: true opens it read-only,
    // false cancels. Without an answer the file is opened read-only.
    void setReadOnlyQuestion(std::function<bool(const std::string&)> ask) {
        askReadOnly_ = std::move(ask);
    }
    // Called after a combine (and after a retrieve of a file with a RANGE
    // record) so that the worksheet is recalculated.
    void setRecalculation(std::function<void()> recalc) { recalculate_ = std::move(recalc); }
    // Called when a retrieve handed chain formulas back to the chain: the
    // next recalculation must be a full one.
    void setWholesaleChange(std::function<void()> note) { replacedWholesale_ = std::move(note); }
    // Called after a cell changed through a file (the changed-cell list).
    void setChangeNotice(std::function<void(int column, int row)> note) {
        noteChanged_ = std::move(note);
    }
    // Called after the current data file was saved (the application file
    // is rewritten there when the application asks for it).
    void setAfterSave(std::function<void(const std::string&)> after) {
        afterSave_ = std::move(after);
    }

    // --- reading
    // Reads the file over the worksheet; it becomes the current data file and
    // stays open with writes denied to others. False when it could not be
    // read (the message has been shown); what was read so far stays.
    bool sheetRetrieve(std::string_view dosName, const SheetFileOptions& options);
    // Combines a file at `at` (the cell pointer). `source` may be empty (the
    // whole file), a range text or a name defined in the file.
    bool sheetCombine(std::string_view dosName, std::string_view source, CellAddress at,
                      CombineMode mode, const SheetFileOptions& options);
    // Reads the links: the entries grouped by file, each file once; entries
    // that get no value set their target to ERR.
    void sheetLink(std::vector<SheetLink>& links, const SheetFileOptions& options);
    // The link entries of the store (column 536 from row 100 to lastLinkRow).
    std::vector<SheetLink> linkEntries(int lastLinkRow);

    // --- writing
    // Saves the whole worksheet (extract: a range) to a temporary file beside
    // the target, renamed over it only when every write succeeded.
    bool sheetSave(std::string_view dosName, SaveScope scope, const SheetFileOptions& options);
    bool sheetExtract(std::string_view dosName, const CellRange& range, SaveScope scope,
                      const SheetFileOptions& options);

    // --- the data file
    const std::string& currentDataFile() const { return dataFile_; }
    bool dataFileLocked() const { return lock_.isOpen(); }
    // Closes the lock (before the file is written or deleted) and takes it
    // again.
    void releaseDataFile() { lock_.close(); }
    void relockDataFile();

    // The records of a whole file, for tests and tools; false with a message
    // when the file is not a valid worksheet file.
    bool readRecords(std::string_view dosName, const SheetFileOptions& options,
                     std::vector<SheetRecord>& out);

    // The record layer under the file forms (also used for the initial
    // data file of a new application).
    class RecordReader;
    class RecordWriter;

  private:
    struct ReadContext {
        ReadMode mode = ReadMode::kRetrieve;
        CellAddress at{1, 1};
        CombineMode combine = CombineMode::kCopy;
        std::optional<CellRange> sourceRange;  // in file coordinates (0-based)
        std::string sourceName;                // combine: a name to find among NAME records
        std::vector<SheetLink*> links;         // link mode
        std::vector<bool> linkSatisfied;
        bool sawRange = false;
        // Retrieve: the worksheet range the file's RANGE record covers, and
        // the cells the file gives a value or an entry mark.
        std::optional<CellRange> fileRange;
        std::set<std::pair<int, int>> given, entered;
    };

    bool readFile(std::string_view dosName, const SheetFileOptions& options, ReadContext& ctx,
                  DosFile* keepOpen);
    bool openForReading(std::string_view name, ReadMode mode, DosFile& file);
    void applyRecord(const SheetRecord& rec, ReadContext& ctx, int& pendingColumn, int& pendingRow);
    void storeValue(const SheetValue& value, int column, int row, ReadContext& ctx);
    void markEntry(int column, int row);
    void resetEntriesNotGiven(const ReadContext& ctx);
    void defaultEnter(int column, int row, const SheetValue& value);

    bool writeFile(std::string_view dosName, const CellRange& range, SaveScope scope,
                   const SheetFileOptions& options);
    bool writeRecords(RecordWriter& writer, const CellRange& range, SaveScope scope, bool sealed);
    void reportWriteFailure(int error, const std::string& name);

    CellStore& store_;
    ValueStack& stack_;
    DosFiles& files_;
    Reporter& reporter_;
    DictionaryPages& dictionaries_;
    SheetEntryPath* entryPath_ = nullptr;
    std::function<bool(const std::string&)> askReadOnly_;
    std::function<void()> recalculate_;
    std::function<void(int, int)> noteChanged_;
    std::function<void()> replacedWholesale_;
    std::function<void(const std::string&)> afterSave_;
    std::string dataFile_;
    DosFile lock_;
};

// Writes the data file of a freshly built application: no entries yet, only
// the frame (BOF, the worksheet's RANGE, EOF), in the application's file
// form. False with `error` set when it could not be written; an existing file
// is replaced only when the new one is complete. Every host step goes
// through `files`; without it, through a view of its own.
bool writeInitialDataFile(DosFiles& files, const std::string& hostPath, int lastColumn, int lastRow,
                          const SheetFileOptions& options, std::string& error);
bool writeInitialDataFile(const std::string& hostPath, int lastColumn, int lastRow,
                          const SheetFileOptions& options, std::string& error);

// The file options of an application: compression from its settings, the
// sealing key from its password when the seal option is on.
SheetFileOptions sheetFileOptions(const ApplicationSettings& settings,
                                  const PasswordTable& table = defaultPasswordTable());

}  // namespace tarvo
