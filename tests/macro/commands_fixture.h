// The worksheet commands over a real store, view and pointer movement, run
// through the command dispatch with scripted answers to their questions and
// a host that records what the commands asked of the program.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "entry/entry_keys.h"
#include "macro/command_dispatch.h"
#include "macro/command_prompts.h"
#include "macro/worksheet_commands.h"
#include "screen/display_fixture.h"

namespace tarvo::command_test {

// Answers given in order; an empty range text, or nothing, is Escape.
class ScriptedPrompts : public CommandPrompts {
  public:
    // The prompt number and the offered text are recorded before the script is read, so a test can
    // check what was asked even when the answer is Escape.
    RangeAnswer askRange(const RangeQuestion& q) override {
        asked.push_back(q.prompt);
        offers.push_back(q.offered);
        RangeAnswer a;
        // An empty text is a scripted Escape and is used up, so the next question gets the entry
        // after it. An exhausted script takes the same path without a pop, since popping an empty
        // deque is undefined.
        if (ranges.empty() || ranges.front().empty()) {
            if (!ranges.empty()) ranges.pop_front();
            return a;
        }
        // Copied rather than referenced, because the pop below destroys the front element.
        const std::string text = ranges.front();
        ranges.pop_front();
        // These limits are fixed and do not follow the store's own. In a store cut to 26 columns,
        // AA1 (column 27) still parses here as chosen, so the command under test has to refuse it.
        if (parseRangeText(text, ReferenceLimits{256, 32767}, &a.range))
            a.status = RangeStatus::kChosen;
        else
            a.status = RangeStatus::kNotReference;
        return a;
    }
    using CommandPrompts::askText;
    // The using declaration above keeps any other askText overload of the base visible; this
    // override alone would hide them by name.
    std::optional<std::string> askText(const TextQuestion& q) override {
        asked.push_back(q.prompt);
        suffixes.emplace_back(q.suffix);
        offers.emplace_back(q.offered);
        return next(texts);
    }
    // Shares the names queue with askRangeName, so a test that meets both kinds of question must
    // script the answers in the order the questions come.
    std::optional<std::string> askListedName(int prompt, const std::vector<std::string>& listed,
                                             bool) override {
        asked.push_back(prompt);
        list = listed;
        return next(names);
    }
    std::optional<int> askNumber(const NumberQuestion& q) override {
        asked.push_back(q.prompt);
        offeredNumbers.push_back(q.offered);
        // The preview runs before the answer is taken, so a command's live change happens even
        // when the script then says Escape. An offer of 9 is previewed as 10.
        if (q.preview) q.preview(q.offered + 1);
        return next(numbers);
    }
    std::optional<std::string> askFileName(int prompt, std::string_view extension,
                                           std::string_view offered) override {
        asked.push_back(prompt);
        extensions.emplace_back(extension);
        offers.emplace_back(offered);
        return next(files);
    }
    ReplaceChoice confirmReplace(std::string_view) override {
        // The optional is dereferenced unchecked, so a scripted entry must hold a choice. Only an
        // empty queue stands for no answer, and it gives kAbsent.
        return replace.empty() ? ReplaceChoice::kAbsent : *next(replace);
    }
    bool askYes(std::string_view question) override {
        questions.emplace_back(question);
        // An unscripted question counts as no, and a scripted entry must hold a value, as in
        // confirmReplace.
        return yes.empty() ? false : *next(yes);
    }
    // No key left is Escape.
    KeyCode askKey(int prompt) override {
        asked.push_back(prompt);
        if (keyAnswers.empty()) return keys::escape;
        const KeyCode k = keyAnswers.front();
        keyAnswers.pop_front();
        return k;
    }
    std::optional<std::string> askRangeName(int prompt, bool) override {
        asked.push_back(prompt);
        return next(names);
    }
    void showList(int prompt, const std::vector<std::string>& lines) override {
        asked.push_back(prompt);
        list = lines;
    }
    bool hasDialog(std::string_view name) override { return dialogNames.count(std::string(name)); }
    std::optional<int> askDialog(std::string_view name, int under) override {
        // A nonzero second argument is joined to the name with a colon: name VQ under 7 is
        // recorded as "VQ:7", under 0 as plain "VQ".
        dialogsShown.emplace_back(std::string(name) + (under ? ":" + std::to_string(under) : ""));
        return next(dialogs);
    }
    bool fileDelete(std::string_view name) override {
        // No file is touched. The name is only recorded and success reported, so a failing delete
        // cannot be scripted here.
        deleted.emplace_back(name);
        return true;
    }

