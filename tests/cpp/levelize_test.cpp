// Network levels: small networks described as tables (chains, diamonds, several consumers,
// multi-step processes, co-products, cycles, self-consuming operations, the level cap) checked
// level by level and for what they print; the consuming links levelling adds; levelling again
// after the network grows; scenarios kept apart; the most-upstream marks of "Base".

#include "utilities/levelize.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/scenario.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"
#include "planning_test_support.h"
#include "scale/laptop_sc_scaled.h"

namespace supply {
namespace {

using namespace planning_test;

constexpr const char* kMaxCounterLine = "Reached Max Counter: 100001\n";

// One operation of a test network. One SKU name makes a single flow, several a group, none no
// flow. Operations naming a process become its steps, in table order.
struct OperationSpec {
  std::string name;
  std::vector<std::string> consumes;
  std::vector<std::string> produces;
  std::string process = {};
};

class Network {
 public:
  explicit Network(std::string scenario) : scenario_(std::move(scenario)) {}

  const std::string& scenario() const { return scenario_; }

  Shared<SKU> sku(const std::string& name) { return SKU::new_with_scenario(name, scenario_); }

  Shared<Operation> add(const OperationSpec& spec) {
    const Shared<Operation> operation = Operation::new_with_scenario(
        spec.name, 0, 1, 1, flows(spec.produces, false), flows(spec.consumes, true), {}, scenario_);
    if (!spec.process.empty()) {
      const Shared<MultiStepProcess> process =
          MultiStepProcess::new_with_scenario(spec.process, 1, 1, scenario_);
      MultiStepProcess::add_step(process, operation);
    }
    for (const std::string& name : spec.produces) {
      SKU::add_producing_operation(sku(name), operation);
    }
    return operation;
  }

  // Several producers of one SKU become alternates of each other, as in a real network.
  void add_all(const std::vector<OperationSpec>& specs) {
    std::set<std::string> outputs;
    for (const OperationSpec& spec : specs) {
      add(spec);
      outputs.insert(spec.produces.begin(), spec.produces.end());
    }
    for (const std::string& name : outputs) SKU::generate_top_producing_operation(sku(name));
  }

  std::map<std::string, int> levels() const {
    std::map<std::string, int> levels;
    for (const Shared<SKU>& handle : SKU::get_all_skus_with_scenario(scenario_)) {
      const auto locked = handle->lock();
      levels[locked->name] = locked->level;
    }
    return levels;
  }

  std::vector<std::string> consumers_of(const std::string& name) {
    std::vector<Shared<Operation>> operations = sku(name)->lock()->consuming_operations;
    std::vector<std::string> names;
    for (const Shared<Operation>& operation : operations) names.push_back(operation->lock()->name);
    return names;
  }

 private:
  MaterialFlowVariant flows(const std::vector<std::string>& names, bool is_consume) {
    if (names.empty()) return {};
    std::vector<Shared<Flow>> members;
    for (const std::string& name : names) members.push_back(make_flow(is_consume, 1.0, sku(name)));
    if (members.size() == 1) return MaterialFlowVariant::make_single(members.front());
    return MaterialFlowVariant::make_simultaneous(SimultaneousFlow::create(std::move(members)));
  }

