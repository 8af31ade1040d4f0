#include "web/supply_chain_handlers.h"

#include <chrono>
#include <string>

#include "scale/laptop_sc_scaled.h"
#include "web/responses.h"

namespace supply::web {

uint32_t chains_for(SupplyChainSize size) {
  switch (size) {
    case SupplyChainSize::SMALL:
      return 1000;
    case SupplyChainSize::MEDIUM:
      return 10000;
    case SupplyChainSize::LARGE:
      return 100000;
  }
  return 0;
}

Reply create_supply_chain(const CreateSupplyChainRequest& request) {
  const uint32_t chains = chains_for(request.size);
  const auto start = std::chrono::steady_clock::now();
  const laptop_sc_scaled::BaseRunResult run = laptop_sc_scaled::create_base_supply_chain(chains);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();

  CreateSupplyChainResponse response{true, "Created " + std::to_string(chains) + " supply chains",
                                     chains, static_cast<uint64_t>(elapsed_ms)};
  // A planning failure has no answer of its own: the client learns of it as a server error
  // carrying the planner's text, while the demands planned before it keep their plans.
  if (!run.planning_success()) {
    response.success = false;
    response.message = *run.planning_error;
    return json_reply(500, to_json(response));
  }
  return json_reply(200, to_json(response));
}

}  // namespace supply::web
