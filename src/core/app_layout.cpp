/*
 * Describes the stored settings record and worksheet image as lists of named fields, each with its
 * kind, offset, element size and count, so that other code can walk the raw bytes without knowing
 * the typed constants. The info() overloads derive a description from a typed field constant,
 * which keeps the lists in step with the layout. The settings list is a plain array, while the
 * image list is assembled on the first call because the names of its window fields are composed at
 * run time. The spans handed out refer to static storage and own nothing.
 */
#include "core/app_layout.h"

#include <string>
#include <vector>

namespace tarvo {

namespace {

// Declared without a body on purpose of the lookup: only the specialisations below give a kind, so
// a field of another type makes the build fail and does not get a wrong kind. A new stored type
// needs its specialisation here.
template <typename T>
constexpr FieldKind kindOf();
template <>
constexpr FieldKind kindOf<uint8_t>() {
    return FieldKind::kByte;
}
template <>
constexpr FieldKind kindOf<uint16_t>() {
    return FieldKind::kWord;
}
// Kept apart from uint16_t although both have 16 bits, since the size in FieldInfo cannot tell a
// reader of the bytes whether the value has a sign.
template <>
constexpr FieldKind kindOf<int16_t>() {
    return FieldKind::kSignedWord;
}
template <>
constexpr FieldKind kindOf<uint32_t>() {
    return FieldKind::kLongWord;
}
template <>
constexpr FieldKind kindOf<double>() {
    return FieldKind::kReal;
}
template <>
constexpr FieldKind kindOf<StoredRange>() {
    return FieldKind::kRange;
}
template <>
constexpr FieldKind kindOf<StoredFormat>() {
    return FieldKind::kFormat;
}

// The size comes from the field's codec and not from sizeof(T), as it is the stored form that
// counts. `name` is kept as a pointer, so its characters must outlive the FieldInfo; a literal
// does, a temporary string would not.
template <typename R, typename T>
constexpr FieldInfo info(const char* name, Field<R, T> f) {
    return {name, kindOf<T>(), f.offset, static_cast<uint16_t>(FieldCodec<T>::kSize), 1};
}
// The size here is that of one element. Ten elements of 2 bytes give a size of 2 and a count of
// 10, and a reader multiplies the two to cover all 20 bytes.
template <typename R, typename T>
constexpr FieldInfo info(const char* name, ArrayField<R, T> f) {
    return {name, kindOf<T>(), f.offset, static_cast<uint16_t>(FieldCodec<T>::kSize), f.count};
}
// A run of bytes counts as one item: 20 bytes give a size of 20 and a count of 1. The field type
// does not tell text from raw data, so the kind defaults to text and a caller with raw data passes
// kBytes.
template <typename R>
constexpr FieldInfo info(const char* name, BytesField<R> f, FieldKind kind = FieldKind::kText) {
    return {name, kind, f.offset, f.size, 1};
}

namespace s = settings;
// The names are more than labels: printKeysText compares them with the field names in its print
// keys. If a name such as "printDestination" were changed here alone, a difference found in that
// field would be noted under the new name, and the old one would still be reported as said.
const FieldInfo kSettingsFields[] = {
    info("displayChoice", s::displayChoice),
    info("colourSetSelector", s::colourSetSelector),
    info("breakEnabled", s::breakEnabled),
    info("indicatorOnTopLine", s::indicatorOnTopLine),
    info("messagesOnStatusLine", s::messagesOnStatusLine),
    info("wideLayout", s::wideLayout),
    info("mouseRepeatDelay", s::mouseRepeatDelay),
    info("mouseArrows", s::mouseArrows),
    info("dialogSwitch", s::dialogSwitch),
    info("menuDisplay", s::menuDisplay),
    info("screenRows", s::screenRows),
    info("worksheetFileOptions", s::worksheetFileOptions),
    info("entryLocks", s::entryLocks),
    info("colourSets", s::colourSets, FieldKind::kBytes),
    info("loadingMessageColumn", s::loadingMessageColumn),
    info("loadingMessageRow", s::loadingMessageRow),
    info("loadingMessageAttribute", s::loadingMessageAttribute),
    info("menuStyle", s::menuStyle),
    info("printDestination", s::printDestination),
    info("serialSpeed", s::serialSpeed),
    info("parityBits", s::parityBits),
    info("dataBitsCode", s::dataBitsCode),
    info("stopBitsCode", s::stopBitsCode),
    info("quitConfirmation", s::quitConfirmation),
    info("updateSwitch", s::updateSwitch),
    info("currencySymbol", s::currencySymbol),
    info("dataFileExtension", s::dataFileExtension),
    info("sealingPassword", s::sealingPassword, FieldKind::kBytes),
    info("useSpooler", s::useSpooler),
    info("spoolerOptions", s::spoolerOptions),
    info("currencyPosition", s::currencyPosition),
    info("thousandsSeparator", s::thousandsSeparator),
    info("decimalPoint", s::decimalPoint),
    info("negativeParentheses", s::negativeParentheses),
    info("beepOff", s::beepOff),
    info("zeroDisplay", s::zeroDisplay),
    info("dateOrder", s::dateOrder),
    info("timeStyle", s::timeStyle),
    info("defaultBottomMargin", s::defaultBottomMargin),
    info("defaultLineFeed", s::defaultLineFeed),
    info("defaultLeftMargin", s::defaultLeftMargin),
    info("defaultTopMargin", s::defaultTopMargin),
    info("defaultRightMargin", s::defaultRightMargin),
    info("defaultWaitBetweenPages", s::defaultWaitBetweenPages),
    info("defaultPageLength", s::defaultPageLength),
    info("argumentSeparator", s::argumentSeparator),
    info("emphasisOnCode", s::emphasisOnCode),
    info("emphasisOffCode", s::emphasisOffCode),
    info("defaultSetupString", s::defaultSetupString),
    info("afterHeaderCode", s::afterHeaderCode),
};

// The image's fields and the texts of the window fields' names, which the
// fields point into: made together once, so that the names live exactly as
// long as the list and never move.
struct ImageFieldTable {
    // Must not grow or change once `fields` holds pointers into it, because a reallocation can
    // move the characters of short strings. Moving the whole table is fine, as a vector's move
    // hands over its buffer, but the fields of a copied table would still point into the
    // original's names.
    std::vector<std::string> windowNames;
    std::vector<FieldInfo> fields;
};

// Builds the list in three parts: the fields before the windows, one group of fields for each
// window, and the rest. The names of the window fields are all made before the second part begins.
ImageFieldTable buildImageFields() {
    namespace i = image;
    ImageFieldTable table;
    std::vector<FieldInfo>& fields = table.fields;
    fields = {
        info("nameCount", i::nameCount),
        info("columnIndexPage", i::columnIndexPage),
        info("columnIndexOffset", i::columnIndexOffset),
        info("storeWorkWord", i::storeWorkWord),
        info("graphCount", i::graphCount),
        info("lastFormatIndex", i::lastFormatIndex),
        info("formatAttr", i::formatAttr),
        info("formatStyle", i::formatStyle),
        info("formatPicture", i::formatPicture),
        info("lastColumn", i::lastColumn),
        info("lastRow", i::lastRow),
        info("graphSettings", i::graphSettings, FieldKind::kBytes),
        info("columnWidth", i::columnWidth),
        info("hiddenColumns", i::hiddenColumns),
    };
    // The fields that each window has, with the number windowWord() takes to find them. Both loops
    // below walk this table, so a field added here gets its name and its description together.
    static const struct {
        const char* name;
        uint16_t field;
    } windowFields[] = {
        {"firstColumn", i::WindowField::kFirstColumn},
        {"topRow", i::WindowField::kTopRow},
        {"titleFirstRow", i::WindowField::kTitleFirstRow},
        {"titleLastRow", i::WindowField::kTitleLastRow},
        {"titleFirstColumn", i::WindowField::kTitleFirstColumn},
        {"titleLastColumn", i::WindowField::kTitleLastColumn},
        {"defaultWidth", i::WindowField::kDefaultWidth},
        {"defaultFormat", i::WindowField::kDefaultFormat},
        {"pointerColumn", i::WindowField::kPointerColumn},
        {"pointerRow", i::WindowField::kPointerRow},
        {"scrollLimitColumn", i::WindowField::kScrollLimitColumn},
        {"scrollLimitRow", i::WindowField::kScrollLimitRow},
        {"size", i::WindowField::kSize},
    };
    std::vector<std::string>& names = table.windowNames;
    // Windows count from 1, which gives names such as "window1.topRow". The prefix also keeps a
    // window's pointerColumn apart from the image's own field of that name in `rest`.
    for (int w = 1; w <= i::kWindowCount; ++w)
        for (const auto& wf : windowFields)
            names.push_back("window" + std::to_string(w) + "." + wf.name);
    // Every name is in place before the first pointer to one is taken.
    size_t n = 0;
    // Has to run in exactly the order of the loop above, because n alone pairs a name with its
    // field. With 13 fields to a window, names[0] to names[12] belong to window 1 and names[13]
    // would start window 2.
    for (int w = 1; w <= i::kWindowCount; ++w) {
        for (const auto& wf : windowFields) {
            const char* name = names[n++].c_str();
            // The default format has an accessor of its own, so that info() takes the kind and
            // size from that field's type and does not describe it as a plain word.
            if (wf.field == i::WindowField::kDefaultFormat) {
                fields.push_back(info(name, i::windowDefaultFormat(w)));
            } else {
                fields.push_back(info(name, i::windowWord(w, wf.field)));
            }
        }
    }
    // These names are literals and need no place in windowNames. The print fields among them, such
    // as "printBorders", must stay spelled as in the print keys.
    const FieldInfo rest[] = {
        info("currentWindow", i::currentWindow),
        info("windowCount", i::windowCount),
        info("splitVertical", i::splitVertical),
        info("syncScroll", i::syncScroll),
        info("pointerColumn", i::pointerColumn),
        info("pointerRow", i::pointerRow),
        info("automaticRecalc", i::automaticRecalc),
        info("iterationOn", i::iterationOn),
        info("iterationCount", i::iterationCount),
        info("saveScope", i::saveScope),
        info("combineMode", i::combineMode),
        info("zeroText", i::zeroText),
        info("fixedRows", i::fixedRows),
        info("globalProtection", i::globalProtection),
        info("defaultLabelPrefix", i::defaultLabelPrefix),
        info("printBorders", i::printBorders),
        info("printBottomMargin", i::printBottomMargin),
        info("printPageLength", i::printPageLength),
        info("printLeftMargin", i::printLeftMargin),
        info("printRightMargin", i::printRightMargin),
        info("printTopMargin", i::printTopMargin),
        info("printDoubleSpacing", i::printDoubleSpacing),
        info("printColumnGap", i::printColumnGap),
        info("printUnformatted", i::printUnformatted),
        info("tableCount", i::tableCount),
        info("currentTable", i::currentTable),
        info("tableFirstColumn", i::tableFirstColumn),
        info("tableFirstRow", i::tableFirstRow),
        info("tableKind", i::tableKind),
        info("tableLastColumn", i::tableLastColumn),
        info("tableLastRow", i::tableLastRow),
        info("tableSavedFlags1", i::tableSavedFlags1),
        info("tableSavedPayload1", i::tableSavedPayload1, FieldKind::kBytes),
        info("tableSavedFlags2", i::tableSavedFlags2),
        info("tableSavedPayload2", i::tableSavedPayload2, FieldKind::kBytes),
        info("tableInput1Column", i::tableInput1Column),
        info("tableInput1Row", i::tableInput1Row),
        info("tableInput2Column", i::tableInput2Column),
        info("tableInput2Row", i::tableInput2Row),
        info("sortPrimaryKey", i::sortPrimaryKey),
        info("sortSecondaryKey", i::sortSecondaryKey),
        info("sortPrimaryOrder", i::sortPrimaryOrder),
        info("sortSecondaryOrder", i::sortSecondaryOrder),
        info("fillStart", i::fillStart),
        info("fillStop", i::fillStop),
        info("fillStep", i::fillStep),
        info("regressionIntercept", i::regressionIntercept),
        info("printRange", i::printRange),
        info("sortRange", i::sortRange),
        info("fillRange", i::fillRange),
        info("distributionValues", i::distributionValues),
        info("distributionBins", i::distributionBins),
        info("parseInput", i::parseInput),
        info("parseOutput", i::parseOutput),
        info("regressionY", i::regressionY),
        info("regressionX", i::regressionX),
        info("regressionOutput", i::regressionOutput),
        info("invertMatrix", i::invertMatrix),
        info("invertOutput", i::invertOutput),
        info("multiplyFirst", i::multiplyFirst),
        info("multiplySecond", i::multiplySecond),
        info("multiplyOutput", i::multiplyOutput),
        info("queryCriteria", i::queryCriteria),
        info("queryOutput", i::queryOutput),
        info("queryInput", i::queryInput),
        info("lastQuery", i::lastQuery),
        info("lastLinkRow", i::lastLinkRow),
        info("codeBlockCount", i::codeBlockCount),
        info("chainStartBlock", i::chainStartBlock),
        info("chainStartOffset", i::chainStartOffset),
    };
    fields.insert(fields.end(), std::begin(rest), std::end(rest));
    return table;
}

}  // namespace

std::span<const FieldInfo> settingsFields() {
    return kSettingsFields;
}

std::span<const FieldInfo> imageFields() {
    // Built once, on the first call, and kept until the program ends, so the span and the names
    // its fields point to stay valid for callers. C++ guards the initialisation of a local static,
    // so simultaneous first calls still build only one table.
    static const ImageFieldTable table = buildImageFields();
    return table.fields;
}

}  // namespace tarvo
