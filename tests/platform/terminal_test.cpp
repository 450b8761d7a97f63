// The terminal layer over a pseudo-terminal: what reaches the screen, the
// modes, and keystrokes typed at the other end.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/screen_backend.h"
#include "platform/terminal_pictures.h"
#include "platform/video.h"
#include "support/pty_io.h"

namespace tarvo {
namespace {

class TerminalOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        setSize(100, 30);
        ASSERT_EQ(::tcgetattr(slave_, &original_), 0);
        std::string error;
        terminal_ = Terminal::open(slave_, slave_, &error);
        ASSERT_TRUE(terminal_) << error;
    }
    void TearDown() override {
        terminal_.reset();
        if (master_ >= 0) ::close(master_);
        ::close(slave_);
    }
    void setSize(int columns, int rows) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
    }
    // Everything the program wrote so far.
    std::string output() { return test::drainPty(master_); }
    void type(std::string_view bytes) { ASSERT_TRUE(test::typeIntoPty(master_, bytes)); }

    int master_ = -1, slave_ = -1;
    termios original_{};
    std::unique_ptr<Terminal> terminal_;
};

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST_F(TerminalOnPty, OnlyOneTerminalAtATime) {
    std::string error;
    EXPECT_EQ(Terminal::open(slave_, slave_, &error), nullptr);
    EXPECT_EQ(error, "the terminal is already in use");
}

TEST(Terminal, RefusesWhatIsNotATerminal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string error;
    EXPECT_EQ(Terminal::open(fds[0], fds[1], &error), nullptr);
    EXPECT_EQ(error, "standard input and output must be a terminal");
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(TerminalOnPty, PresentDrawsColoursAndThenOnlyChanges) {
    auto backend = makeTerminalBackend(*terminal_);
    VideoMemory video;
    video.clear(0x17);
    video.writeText(1, 1, 0x1F, "Hi\xC9");
    video.writeText(2, 1, 0xCF, "!");  // blink bit: bright red background
    video.setCursorPosition(5, 10);
    backend->present(video);
    const std::string first = output();
    EXPECT_TRUE(contains(first, "\x1b[?1049h"));          // alternate screen
    EXPECT_TRUE(contains(first, "\x1b[0;97;44mHi╔"));     // bright white on blue
    EXPECT_TRUE(contains(first, "\x1b[0;97;101m!"));      // blink as bright background
    EXPECT_TRUE(contains(first, "\x1b[5;10H\x1b[?25h"));  // the cursor where it was put
    EXPECT_EQ(backend->presentCount(), 1u);

    termios modes{};
    ASSERT_EQ(::tcgetattr(slave_, &modes), 0);
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);

    backend->present(video);
    const std::string unchanged = output();
    EXPECT_FALSE(contains(unchanged, "Hi"));
    EXPECT_FALSE(contains(unchanged, "\x1b[2J"));

    video.writeText(1, 5, 0x1F, "X");
    video.hideCursor();
    backend->present(video);
    const std::string changed = output();
    EXPECT_TRUE(contains(changed, "\x1b[1;5H\x1b[0;97;44mX"));
    EXPECT_FALSE(contains(changed, "Hi"));
    EXPECT_TRUE(contains(changed, "\x1b[?25l"));

    backend->restore();
    const std::string restored = output();
    EXPECT_TRUE(contains(restored, "\x1b[?1049l"));
    EXPECT_TRUE(contains(restored, "\x1b[?25h"));
    ASSERT_EQ(::tcgetattr(slave_, &modes), 0);
    EXPECT_EQ(modes.c_lflag, original_.c_lflag);
    EXPECT_EQ(modes.c_iflag, original_.c_iflag);

    backend->present(video);  // takes the terminal again, drawing everything
    EXPECT_TRUE(contains(output(), "Hi"));
}

// A graph on the terminal: the terminal is asked once what it shows, a key
// typed meanwhile is kept, and the text screen comes back whole.
TEST_F(TerminalOnPty, PictureAsksOnceKeepsKeysAndRedrawsTheTextAfterwards) {
    auto backend = makeTerminalBackend(*terminal_, Environment::fromMap({}), 2000);
    TerminalKeystrokes keys(*terminal_);
    VideoMemory video;
    video.writeText(1, 1, 0x17, "Worksheet");
    backend->present(video);
    output();
    Raster raster(32, 24);
    for (int x = 0; x < 32; ++x) raster.set(x, 10, 14);
    // The answer is waiting before the question: a key, then attributes
    // that include sixel graphics.
    type("k\x1b[?62;4;22c");
    backend->showPicture(raster);
    const std::string shown = output();
    EXPECT_TRUE(contains(shown, "\x1b[c"));  // the device attributes asked
    EXPECT_TRUE(contains(shown, "\x1bP"));   // sixel data
    EXPECT_FALSE(contains(shown, "Worksheet"));
    // Waiting for a key presents the text screen: the picture stays.
    backend->present(video);
    auto key = keys.readKeystroke([] {});
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->character, 'k');
    EXPECT_FALSE(contains(output(), "Worksheet"));

    backend->endPicture();
    backend->present(video);
    const std::string back = output();
    EXPECT_TRUE(contains(back, "\x1b[2J"));
    EXPECT_TRUE(contains(back, "Worksheet"));

    backend->showPicture(raster);
    EXPECT_FALSE(contains(output(), "\x1b[c"));  // asked only once
}

