// The choice of a planning service: by SKU type before replenishment policy, the multi-step
// process service for the last step of a process only, and the alternate operation service.

#include "planning/planner.h"

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "models/alternate_operation.h"
#include "models/multi_step_process.h"
#include "planning/specification.h"
#include "planning_test_support.h"

namespace supply {
namespace {

using namespace planning_test;

std::string scenario() {
  return test_scenario("planner_choice_test");
}

TEST(PlannerChoiceTest, SkusByTypeFirstThenByPolicy) {
  struct Case {
    SKUType type;
    ReplenishmentPolicy policy;
    std::string_view response;
  };
  const Case cases[] = {
      {SKUType::Simple, ReplenishmentPolicy::Default, "Basic SKU Planning Service Response"},
      {SKUType::Simple, ReplenishmentPolicy::MinMax, "Min-Max SKU Planning Service Response"},
      {SKUType::Optimal, ReplenishmentPolicy::MinMax, "Optimal SKU Planning Service Response"},
      {SKUType::Optimal, ReplenishmentPolicy::Default, "Optimal SKU Planning Service Response"},
      {SKUType::Supply, ReplenishmentPolicy::Default, "Basic SKU Planning Service Response"},
  };
  const Specification spec(2, 0);
  for (const Case& c : cases) {
    const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario());
    {
      auto locked = sku->lock();
      locked->sku_type = c.type;
      locked->replenishment_driver->replenishment_policy = c.policy;
    }
    EXPECT_EQ(planner::choose_planner(sku)->ask_internal(), c.response);
    EXPECT_EQ(planner::choose_planner(sku, spec)->ask_internal(), c.response);
  }
}

TEST(PlannerChoiceTest, AnSkuWithoutDriverCannotBePlanned) {
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario());
  sku->lock()->replenishment_driver.reset();
  EXPECT_THROW((void)planner::choose_planner(sku), FatalError);
  sku->lock()->sku_type = SKUType::Optimal;  // the type is tested first
  EXPECT_EQ(planner::choose_planner(sku)->ask_internal(), "Optimal SKU Planning Service Response");
}

TEST(PlannerChoiceTest, OnlyTheLastStepOfAProcessGetsTheProcessService) {
  const std::string id = scenario();
  const auto operation = [&](const std::string& name) {
    return Operation::new_with_scenario(name, 1, 0, 0, {}, {}, {}, id);
  };
  const Shared<Operation> alone = operation("Alone");
  const Shared<Operation> first = operation("Step1");
  const Shared<Operation> last = operation("Step2");
  const Shared<MultiStepProcess> process = MultiStepProcess::new_with_scenario("Process", 0, 0, id);
  MultiStepProcess::add_step(process, first);
  MultiStepProcess::add_step(process, last);
  // A namesake of the last step in another scenario, pointing at the same process.
  const Shared<Operation> namesake =
      Operation::new_with_scenario("Step2", 1, 0, 0, {}, {}, {}, id + ".other");
  namesake->lock()->parent_multi_step_process = process;

  const Specification spec(2, 0);
  EXPECT_EQ(planner::choose_planner(alone, spec)->ask_internal(),
            "Operation Planning Service Response");
  EXPECT_EQ(planner::choose_planner(first, spec)->ask_internal(),
            "Operation Planning Service Response");
  EXPECT_EQ(planner::choose_planner(last, spec)->ask_internal(),
            "Multi Step Process Planning Service Response");
  EXPECT_EQ(planner::choose_planner(namesake, spec)->ask_internal(),
            "Operation Planning Service Response");

  // A last step whose lock is held further up the ask path is not looked into again.
  Specification on_path(2, 0);
  PathGuard guard(on_path, last.get());
  EXPECT_EQ(planner::choose_planner(last, on_path)->ask_internal(),
            "Operation Planning Service Response");
}

TEST(PlannerChoiceTest, AlternateOperationsGetTheAlternateService) {
  const Shared<AlternateOperation> alternate =
      make_shared_locked<AlternateOperation>(AlternateOperation{.name = "P@L"});
  EXPECT_EQ(planner::choose_planner(alternate)->ask_internal(),
            "Alternate Operation Planning Service Response");
  EXPECT_EQ(planner::choose_planner(alternate, Specification(2, 0))->ask_internal(),
            "Alternate Operation Planning Service Response");
}

TEST(PlannerChoiceTest, NoChoiceAsksNothing) {
  ChosenService none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.get(), nullptr);
  Specification spec(2, 0);
  ProposalStack stack;
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario());
  EXPECT_EQ(none.ask(jan(10), stack, spec, Motivator::sku(sku), 5), 0);
  EXPECT_TRUE(stack.empty());
  EXPECT_TRUE(planner::choose_planner(sku));
}

}  // namespace
}  // namespace supply
