#pragma once
// Numbers the whole engine agrees on.

namespace supply {

// Quantities and capacities within this of zero count as zero: planning, the stock and
// capacity bookings and the reports compare with it rather than with 0, so that rounding never
// leaves a sliver behind.
inline constexpr double kTolerance = 1e-6;

}  // namespace supply