  std::string scenario_;
};

std::string level_and_capture(const std::string& scenario) {
  return capture_stdout([&] { levelize::update_sku_levels_with_scenario(scenario); });
}

// A straight chain S0 <- S1 <- ... <- S{last}: each "Make_Sk" turns Sk into S{k-1}.
std::vector<OperationSpec> chain(int last, const std::string& prefix = "S") {
  std::vector<OperationSpec> specs;
  for (int k = 1; k <= last; ++k) {
    specs.push_back({"Make_" + prefix + std::to_string(k),
                     {prefix + std::to_string(k)},
                     {prefix + std::to_string(k - 1)}});
  }
  return specs;
}

std::map<std::string, int> chain_levels(int last, const std::string& prefix = "S") {
  std::map<std::string, int> levels;
  for (int k = 0; k <= last; ++k) levels[prefix + std::to_string(k)] = k + 1;
  return levels;
}

std::map<std::string, int> merged(std::map<std::string, int> base,
                                  const std::map<std::string, int>& more) {
  for (const auto& [name, level] : more) base[name] = level;
  return base;
}

struct LevelCase {
  std::string label;
  std::vector<OperationSpec> operations;
  std::map<std::string, int> levels;  // every SKU of the scenario
  std::string printed = {};
};

class LevelTableTest : public testing::TestWithParam<LevelCase> {};

TEST_P(LevelTableTest, LevelsEverySkuAndPrintsOnlyAtThePassLimit) {
  const LevelCase& c = GetParam();
  Network net(test_scenario("levelize_test") + "." + c.label);
  net.add_all(c.operations);

  EXPECT_EQ(level_and_capture(net.scenario()), c.printed);
  EXPECT_EQ(net.levels(), c.levels);

  // Levels are computed from scratch, so levelling again gives the same answer.
  EXPECT_EQ(level_and_capture(net.scenario()), c.printed);
  EXPECT_EQ(net.levels(), c.levels);
}

const LevelCase kLevelCases[] = {
    {"chain", {{"Make", {"RM"}, {"FG"}}}, {{"FG", 1}, {"RM", 2}}},
    {"deep_chain", chain(6), chain_levels(6)},
    {"lone_sku_and_unconsumed_output", {{"Buy", {}, {"FG"}}}, {{"FG", 1}}},
    {"bill_of_material",
     {{"Assemble", {"Disk", "CPU", "Memory"}, {"Laptop"}}},
     {{"Laptop", 1}, {"Disk", 2}, {"CPU", 2}, {"Memory", 2}}},
    {"diamond_deepest_path_decides",
     {{"Assemble", {"SubA", "SubB"}, {"FG"}},
      {"MakeA", {"RM"}, {"SubA"}},
      {"MakeMid", {"RM"}, {"Mid"}},
      {"MakeB", {"Mid"}, {"SubB"}}},
     {{"FG", 1}, {"SubA", 2}, {"SubB", 2}, {"Mid", 3}, {"RM", 4}}},
    {"two_consumers_at_levels_two_and_four",
     {{"ToX", {"C"}, {"X2"}},
      {"ShipX", {"X2"}, {"FG1"}},
      {"ToY", {"C"}, {"Y4"}},
      {"Y4to3", {"Y4"}, {"Y3"}},
      {"Y3to2", {"Y3"}, {"Y2"}},
      {"ShipY", {"Y2"}, {"FG2"}}},
     {{"C", 5}, {"X2", 2}, {"FG1", 1}, {"Y4", 4}, {"Y3", 3}, {"Y2", 2}, {"FG2", 1}}},
    {"alternate_sources_of_one_sku",
     {{"Move1", {"Laptop@P1"}, {"Laptop@DC"}},
      {"Move2", {"Laptop@P2"}, {"Laptop@DC"}},
      {"Make1", {"Disk@P1"}, {"Laptop@P1"}},
      {"Make2", {"Disk@P2"}, {"Laptop@P2"}}},
     {{"Laptop@DC", 1}, {"Laptop@P1", 2}, {"Laptop@P2", 2}, {"Disk@P1", 3}, {"Disk@P2", 3}}},
    {"alternate_consumers_of_one_sku",
     {{"ViaA", {"RM"}, {"FG"}}, {"ViaB", {"RM"}, {"FG"}}},
     {{"FG", 1}, {"RM", 2}}},
    {"consumer_without_produce_flow", {{"Scrap", {"RM"}, {}}}, {{"RM", 0}}},
    {"consumer_with_co_products", {{"Split", {"RM"}, {"A", "B"}}}, {{"RM", 0}, {"A", 1}, {"B", 1}}},
    {"consumer_producing_only_unlevelled_skus",
     {{"Scrap", {"RM"}, {}}, {"Refine", {"Ore"}, {"RM"}}},
     {{"RM", 0}, {"Ore", 0}}},
    {"unlevelled_and_levelled_outputs",
     {{"Scrap", {"RM"}, {}}, {"Refine", {"Ore"}, {"RM"}}, {"Sell", {"Ore"}, {"FG"}}},
     {{"RM", 0}, {"Ore", 2}, {"FG", 1}}},
    // Every step counts as making the process's final product.
    {"multi_step_steps_make_the_final_product",
     {{"Cut", {"RM"}, {"Blank"}, "Process"},
      {"Press", {"Blank"}, {"Part"}, "Process"},
      {"Paint", {"Part", "Paint"}, {"FG"}, "Process"}},
     {{"RM", 2}, {"Blank", 2}, {"Part", 2}, {"Paint", 2}, {"FG", 1}}},
    {"multi_step_below_a_basic_operation",
     {{"Cut", {"RM"}, {"Blank"}, "Process"},
      {"Press", {"Blank"}, {"Part"}, "Process"},
      {"Ship", {"Part"}, {"FG"}}},
     {{"RM", 3}, {"Blank", 3}, {"Part", 2}, {"FG", 1}}},
    {"multi_step_whose_last_step_makes_nothing",
     {{"Cut", {"RM"}, {"Blank"}, "Process"}, {"Destroy", {"Blank"}, {}, "Process"}},
     {{"RM", 0}, {"Blank", 0}}},
    {"multi_step_whose_last_step_makes_co_products",
     {{"Cut", {"RM"}, {"Blank"}, "Process"}, {"Split", {"Blank"}, {"A", "B"}, "Process"}},
     {{"RM", 0}, {"Blank", 0}, {"A", 1}, {"B", 1}}},
    {"pure_cycle", {{"AtoB", {"A"}, {"B"}}, {"BtoA", {"B"}, {"A"}}}, {{"A", 0}, {"B", 0}}},
    // Levels climb around the cycle until the next one would pass the cap.
    {"cycle_with_an_exit",
     {{"AtoB", {"A"}, {"B"}}, {"BtoA", {"B"}, {"A"}}, {"Ship", {"B"}, {"FG"}}},
     {{"A", 19}, {"B", 20}, {"FG", 1}}},
    {"chain_up_to_the_cap", chain(19), chain_levels(19)},
    // S20 would be at 21: it keeps the level it had (0), and so does everything above it.
    {"chain_past_the_cap", chain(21), merged(chain_levels(19), {{"S20", 0}, {"S21", 0}})},
    {"past_the_cap_keeps_the_level_of_another_path",
     [] {
       auto specs = chain(21);
       specs.push_back({"Ship", {"S20"}, {"Side"}});
       return specs;
     }(),
     merged(chain_levels(19), {{"S20", 2}, {"S21", 3}, {"Side", 1}})},
    // An operation that consumes and produces the same SKU never settles: the run ends at the
    // pass limit with the levels reached.
    {"self_consuming_only", {{"Rework", {"X"}, {"X"}}}, {{"X", 0}}, kMaxCounterLine},
    {"self_consuming_with_an_exit",
     {{"Rework", {"X"}, {"X"}}, {"Ship", {"X"}, {"FG"}}, {"Make", {"RM"}, {"X"}}},
     {{"X", 2}, {"FG", 1}, {"RM", 3}},
     kMaxCounterLine},
    {"self_consuming_inside_a_cycle",
     {{"Rework", {"A"}, {"A"}},
      {"AtoB", {"A"}, {"B"}},
      {"BtoA", {"B"}, {"A"}},
      {"Ship", {"B"}, {"FG"}}},
     {{"A", 19}, {"B", 20}, {"FG", 1}},
     kMaxCounterLine},
    {"self_consuming_step_of_a_process",
     {{"Prep", {"RM"}, {"X"}, "Process"}, {"Finish", {"X"}, {"X"}, "Process"}},
     {{"RM", 0}, {"X", 0}},
     kMaxCounterLine},
};

INSTANTIATE_TEST_SUITE_P(Networks, LevelTableTest, testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return info.param.label; });

// Levels as passes over the SKUs in the order `order` gives them, straight from their
// definition, for networks of basic operations with one consume and one produce flow each: the
// operations are (consumed, produced) names. Also says whether the run ended at the pass limit.
struct PassesResult {
  std::map<std::string, int> levels;
  bool pass_limit = false;
};

PassesResult levels_by_passes(const std::vector<std::string>& order,
                              const std::vector<std::pair<std::string, std::string>>& operations) {
  std::map<std::string, std::vector<std::string>> outputs;  // by consumed SKU
  for (const auto& [consumed, produced] : operations) outputs[consumed].push_back(produced);
  PassesResult result;
  for (const std::string& name : order) result.levels[name] = outputs.count(name) ? 0 : 1;
  for (int pass = 1; pass <= 100000; ++pass) {
    bool changed = false;
    bool moved = false;
    for (const std::string& name : order) {
      if (!outputs.count(name)) continue;
      int highest = 0;
      for (const std::string& output : outputs[name]) {
        if (output == name) {
          changed = true;
        } else {
          highest = std::max(highest, result.levels[output]);
        }
      }
      if (highest <= 0) continue;
      if (highest + 1 > 20) break;
      if (result.levels[name] != highest + 1) {
        result.levels[name] = highest + 1;
        changed = moved = true;
      }
    }
    if (!changed) return result;
    if (!moved) break;
  }
  result.pass_limit = true;
  return result;
}

// Where a pass stops at the level cap, the order of the SKUs decides the levels: they are
// those of passes in the listing order, whatever order the SKUs were made in. Random networks
// (long chains, cycles, self-consuming operations, shortcuts) against passes in the listing
// order; some of them level otherwise when passed in the order the SKUs were made.
TEST(LevelizeTest, RandomNetworksLevelAsPassesInTheListingOrder) {
  std::mt19937 random(12);
  int decided_by_order = 0;
  int at_pass_limit = 0;
  for (int round = 0; round < 60; ++round) {
    std::string label = ".random";
    label += std::to_string(round);
    SCOPED_TRACE(label);
    Network net(test_scenario("levelize_test") + label);
    const int skus = 22 + static_cast<int>(random() % 12);
    std::vector<std::string> made;  // the SKUs in the order they are made
    for (int k = 0; k < skus; ++k) {
      std::string name = "R";
      name += std::to_string(random() % 1000);
      name += '_';
      name += std::to_string(k);
      net.sku(name);
      made.push_back(std::move(name));
    }
    // A chain through SKUs in a shuffled order, deep enough to pass the cap now and then, and
    // a few links anywhere.
    std::vector<int> path(skus);
    for (int k = 0; k < skus; ++k) path[k] = k;
    std::shuffle(path.begin(), path.end(), random);
    std::vector<std::pair<std::string, std::string>> operations;
    const int depth = 15 + static_cast<int>(random() % 10);
    for (int k = 1; k < std::min(depth, skus); ++k) {
      operations.emplace_back(made[path[k]], made[path[k - 1]]);
    }
    const int extra = static_cast<int>(random() % 5);
    for (int k = 0; k < extra; ++k) {
      operations.emplace_back(made[random() % skus], made[random() % skus]);
    }
    if (round % 4 == 0) {
      const std::string& reworked = made[random() % skus];
      operations.emplace_back(reworked, reworked);
    }
    std::vector<OperationSpec> specs;
    for (size_t k = 0; k < operations.size(); ++k) {
      std::string name = "Op";
      name += std::to_string(k);
      specs.push_back({std::move(name), {operations[k].first}, {operations[k].second}});
    }
    net.add_all(specs);

    std::vector<std::string> listed;
    for (const Shared<SKU>& sku : SKU::get_all_skus_with_scenario(net.scenario())) {
      listed.push_back(sku->lock()->name);
    }
    const PassesResult expected = levels_by_passes(listed, operations);
    EXPECT_EQ(level_and_capture(net.scenario()), expected.pass_limit ? kMaxCounterLine : "");
    EXPECT_EQ(net.levels(), expected.levels);
    if (levels_by_passes(made, operations).levels != expected.levels) ++decided_by_order;
    if (expected.pass_limit) ++at_pass_limit;
  }
  // The table of networks covers both: levels the order decides, and runs at the pass limit.
  EXPECT_GT(decided_by_order, 0);
  EXPECT_GT(at_pass_limit, 0);
}

TEST(LevelizeTest, AddsEachConsumingOperationOnceAndKeepsLinksAddedBefore) {
  Network net(test_scenario("levelize_test"));
  net.add_all({{"Assemble", {"Disk", "CPU", "Disk"}, {"Laptop"}},
               {"Recycle", {"Disk"}, {"Scrap"}},
               {"Ship", {"Laptop"}, {"Laptop@Shop"}}});
  const Shared<Operation> manual =
      Operation::new_with_scenario("Manual", 0, 1, 1, {}, {}, {}, net.scenario());
  SKU::add_consuming_operation(net.sku("CPU"), manual);
  // Before levelling only the hand-made link exists.
  EXPECT_TRUE(net.consumers_of("Disk").empty());

  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE("call " + std::to_string(call + 1));
    levelize::update_sku_levels_with_scenario(net.scenario());
    const std::vector<std::string> disk = net.consumers_of("Disk");
    EXPECT_EQ(std::set<std::string>(disk.begin(), disk.end()),
              (std::set<std::string>{"Assemble", "Recycle"}));
    EXPECT_EQ(disk.size(), 2u);
    EXPECT_EQ(net.consumers_of("CPU"), (std::vector<std::string>{"Manual", "Assemble"}));
    EXPECT_EQ(net.consumers_of("Laptop"), std::vector<std::string>{"Ship"});
    EXPECT_TRUE(net.consumers_of("Laptop@Shop").empty());
    EXPECT_TRUE(net.consumers_of("Scrap").empty());
  }
  // The hand-made consumer makes nothing, so CPU's level comes from Assemble alone.
  EXPECT_EQ(net.levels(),
            (std::map<std::string, int>{
                {"Disk", 3}, {"CPU", 3}, {"Laptop", 2}, {"Laptop@Shop", 1}, {"Scrap", 1}}));
}

