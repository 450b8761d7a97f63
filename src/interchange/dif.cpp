/*
 * Writes and reads DIF text in memory. The writer appends lines to one buffer and relies on its
 * caller to call header, then beginGroup and entry for each group, then end. The reader walks a
 * view of the bytes with one position: readHeader must run first to move it past DATA, after which
 * next takes two lines per item. Faults are recorded in a shared status, so after next returns
 * false the caller reads status() to tell a proper end from damage.
 */
#include "interchange/dif.h"

#include <charconv>
#include <cmath>

#include "values/format_settings.h"
#include "values/number_text.h"

namespace tarvo {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The whole trimmed field must be digits with an optional sign: " +12 " gives 12, "12x" fails.
// std::from_chars takes no leading plus, so it is removed first.
bool readLong(std::string_view s, long& out) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// A finite number in C notation; other programs write "1.5", "-3e+10",
// ".5" or "1.234500000000000E+03".
bool readNumber(std::string_view s, double& out) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// Some programs double the quotes inside a text, others (and we) do not:
// a text whose quotes all come in pairs is read as doubled.
std::string undoubledQuotes(std::string_view text) {
    // A text without quotes skips the scan. One unpaired quote settles it: 5" pipe stays as it is,
    // while say ""hi"" becomes say "hi".
    bool paired = text.find('"') != std::string_view::npos;
    for (size_t i = 0; paired && i < text.size(); ++i) {
        if (text[i] != '"') continue;
        if (i + 1 >= text.size() || text[i + 1] != '"') paired = false;
        ++i;
    }
    if (!paired) return std::string(text);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '"') ++i;
    }
    return out;
}

}  // namespace

// The field is formatted 25 wide, and the padding is then trimmed off.
std::string difNumberText(std::string_view digits) {
    // DIF numbers are read by other programs: always a point, no separators.
    static const FormatSettings plain{};
    std::string field =
        formatNumber(digits, 0, uint16_t(format_picture::kScientific | 15), 25, 0, plain);
    return std::string(trimmed(field));
}

void DifWriter::line(std::string_view text) {
    out_.append(text);
    out_.append("\r\n");
}

// Each topic takes three lines: its name, a "0,count" line and an empty quoted string. DATA must
// come last, as readers stop the header there.
void DifWriter::header(int vectors, int tuples) {
    const std::string v = "0," + std::to_string(vectors);
    const std::string t = "0," + std::to_string(tuples);
    for (std::string_view s :
         {std::string_view("TABLE"), std::string_view("0,1"), std::string_view("\"\""),
          std::string_view("VECTORS"), std::string_view(v), std::string_view("\"\""),
          std::string_view("TUPLES"), std::string_view(t), std::string_view("\"\""),
          std::string_view("DATA"), std::string_view("0,0"), std::string_view("\"\"")})
        line(s);
}

void DifWriter::beginGroup() {
    line("-1,0");
    line("BOT");
}

// Each value takes two lines, matching the two that DifReader::next reads. An empty cell is
// written as an empty text.
void DifWriter::entry(const DifValue& value, std::string_view digits) {
    switch (value.kind) {
        case DifValue::Kind::kEmpty:
            line("1,0");
            line("\"\"");
            break;
        case DifValue::Kind::kText:
            line("1,0");
            // The opening quote and the text go straight into the buffer; line() then adds the
            // closing quote and the line end. Quotes inside the text are written undoubled.
            out_ += '"';
            out_ += value.text;
            line("\"");
            break;
        case DifValue::Kind::kNumber:
            line("0," + difNumberText(digits));
            line("V");
            break;
        // The value indicators other programs read as the error values.
        case DifValue::Kind::kErr:
            line("0,0");
            line("ERROR");
            break;
        case DifValue::Kind::kNa:
            line("0,0");
            line("NA");
            break;
    }
}

void DifWriter::end() {
    line("-1,0");
    line("EOD");
}

// A last line without a line feed still counts. The length limit is checked after the carriage
// return is dropped, so 512 characters plus CR LF are accepted.
bool DifReader::readLine(std::string_view& line) {
    if (pos_ >= in_.size()) return false;
    size_t nl = in_.find('\n', pos_);
    const size_t stop = nl == std::string_view::npos ? in_.size() : nl;
    line = in_.substr(pos_, stop - pos_);
    pos_ = nl == std::string_view::npos ? in_.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kDifLineLimit) return fail(DifStatus::kDamaged);
    return true;
}

DifStatus DifReader::readHeader() {
    bool first = true;
    for (;;) {
        std::string_view topic, numbers, text;
        if (!readLine(topic) || !readLine(numbers) || !readLine(text)) {
            // A status already set by readLine for an overlong line is kept; otherwise the input
            // ended too early.
            if (status_ == DifStatus::kOk) status_ = DifStatus::kUnreadable;
            return status_;
        }
        topic = trimmed(topic);
        if (first && topic != "TABLE") {
            status_ = DifStatus::kDamaged;
            return status_;
        }
        first = false;
        long count = 0;
        const size_t comma = numbers.find(',');
        // A count that cannot be read leaves 0, which is not a fault. Unknown topics are skipped
        // with their three lines.
        if (comma != std::string_view::npos) readLong(numbers.substr(comma + 1), count);
        if (topic == "VECTORS") vectors_ = count;
        if (topic == "TUPLES") tuples_ = count;
        if (topic == "DATA") return status_;
    }
}

bool DifReader::next(Item& item) {
    std::string_view head, second;
    // Running out of lines here is damage, because the data has to end with EOD.
    if (!readLine(head) || !readLine(second)) return fail(DifStatus::kDamaged);
    const size_t comma = head.find(',');
    long type = 0;
    if (comma == std::string_view::npos || !readLong(head.substr(0, comma), type))
        return fail(DifStatus::kDamaged);
    const std::string_view number = head.substr(comma + 1);
    // Clears what the previous call left, so a caller can reuse one Item in its loop.
    item = Item{};
    if (type == -1) {
        second = trimmed(second);
        if (second == "BOT") {
            item.kind = Item::Kind::kGroupStart;
            return true;
        }
        // Anything else ends the data; only EOD ends it well.
        if (second != "EOD") status_ = DifStatus::kDamaged;
        return false;
    }
    // The second line decides how a numeric entry is read. With V the number after the comma
    // counts; for the named indicators it is ignored, so "0,1" with TRUE gives 1 from the table.
    if (type == 0) {
        struct Indicator {
            std::string_view name;
            DifValue::Kind kind;
            double value;
        };
        static constexpr Indicator kIndicators[] = {
            {"NA", DifValue::Kind::kNa, 0},
            {"ERROR", DifValue::Kind::kErr, 0},
            {"TRUE", DifValue::Kind::kNumber, 1},
            {"FALSE", DifValue::Kind::kNumber, 0},
        };
        second = trimmed(second);
        if (second == "V") {
            double x = 0;
            if (!readNumber(number, x)) return fail(DifStatus::kDamaged);
            item.value = DifValue::ofNumber(x);
            return true;
        }
        for (const Indicator& i : kIndicators) {
            if (second == i.name) {
                item.value.kind = i.kind;
                item.value.number = i.value;
                return true;
            }
        }
        return fail(DifStatus::kDamaged);
    }
    // Every type other than -1 and 0 is read as text. The outer quotes are optional and removed
    // singly, before inner quotes are judged.
    std::string_view text = second;
    if (!text.empty() && text.front() == '"') text.remove_prefix(1);
    if (!text.empty() && text.back() == '"') text.remove_suffix(1);
    item.value = DifValue::ofText(undoubledQuotes(text));
    return true;
}

}  // namespace tarvo
