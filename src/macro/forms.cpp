/*
 * Active forms are kept as a stack of records, and the settings of the top one are in force: its
 * call table, its input range and its key list. Starting a form pushes a record and activates it;
 * a break pops it, activates the level below and puts the macro level and return level back as
 * they were recorded. The settings from before the first form are saved once and return when the
 * last form ends. The key reader reaches the active form through two hooks that stay set for the
 * life of the object.
 */
#include "macro/forms.h"

#include <algorithm>

#include "input/key_reader.h"
#include "platform/key_syntax.h"
#include "screen/control_panel.h"
#include "screen/pointer_movement.h"
#include "screen/worksheet_view.h"
#include "store/cell_store.h"

namespace tarvo {

namespace {

StoredRange stored(const CellRange& r) {
    return {r.first.column, r.first.row, r.last.column, r.last.row};
}

}  // namespace

Forms::Forms(FormParts parts) : p_(std::move(parts)) {
    // Both hooks hold a pointer to this object, so the destructor has to take them out again.
    p_.keys.setKeyFilter([this](KeyCode key) { return filterKey(key); });
    p_.keys.setTypedEnter([this] { return enterTyped(p_.mode ? p_.mode() : mode::kReady); });
}

Forms::~Forms() {
    p_.keys.setKeyFilter({});
    p_.keys.setTypedEnter({});
}

bool Forms::enterTyped(int current) {
    if (level_ < 0 || current == mode::kEdit) return false;
    // The macro that started the innermost form is the one waiting: not a
    // call-table macro running meanwhile, nor a prompt of its own.
    if (!(p_.macros.macroStateFlags() & MacroState::kReadingAnswer)) return false;
    // If the form was started at macro level 2 and level 3 is now asking, the Enter belongs to
    // that inner macro and is left to it.
    if (p_.macros.level() != records_[static_cast<size_t>(level_)].macroLevel) return false;
    return formBreak();
}

// One list serves both kinds, told apart by sign. With {65, 66} only those two codes pass; with
// {-65} every code but 65 does. An empty list lets every key through, also when a given range
// named no key.
bool Forms::filterKey(KeyCode key) {
    if (keyList_.empty()) return true;
    for (int entry : keyList_) {
        if (entry == key) return true;
        if (-entry == key) {
            if (p_.beep) p_.beep();
            return false;
        }
    }
    // keysOfRange() gives all entries the same sign, so the first one tells the kind of list.
    if (keyList_.front() > 0) {
        if (p_.beep) p_.beep();
        return false;
    }
    return true;
}

// Reads the cells row by row, left to right, and skips those without text. It moves the store's
// current cell as it goes.
std::vector<int> Forms::keysOfRange(const CellRange& range, int sign) {
    std::vector<int> out;
    auto add = [&](int key) {
        const int entry = key * sign;
        // Once the list holds kMaxKeys entries, further keys are dropped silently.
        if (out.size() < kMaxKeys && std::find(out.begin(), out.end(), entry) == out.end())
            out.push_back(entry);
    };
    for (int row = range.first.row; row <= range.last.row; ++row) {
        for (int column = range.first.column; column <= range.last.column; ++column) {
            if (!p_.store.cellLocate(column, row)) continue;
            const CellRecord& r = p_.store.current();
            if (!(r.isLabel() || r.isString()) || r.state() != CellFlags::kStateValue) continue;
            const std::string text = p_.store.getText();
            for (size_t i = 0; i < text.size(); ++i) {
                const char c = text[i];
                if (c == '~') {
                    add(keys::enter);
                    continue;
                }
                if (c != '{') {
                    // Without the cast a character above 127 could come out negative and be
                    // confused with the sign that marks an exclusion.
                    add(static_cast<uint8_t>(c));
                    continue;
                }
                // "{{}" is the brace itself; "{}}" and "{~}" those characters.
                if (text.compare(i, 3, "{{}") == 0 || text.compare(i, 3, "{}}") == 0 ||
                    text.compare(i, 3, "{~}") == 0) {
                    add(static_cast<uint8_t>(text[i + 1]));
                    // Two here and one from the loop step over all three characters: for "{{}" at
                    // 0 the key is text[1] and reading goes on at 3.
                    i += 2;
                    continue;
                }
                const size_t close = text.find('}', i + 1);
                // A brace that is never closed ends the reading; the keys found so far are kept.
                if (close == std::string::npos) return out;
                const std::string name = text.substr(i + 1, close - i - 1);
                const KeyNameEntry* entry = findKeyName(name);
                if (!entry) return out;  // a name no key has ends the list
                add(entry->code);
                i = close;
            }
        }
    }
    return out;
}

// Installs the settings of a level, on the way in and on the way back out. A negative level means
// no form is left.
void Forms::activate(int level) {
    uint16_t& flags = p_.macros.macroStateFlags();
    if (level < 0) {
        if (saved_) {
            p_.macros.setKeyTable(savedKeyTable_);
            p_.pointer.inputRange = savedInputRange_;
        }
        flags &= uint16_t(~MacroState::kReadingAnswer);
        keyList_.clear();
        saved_ = false;
        return;
    }
    // Breaking back to level 0 passes here too; saved_ keeps the outer form's settings from
    // replacing the ones saved before it.
    if (level == 0 && !saved_) {
        savedKeyTable_ = p_.macros.keyTable();
        savedInputRange_ = p_.pointer.inputRange;
        saved_ = true;
    }
    const Record& r = records_[static_cast<size_t>(level)];
    // A form without a call table clears the outer form's table; nothing is inherited.
    p_.macros.setKeyTable(r.callTable);
    p_.pointer.inputRange = stored(r.input);
    keyList_.clear();
    // When both lists are given, the include list wins.
    if (r.include)
        keyList_ = keysOfRange(*r.include, +1);
    else if (r.exclude)
        keyList_ = keysOfRange(*r.exclude, -1);
    p_.view.pointerColumn = r.input.first.column;
    p_.view.pointerRow = r.input.first.row;
    // A protected first cell: the pointer moves on to the next unprotected
    // one with the first key.
    const bool protectedCell = !p_.store.cellLocate(r.input.first.column, r.input.first.row) ||
                               (p_.store.current().flags & CellFlags::kProtected) != 0;
    if (protectedCell && p_.queuePendingKey) p_.queuePendingKey(keys::right);
    if (p_.macros.level() > 0) flags |= MacroState::kReadingAnswer;
    if (p_.redraw) p_.redraw();
}

bool Forms::startForm(const FormRequest& request) {
    if (level_ + 1 >= kLevels) return false;
    Record r;
    r.input = request.input;
    r.callTable = request.callTable;
    r.include = request.includeList;
    r.exclude = request.excludeList;
    // Taken before the form is active: this is the state formBreak() returns to.
    r.macroLevel = p_.macros.level();
    r.stop = p_.macros.returnLevel();
    r.hadStop = r.stop.level >= 0;
    ++level_;
    // The record must be in place first, because activate() reads it from the array.
    records_[static_cast<size_t>(level_)] = r;
    activate(level_);
    if (p_.levelChanged) p_.levelChanged(level_);
    return true;
}

bool Forms::formBreak() {
    if (level_ < 0) return false;
    const Record r = records_[static_cast<size_t>(level_)];
    --level_;
    activate(level_);
    p_.macros.setLevel(r.macroLevel);
    if (r.hadStop) {
        p_.macros.setReturnLevel(r.stop);
        // Has to follow activate(), which may have set kReadingAnswer for the outer form; the
        // macro would otherwise go on waiting instead of resuming.
        p_.macros.macroStateFlags() = 0;
    } else {
        p_.macros.setReturnLevel(MacroControl::ReturnLevel{});
    }
    if (p_.levelChanged) p_.levelChanged(level_);
    return true;
}

// Drops all levels at once. Unlike formBreak(), it leaves the macro level and return level alone.
void Forms::endAllForms() {
    if (level_ < 0) return;
    level_ = -1;
    activate(-1);
    if (p_.levelChanged) p_.levelChanged(level_);
}

}  // namespace tarvo