TEST(LevelizeTest, LevellingAgainTakesInNewConsumersAndRecomputesFromScratch) {
  Network net(test_scenario("levelize_test"));
  net.add({"Make", {"RM"}, {"FG"}});
  levelize::update_sku_levels_with_scenario(net.scenario());
  EXPECT_EQ(net.levels(), (std::map<std::string, int>{{"FG", 1}, {"RM", 2}}));

  // Levels are not kept up to date by themselves.
  net.add({"Pack", {"FG"}, {"Box"}});
  EXPECT_EQ(net.levels(), (std::map<std::string, int>{{"FG", 1}, {"RM", 2}, {"Box", 0}}));

  levelize::update_sku_levels_with_scenario(net.scenario());
  EXPECT_EQ(net.levels(), (std::map<std::string, int>{{"FG", 2}, {"RM", 3}, {"Box", 1}}));
  EXPECT_EQ(net.consumers_of("FG"), std::vector<std::string>{"Pack"});

  // A stale level is overwritten, not taken as a starting point.
  net.sku("RM")->lock()->level = 17;
  net.sku("Box")->lock()->level = 9;
  levelize::update_sku_levels_with_scenario(net.scenario());
  EXPECT_EQ(net.levels(), (std::map<std::string, int>{{"FG", 2}, {"RM", 3}, {"Box", 1}}));
}

