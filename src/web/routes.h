#pragma once
// The service's route table, in the order in which routes are tried.

#include <span>

#include "web/router.h"

namespace supply::web {

std::span<const Route> route_table();

}  // namespace supply::web