    // Answers are taken from the front. Assigning a new list in a test also drops answers left
    // over from an earlier command.
    std::deque<std::string> ranges;
    std::deque<std::optional<std::string>> texts, files, names;
    std::deque<std::optional<int>> numbers, dialogs;
    std::deque<std::optional<ReplaceChoice>> replace;
    std::deque<std::optional<bool>> yes;
    std::deque<KeyCode> keyAnswers;
    std::set<std::string> dialogNames;

    // Prompt numbers from the different question methods land here in one sequence, so a test can
    // check their order. askYes, confirmReplace and askDialog carry no prompt number and do not
    // appear.
    std::vector<int> asked;
    std::vector<std::string> offers, suffixes, questions, dialogsShown, deleted, extensions;
    std::vector<int> offeredNumbers;
    // Holds only the latest list, whether it came from showList or askListedName.
    std::vector<std::string> list;

  private:
    // An empty queue gives a value-initialised T. For the optional types used here that is
    // nullopt, the same result as a scripted Escape.
    template <class T>
    T next(std::deque<T>& q) {
        if (q.empty()) return T{};
        T v = q.front();
        q.pop_front();
        return v;
    }
};

// Stands in for the program around the commands: calls are counted or stored for the tests to
// read, and the few questions are answered from public fields that a test sets beforehand.
class RecordingHost : public CommandHost {
  public:
    void beep() override { ++beeps; }
    void showMessage(int number, std::string_view detail) override {
        messages.push_back(number);
        details.emplace_back(detail);
    }
    std::string messageText(int number) override { return "Message " + std::to_string(number); }
    bool macroRunning() const override { return macro; }
    void noteChanged(int column, int row) override { changed.push_back({column, row}); }
    void recalculateAfterCommand() override { ++recalcs; }
    void setRecalcSetting(int setting) override { recalcSetting = setting; }
    // Folds two arguments into one field: 0 when switched off, the count when on, and the initial
    // -1 while no command has called it.
    void setIteration(bool on, int count) override { iteration = on ? count : 0; }
    void settingsChanged() override { ++settingsChanges; }
    void redraw() override { ++redraws; }
    void statusChanged() override { ++statusDraws; }
    std::string currentDirectory() override { return directory; }
    bool changeDirectory(const std::string& name) override {
        // Any name containing MISSING plays a directory that cannot be entered. The current
        // directory is then left as it was.
        if (name.find("MISSING") != std::string::npos) return false;
        directory = name;
        return true;
    }
    void rereadLinks() override { ++linkReads; }
    bool worksheetChanged() const override { return changedSinceSave; }
    void quit() override { ++quits; }
    void dosShell() override { ++shells; }
    void queuePendingKey(KeyCode key) override { pendingKeys.push_back(key); }
    void showMatch(int start, int length) override { matches.push_back({start, length}); }
    void endMatch() override {}
    void inputRangeStarted() override { ++inputRanges; }