TEST(LevelizeTest, StepOfAProcessThatLostItsStepsMakesNothing) {
  Network net(test_scenario("levelize_test"));
  net.add_all({{"Cut", {"RM"}, {"Blank"}, "Process"}, {"Press", {"Blank"}, {"FG"}, "Process"}});
  levelize::update_sku_levels_with_scenario(net.scenario());
  EXPECT_EQ(net.levels(), (std::map<std::string, int>{{"RM", 2}, {"Blank", 2}, {"FG", 1}}));

  // The steps still point to their process, which now has no steps. Their link is weak: the
  // process lives on only while something holds it, as a Python object would.
  const Shared<MultiStepProcess> process =
      MultiStepProcess::fetch_with_scenario("Process", net.scenario());
  ASSERT_NE(process, nullptr);
  MultiStepProcess::clear_repository_for_scenario(net.scenario());
  levelize::update_sku_levels_with_scenario(net.scenario());
  EXPECT_EQ(net.levels(), (std::map<std::string, int>{{"RM", 0}, {"Blank", 0}, {"FG", 1}}));
}

TEST(LevelizeTest, LevelsOneScenarioOnly) {
  const std::string first = test_scenario("levelize_test") + ".first";
  const std::string second = test_scenario("levelize_test") + ".second";
  Network a(first), b(second);
  a.add_all(chain(3));
  b.add_all(chain(3));
  b.sku("S2")->lock()->level = 7;

  levelize::update_sku_levels_with_scenario(first);
  EXPECT_EQ(a.levels(), chain_levels(3));
  EXPECT_EQ(b.levels(), (std::map<std::string, int>{{"S0", 0}, {"S1", 0}, {"S2", 7}, {"S3", 0}}));
  EXPECT_TRUE(b.consumers_of("S1").empty());

  levelize::update_sku_levels_with_scenario(second);
  EXPECT_EQ(b.levels(), chain_levels(3));
  EXPECT_EQ(a.consumers_of("S1"), std::vector<std::string>{"Make_S1"});
}

