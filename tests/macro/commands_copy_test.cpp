// Copy, transpose and move through the command dispatch: the four shapes of
// a copy, overlapping sources, refusals of protected targets, and a move
// that leaves formulas, names and the uncovered source as they should be.
#include <gtest/gtest.h>

#include "macro/commands_fixture.h"

namespace tarvo::command_test {
namespace {

using testing::formatOf;

class CopyTest : public CommandsTest {
  protected:
    // A1..B3 hold 11 12 13 / 21 22 23 (column A the tens 1, column B 2),
    // each with its own format.
    void block() {
        for (int c = 1; c <= 2; ++c)
            for (int r = 1; r <= 3; ++r) h.number(c, r, c * 10 + r, formatOf(c == 1 ? "F2" : "C0"));
    }
    // Runs the plain copy unless given another number, such as 5094 for transpose. It expects the
    // command to end normally, so tests that escape from a prompt call run themselves.
    void copy(const char* from, const char* to, int number = 5093) {
        prompts.ranges = {from, to};
        EXPECT_EQ(run(number), MenuResult::kEnd);
    }
};

TEST_F(CopyTest, ShapesOfTheSourceFillTheTargetAsTheyShould) {
    struct Case {
        const char* from;
        const char* to;
        // Expected numbers at cells; 0 means the cell stays empty.
        std::vector<std::tuple<int, int, double>> cells;
    };
    // The shape of the source decides how far the target's own size counts. A1..A3 to D2..E2 takes
    // two columns from the target but three rows from the source, filling D2..E4. A1..B3 to D4..F9
    // fills just D4..E6, so F4 and D7 stay empty.
    const Case cases[] = {
        // A single cell fills the whole target.
        {"A1", "D1..E2", {{4, 1, 11}, {5, 1, 11}, {4, 2, 11}, {5, 2, 11}, {4, 3, 0}}},
        // A column fills every target column, from the target's first row.
        {"A1..A3", "D2..E2", {{4, 2, 11}, {4, 4, 13}, {5, 3, 12}, {4, 1, 0}, {6, 2, 0}}},
        // A row fills every target row.
        {"A1..B1", "D5..D6", {{4, 5, 11}, {5, 5, 21}, {4, 6, 11}, {5, 6, 21}, {4, 7, 0}}},
        // Anything else goes once to the target's first cell.
        {"A1..B3", "D4..F9", {{4, 4, 11}, {5, 6, 23}, {6, 4, 0}, {4, 7, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        // Without a fresh store, the D1 filled by the first case would break the second, which
        // expects it empty.
        h.store->initialize();
        h.store->setLimits(256, 32000);
        block();
        copy(c.from, c.to);
        for (auto [col, row, value] : c.cells) {
            // Zero can stand for an empty cell because the block holds only 11 to 23.
            if (value == 0) {
                EXPECT_FALSE(number(col, row)) << col << "," << row;
            } else {
                EXPECT_EQ(number(col, row), value) << col << "," << row;
            }
        }
    }
}

TEST_F(CopyTest, OneCellFillsNineWithItsValueAndFormat) {
    h.number(1, 1, 7.5, formatOf("C2"));
    copy("A1", "B1..D3");
    for (int c = 2; c <= 4; ++c)
        for (int r = 1; r <= 3; ++r) {
            EXPECT_EQ(number(c, r), 7.5);
            EXPECT_EQ(formatAt(c, r), formatOf("C2"));
        }
    EXPECT_EQ(prompts.asked, (std::vector<int>{222, 223}));
    // Nine cells are written, but the sheet is recalculated once.
    EXPECT_EQ(host.recalcs, 1);
}

TEST_F(CopyTest, LabelsStringsAndStatesTravelAsTheyAre) {
    h.label(1, 1, "^Centred");
    h.stringValue(1, 2, "text");
    h.stateCell(1, 3, CellFlags::kStateErr);
    h.stateCell(1, 4, CellFlags::kStateNA);
    h.stateCell(1, 5, CellFlags::kStateNoValue);
    h.number(3, 5, 99);  // overwritten by the empty source
    copy("A1..A5", "C1");
    EXPECT_EQ(text(3, 1), "Centred");
    EXPECT_EQ(flagsAt(3, 1) & CellFlags::kAlignMask, CellFlags::kAlignCentre);
    // The order matters: current() is the cell that cellLocate has just found.
    EXPECT_TRUE(store().cellLocate(3, 2) && store().current().isString());
    EXPECT_EQ(text(3, 2), "text");
    EXPECT_EQ(flagsAt(3, 3) & CellFlags::kStateMask, CellFlags::kStateErr);
    EXPECT_EQ(flagsAt(3, 4) & CellFlags::kStateMask, CellFlags::kStateNA);
    EXPECT_FALSE(number(3, 5));
}

TEST_F(CopyTest, OverlappingCopyReadsTheSourceBeforeWriting) {
    block();
    // Copying cell by cell from the top would put 11 into A2 and then read it back for A3, leaving
    // 11 all the way down.
    copy("A1..A3", "A2");
    EXPECT_EQ(number(1, 1), 11);
    EXPECT_EQ(number(1, 2), 11);
    EXPECT_EQ(number(1, 3), 12);
    EXPECT_EQ(number(1, 4), 13);
}

TEST_F(CopyTest, ProtectedTargetsAreRefusedOnceAtTheEnd) {
    block();
    checks.globalProtection = true;
    // D1 takes entries (unprotected input cell), D2 does not.
    h.number(4, 1, 0, FormatEntry{0x2000, 0x0100, 0}, 0);
    h.number(4, 2, 0);
    // The refusal at D2 does not undo D1, which is already written.
    copy("A1..A2", "D1");
    EXPECT_EQ(number(4, 1), 11);
    EXPECT_EQ(number(4, 2), 0);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgCellProtected}));
}

TEST_F(CopyTest, EscapeAtEitherPromptCopiesNothing) {
    block();
    // The empty string plays Escape, first at the source prompt, then at the target prompt after a
    // valid source.
    for (auto answers : {std::deque<std::string>{""}, std::deque<std::string>{"A1", ""}}) {
        prompts.ranges = answers;
        EXPECT_EQ(run(5093), MenuResult::kStay);
    }
    EXPECT_TRUE(host.changed.empty());
}

TEST_F(CopyTest, TransposeTurnsRowsIntoColumnsAndRefusesAnOverlap) {
    block();
    copy("A1..B1", "D1", 5094);
    EXPECT_EQ(number(4, 1), 11);
    EXPECT_EQ(number(4, 2), 21);

    h.label(1, 10, "a");
    h.label(2, 10, "b");
    h.label(3, 10, "c");
    // The target A11..A13 touches the source row without sharing a cell, so it is allowed.
    copy("A10..C10", "A11", 5094);
    EXPECT_EQ(text(1, 11), "a");
    EXPECT_EQ(text(1, 12), "b");
    EXPECT_EQ(text(1, 13), "c");

    host.changed.clear();
    // Turned at B1, the block would cover B1..C2 and share B1 and B2 with its source. The command
    // refuses before it writes anything, yet still ends normally.
    copy("A1..B2", "B1", 5094);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgTransposeOverlap}));
    EXPECT_TRUE(host.changed.empty());
    EXPECT_EQ(number(2, 1), 21);
}

