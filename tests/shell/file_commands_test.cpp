// The File menu's commands over real worksheet files in a scratch
// directory: save with its replace question, retrieve, save a range under a
// new name, combine in the combine mode (which goes back to copy), erase.
#include "shell/file_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "macro/commands_fixture.h"
#include "shell/lzw.h"

namespace tarvo::command_test {
namespace {

// The marks of a cell the user has filled in: open to input, and with an entry made. The reset
// command further down takes the second mark away and needs the first to stay.
constexpr uint16_t kEntered = CellFlags::kInputCell | CellFlags::kEntryMade;

// The commands are registered in the dispatcher, and run() calls them by menu number with scripted
// answers. Here 1029 saves, 1028 retrieves, 1033 saves a range, 1031 sets the combine mode, 1042
// combines, 1035 erases, 2001 holds, 2002 releases and 2004 resets entries.
class FileCommandsTest : public CommandsTest {
  protected:
    FileCommandsTest() {
        files.setReporter(&h.reporter);
        settings.setText(settings::dataFileExtension, "WK1");
        fileCommands.registerIn(dispatch);
    }
    std::string name(const std::string& rel) { return files.qualifyPath(rel).name; }
    void entered(int column, int row, double value) { h.number(column, row, value, {}, kEntered); }
    bool exists(const std::string& rel) { return std::filesystem::exists(work.path() + "/" + rel); }

    // Members are constructed in this order and the later ones are given the earlier: files takes
    // env and the directory, sheets takes files, and fileCommands takes sheets. Reordering them
    // would hand out objects not yet constructed.
    testing::TempDir work;
    Environment env = Environment::fromMap({});
    DosFiles files{env, work.path()};
    HeapDictionaryPages dictionaries;
    WorksheetFiles sheets{*h.store, h.stack, files, h.reporter, dictionaries};
    // Empty means that no command has reported a state, which differs from a report of false; the
    // tests use this to tell "left alone" from "marked unchanged".
    std::optional<bool> changedState;
    bool automatic = true;
    FileCommands fileCommands{FileCommandParts{
        sheets, *h.store, settings, image, prompts, host, [] { return SheetFileOptions{}; },
        [this] {
            return CellAddress{int16_t(h.view.pointerColumn), int16_t(h.view.pointerRow)};
        },
        [this](bool c) { changedState = c; }, &files, nullptr, [this] { return automatic; }}};
};

TEST_F(FileCommandsTest, SaveAndRetrieveBringTheValuesBack) {
    entered(1, 1, 5);
    prompts.files = {name("DATA.WK1")};
    EXPECT_EQ(run(1029), MenuResult::kEnd);
    EXPECT_EQ(prompts.asked, (std::vector<int>{20}));
    EXPECT_EQ(changedState, false);
    ASSERT_TRUE(exists("DATA.WK1"));

    // The cell is changed after the save, so a 5 found later must have come from the file.
    entered(1, 1, 7);
    prompts.files = {name("DATA.WK1")};
    EXPECT_EQ(run(1028), MenuResult::kEnd);
    EXPECT_EQ(number(1, 1), 5);
    EXPECT_EQ(sheets.currentDataFile(), name("DATA.WK1"));
    // A retrieved worksheet counts as changed.
    EXPECT_EQ(changedState, true);

    // Saving the current data file offers its name.
    prompts.files = {name("DATA.WK1")};
    prompts.replace = {ReplaceChoice::kReplace};
    run(1029);
    EXPECT_EQ(prompts.offers.back(), name("DATA.WK1"));
}

TEST_F(FileCommandsTest, CancelledReplaceLeavesTheOldFile) {
    entered(1, 1, 5);
    prompts.files = {name("DATA.WK1")};
    run(1029);
    entered(1, 1, 9);
    // The first save has already reported false; without the reset the cancelled one could not be
    // shown to report nothing.
    changedState.reset();
    prompts.files = {name("DATA.WK1")};
    prompts.replace = {ReplaceChoice::kCancel};
    EXPECT_EQ(run(1029), MenuResult::kStay);
    EXPECT_FALSE(changedState);
    prompts.files = {name("DATA.WK1")};
    run(1028);
    // Had the cancelled save written the file, this would be 9.
    EXPECT_EQ(number(1, 1), 5);

    entered(1, 1, 9);
    prompts.files = {name("DATA.WK1")};
    prompts.replace = {ReplaceChoice::kReplace};
    EXPECT_EQ(run(1029), MenuResult::kEnd);
    // A third value, so that the 9 expected after the retrieve can be neither the cell's present
    // content nor the first file's 5.
    entered(1, 1, 1);
    prompts.files = {name("DATA.WK1")};
    run(1028);
    EXPECT_EQ(number(1, 1), 9);
}

TEST_F(FileCommandsTest, EscapeAtTheFileNameDoesNothing) {
    entered(1, 1, 5);
    // The missing name stands for Esc at the prompt. The directory stays empty, so none of the
    // five commands creates a file before it has a name.
    for (int number : {1028, 1029, 1033, 1042, 1034}) {
        prompts.files = {std::nullopt};
        EXPECT_EQ(run(number), MenuResult::kStay) << number;
    }
    EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

TEST_F(FileCommandsTest, SaveUnderANewNameWritesTheChosenRange) {
    entered(1, 1, 5);
    entered(2, 2, 6);
    prompts.files = {name("PART.WK1")};
    // A1 holds 5 and B2 holds 6, and the range covers B2 alone, so the file read back below must
    // contain one number record.
    prompts.ranges = {"B2"};
    EXPECT_EQ(run(1033), MenuResult::kEnd);
    EXPECT_EQ(prompts.asked, (std::vector<int>{287, 178}));
    // The worksheet still differs from its own data file.
    EXPECT_FALSE(changedState);
    std::vector<SheetRecord> records;
    ASSERT_TRUE(sheets.readRecords(name("PART.WK1"), {}, records));
    int values = 0;
    for (const SheetRecord& r : records)
        if (r.opcode == sheetrec::kInteger || r.opcode == sheetrec::kNumber) ++values;
    EXPECT_EQ(values, 1);
}

TEST_F(FileCommandsTest, CombineAddsAtThePointerAndGoesBackToCopy) {
    entered(1, 1, 5);
    prompts.files = {name("ADD.WK1")};
    run(1029);
    entered(1, 1, 10);
    // Choosing the mode leaves the menu open and redraws the status. The combine then adds the
    // file's 5 to the 10 in the cell, giving 15, and the mode returns to 0.
    EXPECT_EQ(run(1031), MenuResult::kStay);
    EXPECT_EQ(host.statusDraws, 1);
    prompts.files = {name("ADD.WK1")};
    EXPECT_EQ(run(1042), MenuResult::kEnd);
    EXPECT_EQ(number(1, 1), 15);
    EXPECT_EQ(image.get(image::combineMode), 0);
    EXPECT_EQ(changedState, true);
}

TEST_F(FileCommandsTest, EraseAsksAndDeletesOnlyOnYes) {
    // Both lists are used up in order, one entry per run: the first run is answered no and deletes
    // nothing, the second yes.
    prompts.files = {name("OLD.PRN"), name("OLD.PRN")};
    prompts.yes = {false, true};
    EXPECT_EQ(run(1035), MenuResult::kStay);
    EXPECT_TRUE(prompts.deleted.empty());
    EXPECT_EQ(prompts.questions.back(), "Message 28" + name("OLD.PRN") + "Message 130");
    EXPECT_EQ(run(1035), MenuResult::kEnd);
    EXPECT_EQ(prompts.deleted, (std::vector<std::string>{name("OLD.PRN")}));
}

TEST_F(FileCommandsTest, HoldAndReleaseTheDataFile) {
    // Nothing retrieved yet: there is no data file to hold.
    EXPECT_EQ(run(2001), MenuResult::kEnd);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgFileNotFound}));
    EXPECT_EQ(run(2002), MenuResult::kEnd);
    // Releasing without a held file is reported too, yet the command still ends the menu normally.
    EXPECT_EQ(host.messages.back(), kMsgFileNotHeld);

