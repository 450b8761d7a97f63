/*
 * Fixed tables that give dialog variables and routines stable names, with linear lookups between a
 * name and its number. A name in any letter case leads to a variable's index, and that index leads
 * back to its full row, so text such as a settings file can refer to controls' bindings without
 * numbers. The tables are constant and nothing here keeps other state, so calls may come in any
 * order. Values themselves are not read or changed here.
 */
#include "macro/dialog_variables.h"

#include <algorithm>

#include "core/ascii.h"

namespace tarvo {

namespace {

using K = DialogValueKind;

// Rows are in ascending index order but with gaps, so an index is not a position: index 10 is the
// third row. Indexes and names must both stay unique, because the lookups stop at the first match
// and a later duplicate could not be reached. An index must also stay below
// DialogTables::kVariables (190) to have a slot there.
constexpr DialogVariableInfo kVariables[] = {
    {1, "menu-style", K::kWord, 0, 2},
    {2, "dialog-mode", K::kWord, 0, 2},
    {10, "pop-up-column", K::kWord, 0, 80},
    {11, "pop-up-row", K::kWord, 0, 50},
    {12, "edit-box-column", K::kWord, 0, 60},
    {13, "edit-box-row", K::kWord, 0, 22},
    {14, "in-cell-editing", K::kWord, 0, 1},
    {15, "break-off", K::kWord, 0, 1},
    {16, "password", K::kText, 0, 20},
    {20, "punctuation", K::kWord, 1, 8},
    {21, "currency-symbol", K::kText, 0, 16},
    {22, "currency-position", K::kWord, 0, 2},
    {23, "negative-parentheses", K::kWord, 0, 1},
    {24, "beep-off", K::kWord, 0, 1},
    {25, "zero-display", K::kWord, 0, 2},
    {26, "zero-text", K::kText, 0, 242},
    {27, "date-order", K::kWord, 1, 4},
    {28, "time-style", K::kWord, 1, 4},
    {29, "automatic-recalc", K::kWord, 0, 1},
    {30, "iteration-count", K::kByte, 1, 50},
    {31, "global-protection", K::kWord, 0, 1},
    {32, "save-scope", K::kWord, 0, 2},
    {33, "combine-mode", K::kWord, 0, 2},
    {34, "column-width", K::kByte, 1, 240},
    {35, "default-format", K::kText, 0, 0},
    {36, "directory", K::kText, 0, 0},
    {37, "quit-confirmation", K::kWord, 0, 1},
    {50, "print-range", K::kCustom, 0, 0},
    {51, "border-columns", K::kCustom, 0, 0},
    {52, "border-rows", K::kCustom, 0, 0},
    {53, "left-margin", K::kByte, 0, 240},
    {54, "right-margin", K::kByte, 0, 240},
    {55, "top-margin", K::kByte, 0, 32},
    {56, "bottom-margin", K::kByte, 0, 32},
    {57, "page-length", K::kByte, 1, 100},
    {58, "column-gap", K::kByte, 0, 240},
    {59, "header", K::kText, 0, 242},
    {60, "footer", K::kText, 0, 242},
    {61, "setup-string", K::kText, 0, 39},
    {62, "unformatted", K::kWord, 0, 1},
    {63, "double-spacing", K::kWord, 0, 1},
    {64, "destination", K::kWord, 0, 7},
    {65, "serial-speed", K::kWord, 0, 8},
    {66, "parity", K::kWord, 0, 4},
    {67, "data-bits", K::kWord, 0, 3},
    {68, "stop-bits", K::kWord, 0, 1},
    {69, "use-spooler", K::kWord, 0, 1},
    {70, "emphasis-on-code", K::kText, 0, 39},
    {71, "emphasis-off-code", K::kText, 0, 39},
    {72, "top-of-page-code", K::kText, 0, 39},
    {73, "after-header-code", K::kText, 0, 39},
    {74, "before-footer-code", K::kText, 0, 39},
    {75, "default-left-margin", K::kByte, 0, 240},
    {76, "default-right-margin", K::kByte, 0, 240},
    {77, "default-top-margin", K::kByte, 0, 32},
    {78, "default-bottom-margin", K::kByte, 0, 32},
    {79, "default-page-length", K::kByte, 1, 100},
    {80, "default-line-feed", K::kWord, 0, 1},
    {81, "default-wait", K::kWord, 0, 1},
    {82, "default-setup-string", K::kText, 0, 39},
    {83, "border-rows-text", K::kText, 0, 0},
    {84, "border-columns-text", K::kText, 0, 0},
    {100, "graph-type", K::kWord, 1, 7},
    {101, "series-format-a", K::kWord, 0, 4},
    {102, "series-format-b", K::kWord, 0, 4},
    {103, "series-format-c", K::kWord, 0, 4},
    {104, "series-format-d", K::kWord, 0, 4},
    {105, "series-format-e", K::kWord, 0, 4},
    {106, "series-format-f", K::kWord, 0, 4},
    {107, "x-axis-format", K::kText, 0, 0},
    {108, "y-axis-format", K::kText, 0, 0},
    {109, "x-low", K::kText, 0, 30},
    {110, "x-high", K::kText, 0, 30},
    {111, "y-low", K::kText, 0, 30},
    {112, "y-high", K::kText, 0, 30},
    {113, "scale-mode", K::kWord, 0, 3},
    {114, "graph-options", K::kWord, 0, 255},
    {115, "graph-flags", K::kWord, 0, 65535},
    {116, "title-first", K::kText, 0, 39},
    {117, "title-second", K::kText, 0, 39},
    {118, "title-x", K::kText, 0, 39},
    {119, "title-y", K::kText, 0, 39},
    {120, "legend-a", K::kText, 0, 19},
    {121, "legend-b", K::kText, 0, 19},
    {122, "legend-c", K::kText, 0, 19},
    {123, "legend-d", K::kText, 0, 19},
    {124, "legend-e", K::kText, 0, 19},
    {125, "legend-f", K::kText, 0, 19},
    {126, "skip-factor", K::kWord, 1, 8192},
};

// Each row pairs a routine's entry constant with its name. The entry is stored explicitly, so
// reordering rows does not change what a name resolves to.
constexpr DialogRoutineInfo kRoutines[] = {
    {dialog_routine::kPrintRange, "print-range"},
    {dialog_routine::kBorderColumns, "border-columns"},
    {dialog_routine::kBorderRows, "border-rows"},
    {dialog_routine::kMenuStyle, "menu-style"},
    {dialog_routine::kPrintPage, "print-page"},
    {dialog_routine::kNumberText, "number-text"},
};

bool sameName(std::string_view a, std::string_view b) {
    // The sizes must be compared first: std::equal walks the whole of a and takes b to be at least
    // as long. Without the check, "parity" against "par" would read past the end of b, and "par"
    // against "parity" would match as a prefix.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Both sides are folded, so neither the table's spelling nor the caller's needs to
               // be in lower case: "Menu-Style" finds "menu-style".
               return lowerCase(x) == lowerCase(y);
           });
}

}  // namespace