// An operation may deliver to an SKU of another scenario: levelling reads that SKU's level as
// it stands and leaves it so. The scenario's own SKU of the same id sits at another level.
TEST(LevelizeTest, ReadsTheLevelOfAnSkuOfAnotherScenarioAndLeavesIt) {
  const std::string here = test_scenario("levelize_test") + ".here";
  const std::string there = test_scenario("levelize_test") + ".there";
  Network a(here), b(there);
  b.add_all(chain(2));
  levelize::update_sku_levels_with_scenario(there);
  b.sku("S2")->lock()->level = 6;
  for (const char* name : {"A0", "A1", "A2"}) a.sku(name);
  ASSERT_EQ(b.sku("S2")->lock()->network_id, a.sku("A2")->lock()->network_id);
  Operation::new_with_scenario(
      "Ship", 0, 1, 1, MaterialFlowVariant::make_single(make_flow(false, 1.0, b.sku("S2"))),
      MaterialFlowVariant::make_single(make_flow(true, 1.0, a.sku("RM"))), {}, here);

  EXPECT_EQ(level_and_capture(here), "");
  EXPECT_EQ(a.levels(), (std::map<std::string, int>{{"A0", 1}, {"A1", 1}, {"A2", 1}, {"RM", 7}}));
  EXPECT_EQ(b.levels(), (std::map<std::string, int>{{"S0", 1}, {"S1", 2}, {"S2", 6}}));
}

