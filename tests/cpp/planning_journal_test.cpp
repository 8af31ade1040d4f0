// The planning journal: bookings made while it is open are noted and rolled back exactly, down
// to profile entries that did not exist before; operation plans made or enlarged from proposals
// and demand plans noted by hand go as well.

#include "planning/planning_journal.h"

#include <gtest/gtest.h>

#include <optional>

#include "models/demand.h"
#include "planning/basic_operation_planning_service.h"
#include "planning/motivator.h"
#include "planning/specification.h"
#include "planning_test_support.h"

namespace supply {
namespace {

using namespace planning_test;

std::string scenario() {
  return test_scenario("planning_journal_test");
}

// S@L (10 in stock on Jan 1) is made by Make (no lead time), one per run, loading Line (100 a
// week from Jan 1) and consuming one C@L (50 in stock on Jan 1).
struct Network {
  explicit Network(const std::string& id)
      : scenario(id),
        sku(SKU::new_with_scenario("S@L", id)),
        component(SKU::new_with_scenario("C@L", id)),
        line(Resource::from_name_with_scenario("Line", id)),
        make(Operation::new_with_scenario(
            "Make", 0, 0, 0, MaterialFlowVariant::make_single(produce(1, sku)),
            MaterialFlowVariant::make_single(consume(1, component)),
            ResourceFlowVariant::make_single(make_load(1, line)), id)) {
    line->lock()->set_capacity(jan(1), 100);
    add_stock(sku, jan(1), 10);
    add_stock(component, jan(1), 50);
  }

  // Plays and turns into an operation plan a run of the quantity starting on the date.
  void run(Date date, double quantity) const {
    ProposalStack stack;
    const Shared<Flow> output = make->lock()->produce_flow.single();
    const Shared<Flow> input = make->lock()->consume_flow.single();
    const Shared<ResourceFlow> load = make->lock()->resource_flow.single();
    stack.play_and_push(Proposal{
        .value = Proposal::Flow{.flow = &input, .quantity = quantity, .op_plan = {}, .date = date},
        .group_id = 1});
    stack.play_and_push(
        Proposal{.value =
                     Proposal::ResourceFlow{
                         .resource_flow = &load, .quantity = quantity, .op_plan = {}, .date = date},
                 .group_id = 1});
    stack.play_and_push(Proposal{
        .value = Proposal::Flow{.flow = &output, .quantity = quantity, .op_plan = {}, .date = date},
        .group_id = 1});
    stack.push(run_proposal(make, date, date, quantity));
    stack.create_operation_plans();
  }