// A terminal that does not answer: characters after the wait, never
// escape garbage.
TEST_F(TerminalOnPty, PictureWithoutAnAnswerIsDrawnInCharacters) {
    auto backend = makeTerminalBackend(*terminal_, Environment::fromMap({}), 50);
    Raster raster(32, 24);
    for (int y = 0; y < 24; ++y) raster.set(y, y, 14);
    backend->showPicture(raster);
    std::string shown = output();
    const size_t asked = shown.find(pictureQuery());
    ASSERT_NE(asked, std::string::npos);
    shown.erase(0, asked + pictureQuery().size());
    EXPECT_FALSE(contains(shown, "\x1bP"));
    EXPECT_FALSE(contains(shown, "\x1b_G"));
    EXPECT_TRUE(contains(shown, "\xe2\x96"));  // block characters (U+2580 on)
}

TEST_F(TerminalOnPty, SmallTerminalGetsAMessageUntilItGrows) {
    auto backend = makeTerminalBackend(*terminal_);
    VideoMemory video;
    video.writeText(1, 1, 0x17, "Worksheet");
    setSize(70, 20);
    backend->present(video);
    const std::string small = output();
    EXPECT_TRUE(contains(small, "This terminal is 70 x 20 characters; the screen needs 80 x 25."));
    EXPECT_FALSE(contains(small, "Worksheet"));
    setSize(80, 25);
    backend->present(video);
    EXPECT_TRUE(contains(output(), "Worksheet"));
}

// Keys typed while the screen asks for a larger terminal wait until it fits.
TEST_F(TerminalOnPty, KeysWaitWhileTheTerminalIsTooSmall) {
    auto backend = makeTerminalBackend(*terminal_);
    VideoMemory video;
    TerminalKeystrokes keystrokes(*terminal_);
    setSize(70, 20);
    backend->present(video);
    EXPECT_TRUE(contains(output(), "This terminal is 70 x 20 characters"));
    type("a");
    EXPECT_FALSE(keystrokes.keystrokeWaiting());
    int presents = 0;
    const auto present = [&] {
        backend->present(video);
        if (++presents == 1) {
            setSize(80, 25);
            ::raise(SIGWINCH);
            type("b");
        }
    };
    EXPECT_EQ(keystrokes.readKeystroke(present), (BiosKeystroke{0x1E, 'a'}));
    EXPECT_EQ(presents, 2);  // the key came only after the screen fitted again
    EXPECT_TRUE(keystrokes.keystrokeWaiting());
}

// Scroll Lock (Ctrl-S) is no keystroke, yet a wait for one ends at once so
// that its indicator can show.
TEST_F(TerminalOnPty, ALockToggleEndsTheKeyboardsWait) {
    terminal_->enterFullScreen();
    output();
    TerminalKeystrokes keystrokes(*terminal_);
    Keyboard keyboard(keystrokes);
    type("\x13");
    EXPECT_TRUE(keyboard.waitForInput());
    EXPECT_EQ(keyboard.shiftFlags() & shift::scrollLock, shift::scrollLock);
    EXPECT_EQ(keyboard.readKey(), keys::none);
    type("q");
    EXPECT_EQ(keyboard.waitForKey(), KeyCode{'q'});
}

// The mouse wheel scrolls three rows a notch, as Up and Down keys; other
// mouse reports still go to the mouse.
TEST_F(TerminalOnPty, TheWheelGivesThreeUpOrDownKeysANotch) {
    terminal_->enterFullScreen();
    output();
    TerminalKeystrokes keystrokes(*terminal_);
    std::vector<TerminalMouseReport> reports;
    keystrokes.setMouseSink([&](const TerminalMouseReport& r) { reports.push_back(r); });
    type("\x1b[<65;10;5M\x1b[<64;10;5M\x1b[<0;3;4M\x1b[<66;3;4Mz");
    const BiosKeystroke up{0x48, 0xE0}, down{0x50, 0xE0};
    for (const BiosKeystroke expected : {down, down, down, up, up, up})
        EXPECT_EQ(keystrokes.readKeystroke({}), expected);
    EXPECT_EQ(keystrokes.readKeystroke({}), (BiosKeystroke{0x2C, 'z'}));  // sideways: nothing
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (TerminalMouseReport{0, 3, 4, true}));
}