    entered(1, 1, 5);
    prompts.files = {name("DATA.WK1"), name("DATA.WK1")};
    run(1029);
    // The retrieve takes the lock, which is why the hold that follows finds the file held already.
    run(1028);
    ASSERT_TRUE(sheets.dataFileLocked());
    host.messages.clear();
    run(2001);
    EXPECT_EQ(host.messages, (std::vector<int>{kMsgFilesHeldAlready}));
    run(2002);
    EXPECT_FALSE(sheets.dataFileLocked());
    run(2001);
    EXPECT_TRUE(sheets.dataFileLocked());
    // Still the one message from the refused hold: the release and the second hold succeed
    // silently.
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(FileCommandsTest, ResetEntriesDropsTheMarkAndUnderManualRecalcTheValue) {
    struct Case {
        bool automatic;
        std::optional<double> after;
    };
    // With automatic recalculation A1 keeps its 5 and loses just the mark; without it the value
    // goes as well. A2 is open to input but has no entry mark, so its 6 survives both rounds.
    for (const Case& c : {Case{true, 5.0}, Case{false, std::nullopt}}) {
        automatic = c.automatic;
        entered(1, 1, 5);
        h.number(1, 2, 6, {}, CellFlags::kInputCell);
        prompts.ranges = {"A1..A2"};
        EXPECT_EQ(run(2004), MenuResult::kEnd);
        EXPECT_EQ(flagsAt(1, 1) & CellFlags::kEntryMade, 0);
        EXPECT_EQ(number(1, 1), c.after);
        EXPECT_EQ(number(1, 2), 6);
    }
    // An empty range is taken as no choice, and the menu stays open.
    prompts.ranges = {""};
    EXPECT_EQ(run(2004), MenuResult::kStay);
}

}  // namespace
}  // namespace tarvo::command_test
