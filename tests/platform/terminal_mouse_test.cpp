// The mouse over a real terminal (a pseudo-terminal): reporting switched on
// with the full screen and off when it is given back, SGR reports typed at the
// other end ending the keyboard's wait as mouse events, the pointer presented
// as it moves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "support/pty_io.h"

namespace tarvo {
namespace {

class MouseOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        winsize ws{};
        ws.ws_col = 100;
        ws.ws_row = 30;
        ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
        std::string error;
        terminal_ = Terminal::open(slave_, slave_, &error);
        ASSERT_TRUE(terminal_) << error;
        keystrokes_ = std::make_unique<TerminalKeystrokes>(*terminal_, 10);
        connectTerminalMouse(driver_, *terminal_, *keystrokes_);
    }
    void TearDown() override {
        mouse_.stop();
        keystrokes_.reset();
        terminal_.reset();
        ::close(master_);
        ::close(slave_);
    }
    std::string output() { return test::drainPty(master_); }
    void type(std::string_view bytes) { ASSERT_TRUE(test::typeIntoPty(master_, bytes)); }

    int master_ = -1, slave_ = -1;
    std::unique_ptr<Terminal> terminal_;
    std::unique_ptr<TerminalKeystrokes> keystrokes_;
    VideoMemory video_;
    ReportMouseDriver driver_{video_};
    Mouse mouse_{driver_, video_};
};

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST_F(MouseOnPty, ReportingIsOnWithTheFullScreenAndOffAfter) {
    mouse_.start();  // before the terminal is taken: switched on when it is
    EXPECT_TRUE(terminal_->mouseReporting());
    EXPECT_FALSE(contains(output(), "\x1b[?1006h"));
    terminal_->enterFullScreen();
    const std::string taken = output();
    EXPECT_TRUE(contains(taken, "\x1b[?1002h"));
    EXPECT_TRUE(contains(taken, "\x1b[?1003h"));
    EXPECT_TRUE(contains(taken, "\x1b[?1006h"));

    terminal_->restore();
    const std::string given = output();
    EXPECT_TRUE(contains(given, "\x1b[?1006l"));
    EXPECT_TRUE(contains(given, "\x1b[?1003l"));
    EXPECT_TRUE(contains(given, "\x1b[?1000l"));

    terminal_->enterFullScreen();  // taken again: on again
    EXPECT_TRUE(contains(output(), "\x1b[?1006h"));
    mouse_.stop();  // the driver reset: no more reports wanted
    EXPECT_FALSE(terminal_->mouseReporting());
    EXPECT_TRUE(contains(output(), "\x1b[?1006l"));
}

TEST_F(MouseOnPty, AClickEndsTheKeyboardsWaitAsAMouseEvent) {
    mouse_.start();
    Keyboard keyboard(*keystrokes_);
    keyboard.setMouse(&mouse_);
    int presents = 0;
    keyboard.setBeforeWait([&] { ++presents; });
    video_.fillAttribute(6, 12, 1, 0x1E);
    // Movement first (the wait presents again with the pointer there), then
    // the press.
    type("\x1b[<35;12;6M\x1b[<0;12;6M");
    ASSERT_TRUE(keyboard.waitForInput());
    EXPECT_FALSE(mouse_.pointerDrawn());  // off the screen again after the wait
    EXPECT_EQ(video_.attribute(6, 12), 0x1E);
    EXPECT_EQ(keyboard.readKey(), keys::mouse);
    EXPECT_EQ(mouse_.currentEvent(), (MouseEvent{mouse_mask::leftPressed, 11, 5, 0}));
    EXPECT_GE(presents, 1);

    type("x");  // keys still come as before
    ASSERT_TRUE(keyboard.waitForInput());
    EXPECT_EQ(keyboard.readKey(), 'x');
}

TEST_F(MouseOnPty, TheButtonStateTakesInWhatArrived) {
    mouse_.start();
    terminal_->enterFullScreen();
    type("\x1b[<0;3;3M");
    for (int i = 0; i < 50 && mouse_.buttonsDown() == 0; ++i) ::usleep(2000);
    EXPECT_EQ(mouse_.buttonsDown(), mouse_button::left);
    type("\x1b[<0;3;3m");
    for (int i = 0; i < 50 && mouse_.buttonsDown() != 0; ++i) ::usleep(2000);
    EXPECT_EQ(mouse_.buttonsDown(), 0);
}

}  // namespace
}  // namespace tarvo
