// The Data Interchange Format: a plain text file, one item per line. A
// header of items (each a topic line, a "number,value" line and a quoted
// string) up to DATA, then entries: "-1,0" with BOT starts a group (a column
// or a row of the worksheet, as the user chooses), "0,number" with a value
// indicator is a number, "1,0" with a quoted text is a text, "-1,0" with EOD
// ends the data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo {

// One value of a DIF file.
struct DifValue {
    enum class Kind { kEmpty, kText, kNumber, kErr, kNa };
    Kind kind = Kind::kEmpty;
    std::string text;
    double number = 0;

    static DifValue ofNumber(double x) { return {Kind::kNumber, {}, x}; }
    static DifValue ofText(std::string t) { return {Kind::kText, std::move(t), 0}; }
};

// A number as DIF numbers are written: scientific notation with 15
// decimals, "1.234500000000000E+03"; `digits` is the number's general text.
std::string difNumberText(std::string_view digits);

// Builds a DIF file in memory, each line ended by carriage return and line
// feed as DOS text files are.
class DifWriter {
  public:
    void header(int vectors, int tuples);
    void beginGroup();
    // `digits` is used for numbers: the number's general text.
    void entry(const DifValue& value, std::string_view digits = {});
    void end();
    const std::string& text() const { return out_; }

  private:
    void line(std::string_view text);
    std::string out_;
};

// The longest line the reader takes.
inline constexpr size_t kDifLineLimit = 512;

enum class DifStatus {
    kOk,
    kUnreadable,  // the file ends inside its header
    kDamaged,     // not DIF, a line too long, a bad entry, no EOD
};

// Reads a DIF file held in memory. Lines end at a line feed; a carriage
// return before it is dropped.
class DifReader {
  public:
    struct Item {
        enum class Kind { kGroupStart, kValue };
        Kind kind = Kind::kValue;
        DifValue value;
    };

    explicit DifReader(std::string_view bytes) : in_(bytes) {}

    // Reads the header items up to and with DATA; the first must be TABLE.
    DifStatus readHeader();
    // The next group start or value; false at EOD (status ok) or at the
    // first fault (status says which).
    bool next(Item& item);
    DifStatus status() const { return status_; }
    // The count the header gave after VECTORS and TUPLES (0 when missing).
    long vectors() const { return vectors_; }
    long tuples() const { return tuples_; }

  private:
    // False at the end of the input or for a line too long (status set).
    bool readLine(std::string_view& line);
    bool fail(DifStatus s) {
        status_ = s;
        return false;
    }

    std::string_view in_;
    size_t pos_ = 0;
    DifStatus status_ = DifStatus::kOk;
    long vectors_ = 0, tuples_ = 0;
};

}  // namespace tarvo