TEST(LevelizeTest, UnknownScenarioChangesNothingAndPrintsNothing) {
  Network net(test_scenario("levelize_test"));
  net.add_all(chain(2));
  net.sku("S1")->lock()->level = 5;
  EXPECT_EQ(level_and_capture(net.scenario() + ".unknown"), "");
  EXPECT_EQ(level_and_capture(""), "");
  EXPECT_EQ(net.levels(), (std::map<std::string, int>{{"S0", 0}, {"S1", 5}, {"S2", 0}}));
  EXPECT_TRUE(net.consumers_of("S1").empty());
}

// The laptop sample network lives in "Base", which is emptied before each test.
TEST(LevelizeTest, LevelsTheLaptopNetwork) {
  laptop_sc_scaled::create_laptop_supply_chain(1);
  laptop_sc_scaled::create_laptop_supply_chain(2);
  EXPECT_EQ(level_and_capture(std::string(kBaseScenario)), "");
  std::map<std::string, int> expected;
  for (const char* chain : {"_1", "_2"}) {
    const std::string c = chain;
    expected["Laptop@DC" + c] = 1;
    for (const char* plant : {"@Plant1", "@Plant2"}) {
      expected["Laptop" + std::string(plant) + c] = 2;
      for (const char* component : {"Disk", "CPU", "Memory"}) {
        expected[std::string(component) + plant + c] = 3;
      }
    }
  }
  EXPECT_EQ(Network(std::string(kBaseScenario)).levels(), expected);
}

TEST(MarkMostUpstreamTest, MarksSkusWithoutProducersInBaseAndNeverClearsTheMark) {
  const std::string base(kBaseScenario);
  const std::string other = test_scenario("levelize_test");
  Network net(base), elsewhere(other);
  net.add_all({{"Make", {"MostUpstreamTest.RM"}, {"MostUpstreamTest.FG"}}});
  elsewhere.add_all({{"Make", {"RM"}, {"FG"}}});

  levelize::mark_most_upstream_skus();
  EXPECT_TRUE(net.sku("MostUpstreamTest.RM")->lock()->most_upstream);
  EXPECT_FALSE(net.sku("MostUpstreamTest.FG")->lock()->most_upstream);
  EXPECT_FALSE(elsewhere.sku("RM")->lock()->most_upstream);
  EXPECT_FALSE(elsewhere.sku("FG")->lock()->most_upstream);

  // Getting a producer later leaves the mark as it was.
  net.add({"MakeRM", {"MostUpstreamTest.Ore"}, {"MostUpstreamTest.RM"}});
  levelize::mark_most_upstream_skus();
  EXPECT_TRUE(net.sku("MostUpstreamTest.RM")->lock()->most_upstream);
  EXPECT_TRUE(net.sku("MostUpstreamTest.Ore")->lock()->most_upstream);
  EXPECT_FALSE(net.sku("MostUpstreamTest.FG")->lock()->most_upstream);
}

}  // namespace
}  // namespace supply
