// Planning time per demand when one operation collects many plans. One product is made by one
// operation (lead time 2, lot size 5 in steps of 5, one unit of a line with daily buckets per
// run) from one component in stock. The demands fall on days spread over a horizon half as long
// as their number, so that about half of them open a plan of their own and the others are
// merged into one: the operation ends with about as many plans as half the demands. Planning a
// demand looks up the plans of one start date; its time should not grow with their number.
//
//   many_plans_bench [largest] [runs] [smallest]
//     (default: 1,000 demands doubling up to 16,000; best of 3 runs per size)
//
// Each run plans in a scenario of its own; only the planning is timed. For instruction counts,
// run one size under callgrind (`many_plans_bench 8000 1 8000`) and read the inclusive counts
// of the planning functions.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/date.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/operation.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/sku.h"
#include "planning/demand_planner.h"
#include "planning/specification.h"

namespace {

using namespace supply;

constexpr int32_t kLeadTime = 2;
constexpr double kDemandQuantity = 3.0;

struct ManyPlans {
  std::vector<Shared<Demand>> demands;
  Shared<Operation> make;
};

ManyPlans build(const std::string& scenario, uint32_t demand_count) {
  const Date first = Date::from_ymd(2025, 1, 6).value();
  const int64_t horizon = std::max<int64_t>(1, demand_count / 2);
  const Shared<SKU> product = SKU::new_with_scenario("P@L", scenario);
  const Shared<SKU> component = SKU::new_with_scenario("C@L", scenario);
  const Shared<Resource> line = Resource::from_name_with_scenario("Line@L", scenario);
  {
    auto locked = line->lock();
    for (int64_t day = 0; day < horizon + 14; ++day) locked->set_capacity(first.add_days(day), 1e6);
  }
  component->lock()->inventory_profile.add_inventory(first, 1e9);
  const auto flow = [](bool consume, const Shared<SKU>& sku) {
    return make_shared_locked<Flow>(
        Flow{.is_consume_flow = consume, .quantity_per = 1.0, .sku = sku});
  };
  ManyPlans network;
  network.make = Operation::new_with_scenario(
      "Make@P@L", kLeadTime, 5, 5, MaterialFlowVariant::make_single(flow(false, product)),
      MaterialFlowVariant::make_single(flow(true, component)),
      ResourceFlowVariant::make_single(
          make_shared_locked<ResourceFlow>(ResourceFlow{.quantity_per = 1.0, .resource = line})),
      scenario);
  SKU::add_producing_operation(product, network.make);
  SKU::generate_top_producing_operation(product);
  network.demands.reserve(demand_count);
  for (uint32_t index = 0; index < demand_count; ++index) {
    // A stride prime to the horizon visits its days in a scattered order.
    const int64_t day = 7 + (static_cast<int64_t>(index) * 7919) % horizon;
    std::string id = "D";
    id += std::to_string(index);
    network.demands.push_back(
        Demand::new_with_scenario(id, kDemandQuantity, first.add_days(day), 0, product, scenario));
  }
  return network;
}

void plan_demands(const std::vector<Shared<Demand>>& demands) {
  DemandPlanner planner;
  Specification spec(2, 0);
  for (size_t position = 0; position < demands.size(); ++position) {
    spec.current_demand_index = static_cast<int32_t>(position);
    if (!planner.plan(demands[position], spec)) {
      std::fprintf(stderr, "demand %zu failed\n", position + 1);
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t largest =
      argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 16000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const uint32_t smallest =
      argc > 3 ? std::max(1u, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10))) : 1000;
  std::printf("%9s %8s %10s %12s\n", "demands", "plans", "plan ms", "us/demand");
  for (uint32_t demands = std::min(smallest, largest); demands <= largest; demands *= 2) {
    double best_ms = 0;
    size_t plans = 0;
    for (int run = 1; run <= runs; ++run) {
      const ManyPlans network =
          build("ManyPlans_" + std::to_string(demands) + "_" + std::to_string(run), demands);
      const auto started = std::chrono::steady_clock::now();
      plan_demands(network.demands);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count();
      if (run == 1 || ms < best_ms) best_ms = ms;
      plans = network.make->lock()->operation_plans.size();
    }
    std::printf("%9u %8zu %10.1f %12.2f\n", demands, plans, best_ms, best_ms * 1000.0 / demands);
    std::fflush(stdout);
  }
  return 0;
}
