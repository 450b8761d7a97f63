/*
 * Tests which source the key reader takes its next key from and which keys it keeps for itself.
 * Scripted keystrokes pass through a Keyboard into the KeyReader, while a fake macro engine
 * supplies keys of its own and notes what it was asked to start. Tests mostly drain the reader
 * until input ends, then compare the delivered keys with the counted beeps, help calls and macro
 * starts. The last test covers the type-ahead ring by itself.
 */
#include "input/key_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace tarvo {
namespace {

// A macro engine stand-in: delivers queued keys while "running".
class FakeMacros : public MacroRunner {
  public:
    std::deque<KeyCode> text;
    std::vector<std::string> started;
    std::vector<std::string> known = {"\\A", "FKMAC"};
    int breaks = 0;
    // Tests set this by hand. startByName leaves it alone, so a macro started by a key is noted
    // but delivers no keys.
    bool runningFlag = false;

    bool running() const override { return runningFlag; }
    std::optional<KeyCode> readMacroKey() override {
        if (text.empty()) {
            // The end shows only on the read after the last key: the flag drops and no key is
            // returned, so the reader has to look elsewhere.
            runningFlag = false;  // the macro ends
            return std::nullopt;
        }
        KeyCode k = text.front();
        text.pop_front();
        return k;
    }
    // The name is noted even when it is unknown, so tests can see failed attempts too. The
    // comparison is exact, including case.
    bool startByName(std::string_view name) override {
        started.emplace_back(name);
        return std::find(known.begin(), known.end(), name) != known.end();
    }
    void breakMacro() override {
        ++breaks;
        runningFlag = false;
        text.clear();
    }
};

// The members are built in the order they are declared, and keyboard and reader each refer to the
// one before, so that order must stay. The handlers capture this, so the fixture must not be
// copied or moved.
struct ReaderFixture {
    ScriptedKeystrokes script;
    Keyboard keyboard{script};
    KeyReader reader{keyboard};
    FakeMacros macros;
    int beeps = 0;
    std::vector<int> helps;

