// Doubles to 32-bit integers as the @functions and the calendar take them. A
// std::nullopt result stands for the value ERR.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace tarvo {

// Truncation toward zero to a 32-bit integer; magnitudes of 2^31 and beyond
// (and anything not finite) give ERR.
inline std::optional<int32_t> truncateToLong(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    double t = std::trunc(x);
    if (t >= 2147483648.0 || t <= -2147483649.0) return std::nullopt;
    return static_cast<int32_t>(t);
}

// Halves away from zero; ERR for magnitudes of 2^31 and beyond.
inline std::optional<int32_t> roundToLong(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    double r = std::round(x);
    if (r >= 2147483648.0 || r < -2147483648.0) return std::nullopt;
    return static_cast<int32_t>(r);
}

}  // namespace tarvo
