// A screen backend shows video memory to the user. The program draws into
// VideoMemory only; the backend is asked to present it whenever the program
// waits for a key, so a burst of drawing costs one update of the real screen.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/environment.h"
#include "platform/graphics_kit.h"
#include "platform/video.h"

namespace tarvo {

class Terminal;

class ScreenBackend {
  public:
    virtual ~ScreenBackend() = default;

    // Shows what `video` holds now. Backends that can tell send only the
    // cells that changed since the last present.
    virtual void present(const VideoMemory& video) = 0;

    // Monochrome adapters give attributes other meanings (underline, bright,
    // reverse); colour adapters use the 16 colours.
    virtual void setMonochrome(bool monochrome) = 0;

    // The speaker's stand-in; the sound layer decides when to call it.
    virtual void bell() = 0;

    // Gives the host display back as it was before the program started (on
    // every way out). Safe to call more than once; a later present takes the
    // display again.
    virtual void restore() = 0;

    // How many times present ran; tests and batch runs use it to see that
    // the screen was shown at a wait.
    virtual std::uint64_t presentCount() const = 0;

    // A graphics screen (a graph) in place of the text screen, scaled to
    // the display, until endPicture. The next present after it draws the
    // whole text screen again.
    virtual void showPicture(const Raster& raster) = 0;
    virtual void endPicture() = 0;
};

// Memory only: for tests and batch runs. Presenting keeps a copy of what was
// shown; `lastPresented` gives it back (blank 25 rows before the first one).
class HeadlessBackend : public ScreenBackend {
  public:
    void present(const VideoMemory& video) override;
    void setMonochrome(bool monochrome) override { monochrome_ = monochrome; }
    void bell() override { ++bells_; }
    void restore() override { ++restores_; }
    std::uint64_t presentCount() const override { return presents_; }
    void showPicture(const Raster& raster) override {
        picture_ = raster;
        pictureShown_ = true;
        ++pictures_;
    }
    void endPicture() override { pictureShown_ = false; }

    const VideoMemory& lastPresented() const { return shown_; }
    // The last picture shown (kept after endPicture), whether one is up now,
    // and how many were shown.
    const Raster& lastPicture() const { return picture_; }
    bool pictureShown() const { return pictureShown_; }
    int pictureCount() const { return pictures_; }
    bool monochrome() const { return monochrome_; }
    int bells() const { return bells_; }
    int restores() const { return restores_; }

  private:
    VideoMemory shown_;
    Raster picture_;
    bool pictureShown_ = false;
    int pictures_ = 0;
    std::uint64_t presents_ = 0;
    bool monochrome_ = false;
    int bells_ = 0;
    int restores_ = 0;
};

std::unique_ptr<HeadlessBackend> makeHeadlessBackend();

// Draws on a real terminal through `terminal`, which must outlive the
// backend. The first present switches the terminal to its full-screen state.
// The first picture asks the terminal what it can show (the answer is
// awaited for at most `queryTimeoutMs`); `environment` may choose instead.
std::unique_ptr<ScreenBackend> makeTerminalBackend(
    Terminal& terminal, Environment environment = Environment::fromProcess(),
    int queryTimeoutMs = 300);

}  // namespace tarvo