    explicit ReaderFixture(std::vector<KeyCode> keys) {
        script.add(keys);
        reader.setMacroRunner(&macros);
        reader.setBeep([this] { ++beeps; });
        // Keyboard and reader share one counter, so a test sees how many beeps there were but not
        // which of the two made them.
        keyboard.setBeep([this] { ++beeps; });
        reader.setHelp([this](int c) { helps.push_back(c); });
    }
    // Every key the reader delivers until input ends.
    std::vector<KeyCode> drain() {
        std::vector<KeyCode> out;
        while (auto k = reader.readNextKey()) out.push_back(*k);
        return out;
    }
};

using Keys = std::vector<KeyCode>;

TEST(KeyReader, KeyboardKeysPassInOrderUntilInputEnds) {
    ReaderFixture f({'a', keys::down, keys::enter});
    EXPECT_EQ(f.drain(), (Keys{'a', keys::down, keys::enter}));
}

TEST(KeyReader, RepeatKeyComesFirst) {
    ReaderFixture f({'x'});
    // The repeat is set after the script already holds 'x', yet its three keys come out first.
    f.reader.setRepeat(keys::down, 3);
    EXPECT_EQ(f.drain(), (Keys{keys::down, keys::down, keys::down, 'x'}));
}

TEST(KeyReader, MacroKeysUnlessAStateFlagHandsOverToTheKeyboard) {
    ReaderFixture f({'k'});
    f.macros.runningFlag = true;
    f.macros.text = {'m', '1'};
    EXPECT_EQ(f.reader.readNextKey(), KeyCode('m'));
    // The accessor returns a reference, and this assignment replaces all flags at once. While the
    // pause is set, 'k' comes from the keyboard although the macro still holds '1'; clearing it
    // lets the macro go on.
    f.reader.macroStateFlags() = MacroState::kPauseForInput;
    EXPECT_EQ(f.reader.readNextKey(), KeyCode('k'));
    f.reader.macroStateFlags() = 0;
    EXPECT_EQ(f.reader.readNextKey(), KeyCode('1'));
}

TEST(KeyReader, AltLetterStartsItsMacro) {
    // These are PC scan codes added to the extended base: 30 is the A key, 44 is Z and 50 is M.
    const KeyCode altA = keys::extended + 30, altZ = keys::extended + 44;
    ReaderFixture f({altA, altZ, 'q'});
    EXPECT_EQ(f.drain(), (Keys{'q'}));
    EXPECT_EQ(f.macros.started, (std::vector<std::string>{"\\A", "\\Z"}));
    EXPECT_EQ(f.beeps, 1);  // no macro named \Z
    EXPECT_EQ(KeyReader::altLetter(keys::extended + 50), 'M');
    EXPECT_EQ(KeyReader::altLetter(keys::down), 0);
}

TEST(KeyReader, FunctionKeyTable) {
    const KeyCode f3 = keys::f1 + 2, ctrlF3 = keys::ctrlF1 + 2, shiftF2 = keys::shiftF1 + 1;
    ReaderFixture f({f3, ctrlF3, shiftF2, keys::f12});
    // Slots count twelve keys to a group: plain 1 to 12, Alt 13 to 24, Ctrl 25 to 36 and Shift 37
    // to 48. Ctrl-F3 is therefore 3 + 24 = 27.
    f.reader.setFunctionKey(3, KeyReader::kKeyOff);
    f.reader.setFunctionKey(3 + 24, KeyReader::kKeyMacro, "FKMAC");
    // F3 is switched off and beeps, and Ctrl-F3 starts its macro. The two keys without an entry
    // set here pass through.
    EXPECT_EQ(f.drain(), (Keys{shiftF2, keys::f12}));
    EXPECT_EQ(f.beeps, 1);
    EXPECT_EQ(f.macros.started, (std::vector<std::string>{"FKMAC"}));
    const struct {
        KeyCode key;
        int index;
    } cases[] = {{keys::f1, 1},          {keys::f1 + 9, 10},  {keys::altF1, 13},
                 {keys::ctrlF1 + 9, 34}, {keys::shiftF1, 37}, {keys::f11, 11},
                 {keys::shiftF12, 48},   {keys::altF12, 24},  {keys::down, 0}};
    // Index 0 means that the key is not a function key.
    for (const auto& c : cases) EXPECT_EQ(KeyReader::functionKeyIndex(c.key), c.index) << c.key;
}

TEST(KeyReader, AMacroMenuRefusesFunctionKeysButHelp) {
    ReaderFixture f({keys::f1 + 1, keys::f1});
    // In this state F2 is swallowed with a beep, while F1 still calls help with the context set
    // below.
    f.reader.macroStateFlags() = MacroState::kMacroMenu;
    f.reader.setHelpContext(7);
    EXPECT_TRUE(f.drain().empty());
    EXPECT_EQ(f.beeps, 1);
    EXPECT_EQ(f.helps, (std::vector<int>{7}));
}

TEST(KeyReader, InsertHelpAndSnowCheckAreTheReadersOwn) {
    ReaderFixture f({keys::insert, keys::ctrlF1, 503, 'a'});
    EXPECT_EQ(f.drain(), (Keys{'a'}));
    EXPECT_TRUE(f.reader.overwrite());
    EXPECT_TRUE(f.reader.snowCheck());
    // No help context was set, so the help handler gets 1.
    EXPECT_EQ(f.helps, (std::vector<int>{1}));

    ReaderFixture get({keys::insert, keys::f1});
    // While a get is waiting, the same kind of keys go to the caller and are not acted on.
    get.reader.setGetWaiting(true);
    EXPECT_EQ(get.drain(), (Keys{keys::insert, keys::f1}));
}

TEST(KeyReader, KeyTableAndFilters) {
    ReaderFixture f({'a', 'b', 'c'});
    // True from the key table means that it has dealt with the key, so 'a' goes no further. The
    // filter works the other way round: false refuses the key. The two together cause one beep.
    f.reader.setKeyTable([](KeyCode k) { return k == 'a'; });
    f.reader.setKeyFilter([](KeyCode k) { return k != 'b'; });
    EXPECT_EQ(f.drain(), (Keys{'c'}));
    EXPECT_EQ(f.beeps, 1);
}

TEST(KeyReader, BreakDuringAMacroStopsIt) {
    ReaderFixture f({keys::breakKeyword, 'z'});
    f.macros.runningFlag = true;
    f.macros.text = {'m'};
    f.reader.macroStateFlags() = 0;
    auto keys = f.drain();
    EXPECT_EQ(f.macros.breaks, 1);
    // The break is noticed before the queued macro key is handed out, so 'm' must never appear.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), KeyCode('m')), 0);
}

TEST(KeyReader, BreakSwitchedOffOnlyBeeps) {
    ReaderFixture f({keys::breakKeyword});
    f.macros.runningFlag = true;
    f.macros.text = {'m'};
    f.reader.setBreakOff(true);
    auto keys = f.drain();
    EXPECT_EQ(f.macros.breaks, 0);
    // Only a lower bound, as the exact number of beeps is not part of what is tested.
    EXPECT_GE(f.beeps, 1);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), KeyCode('m')), 1);
}

TEST(TypeAheadRing, HoldsFortyNineKeys) {
    TypeAheadRing ring;
    int pushed = 0;
    while (ring.push(KeyCode(pushed))) ++pushed;
    // The keys 0 to 48 fit and the fiftieth push is refused.
    EXPECT_EQ(pushed, 49);
    EXPECT_TRUE(ring.full());
    // Keys leave in the order they came, and taking one out makes room for exactly one more.
    EXPECT_EQ(ring.pop(), KeyCode(0));
    EXPECT_TRUE(ring.push(99));
    EXPECT_EQ(ring.size(), 49);
    ring.clear();
    for (KeyCode k : {keys::up, keys::up, keys::down}) ring.push(k);
    // Removes only the run of equal keys at the front and returns its length, so the down key
    // behind it stays.
    EXPECT_EQ(ring.dropLeading(keys::up), 2);
    EXPECT_EQ(ring.peek(), keys::down);
}

}  // namespace
}  // namespace tarvo
