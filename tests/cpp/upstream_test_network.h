/*
 * Builds small supply networks by name inside one test scenario and renders graph properties as
 * comparable text. A test creates a TestNetwork with its own scenario string, makes operations
 * that name the SKUs they consume and the resources they load, and then ties an operation, a
 * process step or an alternate to a SKU as its top producer. The names are the links: the same
 * name used twice in one network stands for the same SKU or resource, so the calls can come in
 * almost any order, but an operation has to exist before it is passed on as a producer, step or
 * alternate. The scenario string is the only state the network object itself holds.
 */
#pragma once
// Small hand-built networks for the upstream views: SKUs, operations with single or grouped
// consume and resource flows, processes, alternates with explicit period tables, and plans.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/date.h"
#include "core/locked.h"
#include "models/alternate_operation.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/resource_flow_plan.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"
#include "utilities/upstream_traverse_visualize.h"

namespace supply::upstream_test {

// Only usable while a test is running, because gtest has no current test info outside one and the
// pointer is used unchecked. For prefix "tree" the result has the form "tree.Suite.Name".
inline std::string scenario_of_test(std::string_view prefix) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return std::string(prefix) + "." + info->test_suite_name() + "." + info->name();
}

// The optional date is dereferenced without a check, so pass real calendar dates only.
inline Date ymd(int year, unsigned month, unsigned d) {
  return *Date::from_ymd(year, month, d);
}

class TestNetwork {
 public:
  explicit TestNetwork(std::string scenario) : scenario_(std::move(scenario)) {}

  const std::string& scenario() const { return scenario_; }

  Shared<SKU> sku(const std::string& name) { return SKU::new_with_scenario(name, scenario_); }
  Shared<Resource> resource(const std::string& name) {
    return Resource::from_name_with_scenario(name, scenario_);
  }

  // One consumed SKU gives a single flow, several a group, none no consume flow; the same for
  // resources. Each entry carries its quantity per.
  Shared<Operation> operation(const std::string& name,
                              const std::vector<std::pair<std::string, double>>& consumes,
                              const std::vector<std::pair<std::string, double>>& loads = {}) {
    // Stays as default constructed when nothing is consumed, which is how an operation without
    // inputs is expressed.
    MaterialFlowVariant consume_flow;
    std::vector<Shared<Flow>> flows;
    for (const auto& [sku_name, per] : consumes) {
      flows.push_back(make_shared_locked<Flow>(
          Flow{.is_consume_flow = true, .quantity_per = per, .sku = sku(sku_name)}));
    }
    if (flows.size() == 1) consume_flow = MaterialFlowVariant::make_single(flows.front());
    if (flows.size() > 1)
      consume_flow = MaterialFlowVariant::make_simultaneous(SimultaneousFlow::create(flows));
    ResourceFlowVariant resource_flow;
    std::vector<Shared<ResourceFlow>> resource_flows;
    for (const auto& [resource_name, per] : loads) {
      resource_flows.push_back(make_shared_locked<ResourceFlow>(
          ResourceFlow{.quantity_per = per, .resource = resource(resource_name)}));
    }
    if (resource_flows.size() == 1) {
      resource_flow = ResourceFlowVariant::make_single(resource_flows.front());
    }
    if (resource_flows.size() > 1) {
      auto group = make_shared_locked<SimultaneousResourceFlow>();
      group->lock()->flows = resource_flows;
      resource_flow = ResourceFlowVariant::make_simultaneous(group);
    }
    return Operation::new_with_scenario(name, 0, 1, 1, {}, std::move(consume_flow),
                                        std::move(resource_flow), scenario_);
  }

  // Sets only the SKU's producer link; the operation gets no produce flow. A later call for the
  // same SKU replaces the earlier producer.
  void produce(const std::string& sku_name, const Shared<Operation>& operation) {
    sku(sku_name)->lock()->top_producing_operation = OperationVariant::make_basic(operation);
  }

  Shared<MultiStepProcess> process(const std::string& name,
                                   const std::vector<Shared<Operation>>& steps) {
    auto handle = MultiStepProcess::new_with_scenario(name, 1, 1, scenario_);
    // Steps are added in vector order, and that order becomes the process order the tests rely on.
    for (const auto& step : steps) MultiStepProcess::add_step(handle, step);
    return handle;
  }

  // An alternate whose period table is given as is (not generated from effectivities).
  Shared<AlternateOperation> alternate(const std::string& sku_name,
                                       std::vector<Shared<Operation>> alternates,
                                       std::vector<PeriodOperationPriority> periods) {
    auto handle = make_shared_locked<AlternateOperation>();
    {
      auto guard = handle->lock();
      guard->name = sku_name;
      guard->alternates = std::move(alternates);
      guard->period_effective_operation_map = std::move(periods);
      // Marks the table as already generated, so that the periods passed in are the ones used.
      guard->generated_period_effective_operation_map = true;
    }
    sku(sku_name)->lock()->top_producing_operation = OperationVariant::make_alternate(handle);
    return handle;
  }

 private:
  std::string scenario_;
};

// Graph properties as sorted "{key=value,...}" text, so tests compare them regardless of order.
inline std::string props_text(const upstream_traverse_visualize::Properties& properties) {
  const std::map<std::string, std::string> sorted(properties.begin(), properties.end());
  std::string text = "{";
  for (const auto& [key, value] : sorted) {
    // A length above 1 means that something already follows the opening brace, so a comma is due.
    if (text.size() > 1) text += ",";
    text += key + "=" + value;
  }
  return text + "}";
}

}  // namespace supply::upstream_test
