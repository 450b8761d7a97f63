#include "print/print_settings.h"

namespace tarvo {

namespace {

std::string& textOf(PrintTexts& texts, WorksheetText which) {
    return texts[size_t(which)];
}
const std::string& textOf(const PrintTexts& texts, WorksheetText which) {
    return texts[size_t(which)];
}

std::string cut(const std::string& s, size_t limit) {
    return s.size() <= limit ? s : s.substr(0, limit);
}

}  // namespace

std::string_view PrintSettings::portName() const {
    if (destination < 0 || destination >= int(kPrintPortNames.size())) return kPrintPortNames[0];
    return kPrintPortNames[size_t(destination)];
}

PrintSettings decodePrintSettings(const ApplicationSettings& s, const WorksheetImage& im,
                                  const PrintTexts& texts) {
    PrintSettings p;
    p.range = im.get(image::printRange);
    p.borders = im.get(image::printBorders);
    p.leftMargin = im.get(image::printLeftMargin);
    p.rightMargin = im.get(image::printRightMargin);
    p.topMargin = im.get(image::printTopMargin);
    p.bottomMargin = im.get(image::printBottomMargin);
    p.pageLength = im.get(image::printPageLength);
    p.doubleSpacing = im.get(image::printDoubleSpacing) != 0;
    p.columnGap = im.get(image::printColumnGap);
    p.unformatted = im.get(image::printUnformatted) != 0;
    p.setup = textOf(texts, WorksheetText::kPrintSetup);
    p.footer = textOf(texts, WorksheetText::kFooter);
    p.header = textOf(texts, WorksheetText::kHeader);
    p.topOfPage = textOf(texts, WorksheetText::kTopOfPageCode);
    p.beforeFooter = textOf(texts, WorksheetText::kBeforeFooterCode);
    p.emphasisOn = s.text(settings::emphasisOnCode);
    p.emphasisOff = s.text(settings::emphasisOffCode);
    p.afterHeader = s.text(settings::afterHeaderCode);
    p.destination = s.get(settings::printDestination);
    p.serialSpeed = s.get(settings::serialSpeed);
    p.parityBits = s.get(settings::parityBits);
    p.dataBitsCode = s.get(settings::dataBitsCode);
    p.stopBitsCode = s.get(settings::stopBitsCode);
    p.useSpooler = s.get(settings::useSpooler) != 0;
    p.spoolerOptions = uint8_t(s.get(settings::spoolerOptions) & 0xFF);
    PrinterDefaults& d = p.defaults;
    d.leftMargin = s.get(settings::defaultLeftMargin);
    d.rightMargin = s.get(settings::defaultRightMargin);
    d.topMargin = s.get(settings::defaultTopMargin);
    d.bottomMargin = s.get(settings::defaultBottomMargin);
    d.pageLength = s.get(settings::defaultPageLength);
    d.setup = s.text(settings::defaultSetupString);
    d.lineFeed = s.get(settings::defaultLineFeed) != 0;
    d.waitBetweenPages = s.get(settings::defaultWaitBetweenPages) != 0;
    return p;
}

void encodePrintSettings(const PrintSettings& p, ApplicationSettings& s, WorksheetImage& im,
                         PrintTexts& texts) {
    im.set(image::printRange, p.range);
    im.set(image::printBorders, p.borders);
    im.set(image::printLeftMargin, p.leftMargin);
    im.set(image::printRightMargin, p.rightMargin);
    im.set(image::printTopMargin, p.topMargin);
    im.set(image::printBottomMargin, p.bottomMargin);
    im.set(image::printPageLength, p.pageLength);
    im.set(image::printDoubleSpacing, p.doubleSpacing ? 1 : 0);
    im.set(image::printColumnGap, p.columnGap);
    im.set(image::printUnformatted, p.unformatted ? -1 : 0);
    auto put = [&](WorksheetText which, const std::string& value) {
        textOf(texts, which) = cut(value, kWorksheetTextLimits[size_t(which)]);
    };
    put(WorksheetText::kPrintSetup, p.setup);
    put(WorksheetText::kFooter, p.footer);
    put(WorksheetText::kHeader, p.header);
    put(WorksheetText::kTopOfPageCode, p.topOfPage);
    put(WorksheetText::kBeforeFooterCode, p.beforeFooter);
    // The 40-byte code fields hold 40 characters when full: the reader
    // stops at the field's end.
    s.setText(settings::emphasisOnCode, p.emphasisOn, true);
    s.setText(settings::emphasisOffCode, p.emphasisOff, true);
    s.setText(settings::afterHeaderCode, p.afterHeader, true);
    s.set(settings::printDestination, p.destination);
    s.set(settings::serialSpeed, p.serialSpeed);
    s.set(settings::parityBits, p.parityBits);
    s.set(settings::dataBitsCode, p.dataBitsCode);
    s.set(settings::stopBitsCode, p.stopBitsCode);
    s.set(settings::useSpooler, p.useSpooler ? 1 : 0);
    s.set(settings::spoolerOptions,
          uint16_t((s.get(settings::spoolerOptions) & 0xFF00) | p.spoolerOptions));
    const PrinterDefaults& d = p.defaults;
    s.set(settings::defaultLeftMargin, d.leftMargin);
    s.set(settings::defaultRightMargin, d.rightMargin);
    s.set(settings::defaultTopMargin, d.topMargin);
    s.set(settings::defaultBottomMargin, d.bottomMargin);
    s.set(settings::defaultPageLength, d.pageLength);
    s.setText(settings::defaultSetupString, d.setup, true);
    s.set(settings::defaultLineFeed, d.lineFeed ? 1 : 0);
    s.set(settings::defaultWaitBetweenPages, d.waitBetweenPages ? 1 : 0);
}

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
        if (text[i] == '\\' && i + 3 < text.size() && digit(text[i + 1]) && digit(text[i + 2]) &&
            digit(text[i + 3])) {
            const int code =
                (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
            // A code above 255 names no character: the backslash stays itself.
            if (code <= 255) {
                out.push_back(char(code));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace tarvo