class MoveTest : public CopyTest {
  protected:
    // The target needs only its first cell; the size comes from the source.
    void move(const char* from, const char* to) {
        prompts.ranges = {from, to};
        EXPECT_EQ(run(5274), MenuResult::kEnd);
    }
};

TEST_F(MoveTest, OverlappingMovesKeepEveryValueAndEmptyTheUncoveredSource) {
    struct Case {
        const char* to;
        int dc, dr;
    };
    // dc and dr are the columns and rows moved. A2 and B1 overlap the source in part, A1 is the
    // block itself, and C3 lies clear of it.
    const Case cases[] = {{"A2", 0, 1}, {"B1", 1, 0}, {"A1", 0, 0}, {"C3", 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        h.store->initialize();
        h.store->setLimits(256, 32000);
        block();
        move("A1..B3", c.to);
        for (int col = 1; col <= 2; ++col)
            for (int row = 1; row <= 3; ++row) {
                EXPECT_EQ(number(col + c.dc, row + c.dr), col * 10 + row);
                EXPECT_EQ(formatAt(col + c.dc, row + c.dr), formatOf(col == 1 ? "F2" : "C0"));
            }
        for (int col = 1; col <= 2; ++col)
            for (int row = 1; row <= 3; ++row) {
                // The target starts at column 1 + dc and row 1 + dr, so a source cell beyond both
                // offsets has been written again. For A2 only row 1 must be empty, for A1 no cell,
                // for C3 all six.
                const bool covered = col > c.dc && row > c.dr;
                if (!covered) {
                    EXPECT_FALSE(number(col, row)) << col << "," << row;
                }
            }
    }
}

TEST_F(MoveTest, NamesKeepPointingWhereTheyPointed) {
    block();
    store().names().defineRange("TOTAL", CellRange{{1, 1}, {1, 3}});
    // The values go to D1..D3 while TOTAL stays on A1..A3, now empty: a move carries cells, not
    // the names defined over them.
    move("A1..A3", "D1");
    CellRange r;
    ASSERT_TRUE(store().nameRange("TOTAL", &r));
    EXPECT_EQ(r, (CellRange{{1, 1}, {1, 3}}));
    EXPECT_EQ(number(4, 3), 13);
}

}  // namespace
}  // namespace tarvo::command_test
