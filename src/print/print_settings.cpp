/*
 * Carries the print settings between a PrintSettings and the records that keep them: the worksheet
 * image, the settings record and the worksheet's texts. One table gives each setting its place,
 * offset, kind and member, and decoding and encoding both walk it. For each row std::visit
 * recovers the member's type, memberOf finds the member in the settings or in their printer
 * defaults, and the load or store overload for that type converts the value. The clearing
 * functions change just the decoded copy, which must be encoded again to take effect.
 */
#include "print/print_settings.h"

#include <variant>

namespace tarvo {

namespace {

// Where a print setting is kept and how it is written there.
enum class Place { kImage, kSettings, kWorksheetText };
// The code tests just kFlagAllOnes and kWorksheetText. For the other kinds the C++ type of the
// row's member picks the load or store overload, so a row whose kind and member type disagree can
// still compile and then follows the type.
enum class Kind {
    kRange,         // four words
    kNumber,        // a word: signed in the image, unsigned in the settings
    kFlag,          // a word, 1 when on
    kFlagAllOnes,   // a word, -1 when on
    kLowByte,       // the low byte of a word, the high byte kept
    kText,          // NUL-terminated in `width` bytes (a full field has no NUL)
    kWorksheetText  // `offset` is the text's index; cut to its limit
};

using SettingsMember =
    std::variant<StoredRange PrintSettings::*, int PrintSettings::*, bool PrintSettings::*,
                 std::string PrintSettings::*, uint8_t PrintSettings::*, int PrinterDefaults::*,
                 bool PrinterDefaults::*, std::string PrinterDefaults::*>;

// For a worksheet text `offset` is an index into the texts, not a byte position, and `width` stays
// 0 because the limit comes from kWorksheetTextLimits.
struct PrintField {
    Place place;
    uint16_t offset;
    uint16_t width;  // bytes of a text field
    Kind kind;
    SettingsMember member;
};

constexpr uint16_t textIndex(WorksheetText which) {
    return uint16_t(which);
}

// Every print setting, once: decoding and encoding both run over this table.
const PrintField kPrintFields[] = {
    {Place::kImage, image::printRange.offset, 0, Kind::kRange, &PrintSettings::range},
    {Place::kImage, image::printBorders.offset, 0, Kind::kRange, &PrintSettings::borders},
    {Place::kImage, image::printLeftMargin.offset, 0, Kind::kNumber, &PrintSettings::leftMargin},
    {Place::kImage, image::printRightMargin.offset, 0, Kind::kNumber, &PrintSettings::rightMargin},
    {Place::kImage, image::printTopMargin.offset, 0, Kind::kNumber, &PrintSettings::topMargin},
    {Place::kImage, image::printBottomMargin.offset, 0, Kind::kNumber,
     &PrintSettings::bottomMargin},
    {Place::kImage, image::printPageLength.offset, 0, Kind::kNumber, &PrintSettings::pageLength},
    {Place::kImage, image::printDoubleSpacing.offset, 0, Kind::kFlag,
     &PrintSettings::doubleSpacing},
    {Place::kImage, image::printColumnGap.offset, 0, Kind::kNumber, &PrintSettings::columnGap},
    {Place::kImage, image::printUnformatted.offset, 0, Kind::kFlagAllOnes,
     &PrintSettings::unformatted},
    {Place::kWorksheetText, textIndex(WorksheetText::kPrintSetup), 0, Kind::kWorksheetText,
     &PrintSettings::setup},
    {Place::kWorksheetText, textIndex(WorksheetText::kFooter), 0, Kind::kWorksheetText,
     &PrintSettings::footer},
    {Place::kWorksheetText, textIndex(WorksheetText::kHeader), 0, Kind::kWorksheetText,
     &PrintSettings::header},
    {Place::kWorksheetText, textIndex(WorksheetText::kTopOfPageCode), 0, Kind::kWorksheetText,
     &PrintSettings::topOfPage},
    {Place::kWorksheetText, textIndex(WorksheetText::kBeforeFooterCode), 0, Kind::kWorksheetText,
     &PrintSettings::beforeFooter},
    {Place::kSettings, settings::emphasisOnCode.offset, settings::emphasisOnCode.size, Kind::kText,
     &PrintSettings::emphasisOn},
    {Place::kSettings, settings::emphasisOffCode.offset, settings::emphasisOffCode.size,
     Kind::kText, &PrintSettings::emphasisOff},
    {Place::kSettings, settings::afterHeaderCode.offset, settings::afterHeaderCode.size,
     Kind::kText, &PrintSettings::afterHeader},
    {Place::kSettings, settings::printDestination.offset, 0, Kind::kNumber,
     &PrintSettings::destination},
    {Place::kSettings, settings::serialSpeed.offset, 0, Kind::kNumber, &PrintSettings::serialSpeed},
    {Place::kSettings, settings::parityBits.offset, 0, Kind::kNumber, &PrintSettings::parityBits},
    {Place::kSettings, settings::dataBitsCode.offset, 0, Kind::kNumber,
     &PrintSettings::dataBitsCode},
    {Place::kSettings, settings::stopBitsCode.offset, 0, Kind::kNumber,
     &PrintSettings::stopBitsCode},
    {Place::kSettings, settings::useSpooler.offset, 0, Kind::kFlag, &PrintSettings::useSpooler},
    {Place::kSettings, settings::spoolerOptions.offset, 0, Kind::kLowByte,
     &PrintSettings::spoolerOptions},
    {Place::kSettings, settings::defaultLeftMargin.offset, 0, Kind::kNumber,
     &PrinterDefaults::leftMargin},
    {Place::kSettings, settings::defaultRightMargin.offset, 0, Kind::kNumber,
     &PrinterDefaults::rightMargin},
    {Place::kSettings, settings::defaultTopMargin.offset, 0, Kind::kNumber,
     &PrinterDefaults::topMargin},
    {Place::kSettings, settings::defaultBottomMargin.offset, 0, Kind::kNumber,
     &PrinterDefaults::bottomMargin},
    {Place::kSettings, settings::defaultPageLength.offset, 0, Kind::kNumber,
     &PrinterDefaults::pageLength},
    {Place::kSettings, settings::defaultSetupString.offset, settings::defaultSetupString.size,
     Kind::kText, &PrinterDefaults::setup},
    {Place::kSettings, settings::defaultLineFeed.offset, 0, Kind::kFlag,
     &PrinterDefaults::lineFeed},
    {Place::kSettings, settings::defaultWaitBetweenPages.offset, 0, Kind::kFlag,
     &PrinterDefaults::waitBetweenPages},
};

// The variant mixes pointers into PrintSettings and into PrinterDefaults. These overloads hide the
// difference: the class named in the pointer type decides whether the member is taken from `p` or
// from `p.defaults`.
template <typename T>
T& memberOf(PrintSettings& p, T PrintSettings::*m) {
    return p.*m;
}
template <typename T>
T& memberOf(PrintSettings& p, T PrinterDefaults::*m) {
    return p.defaults.*m;
}
template <typename T>
const T& memberOf(const PrintSettings& p, T PrintSettings::*m) {
    return p.*m;
}
template <typename T>
const T& memberOf(const PrintSettings& p, T PrinterDefaults::*m) {
    return p.defaults.*m;
}

// The records a field is read from or written to.
template <typename Settings, typename Image, typename Texts>
struct Stores {
    Settings& settings;
    Image& image;
    Texts& texts;
};

// A word of the field's record: the image keeps signed words, the settings
// record unsigned ones.
template <typename S>
int loadWord(const S& st, const PrintField& f) {
    // The sign matters for a word with its top bit set: 0xFFFF reads as -1 from the image and as
    // 65535 from the settings.
    if (f.place == Place::kImage) return st.image.get(Field<ImageTag, int16_t>{f.offset});
    return st.settings.get(Field<SettingsTag, uint16_t>{f.offset});
}
template <typename S>
void storeWord(S& st, const PrintField& f, int value) {
    if (f.place == Place::kImage)
        st.image.set(Field<ImageTag, int16_t>{f.offset}, value);
    else
        st.settings.set(Field<SettingsTag, uint16_t>{f.offset}, value);
}

// Ranges go straight to the image without a look at `place`, so a range row must be a kImage row.
template <typename S>
void load(const S& st, const PrintField& f, StoredRange& v) {
    v = st.image.get(Field<ImageTag, StoredRange>{f.offset});
}
template <typename S>
void load(const S& st, const PrintField& f, int& v) {
    v = loadWord(st, f);
}
template <typename S>
void load(const S& st, const PrintField& f, bool& v) {
    // Any word but 0 counts as on, so one test serves flags kept as 1 and flags kept as -1.
    v = loadWord(st, f) != 0;
}
template <typename S>
void load(const S& st, const PrintField& f, uint8_t& v) {
    v = uint8_t(loadWord(st, f) & 0xFF);
}
template <typename S>
void load(const S& st, const PrintField& f, std::string& v) {
    if (f.kind == Kind::kWorksheetText)
        v = st.texts[f.offset];
    else
        v = st.settings.text(BytesField<SettingsTag>{f.offset, f.width});
}

template <typename S>
void store(S& st, const PrintField& f, const StoredRange& v) {
    st.image.set(Field<ImageTag, StoredRange>{f.offset}, v);
}
template <typename S>
void store(S& st, const PrintField& f, int v) {
    storeWord(st, f, v);
}
template <typename S>
void store(S& st, const PrintField& f, bool v) {
    // A flag does not keep its original word on the way through: a stored 5 loads as true and goes
    // back as 1, or as -1 for the all-ones kind.
    storeWord(st, f, v ? (f.kind == Kind::kFlagAllOnes ? -1 : 1) : 0);
}
template <typename S>
void store(S& st, const PrintField& f, uint8_t v) {
    // Reads the word first because the high byte is not part of the setting and must survive. With
    // 0x1203 in the record and `v` 0x05, the result is 0x1200 | 0x05 = 0x1205.
    storeWord(st, f, (loadWord(st, f) & 0xFF00) | v);
}
template <typename S>
void store(S& st, const PrintField& f, const std::string& v) {
    if (f.kind == Kind::kWorksheetText) {
        // The same index picks the text and its limit, so both arrays must keep the WorksheetText
        // order.
        const size_t limit = kWorksheetTextLimits[f.offset];
        st.texts[f.offset] = v.size() <= limit ? v : v.substr(0, limit);
    } else {
        // The 40-byte code fields hold 40 characters when full: the reader
        // stops at the field's end.
        st.settings.setText(BytesField<SettingsTag>{f.offset, f.width}, v, true);
    }
}

}  // namespace

std::string_view PrintSettings::portName() const {
    // The stored word may lie past the port names; such an index falls back to the first name,
    // LPT1:. The test comes before the cast, which would turn a negative value into a huge index.
    if (destination < 0 || destination >= int(kPrintPortNames.size())) return kPrintPortNames[0];
    return kPrintPortNames[size_t(destination)];
}

PrintSettings decodePrintSettings(const ApplicationSettings& s, const WorksheetImage& im,
                                  const PrintTexts& texts) {
    PrintSettings p;
    const Stores<const ApplicationSettings, const WorksheetImage, const PrintTexts> st{s, im,
                                                                                       texts};
    for (const PrintField& f : kPrintFields)
        std::visit([&](auto m) { load(st, f, memberOf(p, m)); }, f.member);
    return p;
}

void encodePrintSettings(const PrintSettings& p, ApplicationSettings& s, WorksheetImage& im,
                         PrintTexts& texts) {
    Stores<ApplicationSettings, WorksheetImage, PrintTexts> st{s, im, texts};
    // Writes every row, changed or not. A PrintSettings decoded before a row insertion moved the
    // range in the image would put the old range back, so nothing of that sort may happen between
    // decoding and encoding.
    for (const PrintField& f : kPrintFields)
        std::visit([&](auto m) { store(st, f, memberOf(p, m)); }, f.member);
}

// The defaults are read from the same object, so it must have been decoded first; a fresh
// PrintSettings would give zero margins and a zero page length.
void clearPrintFormat(PrintSettings& p) {
    p.leftMargin = p.defaults.leftMargin;
    p.rightMargin = p.defaults.rightMargin;
    p.topMargin = p.defaults.topMargin;
    p.bottomMargin = p.defaults.bottomMargin;
    p.pageLength = p.defaults.pageLength;
    p.setup = p.defaults.setup;
    p.columnGap = 0;
    p.doubleSpacing = false;
}

void clearAllPrintSettings(PrintSettings& p) {
    // The emphasis and page codes, the port and spooler settings and the unformatted flag stay as
    // they are, here and in clearPrintFormat.
    clearPrintFormat(p);
    p.range = {};
    p.borders = {};
    p.header.clear();
    p.footer.clear();
}

std::string decodePrinterCodes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (size_t i = 0; i < text.size(); ++i) {
        // The length test comes first so that the three digits can be read without running past
        // the end. A backslash with fewer digits after it, as in \27, is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && digit(text[i + 1]) && digit(text[i + 2]) &&
            digit(text[i + 3])) {
            // \065 gives 0 * 100 + 6 * 10 + 5 = 65, the letter A. \000 gives a NUL byte, so the
            // result must be used with its size and not as a C string.
            const int code =
                (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
            // A code above 255 names no character: the backslash stays itself.
            if (code <= 255) {
                out.push_back(char(code));
                i += 3;
                continue;
            }
        }
        // For \999 this copies the backslash, and the next passes copy the three digits.
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace tarvo
