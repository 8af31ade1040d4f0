#pragma once
// Uncertain quantities: a probability distribution and the last value drawn from it. Demands
// draw their quantity and operations their lead time from one. Parameters are checked when a
// value is drawn, not when the distribution is stored.

#include <optional>
#include <variant>

#include "core/result.h"

namespace supply {

struct Normal {
  double mean = 0.0;
  double std_dev = 0.0;
};

struct Uniform {
  double min = 0.0;
  double max = 0.0;
};

using DistributionType = std::variant<Normal, Uniform>;

struct StochasticProperty {
  DistributionType distribution;
  // The last successful draw; absent until the first one.
  std::optional<double> value;

  // Draws with the calling thread's generator and stores the value. Normal draws below zero
  // become 0.0; uniform draws lie in [min, max). On failure the error text says why and
  // `value` keeps what it held.
  Result<double> generate();
};

struct DemandDistribution {
  std::optional<StochasticProperty> quantity;
};

struct OperationDistribution {
  std::optional<StochasticProperty> lead_time;
};

}  // namespace supply
