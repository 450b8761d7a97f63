/*
 * Tests the file chooser, the file name prompts and the replace, backup and delete steps by
 * feeding scripted keys and reading back results, screen rows, beeps and messages. The fixture
 * owns a real temporary directory, an in-memory screen and a key queue, and prompt() wires them
 * into a FilePrompts through callbacks. Those callbacks read the fixture when they are called, so
 * a test can change an answer, a click or the held state between calls on the same object. Keys
 * are taken from the front of one queue, and a queue that runs dry counts as the end of input.
 * Table-driven tests therefore reset the queue and the counters they check for each case.
 */
#include "shell/file_prompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>

#include "platform/dos_files.h"
#include "platform/video.h"
#include "screen/screen.h"
#include "screen/sound.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using testing::RecordingReporter;
using testing::TempDir;

constexpr KeyCode kEnter = keys::enter, kEsc = keys::escape, kRight = keys::right,
                  kLeft = keys::left, kDown = keys::down, kUp = keys::up, kHome = keys::home,
                  kEnd = keys::end, kBack = keys::backspace, kF3 = 461;

// Characters as keys; "~" is Enter.
std::vector<KeyCode> typed(std::string_view text) {
    std::vector<KeyCode> out;
    for (char c : text) out.push_back(c == '~' ? keys::enter : KeyCode(c));
    return out;
}

// Stands in for the replace/backup question: it gives a preset answer and records the names asked
// about, so a test can also show that no question was put. The default 0 is neither the replace
// nor the backup answer, which confirmReplace turns into a cancel.
class Answers : public FileQuestions {
  public:
    int replaceOrBackup(const std::string& name) override {
        asked.push_back(name);
        return answer;
    }
    int answer = 0;
    std::vector<std::string> asked;
};

// Declaration order matters here, because C++ initialises members in that order: files is built
// from env and dir, and screen from video and sound, so those must stay above them.
class FilePromptTest : public ::testing::Test {
  protected:
    TempDir dir;
    Environment env = Environment::fromMap({});
    DosFiles files{env, dir.path()};
    RecordingReporter reporter;
    VideoMemory video;
    RecordingSound sound;
    Screen screen{video, sound, AdapterKind::kVga};
    FormatSettings settings;
    // Sharing its name with the keys namespace is harmless: a name before :: is looked up among
    // namespaces and types only, so keys::escape still finds the constant.
    std::deque<KeyCode> keys;
    int beeps = 0;
    int modeSet = 0;  // READY
    // Every mode set, in order, so a test can check both the mode during a prompt and the one put
    // back afterwards; modeSet alone would show just the last.
    std::vector<int> modes;
    Answers answers;
    bool held = true;
    int closes = 0;
    std::string heldName;
    bool menuStyle = false;
    // Position handed out when the prompt asks where a click was; empty until a test sets it.
    std::optional<std::pair<int, int>> click;