    int beeps = 0, recalcs = 0, settingsChanges = 0, redraws = 0, statusDraws = 0, linkReads = 0,
        quits = 0, shells = 0, inputRanges = 0;
    // The start values differ from the settings the tests expect (0 and -1 for recalculation, 5
    // for iteration), so a command that never reached the host is noticed.
    int recalcSetting = 99, iteration = -1;
    bool macro = false, changedSinceSave = false;
    std::string directory = "C:\\WORK\\";
    std::vector<int> messages;
    std::vector<std::string> details;
    std::vector<std::pair<int, int>> changed;
    std::vector<KeyCode> pendingKeys;
    std::vector<std::pair<int, int>> matches;
};

// Lets the pointer movement work on the real display: column layout and pointer clamping are
// passed on, while redraws are dropped and beeps and messages recorded.
class MovementHost : public PointerHost {
  public:
    explicit MovementHost(WorksheetDisplay& display) : display_(display) {}
    void beep() override { ++beeps; }
    void showMessage(int number) override { messages.push_back(number); }
    bool macroRunning() const override { return false; }
    int mode() const override { return mode::kReady; }
    bool scrollLock() override { return false; }
    void layoutColumns(int w) override { display_.layoutColumns(w); }
    void clampPointer() override { display_.clampPointer(); }
    void redraw() override {}
    void statusChanged() override {}
    void inputRangeEnded() override {}

    int beeps = 0;
    std::vector<int> messages;

  private:
    WorksheetDisplay& display_;
};

class CommandsTest : public ::testing::Test {
  protected:
    // The columns are laid out before any test runs, so commands that depend on what is visible
    // start from a valid window. run() can reach the worksheet commands only once they are
    // registered.
    CommandsTest() {
        h.display.layoutColumns(1);
        commands.registerIn(dispatch);
    }

    // The dispatch lives as long as the fixture, so a selector run first still affects the command
    // run after it.
    MenuResult run(int number) { return dispatch.run(number); }

    CellStore& store() { return *h.store; }
    // The value of a number cell, or nothing when it has no value.
    std::optional<double> number(int column, int row) {
        if (!store().cellLocate(column, row)) return std::nullopt;
        // current() refers to the cell found by the last successful cellLocate, so the lookup has
        // to come first.
        const CellRecord& r = store().current();
        // An erased cell, a label and a string value all give nothing, just like a missing cell.
        // Use text() to tell them apart.
        if (r.state() != CellFlags::kStateValue || r.isLabel() || r.isString()) return std::nullopt;
        return r.kind() == CellFlags::kKindInteger ? r.integerValue() : r.doubleValue();
    }
    std::string text(int column, int row) {
        if (!store().cellLocate(column, row)) return "<none>";
        const CellRecord& r = store().current();
        if (!r.isLabel() && !r.isString()) return "<number>";
        return store().getText();
    }
    // A missing cell gives a default entry, so comparing with an all-zero format does not prove
    // that the cell exists.
    FormatEntry formatAt(int column, int row) {
        if (!store().cellLocate(column, row)) return {};
        return store().formats().entry(store().current().formatIndex());
    }
    // A missing cell reads as 0, so a check that a flag is clear also passes when there is no
    // cell.
    uint16_t flagsAt(int column, int row) {
        return store().cellLocate(column, row) ? store().currentFlags() : 0;
    }
    // Adds both hosts, for tests that need not know whether the command or the pointer movement
    // refused.
    int beeps() const { return host.beeps + moveHost.beeps; }

    // Members are built in this order. The later ones take the harness, pointer, hosts and prompts
    // in their initialisers, so commands must stay last and h first.
    testing::DisplayHarness h;
    ready_test::ScriptedKeys keys;
    PointerState pointer;
    MovementHost moveHost{h.display};
    PointerMovement movement{h.view, pointer, *h.store, keys.reader, moveHost};
    ApplicationSettings settings;
    WorksheetImage image;
    WriteChecks checks;
    CommandDispatch dispatch;
    ScriptedPrompts prompts;
    RecordingHost host;
    WorksheetCommands commands{CommandWorld{*h.store, h.stack, h.view, pointer, movement, settings,
                                            image, checks, dispatch, prompts, host}};
};

}  // namespace tarvo::command_test
