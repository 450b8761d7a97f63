// The one write of a value into a worksheet cell. Entries, macro commands
// and the data commands all store through here, so the application's entry
// locks and the worksheet's protection are checked in one place.
#pragma once

#include <cstdint>
#include <functional>

#include "core/message_numbers.h"

namespace tarvo {

class CellStore;
class ValueStack;

// A cell outside the worksheet's columns and rows: nothing is written.
inline constexpr int kWriteOutside = -1;

// The four entry locks, each as two bits of the settings byte: the low one
// always applies, the high one only while the input comes from the user.
namespace entry_lock {
inline constexpr uint8_t kNewCell = 0x01;      // no record yet
inline constexpr uint8_t kFormulaCell = 0x02;  // a chain formula not marked writable
inline constexpr uint8_t kPlainCell = 0x04;    // labels and cells not marked for input
inline constexpr uint8_t kOverLabel = 0x08;    // a number over a label
inline constexpr uint8_t kUserShift = 4;       // the user-input bit of each lock
}  // namespace entry_lock

// Format `attr` bits the checks read.
namespace write_attr {
inline constexpr uint16_t kInputMarks = 0x6000;       // unprotected or input by the format
inline constexpr uint16_t kFormulaWritable = 0x0400;  // a chain formula that may be overwritten
}  // namespace write_attr

struct WriteChecks {
    uint8_t entryLocks = 0;
    bool globalProtection = false;
    // No macro runs, or the running macro waits for the user's input.
    bool userInput = true;

    bool lockApplies(uint8_t lock) const {
        return (entryLocks & lock) != 0 ||
               (userInput && (entryLocks & (lock << entry_lock::kUserShift)) != 0);
    }
};

// How a text on the stack is kept.
enum class TextStore : uint8_t {
    kLabel,        // a label; a leading prefix character sets its alignment
    kStringValue,  // a string value (a formula's text result)
};

// Called for every written cell: the recalculation's changed-cell list.
using CellChanged = std::function<void(int column, int row)>;

// The check alone: 0 when the write is allowed, else the message number
// (or kWriteOutside).
// `storingText` tells a label or string from a number, ERR or NA.
int checkCellWrite(CellStore& store, int column, int row, bool storingText,
                   const WriteChecks& checks);

// Takes the top stack entry and writes it into (column, row) after the
// checks; the entry is removed either way. Returns 0 when it was written,
// else message 19 or 21 or kWriteOutside (the cell keeps its old content). A written cell
// gets the entry-made mark, which also keeps a chain formula from
// recomputing it, and is reported to `changed`.
int storeCellValue(CellStore& store, ValueStack& stack, int column, int row,
                   const WriteChecks& checks, const CellChanged& changed = {},
                   TextStore textAs = TextStore::kLabel);

// Erases (column, row) through the same checks: the cell keeps its marks,
// protection and format and gets the no-value state. A cell without a record
// is already empty: 0, nothing changes and nothing is reported.
int eraseCellValue(CellStore& store, int column, int row, const WriteChecks& checks,
                   const CellChanged& changed = {});

}  // namespace tarvo
