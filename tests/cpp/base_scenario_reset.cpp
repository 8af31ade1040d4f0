// "Base" is emptied before each test, so that the tests that work in it (the sample network,
// the routes that only read "Base", the network reset) find it as at start-up whatever ran
// before in this process: the scenario is deleted and made again, and its products, which a
// deletion leaves, are dropped too.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "models/demand.h"
#include "models/location.h"
#include "models/multi_step_process.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/product.h"
#include "models/resource.h"
#include "models/scenario.h"
#include "models/sku.h"

namespace supply {
namespace {

bool base_is_as_at_start_up(const Shared<Scenario>& base) {
  return base != nullptr && SKU::get_all_skus_with_scenario(kBaseScenario).empty() &&
         Operation::get_all_operations_with_scenario(kBaseScenario).empty() &&
         Resource::get_all_resources_with_scenario(kBaseScenario).empty() &&
         Demand::get_all_demands_with_scenario(kBaseScenario).empty() &&
         MultiStepProcess::get_all_multi_step_processes_with_scenario(kBaseScenario).empty() &&
         Location::get_all_locations_with_scenario(kBaseScenario).empty() &&
         Product::get_all_products_with_scenario(kBaseScenario).empty();
}

class EmptyBaseBeforeEachTest : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    const Shared<Scenario> base = Scenario::fetch(kBaseScenario);
    if (base_is_as_at_start_up(base)) return;
    if (base != nullptr) Scenario::delete_scenario(*base->lock());
    drop_network(kBaseScenario, Leftover::Nothing);
    const Shared<Scenario> again =
        Scenario::new_scenario(kBaseScenario, std::nullopt, "Base Scenario");
    again->lock()->state = ScenarioState::Active;
  }
};

[[maybe_unused]] const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new EmptyBaseBeforeEachTest);
  return true;
}();

}  // namespace
}  // namespace supply
