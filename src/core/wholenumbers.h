#pragma once
// JSON numbers as whole numbers. A double outside the target type's range (1e300 is valid
// JSON) must never be cast directly: the cast is undefined and gives garbage or traps.

#include <cmath>
#include <limits>
#include <optional>

// The number when it is finite, whole and inside I's range; else none.
template <typename I>
std::optional<I> exactWhole(double d)
{
    constexpr double low = double(std::numeric_limits<I>::min()); // -2^(bits-1), exact in a double
    if (!std::isfinite(d) || std::trunc(d) != d || d < low || d >= -low)
        return std::nullopt;
    return static_cast<I>(d);
}

// The fraction dropped and the value held to I's range (not a number: 0).
template <typename I>
I clampedWhole(double d)
{
    constexpr double low = double(std::numeric_limits<I>::min());
    if (std::isnan(d))
        return 0;
    d = std::trunc(d);
    if (d < low)
        return std::numeric_limits<I>::min();
    if (d >= -low)
        return std::numeric_limits<I>::max();
    return static_cast<I>(d);
}
