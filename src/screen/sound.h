// Tones from the speaker. The system only ever asks for a pitch and a
// length; what makes the sound is injected, so tests record tones and the
// terminal rings its bell.
#pragma once

#include <vector>

namespace tarvo {

class ScreenBackend;

class Sound {
  public:
    virtual ~Sound() = default;
    virtual void tone(int hertz, int milliseconds) = 0;
};

// The refusal beep of the whole system.
inline constexpr int kErrorBeepHertz = 1400;
inline constexpr int kBeepMilliseconds = 85;

// The pitch the BEEP keyword asks for with argument `n`: the remainder of n
// by 4 (truncating) picks 520, 1040 or 3350 Hz; 3 and negative remainders
// give 3600 Hz.
int beepPitch(int n);

// A terminal has one sound, whatever the pitch.
class BellSound : public Sound {
  public:
    explicit BellSound(ScreenBackend& backend) : backend_(backend) {}
    void tone(int hertz, int milliseconds) override;

  private:
    ScreenBackend& backend_;
};

// Keeps every tone asked for (tests, batch runs).
class RecordingSound : public Sound {
  public:
    struct Tone {
        int hertz;
        int milliseconds;
        friend bool operator==(const Tone&, const Tone&) = default;
    };
    void tone(int hertz, int milliseconds) override { tones.push_back({hertz, milliseconds}); }
    std::vector<Tone> tones;
};

}  // namespace tarvo