// The span refers to the static table, so it stays valid for the whole run and callers need no
// copy.
std::span<const DialogVariableInfo> dialogVariableTable() {
    return kVariables;
}

// The pointer returned is into the static table; the caller must not free it and may keep it.
const DialogVariableInfo* dialogVariableInfo(int index) {
    for (const DialogVariableInfo& v : kVariables)
        if (v.index == index) return &v;
    // Reached for numbers in the gaps too, such as 3 or 85, so a number within the table's overall
    // range can still give null.
    return nullptr;
}

// Gives the variable's index, not its row position: "HEADER" gives 59, which dialogVariableInfo
// turns into the row. The whole name must match, and an empty name finds nothing.
std::optional<int> dialogVariableByName(std::string_view name) {
    for (const DialogVariableInfo& v : kVariables)
        if (sameName(v.name, name)) return v.index;
    return std::nullopt;
}

std::span<const DialogRoutineInfo> dialogRoutineTable() {
    return kRoutines;
}

// Entry 0 is a usable slot in DialogTables, so callers must test whether the optional holds a
// value instead of comparing the number with zero.
std::optional<int> dialogRoutineByName(std::string_view name) {
    for (const DialogRoutineInfo& r : kRoutines)
        if (sameName(r.name, name)) return r.entry;
    return std::nullopt;
}

}  // namespace tarvo
