// The choice of a planning service: by SKU type before replenishment policy, the multi-step
// process service for the last step of a process only, and the alternate operation service;
// an SKU asked directly by its kind of service asks as the chosen service does.

#include "planning/planner.h"

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "core/log.h"
#include "models/alternate_operation.h"
#include "models/multi_step_process.h"
#include "planning/specification.h"
#include "planning_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using namespace planning_test;

std::string scenario() {
  return test_scenario("planner_choice_test");
}

using Service = planner::SKUService;

// One row of the choice table: the type and policy an SKU is given, the service expected for them,
// and the text by which that service answers ask_internal. The text may be a view because the rows
// hold string literals.
struct SkuCase {
  SKUType type;
  ReplenishmentPolicy policy;
  Service service;
  std::string_view response;
};

// Simple and Optimal each appear with both policies: MinMax turns Simple from Basic to the min-max
// service but leaves Optimal as it is, which shows that the type is tested first.
const SkuCase kSkuCases[] = {
    {SKUType::Simple, ReplenishmentPolicy::Default, Service::Basic,
     "Basic SKU Planning Service Response"},
    {SKUType::Simple, ReplenishmentPolicy::MinMax, Service::MinMax,
     "Min-Max SKU Planning Service Response"},
    {SKUType::Optimal, ReplenishmentPolicy::MinMax, Service::Optimal,
     "Optimal SKU Planning Service Response"},
    {SKUType::Optimal, ReplenishmentPolicy::Default, Service::Optimal,
     "Optimal SKU Planning Service Response"},
    {SKUType::Supply, ReplenishmentPolicy::Default, Service::Basic,
     "Basic SKU Planning Service Response"},
};

// Makes a fresh SKU for a row. The driver is written through without a test, so this relies on a
// new SKU having one. The lock goes when the function returns, so callers take it again
// themselves.
Shared<SKU> sku_of(const SkuCase& c, const std::string& scenario_id) {
  const Shared<SKU> sku = SKU::new_with_scenario("P@L", scenario_id);
  auto locked = sku->lock();
  locked->sku_type = c.type;
  locked->replenishment_driver->replenishment_policy = c.policy;
  return sku;
}

TEST(PlannerChoiceTest, SkusByTypeFirstThenByPolicy) {
  const Specification spec(2, 0);
  for (const SkuCase& c : kSkuCases) {
    const Shared<SKU> sku = sku_of(c, scenario());
    // The guard is a temporary that ends with this statement, so the SKU is unlocked again before
    // choose_planner gets it.
    EXPECT_EQ(planner::sku_service_of(*sku->lock()), c.service);
    EXPECT_EQ(planner::choose_planner(sku)->ask_internal(), c.response);
    EXPECT_EQ(planner::choose_planner(sku, spec)->ask_internal(), c.response);
  }
}

TEST(PlannerChoiceTest, ADirectSkuAskIsTheAskOfTheChosenService) {
  // The traces compared below need Info output; at a quieter level both could be empty and match
  // without proving anything.
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  for (const SkuCase& c : kSkuCases) {
    SCOPED_TRACE(c.response);
    // Twins in scenarios of their own, so that one ask's bookings do not meet the other's.
    const Shared<SKU> chosen = sku_of(c, scenario() + ".chosen");
    const Shared<SKU> direct = sku_of(c, scenario() + ".direct");
    add_stock(chosen, jan(1), 10);
    add_stock(direct, jan(1), 10);
    // Each ask gets its own specification and stack, so the second starts from the same state as
    // the first.
    Specification chosen_spec(2, 1);
    Specification direct_spec(2, 1);
    ProposalStack chosen_stack;
    ProposalStack direct_stack;
    double chosen_answer = -1;
    double direct_answer = -1;
    const std::string chosen_trace = capture_stdout([&] {
      chosen_answer = planner::choose_planner(chosen).ask(jan(10), chosen_stack, chosen_spec,
                                                          Motivator::sku(chosen), 4);
    });
    const std::string direct_trace = capture_stdout([&] {
      // The guard taken to read the SKU's type lives to the end of the whole expression, so
      // ask_sku runs while this thread still holds that lock.
      direct_answer = planner::ask_sku(planner::sku_service_of(*direct->lock()), direct, jan(10),
                                       direct_stack, direct_spec, Motivator::sku(direct), 4);
    });
    EXPECT_FALSE(chosen_trace.empty());
    // The twins differ in their scenario id, so this also requires that the trace does not print
    // it.
    EXPECT_EQ(direct_trace, chosen_trace);
    EXPECT_EQ(direct_answer, chosen_answer);
    EXPECT_EQ(views_of(direct_stack), views_of(chosen_stack));
    EXPECT_EQ(available_stock(direct, jan(10)), available_stock(chosen, jan(10)));
  }
}

// The policy is read from the driver, so a missing driver is fatal unless the type alone settles
// the choice, as Optimal does.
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
  // Steps run in the order they are added, which makes Step2 the last one.
  MultiStepProcess::add_step(process, first);
  MultiStepProcess::add_step(process, last);
  // A namesake of the last step in another scenario, pointing at the same process.
  const Shared<Operation> namesake =
      Operation::new_with_scenario("Step2", 1, 0, 0, {}, {}, {}, id + ".other");
  // Only the operation's own pointer is set; add_step is not called, so the process does not list
  // it. Neither that pointer nor the shared name may be enough to get the process service.
  namesake->lock()->parent_multi_step_process = process;

  const Specification spec(2, 0);
  // Alone belongs to no process, while Step1 belongs to one but is not its last step; both fall
  // back to the plain operation service.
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
  // The guard marks the operation as being on this specification's path until the test ends. The
  // same operation got the process service above with a specification that had no such mark.
  PathGuard guard(on_path, last.get());
  EXPECT_EQ(planner::choose_planner(last, on_path)->ask_internal(),
            "Operation Planning Service Response");
}

// The group is given a name and no alternates, so the choice rests on the kind of object passed,
// not on its contents.
TEST(PlannerChoiceTest, AlternateOperationsGetTheAlternateService) {
  const Shared<AlternateOperation> alternate =
      make_shared_locked<AlternateOperation>(AlternateOperation{.name = "P@L"});
  EXPECT_EQ(planner::choose_planner(alternate)->ask_internal(),
            "Alternate Operation Planning Service Response");
  EXPECT_EQ(planner::choose_planner(alternate, Specification(2, 0))->ask_internal(),
            "Alternate Operation Planning Service Response");
}

// A default-made ChosenService holds no service: it tests false, and an ask for 5 returns 0 and
// leaves the stack empty instead of failing. The last check is the counterpart, a real choice
// testing true.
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
