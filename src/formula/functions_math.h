// Numeric cores of the mathematical @functions, kept free of the evaluator so
// that they can be tested and reused on plain values. A std::nullopt result
// stands for the value ERR.
#pragma once

#include <cstdint>
#include <optional>

#include "core/whole_numbers.h"

namespace tarvo {

// An integer argument (count, offset, selector, decimals): truncated toward
// zero and required to fit 16 bits.
std::optional<int> wholeArgument16(double x);

// A computed double as a function result: anything not finite is ERR (the
// floating-point unit would have trapped on it).
std::optional<double> finiteOrErr(double x);

// x - y * trunc(x / y), so the result carries the sign of x; y = 0 is ERR.
std::optional<double> moduloOf(double x, double y);

// Rounding to `decimals` places (negative: to tens, hundreds, ...), halves
// away from zero; `decimals` outside -15..15 is ERR.
std::optional<double> roundTo(double x, int decimals);

std::optional<double> squareRoot(double x);
std::optional<double> naturalLog(double x);
std::optional<double> commonLog(double x);
std::optional<double> exponential(double x);
std::optional<double> arcSine(double x);
std::optional<double> arcCosine(double x);
// The angle of the point (x, y).
std::optional<double> angleOfPoint(double x, double y);

constexpr double kPi = 3.141592653589793;

// The pseudo-random source of @RAND: r / 32767 with r uniform over 0..32767,
// so 1 itself can occur. Each runtime owns one; start-up seeds it from the
// clock and tests fix the seed.
class RandomSource {
  public:
    explicit RandomSource(uint32_t seed = 1) { setSeed(seed); }
    void setSeed(uint32_t seed) { state_ = seed; }
    int nextRaw();  // 0..32767
    double next() { return nextRaw() / 32767.0; }

  private:
    uint64_t state_ = 1;
};

}  // namespace tarvo
