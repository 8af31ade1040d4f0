// An operation's plan list and its index by start date: after any sequence of changes, on short
// lists and on lists long enough to be indexed, it finds the plans of a day as a walk of the
// list would, plans listed twice included; and the planning paths that drop plans (a resize that
// detaches one, the journal's roll-back) leave nothing behind in it.

#include "models/operation_plan_list.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "planning/planning_journal.h"
#include "planning_test_support.h"

namespace supply {
namespace {

using namespace planning_test;

using Plans = std::vector<Shared<OperationPlan>>;

Shared<OperationPlan> plan_starting(Date start) {
  return make_shared_locked<OperationPlan>(OperationPlan{.start_date = start});
}

// What the index must answer: the list walked for the day.
Plans walked(const OperationPlanList& list, Date day) {
  Plans found;
  for (const Shared<OperationPlan>& plan : list) {
    if (plan->lock()->start_date == day) found.push_back(plan);
  }
  return found;
}

void expect_index_matches(const OperationPlanList& list, const Plans& expected_list) {
  EXPECT_EQ(list.all(), expected_list);
  EXPECT_EQ(list.size(), expected_list.size());
  EXPECT_EQ(list.empty(), expected_list.empty());
  for (int offset = 0; offset < 6; ++offset) {
    const Date day = jan(1).add_days(offset);
    Plans found;
    EXPECT_FALSE(list.visit_starting_on(day, [&found](const Shared<OperationPlan>& plan) {
      found.push_back(plan);
      return false;
    }));
    EXPECT_EQ(found, walked(list, day)) << day.to_string();
    EXPECT_EQ(list.any_starting_on(day), !walked(list, day).empty()) << day.to_string();
  }
}

// The list answers a day after every start, or before every start, at once: each case lists
// plans in an order whose latest or earliest start is not the last one listed, or drops the plan
// with the latest or earliest start, or empties the list and fills it with earlier or later
// plans; every day is still found as the walk finds it.
TEST(OperationPlanListTest, FindsEveryDayWhateverOrderThePlansCameIn) {
  const Shared<OperationPlan> first = plan_starting(jan(1));
  const Shared<OperationPlan> second = plan_starting(jan(2));
  const Shared<OperationPlan> fourth = plan_starting(jan(4));
  enum class Step { Append, Remove, Release, Clear, KeepNone };
  struct Case {
    const char* name;
    std::vector<std::pair<Step, Shared<OperationPlan>>> steps;
    Plans listed;
  };
  const std::vector<Case> cases = {
      {"latest first", {{Step::Append, fourth}, {Step::Append, first}}, {fourth, first}},
      {"latest in the middle",
       {{Step::Append, second}, {Step::Append, fourth}, {Step::Append, first}},
       {second, fourth, first}},
      {"latest removed",
       {{Step::Append, first}, {Step::Append, fourth}, {Step::Remove, fourth}},
       {first}},
      {"released, then earlier",
       {{Step::Append, fourth}, {Step::Release, nullptr}, {Step::Append, second}},
       {second}},
      {"cleared, then earlier",
       {{Step::Append, fourth}, {Step::Clear, nullptr}, {Step::Append, first}},
       {first}},
      {"emptied by retain, then earlier and later",
       {{Step::Append, fourth},
        {Step::KeepNone, nullptr},
        {Step::Append, second},
        {Step::Append, fourth}},
       {second, fourth}},
      {"earliest in the middle",
       {{Step::Append, second}, {Step::Append, first}, {Step::Append, fourth}},
       {second, first, fourth}},
      {"earliest removed",
       {{Step::Append, second}, {Step::Append, first}, {Step::Remove, first}},
       {second}},
      {"released, then later",
       {{Step::Append, first}, {Step::Release, nullptr}, {Step::Append, fourth}},
       {fourth}},
      {"emptied by retain, then later and earlier",
       {{Step::Append, first},
        {Step::KeepNone, nullptr},
        {Step::Append, fourth},
        {Step::Append, second}},
       {fourth, second}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    OperationPlanList list;
    for (const auto& [step, plan] : each.steps) {
      switch (step) {
        case Step::Append:
          list.append(plan);
          break;
        case Step::Remove:
          list.remove(plan);
          break;
        case Step::Release:
          (void)list.release();
          break;
        case Step::Clear:
          list.clear();
          break;
        case Step::KeepNone:
          list.retain([](const Shared<OperationPlan>&) { return false; });
          break;
      }
    }
    expect_index_matches(list, each.listed);
  }
}

TEST(OperationPlanListTest, FindsAsAWalkOfTheListAfterAnyChange) {
  // Six plans on three days, attached and dropped at random, often more than once at a time;
  // now and then a burst of attachments takes the list past the length from which it is indexed.
  Plans pool;
  for (int index = 0; index < 6; ++index) pool.push_back(plan_starting(jan(1 + index % 3)));
  std::mt19937 random(1103);
  const auto pick = [&](size_t count) {
    return std::uniform_int_distribution<size_t>(0, count - 1)(random);
  };

  OperationPlanList list;
  Plans expected;
  size_t longest = 0;
  int emptied_after_index = 0;
  for (int step = 0; step < 3000; ++step) {
    const Shared<OperationPlan>& plan = pool[pick(pool.size())];
    switch (pick(11)) {
      case 10:
        for (size_t count = 0; count < OperationPlanList::kIndexFrom; ++count) {
          const Shared<OperationPlan>& burst = pool[pick(pool.size())];
          list.append(burst);
          expected.push_back(burst);
        }
        break;
      case 0:
      case 1:
      case 2:
      case 3:
        list.append(plan);
        expected.push_back(plan);
        break;
      case 4:
        list.remove(plan);
        std::erase(expected, plan);
        break;
      case 5:
      case 6:
        if (const auto last = std::find(expected.rbegin(), expected.rend(), plan);
            last != expected.rend()) {
          expected.erase(std::next(last).base());
        }
        list.remove_last(plan);
        break;
      case 7:
      case 8: {
        // Drops entries one by one at random, so that a plan listed twice may keep one entry.
        std::vector<bool> keep;
        for (size_t entry = 0; entry < expected.size(); ++entry) keep.push_back(pick(3) != 0);
        size_t seen = 0;
        list.retain([&](const Shared<OperationPlan>&) { return keep[seen++]; });
        EXPECT_EQ(seen, expected.size());
        Plans kept;
        for (size_t entry = 0; entry < expected.size(); ++entry) {
          if (keep[entry]) kept.push_back(expected[entry]);
        }
        expected = std::move(kept);
        break;
      }
      case 9:
        if (pick(4) == 0) {
          if (expected.size() > OperationPlanList::kIndexFrom) ++emptied_after_index;
          EXPECT_EQ(list.release(), expected);
          expected.clear();
        }
        break;
    }
    expect_index_matches(list, expected);
    if (testing::Test::HasFailure()) FAIL() << "after step " << step;
    longest = std::max(longest, expected.size());
  }
  // Both ways of finding were used, and an indexed list was emptied and began again.
  EXPECT_GT(longest, OperationPlanList::kIndexFrom);
  EXPECT_GT(emptied_after_index, 0);
}

// S@L is made by Make (no lead time), one per run, without material or capacity. Make starts
// with `earlier` plans on Jan 10, which the tests leave alone.
struct Network {
  Network(const std::string& id, size_t earlier)
      : scenario(id),
        sku(SKU::new_with_scenario("S@L", id)),
        make(Operation::new_with_scenario(
            "Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, sku)), {}, {}, id)) {
    for (size_t count = 0; count < earlier; ++count) earlier_plans.push_back(plan(jan(10), 1));
  }

  // A run of the quantity starting on the date, turned into a plan or merged into one.
  Shared<OperationPlan> run(Date date, double quantity) const {
    ProposalStack stack;
    stack.push(run_proposal(make, date, date, quantity));
    std::vector<Shared<OperationPlan>> made;
    stack.create_operation_plans(&made);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(std::get<Proposal::Operation>(stack.begin()->value).op_plan, made.at(0).get());
    return made.at(0);
  }
  Shared<OperationPlan> plan(Date date, double quantity) const {
    return make->lock()->create_operation_plan_and_play(date, date, quantity, false);
  }
  void expect_index_follows_list() const {
    const auto locked = make->lock();
    expect_index_matches(locked->operation_plans, locked->operation_plans.all());
  }
  // Make's plans: the earlier ones, then these.
  Plans listed(std::initializer_list<Shared<OperationPlan>> later) const {
    Plans plans = earlier_plans;
    plans.insert(plans.end(), later);
    return plans;
  }

  std::string scenario;
  Shared<SKU> sku;
  Shared<Operation> make;
  Plans earlier_plans;
};

// The number of plans Make starts with: few enough to be walked, or enough to be indexed.
class OperationPlanIndexTest : public testing::TestWithParam<size_t> {
 protected:
  Network network() const { return Network(test_scenario("operation_plan_list_test"), GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Lengths, OperationPlanIndexTest,
                         testing::Values(size_t{0}, OperationPlanList::kIndexFrom));

TEST_P(OperationPlanIndexTest, ARunMergesIntoTheNextPlanOfItsDayOnceTheFirstIsDetached) {
  const Network net = network();
  const Shared<OperationPlan> first = net.plan(jan(3), 4);
  const Shared<OperationPlan> other_day = net.plan(jan(2), 1);
  const Shared<OperationPlan> second = net.plan(jan(3), 2);

  // Giving back all of the first plan's quantity detaches it from the operation.
  ProposalStack attached;
  attached.push(run_proposal(net.make, jan(3), jan(3), 4, 1, first));
  attached.resize_attached_operation_plans();
  EXPECT_EQ(net.make->lock()->operation_plans.all(), net.listed({other_day, second}));
  net.expect_index_follows_list();

  EXPECT_EQ(net.run(jan(3), 5), second);
  EXPECT_EQ(second->lock()->quantity, 7);
  EXPECT_EQ(first->lock()->quantity, 4);
}

TEST_P(OperationPlanIndexTest, APlanRolledBackIsNotMergedIntoAgain) {
  const Network net = network();
  const Shared<OperationPlan> kept = net.run(jan(2), 1);
  Shared<OperationPlan> rolled_back;
  {
    PlanningJournal journal;
    PlanningJournal::Open open(journal);
    rolled_back = net.run(jan(4), 3);
    EXPECT_EQ(net.run(jan(4), 1), rolled_back);
    journal.roll_back();
  }
  EXPECT_EQ(net.make->lock()->operation_plans.all(), net.listed({kept}));
  net.expect_index_follows_list();

  const Shared<OperationPlan> again = net.run(jan(4), 2);
  EXPECT_NE(again, rolled_back);
  EXPECT_EQ(again->lock()->quantity, 2);
  EXPECT_EQ(net.make->lock()->operation_plans.all(), net.listed({kept, again}));
}

}  // namespace
}  // namespace supply
