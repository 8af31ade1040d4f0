#pragma once
// Dated values of an SKU's stock targets.

#include <cstdint>

#include "core/date.h"

namespace supply {

struct QuantityDate {
  double quantity = 0.0;
  Date date;
};

struct DaysDate {
  int16_t days = 0;
  Date date;
};

}  // namespace supply
