/*
 * Draws random values from a uniform or normal distribution. generate picks the draw overload for
 * the kind held and stores the value only when the draw succeeds. Parameters are checked on every
 * draw before the generator is used, so a rejected draw consumes no random numbers. Both kinds
 * share the calling thread's generator.
 */
#include "models/distribution.h"

#include <cmath>
#include <random>
#include <string>

namespace supply {
namespace {

// One generator per thread: draws on different threads never contend.
std::mt19937_64& thread_generator() {
  // Runs once per thread, at its first draw; the seed sequence spreads the eight device values
  // over the generator's much larger state.
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return generator;
}

Error uniform_error(const char* reason) {
  return Error{std::string("Failed to create uniform distribution: ") + reason};
}

Error normal_error(const char* reason) {
  return Error{std::string("Failed to create normal distribution: ") + reason};
}

Result<double> draw(const Uniform& uniform) {
  if (uniform.min >= uniform.max) return Error{"Minimum value must be less than maximum value"};
  // Comparisons with NaN are false, so a NaN bound passes the test above and is caught here.
  if (std::isnan(uniform.min) || std::isnan(uniform.max)) {
    return uniform_error("a bound is not a number");
  }
  const double width = uniform.max - uniform.min;
  // Finite bounds can still overflow: from -1.5e308 to 1.5e308 the width is infinite.
  if (!std::isfinite(width)) return uniform_error("the range is not finite");
  auto& generator = thread_generator();
  for (;;) {
    // 53 random bits give a fraction in [0, 1); rounding of the scaled value can still land
    // on max, so such a draw is taken again.
    const double fraction = static_cast<double>(generator() >> 11) * 0x1.0p-53;
    // Bounds 10 and 20 with a fraction of 0.25 give 12.5.
    const double value = uniform.min + width * fraction;
    if (value < uniform.max) return value;
  }
}

Result<double> draw(const Normal& normal) {
  if (normal.std_dev < 0.0) return Error{"Standard deviation must be non-negative"};
  if (!std::isfinite(normal.std_dev)) return normal_error("standard deviation is not finite");
  if (!std::isfinite(normal.mean)) return normal_error("mean is not finite");
  // Scaling a standard draw afterwards lets one object per thread serve every mean and deviation,
  // including any spare value it holds over between calls.
  thread_local std::normal_distribution<double> standard(0.0, 1.0);
  const double z = standard(thread_generator());
  const double value = normal.mean + normal.std_dev * z;
  // Negative results become zero: mean 2, deviation 3 and z = -1 give -1, answered as 0.
  return value < 0.0 ? 0.0 : value;
}

}  // namespace

Result<double> StochasticProperty::generate() {
  Result<double> drawn = std::visit([](const auto& kind) { return draw(kind); }, distribution);
  if (drawn.ok()) value = drawn.value();
  return drawn;
}

}  // namespace supply