  std::string scenario;
  Shared<SKU> sku, component;
  Shared<Resource> line;
  Shared<Operation> make;
};

TEST(PlanningJournalTest, RollBackPutsBackEveryNotedChangeExactly) {
  const Network net(scenario());
  net.run(jan(3), 7);  // made before the journal opens: enlarged below, then put back
  const Shared<Demand> demand = Demand::new_with_scenario("D", 5, jan(4), 0, net.sku, net.scenario);
  const NetworkPrint before = network_print(net.scenario);
  const double available_before = available_stock(net.sku, jan(1));

  PlanningJournal journal;
  {
    PlanningJournal::Open open(journal);
    net.run(jan(3), 0.1);  // enlarges the plan of Jan 3 by a ratio that does not round-trip
    net.run(jan(5), 4);    // a new plan, on dates without profile entries yet
    PlanningJournal::add_inventory(*net.sku, jan(4), -5);
    PlanningJournal::add_inventory(*net.sku, jan(1), 2.5);
    // Booked first, so that only its own note can put back the bucket's first capacity.
    PlanningJournal::book_capacity(&journal, *net.line, jan(9), -20);
    PlanningJournal::book_capacity(&journal, *net.line, day(2023, 12, 1), -1);  // no bucket
    ASSERT_TRUE(PlanningJournal::add_capacity(net.line, jan(9), -30).ok());
    EXPECT_FALSE(PlanningJournal::add_capacity(net.line, day(2023, 12, 1), -1).ok());  // no bucket
    const DemandPlan plan = Demand::add_demand_plan(demand, 5, jan(4), false);
    net.sku->lock()->demand_plans.push_back(plan);
    journal.note_demand_plan(demand, plan, net.sku);
    ASSERT_NE(network_print(net.scenario), before);
    journal.roll_back();
  }

  EXPECT_TRUE(journal.empty());
  const NetworkPrint after = network_print(net.scenario);
  EXPECT_EQ(after.profiles, before.profiles);
  EXPECT_EQ(after.operation_plans, before.operation_plans);
  EXPECT_EQ(after.buckets, before.buckets);
  EXPECT_EQ(after.sku_demand_plans, before.sku_demand_plans);
  EXPECT_EQ(after.demands, before.demands);
  // The profile's cached answers follow the entries put back.
  EXPECT_EQ(available_stock(net.sku, jan(1)), available_before);
  EXPECT_EQ(available_stock(net.component, jan(5)), 43);
}

// A demand plan noted in the journal goes on roll back, and an equal-looking plan listed after
// it stays: one of another demand, or of the same demand with another root cause flag, date or
// quantity.
TEST(PlanningJournalTest, RollBackTakesOutTheNotedDemandPlanAndNoneThatOnlyLooksLikeIt) {
  struct Case {
    const char* name;
    bool other_demand;
    bool root_cause;
    Date date;
    double quantity;
  };
  const Case cases[] = {
      {"another demand", true, false, jan(4), 5},
      {"another root cause flag", false, true, jan(4), 5},
      {"another date", false, false, jan(5), 5},
      {"another quantity", false, false, jan(4), 5.000000000001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = scenario();
    id += c.name;
    const Network net(id);
    const Shared<Demand> noted_demand =
        Demand::new_with_scenario("D1", 5, jan(4), 0, net.sku, net.scenario);
    const Shared<Demand> other_demand =
        Demand::new_with_scenario("D2", 5, jan(4), 0, net.sku, net.scenario);
    const Shared<Demand>& owner = c.other_demand ? other_demand : noted_demand;

    PlanningJournal journal;
    DemandPlan other;
    {
      PlanningJournal::Open open(journal);
      const DemandPlan noted = Demand::add_demand_plan(noted_demand, 5, jan(4), false);
      net.sku->lock()->demand_plans.push_back(noted);
      journal.note_demand_plan(noted_demand, noted, net.sku);
      other = Demand::add_demand_plan(owner, c.quantity, c.date, c.root_cause);
      net.sku->lock()->demand_plans.push_back(other);
      journal.roll_back();
    }

    const std::vector<DemandPlan> listed = net.sku->lock()->demand_plans;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(same_record(listed[0], other));
    const std::vector<DemandPlan> owner_plans = Demand::demand_plans_of(owner);
    ASSERT_EQ(owner_plans.size(), 1u);
    EXPECT_TRUE(same_record(owner_plans[0], other));
    if (c.other_demand) {
      EXPECT_TRUE(noted_demand->lock()->demand_plans.empty());
    }
  }
}

TEST(PlanningJournalTest, OnlyTheJournalOpenOnTheThreadNotesAndClosingReopensThePrevious) {
  const Network net(scenario());
  EXPECT_EQ(PlanningJournal::open(), nullptr);
  PlanningJournal outer;
  PlanningJournal inner;
  {
    PlanningJournal::Open open_outer(outer);
    {
      PlanningJournal::Open open_inner(inner);
      EXPECT_EQ(PlanningJournal::open(), &inner);
      PlanningJournal::add_inventory(*net.sku, jan(2), 1);
    }
    EXPECT_EQ(PlanningJournal::open(), &outer);
    EXPECT_TRUE(outer.empty());
    EXPECT_FALSE(inner.empty());
  }
  EXPECT_EQ(PlanningJournal::open(), nullptr);
  PlanningJournal::add_inventory(*net.sku, jan(2), 1);  // booked, noted nowhere
  EXPECT_TRUE(outer.empty());
  EXPECT_EQ(profile_of(net.sku), (std::map<Date, double>{{jan(1), 10}, {jan(2), 2}}));
  // Forgetting keeps the bookings.
  inner.clear();
  EXPECT_TRUE(inner.empty());
  EXPECT_EQ(profile_of(net.sku).at(jan(2)), 2);
}

TEST(PlanningJournalTest, AReusedJournalRollsBackOnlyWhatItNotedSinceItWasCleared) {
  const Network net(scenario());
  PlanningJournal journal;
  PlanningJournal::Open open(journal);
  // Many bookings, kept and forgotten.
  for (int64_t later = 1; later < 150; ++later) {
    PlanningJournal::add_inventory(*net.sku, jan(1).add_days(later), 1);
  }
  journal.clear();
  const std::map<Date, double> kept = profile_of(net.sku);
  ASSERT_EQ(kept.size(), 150u);

  // Fewer bookings since: only they go, the last first, down to the entries they made.
  PlanningJournal::add_inventory(*net.sku, jan(2), 5);
  PlanningJournal::add_inventory(*net.sku, jan(1), -3);
  PlanningJournal::add_inventory(*net.component, day(2024, 3, 1), 7);
  PlanningJournal::add_inventory(*net.sku, jan(2), 1e-7);  // ignored, nothing to undo
  EXPECT_FALSE(journal.empty());
  journal.roll_back();
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(profile_of(net.sku), kept);
  EXPECT_EQ(profile_of(net.component), (std::map<Date, double>{{jan(1), 50}}));
}

// An ask books stock and capacity in the journal its context names, or else in the journal
// open on the asking thread: either way a roll back takes every booking back out.
TEST(PlanningJournalTest, AnAskNotesItsBookingsInTheJournalOfItsContextOrOfItsThread) {
  for (const bool in_context : {true, false}) {
    SCOPED_TRACE(in_context ? "journal in the context" : "journal open on the thread");
    std::string id = scenario();
    id += in_context ? "_context" : "_thread";
    const Network net(id);
    const Shared<Demand> demand = Demand::new_with_scenario("D", 4, jan(5), 0, net.sku, id);
    const NetworkPrint before = network_print(id);

    PlanningJournal journal;
    {
      std::optional<PlanningJournal::Open> open;
      Specification spec(2, 0);
      if (in_context) {
        spec.journal = &journal;
      } else {
        open.emplace(journal);
      }
      ProposalStack stack;
      BasicOperationPlanningService make(net.make);
      // Capacity on the line, the component consumed and the output delivered.
      ASSERT_EQ(make.ask(jan(5), stack, spec, Motivator::demand(demand), 4), 4);
      ASSERT_NE(network_print(id).profiles, before.profiles);
      ASSERT_NE(network_print(id).buckets, before.buckets);
      journal.roll_back();
    }
    const NetworkPrint after = network_print(id);
    EXPECT_EQ(after.profiles, before.profiles);
    EXPECT_EQ(after.buckets, before.buckets);
  }
}

}  // namespace
}  // namespace supply
