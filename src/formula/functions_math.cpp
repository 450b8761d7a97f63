#include "formula/functions_math.h"

#include <cmath>

namespace tarvo {

std::optional<int> wholeArgument16(double x) {
    auto t = truncateToLong(x);
    if (!t || *t < -32768 || *t > 32767) return std::nullopt;
    return static_cast<int>(*t);
}

std::optional<double> finiteOrErr(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    return x;
}

std::optional<double> moduloOf(double x, double y) {
    if (y == 0 || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    // fmod is the exact x - y * trunc(x / y); the quotient computed in
    // doubles would lose the remainder of large operands.
    double m = std::fmod(x, y);
    return m == 0 ? 0.0 : m;
}

std::optional<double> roundTo(double x, int decimals) {
    if (decimals < -15 || decimals > 15 || !std::isfinite(x)) return std::nullopt;
    const double half = x < 0 ? -0.5 : 0.5;
    const double scale = std::pow(10.0, std::abs(decimals));
    // Past 2^52 a double has no digits left below the rounding place.
    constexpr double kWhole = 4503599627370496.0;
    double r;
    if (decimals >= 0) {
        double scaled = x * scale;
        if (std::fabs(scaled) >= kWhole) return x;
        r = std::trunc(scaled + half) / scale;
    } else {
        double scaled = x / scale;
        if (std::fabs(scaled) >= kWhole) return x;
        r = std::trunc(scaled + half) * scale;
    }
    if (r == 0) r = 0;  // no negative zero
    return finiteOrErr(r);
}

std::optional<double> squareRoot(double x) {
    if (x < 0) return std::nullopt;
    return finiteOrErr(std::sqrt(x));
}

std::optional<double> naturalLog(double x) {
    if (!(x > 0)) return std::nullopt;
    return finiteOrErr(std::log(x));
}

std::optional<double> commonLog(double x) {
    if (!(x > 0)) return std::nullopt;
    return finiteOrErr(std::log10(x));
}

std::optional<double> exponential(double x) {
    return finiteOrErr(std::exp(x));
}

std::optional<double> arcSine(double x) {
    if (!(x >= -1 && x <= 1)) return std::nullopt;
    return std::asin(x);
}

std::optional<double> arcCosine(double x) {
    if (!(x >= -1 && x <= 1)) return std::nullopt;
    return std::acos(x);
}

std::optional<double> angleOfPoint(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return std::atan2(y, x);
}

int RandomSource::nextRaw() {
    // 64-bit linear congruential step; the top bits are the well-mixed ones.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state_ >> 48) & 0x7FFF);
}

}  // namespace tarvo
