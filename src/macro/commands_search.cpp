// Search and replace over the texts of a range: labels and string values,
// column by column, ignoring case, with the application's dialog asking at
// each match.
#include <algorithm>
#include <cctype>

#include "macro/worksheet_commands.h"
#include "store/cell_store.h"
#include "store/value_stack.h"

namespace tarvo {

namespace {

constexpr int kPromptSearchRange = 59;
constexpr int kPromptSearchText = 60;
constexpr int kPromptReplaceText = 61;
constexpr int kTextMax = 240;
// The replaced text is built in a buffer of this many characters.
constexpr size_t kReplacedMax = 241;
// Answers of the dialog shown at a match. While replacing, an answer other than these three also
// replaces, and ends the asking for the rest of the range.
constexpr int kNext = 1053, kStop = 1054, kReplaceOne = 1051;

// tolower needs a value in the range of unsigned char; without the cast a character above 127
// could arrive as a negative int, which is undefined.
char folded(char c) {
    return char(std::tolower(static_cast<unsigned char>(c)));
}

// The result is an index into the whole text, not counted from the start position. An empty wanted
// text gives npos, which keeps the loops in search from matching at every position.
size_t findFolded(const std::string& text, const std::string& wanted, size_t from) {
    if (wanted.empty() || from > text.size()) return std::string::npos;
    auto it = std::search(text.begin() + long(from), text.end(), wanted.begin(), wanted.end(),
                          [](char a, char b) { return folded(a) == folded(b); });
    return it == text.end() ? std::string::npos : size_t(it - text.begin());
}

}  // namespace

// Asks for the range, the text, the kind and, for a replacement, the new text. Leaving a question
// returns kStay before a cell is touched, but answers already given stay in the members.
MenuResult WorksheetCommands::search() {
    auto range = askRange(kPromptSearchRange, searchRange_);
    if (!range) return MenuResult::kStay;
    searchRange_ = rangeText(*range);
    auto wanted = w_.prompts.askText(kPromptSearchText, searchText_, kTextMax);
    if (!wanted || wanted->empty()) return MenuResult::kStay;
    searchText_ = *wanted;
    auto kind = w_.prompts.askDialog("RSL");
    if (!kind || (*kind != kFindCommand && *kind != kReplaceCommand)) return MenuResult::kStay;
    const bool replacing = *kind == kReplaceCommand;
    if (replacing) {
        auto with = w_.prompts.askText(kPromptReplaceText, replaceText_, kTextMax);
        if (!with) return MenuResult::kStay;
        replaceText_ = *with;
    }

    CellStore& store = w_.store;
    const int lastColumn = std::min<int>(range->last.column, store.lastColumn());
    const int lastRow = std::min<int>(range->last.row, store.lastRow());
    // askEach is not turned on again once it is off, stopped ends all three nested loops, and
    // refused gathers failures so that a single beep at the end covers them.
    bool askEach = true, stopped = false, refused = false;
    CellAddress lastReplaced{};
    auto changed = [this](int c, int r) { w_.host.noteChanged(c, r); };
    for (int column = range->first.column; column <= lastColumn && !stopped; ++column) {
        for (int row = range->first.row; row <= lastRow && !stopped; ++row) {
            if (!store.cellLocate(column, row)) continue;
            const CellRecord rec = store.current();
            const bool label = rec.isLabel();
            if (!(label || rec.isString()) || rec.state() != CellFlags::kStateValue) continue;
            std::string text = store.getText();
            size_t at = findFolded(text, searchText_, 0);
            while (at != std::string::npos && !stopped) {
                int answer = kReplaceOne;
                if (askEach) {
                    w_.view.pointerColumn = column;
                    w_.view.pointerRow = row;
                    w_.movement.scrollToPointer();
                    w_.host.redraw();
                    w_.host.showMatch(int(at), int(searchText_.size()));
                    auto a = w_.prompts.askDialog("RSL", *kind);
                    w_.host.endMatch();
                    answer = a ? *a : kStop;
                }
                if (!replacing) {
                    if (answer != kNext) stopped = true;
                    // A plain search moves on by one character, so overlapping matches are shown
                    // too: "aa" in "aaa" is found at 0 and at 1. A replacement skips the whole
                    // match instead.
                    at = stopped ? at : findFolded(text, searchText_, at + 1);
                    continue;
                }
                if (answer == kStop) {
                    stopped = true;
                    break;
                }
                if (answer == kNext) {
                    at = findFolded(text, searchText_, at + searchText_.size());
                    continue;
                }
                if (answer != kReplaceOne) askEach = false;
                std::string next =
                    text.substr(0, at) + replaceText_ + text.substr(at + searchText_.size());
                if (next.size() > kReplacedMax) {
                    // Too long to keep: this one stays as it is.
                    refused = true;
                    at = findFolded(text, searchText_, at + searchText_.size());
                    continue;
                }
                // The label prefix goes on only here, in the copy that is stored; next stays
                // without it, so the match positions in text do not shift.
                const std::string stored =
                    label ? std::string(1, tarvo::labelPrefix(rec.flags)) + next : next;
                w_.stack.pushText(stored);
                if (storeCellValue(store, w_.stack, column, row, w_.checks, changed,
                                   label ? TextStore::kLabel : TextStore::kStringValue) != 0) {
                    refused = true;
                    break;
                }
                lastReplaced = {int16_t(column), int16_t(row)};
                text = next;
                // Goes on behind the inserted text; otherwise replacing "a" by "aa" would find its
                // own result again and not come to an end.
                at = findFolded(text, searchText_, at + replaceText_.size());
            }
        }
    }
    store.clearCurrent();
    if (refused) w_.host.beep();
    // Columns count from 1, so column 0 is the untouched initial value and means nothing was
    // replaced. Recalculation waits until here and is asked for once.
    if (replacing && lastReplaced.column != 0) w_.host.recalculateAfterCommand();
    // With asking still on, reaching the end of the range is reported. With asking off the pointer
    // did not follow the matches, so it is moved to the last cell replaced.
    if (!stopped && askEach) {
        w_.host.showMessage(kMsgSearchEnd);
    } else if (!stopped && lastReplaced.column != 0) {
        w_.view.pointerColumn = lastReplaced.column;
        w_.view.pointerRow = lastReplaced.row;
        w_.movement.scrollToPointer();
    }
    w_.host.redraw();
    return MenuResult::kEnd;
}

}  // namespace tarvo
