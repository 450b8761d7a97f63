// The toolkit's windows: 16 slots of framed, shadowed boxes that save the
// screen under them when they open and put it back exactly when they close,
// and the centred message box built on them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvo {

class Screen;

struct WindowSlot {
    static constexpr std::uint8_t kNone = 255;  // no shadow, no frame
    static constexpr std::uint8_t kNoRightShadow = 0x80;

    int column = 0, row = 0, width = 0, height = 0;  // 1-based screen cells
    std::uint8_t fill = 0x07;
    std::uint8_t shadow = kNone;
    std::uint8_t frame = kNone;
    int state = 0;  // 0 free, 1 shown, 2 hidden with the screen restored
    // The screen under the window and its shadow.
    int savedLeft = 0, savedTop = 0, savedWidth = 0, savedHeight = 0;
    std::vector<std::uint16_t> saved;
};

class WindowTable {
  public:
    static constexpr int kSlots = 16;

    explicit WindowTable(Screen& screen) : screen_(screen) {}
    ~WindowTable();
    WindowTable(const WindowTable&) = delete;
    WindowTable& operator=(const WindowTable&) = delete;

    // Opens a window (cut to the screen) and returns its number 1..16, or 0
    // when every slot is taken or it does not reach the screen.
    int open(int column, int row, int width, int height, std::uint8_t fill, std::uint8_t shadow,
             std::uint8_t frame);
    // The screen comes back; the slot stays for show().
    void hide(int window);
    void show(int window);
    // The screen comes back and the slot is freed.
    void close(int window);
    // Closes every window, the last opened first.
    void closeAll();
    int openCount() const;
    const WindowSlot* slot(int window) const;

    // Writes `text` into window `window` at the 1-based position inside its
    // frame (or from its corner when it has none), cut to the window.
    void writeText(int window, int column, int row, std::uint8_t attribute, std::string_view cp437);

    // The single-line frame around a rectangle.
    static void drawFrame(Screen& screen, int column, int row, int width, int height,
                          std::uint8_t attribute);

  private:
    void draw(WindowSlot& w);
    void save(WindowSlot& w);
    void restore(WindowSlot& w);

    Screen& screen_;
    std::array<WindowSlot, kSlots> slots_{};
    std::vector<int> order_;  // open windows, the newest last
};

// A message box: a window three lines high on screen row 10, as wide as the
// text plus 2 (the text cut to 72), centred; 0 when it could not open.
int openMessageBox(WindowTable& windows, Screen& screen, std::string_view text,
                   std::uint8_t attribute, std::uint8_t frameAttribute);

}  // namespace tarvo