    std::string here() { return files.currentDirectory(); }
    // Appends without clearing, so keys an earlier call left unread would reach the next prompt
    // first.
    void feed(std::vector<KeyCode> k) { keys.insert(keys.end(), k.begin(), k.end()); }
    // Builds a fresh FilePrompts over the fixture's state. The parts are initialised by position,
    // so this list must follow the member order of FilePromptParts.
    FilePrompts prompt() {
        files.setReporter(&reporter);
        FilePromptParts parts{screen,
                              files,
                              reporter,
                              [this]() -> std::optional<KeyCode> {
                                  // An empty queue reports ended input instead of waiting, which
                                  // lets a test leave out the closing key and still get control
                                  // back.
                                  if (keys.empty()) return std::nullopt;
                                  KeyCode k = keys.front();
                                  keys.pop_front();
                                  return k;
                              },
                              [](int n) { return "Prompt " + std::to_string(n); },
                              [this](int m) {
                                  modeSet = m;
                                  modes.push_back(m);
                              },
                              [this] { return modeSet; },
                              [this] { ++beeps; },
                              {},
                              settings,
                              false,
                              3,
                              18,
                              nullptr,
                              {},
                              [this] { return click; },
                              {}};
        // Copied here, unlike the state read through the callbacks: a test must set menuStyle
        // before calling prompt().
        parts.menuStyleSetting = menuStyle;
        parts.questions = &answers;
        // One held file, whose name, held state and closing all go back to the fixture, so
        // heldName and held may change after the prompt is built.
        parts.heldFiles.push_back(
            HeldFile{[this] { return heldName; }, [this] { return held; }, [this] { ++closes; }});
        return FilePrompts(std::move(parts));
    }
    // Returns a screen row as text without its trailing blanks. Rows and columns count from 1, so
    // index 0 of the string is column 1.
    std::string row(int r) {
        std::string s;
        for (int c = 1; c <= 80; ++c) s += char(video.character(r, c));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

// The pattern filters files only: ALPHA and ZETA are listed although neither fits *.DAT. Matching
// ignores case, and names come back in upper case.
TEST_F(FilePromptTest, ListingHasMatchingFilesThenEveryDirectory) {
    for (const char* f : {"b.dat", "A.DAT", "c.Dat", "notes.txt", "noext"}) dir.write(f, "x");
    dir.mkdir("zeta");
    dir.mkdir("Alpha");
    std::vector<std::string> shown;
    // The dot entries sort with their backslash included: at the second character '.' (46) comes
    // before '\' (92), which puts the parent entry first.
    for (const auto& e : listDirectory(files, here(), "*.DAT")) shown.push_back(e.shown);
    // Sorted by name as collected: "..\\" before ".\\".
    EXPECT_EQ(shown, (std::vector<std::string>{"A.DAT", "B.DAT", "C.DAT", "..\\", ".\\", "ALPHA\\",
                                               "ZETA\\"}));
    // A '?' may also stand for no character at the end of the name part, so LOA.OVR fits LOA?.OVR.
    // A name without an extension fits "*." but not "*.OVR".
    const struct {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {{"LOAN.OVR", "*.OVR", true},    {"LOAN.OVR", "L?AN.*", true},
                 {"LOA.OVR", "LOA?.OVR", true},  {"LOAN.OVR", "*.DAT", false},
                 {"LOAN", "*.OVR", false},       {"LOAN", "*.", true},
                 {"loan.ovr", "LOAN.OVR", true}, {"LOANS.OVR", "LOAN.OVR", false}};
    for (const auto& c : cases)
        EXPECT_EQ(matchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST_F(FilePromptTest, ChooserKeys) {
    const std::vector<std::string> nine{"A", "B", "C", "D", "E", "F", "G", "H", "I"};
    // Four names go on a line, so Down adds 4 to the index: A (0), E (4), I (8), and a third Down
    // beeps and stays. From B (1), Down reaches F (5); index 9 does not exist, so the next Down
    // beeps and F is chosen.
    const struct {
        std::vector<KeyCode> keys;
        // Either kChosen, kCancelled or the code of the key that ended the chooser, as with 'x'
        // and Backspace; chosen stays empty in the last two.
        int result;
        const char* chosen;
        int beeps;
    } cases[] = {
        {{kEnter}, FilePrompts::kChosen, "A", 0},
        {{kEnd, kRight, kEnter}, FilePrompts::kChosen, "A", 0},  // last to first
        {{kLeft, kEnter}, FilePrompts::kChosen, "I", 0},         // first to last
        {{kDown, kDown, kEnter}, FilePrompts::kChosen, "I", 0},  // 3 lines, the last with one
        {{kDown, kDown, kDown, kEnter}, FilePrompts::kChosen, "I", 1},
        {{kRight, kDown, kDown, kEnter}, FilePrompts::kChosen, "F", 1},
        {{kUp, kEnter}, FilePrompts::kChosen, "A", 1},
        {{'x'}, 'x', "", 0},                                         // a printable key ends it
        {{kEnd, kHome, ' ', kEnter}, FilePrompts::kChosen, "B", 0},  // Space moves on
        {{kEsc}, FilePrompts::kCancelled, "", 0},
        {{keys::breakKey}, FilePrompts::kCancelled, "", 0},
        {{kBack}, kBack, "", 0},
        {{keys::del, kEnter}, FilePrompts::kChosen, "A", 1},
    };
    for (const auto& c : cases) {
        // Replaces the queue rather than adding to it, so a key left unread by one case cannot
        // steer the next.
        keys.assign(c.keys.begin(), c.keys.end());
        beeps = 0;
        FilePrompts p = prompt();
        ChooserStyle style = ChooserStyle::kPanel;
        std::string chosen;
        int r = p.fileChooser(1, style, nine, chosen, true);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(beeps, c.beeps);
    }
}

TEST_F(FilePromptTest, ChooserShowsTheCurrentLineOnThePanelOrAFullBox) {
    const std::vector<std::string> nine{"A1", "B2", "C3", "D4", "E5", "F6", "G7", "H8", "I9"};
    feed({kDown, kDown, kEsc});
    FilePrompts p = prompt();
    ChooserStyle style = ChooserStyle::kPanel;
    std::string chosen;
    p.fileChooser(1, style, nine, chosen, false);
    EXPECT_EQ(row(3), "I9");
    // F3 switches the style in the caller's variable, which is why style is checked after the
    // call.
    feed({kF3, kEsc});
    p.fileChooser(1, style, nine, chosen, false);
    EXPECT_EQ(style, ChooserStyle::kFull);
    // Three lines of four names in a box of 64 columns.
    std::string boxed = row(5);
    // Each name is padded to 16 columns, two letters and 14 blanks here, and four of them fill the
    // 64.
    EXPECT_NE(boxed.find("E5              F6              G7              H8"), std::string::npos);
    EXPECT_NE(row(6).find("I9"), std::string::npos);
    // With the pull-down menu style, F3 only beeps.
    menuStyle = true;
    beeps = 0;
    feed({kF3, kEsc});
    // A new object is needed, since p was built while menuStyle was still false.
    FilePrompts q = prompt();
    style = ChooserStyle::kPanel;
    q.fileChooser(1, style, nine, chosen, false);
    EXPECT_EQ(style, ChooserStyle::kPanel);
    EXPECT_EQ(beeps, 1);
}

TEST_F(FilePromptTest, NamePromptPaths) {
    dir.write("old.dat", "x");
    dir.write("other.dat", "x");
    dir.write("skip.txt", "x");
    dir.write("sub/inner.dat", "x");
    // Taken once for all cases: browsing into SUB must not move the current directory, or the
    // cases that follow would start in the wrong place.
    const std::string h = here();
    const struct {
        const char* label;
        const char* defaultName;
        std::vector<KeyCode> keys;
        std::string expected;
    } cases[] = {
        {"default accepted", "old", {kEnter}, h + "\\OLD.DAT"},
        {"default keeps its extension", "old.wk", {kEnter}, h + "\\OLD.WK"},
        {"default cancelled", "old", {kEsc}, ""},
        {"break cancels", "old", {keys::breakKey}, ""},
        {"typing replaces the default", "old", typed("new~"), h + "\\NEW.DAT"},
        {"a typed extension stays", "", {}, ""},
        {"a lone star lists the default extension", "old", typed("*~"), ""},
        {"no default: the chooser at once", "", {kRight, kEnter}, h + "\\OTHER.DAT"},
        {"into a subdirectory", "", {kEnd, kEnter, kEnter}, h + "\\SUB\\INNER.DAT"},
        {"up through dot-dot", "", {kEnd, kEnter, kRight, kEnter, kEnter}, h + "\\OLD.DAT"},
        {"backspace goes to the parent", "", {kEnd, kEnter, kBack, kEnter}, h + "\\OLD.DAT"},
        {"a key returns to typing", "", typed("x~"), h + "\\X.DAT"},
        {"a directory name opens the chooser",
         "q",
         {kBack, 's', 'u', 'b', kEnter, kEnter},
         h + "\\SUB\\INNER.DAT"},
    };
    for (const auto& c : cases) {
        keys.clear();
        feed(c.keys);
        // The table row holds only fillers for this label; its keys and expected name are supplied
        // in the loop by comparing the label's text, so a changed label must be changed in each
        // comparison too.
        if (std::string(c.label) == "a typed extension stays") feed(typed("z.prn~"));
        // The typed star opens the chooser, and this extra Enter takes its first entry, OLD.DAT.
        if (std::string(c.label) == "a lone star lists the default extension") feed({kEnter});
        FilePrompts p = prompt();
        std::string expected = c.expected;
        if (std::string(c.label) == "a typed extension stays") expected = h + "\\Z.PRN";
        if (std::string(c.label) == "a lone star lists the default extension")
            expected = h + "\\OLD.DAT";
        modes.clear();
        EXPECT_EQ(p.fileNamePrompt(124, "DAT", c.defaultName), expected) << c.label;
        // EDIT while it asks, the caller's READY again after, however it ended.
        EXPECT_EQ(modes, (std::vector<int>{4, 0})) << c.label;
    }
}

TEST_F(FilePromptTest, ChooserListsInThePanelBelowThePrompt) {
    for (int i = 1; i <= 9; ++i) dir.write("F" + std::to_string(i) + ".DAT", "x");
    // No closing key is fed: the prompt ends when the queue runs dry, and the panel is still on
    // the screen to be read.
    feed({kDown, kDown});
    FilePrompts p = prompt();
    p.fileNamePrompt(124, "DAT", "");
    EXPECT_EQ(row(2), "Prompt 124: " + here() + "\\*.DAT");
    // Nine files and the two dot entries: the third line.
    EXPECT_EQ(row(3), "F9.DAT          ..\\             .\\");
}

TEST_F(FilePromptTest, AnEmptyChooserStillShowsWhereItLooks) {
    feed({kEnter});
    FilePrompts p = prompt();
    ChooserStyle style = ChooserStyle::kPanel;
    std::string chosen;
    EXPECT_EQ(p.fileChooser(1, style, {}, chosen, false, "Prompt 1: C:\\*.DAT"),
              FilePrompts::kCancelled);
    EXPECT_EQ(row(2), "Prompt 1: C:\\*.DAT");
    EXPECT_EQ(beeps, 1);  // Enter with nothing to choose
}

TEST_F(FilePromptTest, ReplaceKeepsTheOldFileUntilTheWriterReplacesIt) {
    dir.write("keep.dat", "old");
    const std::string name = here() + "\\KEEP.DAT";
    answers.answer = kReplaceAnswer;
    FilePrompts p = prompt();
    EXPECT_EQ(p.confirmReplace(name), ReplaceChoice::kReplace);
    EXPECT_EQ(answers.asked, std::vector<std::string>{name});
    // Answering "replace" only grants permission; the old file must survive until new contents are
    // written, so a write that never happens loses nothing.
    EXPECT_TRUE(dir.exists("keep.dat"));
    EXPECT_EQ(modes, (std::vector<int>{5, 0}));  // MENU while the question is asked
    // A name that does not exist is not asked about.
    answers.asked.clear();
    EXPECT_EQ(p.confirmReplace(here() + "\\NEW.DAT"), ReplaceChoice::kAbsent);
    EXPECT_TRUE(answers.asked.empty());
    // Any other answer cancels.
    answers.answer = 0;
    EXPECT_EQ(p.confirmReplace(name), ReplaceChoice::kCancel);
}

// The current file is renamed to the .BAK name, so FILE.DAT is gone afterwards and the earlier
// backup's contents are lost. Clearing that earlier backup must not show a message.
TEST_F(FilePromptTest, BackupReplacesAnOlderBackup) {
    dir.write("FILE.DAT", "current");
    dir.write("FILE.BAK", "older");
    answers.answer = kBackupAnswer;
    FilePrompts p = prompt();
    EXPECT_EQ(p.confirmReplace(here() + "\\FILE.DAT"), ReplaceChoice::kBackup);
    EXPECT_FALSE(dir.exists("FILE.DAT"));
    std::ifstream in(dir / "FILE.BAK");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "current");
    EXPECT_TRUE(reporter.shown.empty());
}

TEST_F(FilePromptTest, BackupThatCannotBeMadeStopsWithItsMessage) {
    dir.write("FILE.DAT", "current");
    // The directory has a file in it, so it can be neither deleted as a file nor renamed over.
    dir.write("FILE.BAK/in-the-way", "x");  // a directory where the backup goes
    answers.answer = kBackupAnswer;
    FilePrompts p = prompt();
    EXPECT_EQ(p.confirmReplace(here() + "\\FILE.DAT"), ReplaceChoice::kCancel);
    EXPECT_EQ(reporter.lastNumber(), kMsgBackupFailed);
    EXPECT_TRUE(dir.exists("FILE.DAT"));
}

// A file the program holds open is closed once before it is replaced, backed up or deleted. If the
// name matches but held is false, the operation is refused with a message and the file stays.
TEST_F(FilePromptTest, HeldFilesAreClosedFirstOrRefused) {
    dir.write("DATA.DAT", "x");
    heldName = here() + "\\DATA.DAT";
    for (int answer : {kReplaceAnswer, kBackupAnswer}) {
        // Written again on each pass, because a backup moves the file away.
        dir.write("DATA.DAT", "x");
        held = true;
        closes = 0;
        reporter.shown.clear();
        answers.answer = answer;
        FilePrompts p = prompt();
        EXPECT_NE(p.confirmReplace(heldName), ReplaceChoice::kCancel) << answer;
        EXPECT_EQ(closes, 1);
        // Opened read-only: the runtime does not hold it, so it is not touched.
        dir.write("DATA.DAT", "x");
        // Takes effect on the existing p, since the callback reads the member at each call.
        held = false;
        EXPECT_EQ(p.confirmReplace(heldName), ReplaceChoice::kCancel) << answer;
        EXPECT_EQ(reporter.lastNumber(), kMsgFileNotHeld);
        EXPECT_TRUE(dir.exists("DATA.DAT"));
    }
    held = false;
    FilePrompts p = prompt();
    EXPECT_FALSE(p.fileDelete(heldName));
    EXPECT_TRUE(dir.exists("DATA.DAT"));
    held = true;
    EXPECT_TRUE(p.fileDelete(heldName));
    EXPECT_FALSE(dir.exists("DATA.DAT"));
    reporter.shown.clear();
    // A failed delete must return false and show exactly one message.
    EXPECT_FALSE(p.fileDelete(here() + "\\GONE.DAT"));
    ASSERT_EQ(reporter.shown.size(), 1u);  // the library's text for the error
}

TEST_F(FilePromptTest, WritingPromptRefusesADirectoryAndAsksBeforeReplacing) {
    dir.mkdir("ADIR.DAT");
    dir.write("OLD.DAT", "x");
    // A typed directory name opens the chooser; a default one is refused.
    feed({kEnter});
    FilePrompts p = prompt();
    EXPECT_EQ(p.promptForWriting(1, "DAT", "adir.dat"), "");
    EXPECT_EQ(reporter.lastNumber(), kMsgCantOpenFile);
    // Declining the replacement makes the whole prompt return an empty name, the same result as a
    // refused or cancelled one.
    answers.answer = 0;
    feed(typed("old~"));
    EXPECT_EQ(p.promptForWriting(1, "DAT", "x"), "");
    answers.answer = kReplaceAnswer;
    feed(typed("old~"));
    EXPECT_EQ(p.promptForWriting(1, "DAT", "x"), here() + "\\OLD.DAT");
    feed(typed("none~"));
    // The counterpart for reading: a name with no file behind it is refused with a message instead
    // of being returned.
    EXPECT_EQ(p.promptExisting(1, "DAT", "x"), "");
    EXPECT_EQ(reporter.lastNumber(), kMsgFileDoesNotExist);
}

TEST_F(FilePromptTest, NameChooserLeavesHiddenNamesOut) {
    // With !HIDDEN left out, the list starts at RATE and Right reaches TOTAL; were it listed,
    // Right would stop at RATE.
    feed({kRight, kEnter});
    FilePrompts p = prompt();
    EXPECT_EQ(p.nameChooser(1, {"!HIDDEN", "RATE", "TOTAL"}, false), "TOTAL");
    EXPECT_EQ(p.nameChooser(1, {}, false), "");
    feed(typed("abc~"));
    // With true as the last argument, a name can be typed even though the list is empty; it comes
    // back in upper case.
    EXPECT_EQ(p.nameChooser(1, {}, true), "ABC");
    feed(typed("q~"));
    EXPECT_EQ(p.nameChooser(1, {"RATE"}, false), "Q");
}

TEST_F(FilePromptTest, ClicksMakeAnEntryCurrentThenChooseIt) {
    const std::vector<std::string> nine{"A", "B", "C", "D", "E", "F", "G", "H", "I"};
    FilePrompts p = prompt();
    std::string chosen;
    // Panel style: the current line on row 3, 16 columns an entry.
    ChooserStyle style = ChooserStyle::kPanel;
    // Column 36: (36 - 1) / 16 is 2 in whole numbers, the index of "C". The extra 3 puts the click
    // past the letter, so the blank part of an entry counts as well.
    click = std::pair<int, int>(3, 1 + 2 * 16 + 3);  // "C"
    // The same click is fed twice: the first makes the entry current and the second chooses it.
    feed({800, 800});
    EXPECT_EQ(p.fileChooser(1, style, nine, chosen, false), FilePrompts::kChosen);
    EXPECT_EQ(chosen, "C");
    // Full style: a click on the third line's only entry.
    style = ChooserStyle::kFull;
    feed({kEnd, keys::escape});
    p.fileChooser(1, style, nine, chosen, false);  // draws the box once to learn where it is
    int boxRow = 0;
    // Looks for the row that has both the name and the box's side character, so the test does not
    // depend on where the box is placed.
    for (int r = 1; r <= 25 && !boxRow; ++r)
        if (row(r).find("I") != std::string::npos && row(r).find("\xB3") != std::string::npos)
            boxRow = r;
    ASSERT_GT(boxRow, 0);
    // find counts from 0 and screen columns from 1, hence the added 1.
    const int column = int(row(boxRow).find('I')) + 1;
    click = std::pair<int, int>(boxRow, column);
    feed({800, 800});
    EXPECT_EQ(p.fileChooser(1, style, nine, chosen, false), FilePrompts::kChosen);
    EXPECT_EQ(chosen, "I");
    // Outside every entry: a beep.
    beeps = 0;
    click = std::pair<int, int>(20, 2);
    feed({800, keys::escape});
    style = ChooserStyle::kPanel;
    EXPECT_EQ(p.fileChooser(1, style, nine, chosen, false), FilePrompts::kCancelled);
    EXPECT_EQ(beeps, 1);
}

// The choices form a ring that starts on cancel: Right reaches replace, and Left wraps round to
// backup. A letter answers at once in either case, and ended input counts as cancel, so a file is
// not replaced without an explicit answer.
TEST_F(FilePromptTest, PanelQuestionAnswers) {
    const struct {
        std::vector<KeyCode> keys;
        int answer;
    } cases[] = {
        {{kEnter}, 0},
        {{kRight, kEnter}, kReplaceAnswer},
        {{kLeft, kEnter}, kBackupAnswer},
        {{'b'}, kBackupAnswer},
        {{'R'}, kReplaceAnswer},
        {{'z', kEsc}, 0},
        {{}, 0},  // input ended
    };
    for (const auto& c : cases) {
        keys.assign(c.keys.begin(), c.keys.end());
        // Built directly, without FilePrompts, but reading the same key queue.
        PanelReplaceQuestion q(
            screen,
            [this]() -> std::optional<KeyCode> {
                if (keys.empty()) return std::nullopt;
                KeyCode k = keys.front();
                keys.pop_front();
                return k;
            },
            [this] { ++beeps; });
        EXPECT_EQ(q.replaceOrBackup("C:\\X.DAT"), c.answer);
    }
    // beeps is not reset between cases, so this single beep is the one for 'z', and the other
    // cases must be silent.
    EXPECT_EQ(beeps, 1);
}

}  // namespace
}  // namespace tarvo