TEST_F(TerminalOnPty, MonochromeAttributes) {
    auto backend = makeTerminalBackend(*terminal_);
    backend->setMonochrome(true);
    VideoMemory video;
    video.writeText(1, 1, 0x01, "u");
    video.writeText(1, 2, 0x70, "r");
    video.writeText(1, 3, 0x0F, "b");
    backend->present(video);
    const std::string out = output();
    EXPECT_TRUE(contains(out, "\x1b[0;4;37;40mu"));
    EXPECT_TRUE(contains(out, "\x1b[0;30;47mr"));
    EXPECT_TRUE(contains(out, "\x1b[0;97;40mb"));
}

TEST_F(TerminalOnPty, KeystrokesFromTheOtherEnd) {
    terminal_->enterFullScreen();
    output();
    TerminalKeystrokes keystrokes(*terminal_);
    int presents = 0;
    const auto present = [&] { ++presents; };

    EXPECT_FALSE(keystrokes.keystrokeWaiting());
    type("\x1b[Aa\x03");
    EXPECT_EQ(keystrokes.readKeystroke(present), (BiosKeystroke{0x48, 0xE0}));
    EXPECT_EQ(keystrokes.readKeystroke(present), (BiosKeystroke{0x1E, 'a'}));
    EXPECT_EQ(keystrokes.readKeystroke(present), (BiosKeystroke{0x2E, 3}));  // Ctrl-C is a key

    type("\x1b");  // Escape alone, after the short wait
    EXPECT_EQ(keystrokes.readKeystroke(present), (BiosKeystroke{0x01, 0x1B}));
    EXPECT_GE(presents, 1);

    type("\x13");  // Ctrl-S stands in for Scroll Lock
    type("b");
    EXPECT_EQ(keystrokes.readKeystroke(present), (BiosKeystroke{0x30, 'b'}));
    EXPECT_EQ(keystrokes.takeLockToggles(), shift::scrollLock);
    EXPECT_EQ(keystrokes.takeLockToggles(), 0);
}

TEST_F(TerminalOnPty, InterruptSignalIsCtrlBreak) {
    TerminalKeystrokes keystrokes(*terminal_);
    Keyboard keyboard(keystrokes);
    type("x");
    ASSERT_TRUE(keyboard.waitForInput());
    ::raise(SIGINT);  // clears what was typed, as the BIOS does on Ctrl-Break
    keyboard.pollBreakInterrupt();
    EXPECT_EQ(keyboard.breakPending(), -1);
    EXPECT_EQ(keyboard.readKey(), 'x');  // already read before the break came
    EXPECT_EQ(keyboard.readKey(), 3);
    EXPECT_EQ(keyboard.breakPending(), 1);

    ::raise(SIGQUIT);
    EXPECT_EQ(keyboard.waitForKey(), KeyCode{3});
    EXPECT_EQ(keyboard.breakPending(), 0);
}

TEST_F(TerminalOnPty, ResizeWhileWaitingPresentsAgain) {
    TerminalKeystrokes keystrokes(*terminal_);
    int presents = 0;
    const std::uint64_t before = terminal_->redrawGeneration();
    ::raise(SIGWINCH);
    EXPECT_EQ(terminal_->redrawGeneration(), before + 1);
    type("k");
    EXPECT_EQ(keystrokes.readKeystroke([&] { ++presents; }), (BiosKeystroke{0x25, 'k'}));
}

TEST_F(TerminalOnPty, ClosedTerminalEndsInput) {
    TerminalKeystrokes keystrokes(*terminal_);
    type("z");
    EXPECT_EQ(keystrokes.readKeystroke({}), (BiosKeystroke{0x2C, 'z'}));
    ::close(master_);
    master_ = -1;
    EXPECT_EQ(keystrokes.readKeystroke({}), std::nullopt);
    EXPECT_EQ(keystrokes.readKeystroke({}), std::nullopt);
}

TEST_F(TerminalOnPty, TerminateSignalEndsInput) {
    TerminalKeystrokes keystrokes(*terminal_);
    ::raise(SIGTERM);
    EXPECT_EQ(keystrokes.readKeystroke({}), std::nullopt);
    EXPECT_TRUE(terminal_->ended());
}

TEST_F(TerminalOnPty, SignalHandlersAreGivenBackOnClose) {
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL);
    terminal_.reset();
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace tarvo
