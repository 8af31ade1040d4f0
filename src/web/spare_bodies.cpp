/*
 * Lends out the most recently returned buffer first, and counts capacities rather than lengths on
 * the way in and out.
 */
#include "web/spare_bodies.h"

#include <utility>

namespace supply::web {

std::string SpareBodies::take() {
  if (kept_.empty()) return {};
  std::string body = std::move(kept_.back());
  kept_.pop_back();
  bytes_ -= body.capacity();
  return body;
}

void SpareBodies::give_back(std::string body) {
  const size_t room = body.capacity();
  // The subtraction cannot wrap, since bytes_ stays within kMaxBytes.
  if (room < kMinKept || room > kMaxBytes - bytes_) return;
  body.clear();
  bytes_ += room;
  kept_.push_back(std::move(body));
}

}  // namespace supply::web
