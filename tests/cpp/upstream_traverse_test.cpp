// The upstream text tree, line by line, over small networks: chains, shared SKUs, cycles,
// process steps, processes as producers, alternates with periods shown or hidden at the date,
// grouped flows and resources; and the upstream resource walk. Both walk chains of any depth,
// the tree up to the network depth limit.

#include "utilities/upstream_traverse.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/network_depth.h"
#include "deep_chain.h"
#include "upstream_test_network.h"

namespace supply {
namespace {

using namespace upstream_test;
using Lines = std::vector<std::string>;

// One row of the tree table: a network to build, the arguments for the call and the exact lines
// wanted back.
struct TreeCase {
  std::string label;
  // Builds the network and returns the root SKU.
  std::function<Shared<SKU>(TestNetwork&)> build;
  Date effective_date;
  // Number of spaces put before every line, the root's included; it shifts the tree and does not
  // limit its depth.
  unsigned level;
  Lines expected;
};

// Either bound may be left empty for an open side; the pairs are an operation and its priority
// within the period.
PeriodOperationPriority period(std::optional<Date> from, std::optional<Date> till,
                               std::vector<std::pair<Shared<Operation>, int32_t>> entries) {
  return PeriodOperationPriority{from, till, std::move(entries)};
}

// The date all tree tests look from. The alternate case places period starts on this day and on
// the day after, so moving it changes which periods are expected.
const Date kAt = ymd(2024, 6, 1);

// Each row builds its network only when the test calls it, so no objects are created by making the
// table. Indentation in the expected lines grows by four spaces per nesting step.
std::vector<TreeCase> tree_cases() {
  return {
      {"chain with resource and leaf",
       [](TestNetwork& n) {
         // C has no producer, so the tree ends there. The resource line of MakeB comes before the
         // line of its input.
         n.produce("A", n.operation("MoveA", {{"B", 1}}));
         n.produce("B", n.operation("MakeB", {{"C", 1}}, {{"Line1", 1}}));
         return n.sku("A");
       },
       kAt,
       0,
       {"└── 📦 ProdLoc: A", "    └── 🔆 Operation: MoveA", "        └── 📦 ProdLoc: B",
        "            └── 🔆 Operation: MakeB", "                └── 🛠️  Resource: Line1",
        "                └── 📦 ProdLoc: C"}},
      {"start level indents every line",
       [](TestNetwork& n) {
         // With level 3 the root starts after 3 spaces, its operation after 7 and B after 11: the
         // start offset plus four for each step.
         n.produce("A", n.operation("MoveA", {{"B", 1}}));
         return n.sku("A");
       },
       kAt,
       3,
       {"   └── 📦 ProdLoc: A", "       └── 🔆 Operation: MoveA", "           └── 📦 ProdLoc: B"}},
      {"leaf SKU alone",
       [](TestNetwork& n) { return n.sku("Alone"); },
       kAt,
       0,
       {"└── 📦 ProdLoc: Alone"}},
      {"self-consuming SKU ends in a cycle line",
       [](TestNetwork& n) {
         // S is its own input. The second meeting is still written, but as a cycle line with
         // nothing below it, which is what ends the walk.
         n.produce("S", n.operation("Loop", {{"S", 1}}));
         return n.sku("S");
       },
       kAt,
       0,
       {"└── 📦 ProdLoc: S", "    └── 🔆 Operation: Loop",
        "        └── 📦 ProdLoc: S (🔄 ❌ Cycle Detected 🔄 ❌ )"}},
      {"two-SKU cycle",
       [](TestNetwork& n) {
         // The cycle is noticed only when X comes back below Y, so both operations are written
         // once before the closing line.
         n.produce("X", n.operation("MakeX", {{"Y", 1}}));
         n.produce("Y", n.operation("MakeY", {{"X", 1}}));
         return n.sku("X");
       },
       kAt,
       0,
       {"└── 📦 ProdLoc: X", "    └── 🔆 Operation: MakeX", "        └── 📦 ProdLoc: Y",
        "            └── 🔆 Operation: MakeY",
        "                └── 📦 ProdLoc: X (🔄 ❌ Cycle Detected 🔄 ❌ )"}},
      {"shared SKU written under each path without cycle lines",
       [](TestNetwork& n) {
         // X is reached through B and again through C. It is not its own ancestor on either path,
         // so both are written plainly; a single visited set for the whole tree would wrongly turn
         // the second one into a cycle.
         n.produce("R", n.operation("MakeR", {{"B", 1}, {"C", 1}}));
         n.produce("B", n.operation("MakeB", {{"X", 1}}));
         n.produce("C", n.operation("MakeC", {{"X", 1}}));
         return n.sku("R");
       },
       kAt,
       0,
       {"└── 📦 ProdLoc: R", "    └── 🔆 Operation: MakeR", "        └── 📦 ProdLoc: B",
        "            └── 🔆 Operation: MakeB", "                └── 📦 ProdLoc: X",
        "        └── 📦 ProdLoc: C", "            └── 🔆 Operation: MakeC",
        "                └── 📦 ProdLoc: X"}},
      {"operation without inputs and grouped resources",
       [](TestNetwork& n) {
         // Two resources make a group, written in the order given and without the quantities 1 and
         // 2. The note about inputs follows the resources.
         n.produce("P", n.operation("Buy", {}, {{"Dock", 1}, {"Truck", 2}}));
         return n.sku("P");
       },
       kAt,
       0,
       {"└── 📦 ProdLoc: P", "    └── 🔆 Operation: Buy", "        └── 🛠️  Resource: Dock",
        "        └── 🛠️  Resource: Truck", "        └── (no inputs)"}},
      {"process step shows the process and only its own inputs",
       [](TestNetwork& n) {
         // The producer is the second step, yet its line names the process it belongs to. Cut,
         // with Sheet and Saw, must not appear, because only the producing step's own flows are
         // followed.
         auto cut = n.operation("Cut", {{"Sheet", 1}}, {{"Saw", 1}});
         auto weld = n.operation("Weld", {{"Rod", 1}}, {{"Welder", 1}});
         n.process("Frame", {cut, weld});
         n.produce("F", weld);
         return n.sku("F");
       },
       kAt,
       0,
       {"└── 📦 ProdLoc: F", "    └── 🔆 MultiStep Basic Process: Frame",
        "        └── 🛠️  Resource: Welder", "        └── 📦 ProdLoc: Rod"}},
      {"process as producer gives two lines",
       [](TestNetwork& n) {
         auto step = n.operation("Only", {{"In", 1}}, {{"R", 1}});
         auto process = n.process("Proc", {step});
         // Here the process itself is the producer, not one of its steps. The tree stops at the
         // process line, so neither the step nor its input In and resource R is listed.
         n.sku("Out")->lock()->top_producing_operation = OperationVariant::make_multi_step(process);
         return n.sku("Out");
       },
       kAt,
       0,
       {"└── 📦 ProdLoc: Out", "    └── 🔆🔆 MultiStep Process: Proc"}},
      {"alternate periods: later from hidden, numbering kept, past till shown",
       [](TestNetwork& n) {
         // Seen from 2024-06-01, the second period starts a day too late and is left out, but the
         // next one keeps number 3. The third ended months earlier and is still shown, as only the
         // start date hides a period. The fourth starts on the very day and counts as begun. The
         // fifth has no entries and gives a heading alone.
         auto a = n.operation("ViaA", {{"SA", 2}});
         auto b = n.operation("ViaB", {}, {{"LineB", 1}});
         n.alternate("T", {a, b},
                     {period(std::nullopt, std::nullopt, {{a, 1}, {b, -2}}),
                      period(ymd(2024, 6, 2), std::nullopt, {{b, 1}}),
                      period(std::nullopt, ymd(2024, 1, 1), {{b, 3}}),
                      period(ymd(2024, 6, 1), std::nullopt, {{a, 7}}),
                      period(ymd(2023, 1, 1), ymd(2023, 2, 1), {})});
         return n.sku("T");
       },
       kAt,
       0,
       {"└── 📦 ProdLoc: T", "    └── 🔆🔆 Alternate Flow Options For: T",
        "        └── 📅 Period 1: always effective",
        "            └── 🔆 Operation: ViaA (Priority: 1)", "                └── 📦 ProdLoc: SA",
        "            └── 🔆 Operation: ViaB (Priority: -2)",
        "                └── 🛠️  Resource: LineB", "                └── (no inputs)",
        "        └── 📅 Period 3: until 2024-01-01",
        "            └── 🔆 Operation: ViaB (Priority: 3)",
        "                └── 🛠️  Resource: LineB", "                └── (no inputs)",
        "        └── 📅 Period 4: 2024-06-01 onwards",
        "            └── 🔆 Operation: ViaA (Priority: 7)", "                └── 📦 ProdLoc: SA",
        "        └── 📅 Period 5: 2023-01-01 to 2023-02-01"}},
      {"alternate with process steps written last to first at offset 20",
       [](TestNetwork& n) {
         // Step2 is the alternate, but it is the last step of Bake, so the whole process is
         // written under it, from Step2 back to Step1. Direct belongs to no process and keeps a
         // plain operation line. "Buy" is the SKU that Direct consumes.
         auto s1 = n.operation("Step1", {{"Raw", 1}});
         auto s2 = n.operation("Step2", {}, {{"Oven", 1}});
         n.process("Bake", {s1, s2});
         auto direct = n.operation("Direct", {{"Buy", 1}});
         n.alternate("Cake", {s2, direct},
                     {period(std::nullopt, std::nullopt, {{s2, 1}, {direct, 2}})});
         return n.sku("Cake");
       },
       kAt,
       2,
       {"  └── 📦 ProdLoc: Cake", "      └── 🔆🔆 Alternate Flow Options For: Cake",
        "          └── 📅 Period 1: always effective",
        "              └── 🔆 MultiStep Process: Bake (Priority: 1)",
        "                  └── 🔆 Operation: Step2",
        "                      └── 🛠️  Resource: Oven",
        "                      └── (no inputs)", "                  └── 🔆 Operation: Step1",
        "                      └── 📦 ProdLoc: Raw",
        "              └── 🔆 Operation: Direct (Priority: 2)",
        "                  └── 📦 ProdLoc: Buy"}},
      {"alternate without periods gives its line only",
       [](TestNetwork& n) {
         // An operation in the list of alternates that no period mentions is not written, since
         // the lines come from the periods.
         n.alternate("E", {n.operation("Unused", {})}, {});
         return n.sku("E");
       },
       kAt,
       0,
       {"└── 📦 ProdLoc: E", "    └── 🔆🔆 Alternate Flow Options For: E"}},
  };
}

TEST(UpstreamTextTree, WritesEveryLineOfTheTable) {
  // Numbers the scenarios, so that rows which reuse names such as "A" do not meet each other's
  // SKUs and producers.
  int index = 0;
  for (const TreeCase& c : tree_cases()) {
    // The row's label is added to a failure message, which would otherwise show only two lists of
    // lines.
    SCOPED_TRACE(c.label);
    TestNetwork network(scenario_of_test("tree") + std::to_string(index++));
    const Shared<SKU> root = c.build(network);
    EXPECT_EQ(upstream_traverse::get_supply_chain(root, c.level, c.effective_date), c.expected);
  }
}

// Spells the tool sign as escaped bytes, so that the check does not depend on how an editor shows
// or saves the sign in this source. The bytes after the sign itself and the two spaces before the
// word are part of the format.
TEST(UpstreamTextTree, UsesTheExactToolSignBytes) {
  TestNetwork network(scenario_of_test("tree"));
  network.produce("A", network.operation("Op", {}, {{"R", 1}}));
  const Lines lines = upstream_traverse::get_supply_chain(network.sku("A"), 0, kAt);
  // The four lines are the SKU, the operation, the resource and the note about no inputs. The
  // check must stop the test, because index 2 is read next.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(
      lines[2],
      "        \xe2\x94\x94\xe2\x94\x80\xe2\x94\x80 \xf0\x9f\x9b\xa0\xef\xb8\x8f  Resource: R");
}

// Keeps the order of the handles, since the order is part of what the resource tests compare. Each
// resource is locked only while its name is copied.
std::vector<std::string> names_of(const std::vector<Shared<Resource>>& resources) {
  std::vector<std::string> names;
  for (const auto& resource : resources) names.push_back(resource->lock()->resource_name);
  return names;
}

// One row of the resource table: the start SKUs in their given order and the resource names in the
// order they should be met.
struct ResourceCase {
  std::string label;
  std::function<std::vector<Shared<SKU>>(TestNetwork&)> build;
  std::vector<std::string> expected;
};

std::vector<ResourceCase> resource_cases() {
  return {
      {"empty list", [](TestNetwork&) { return std::vector<Shared<SKU>>{}; }, {}},
      {"shared resource reported once at its first meeting",
       [](TestNetwork& n) {
         // A is walked to its end before B starts: Press, then C's Mixer. B then adds only Oven,
         // because Press and Mixer are already known, and the repeated A adds nothing. Walking
         // level by level would have put Oven before Mixer.
         n.produce("A", n.operation("MakeA", {{"C", 1}}, {{"Press", 1}}));
         n.produce("B", n.operation("MakeB", {{"C", 1}}, {{"Oven", 1}, {"Press", 1}}));
         n.produce("C", n.operation("MakeC", {}, {{"Mixer", 1}}));
         return std::vector<Shared<SKU>>{n.sku("A"), n.sku("B"), n.sku("A")};
       },
       {"Press", "Mixer", "Oven"}},
      {"resources before inputs, grouped resources in member order",
       [](TestNetwork& n) {
         // The operation's own group comes first as R1, R2; then each input is followed in flow
         // order, B giving R3 and C giving R4.
         n.produce("A", n.operation("MakeA", {{"B", 1}, {"C", 1}}, {{"R1", 1}, {"R2", 1}}));
         n.produce("B", n.operation("MakeB", {}, {{"R3", 1}}));
         n.produce("C", n.operation("MakeC", {}, {{"R4", 1}}));
         return std::vector<Shared<SKU>>{n.sku("A")};
       },
       {"R1", "R2", "R3", "R4"}},
      {"every step of a process as producer",
       [](TestNetwork& n) {
         // Unlike the text tree, this walk enters a process that is the producer. S1 gives First,
         // S2 gives Second, and S2's input In leads on to Third.
         auto s1 = n.operation("S1", {}, {{"First", 1}});
         auto s2 = n.operation("S2", {{"In", 1}}, {{"Second", 1}});
         n.produce("In", n.operation("MakeIn", {}, {{"Third", 1}}));
         auto process = n.process("P", {s1, s2});
         n.sku("Out")->lock()->top_producing_operation = OperationVariant::make_multi_step(process);
         return std::vector<Shared<SKU>>{n.sku("Out")};
       },
       {"First", "Second", "Third"}},
      {"every alternate whatever its dates",
       [](TestNetwork& n) {
         // One period ended in 2000 and the other starts in 2999, yet both resources are found:
         // the call takes no date, so periods cannot narrow the result.
         auto a = n.operation("A1", {}, {{"Early", 1}});
         auto b = n.operation("B1", {}, {{"Late", 1}});
         n.alternate("T", {a, b},
                     {period(std::nullopt, ymd(2000, 1, 1), {{a, 1}}),
                      period(ymd(2999, 1, 1), std::nullopt, {{b, 1}})});
         return std::vector<Shared<SKU>>{n.sku("T")};
       },
       {"Early", "Late"}},
      {"cycle ends the walk",
       [](TestNetwork& n) {
         // Coming back to X finds it already walked, so the walk stops with each resource listed
         // once.
         n.produce("X", n.operation("MakeX", {{"Y", 1}}, {{"RX", 1}}));
         n.produce("Y", n.operation("MakeY", {{"X", 1}}, {{"RY", 1}}));
         return std::vector<Shared<SKU>>{n.sku("X")};
       },
       {"RX", "RY"}},
  };
}

TEST(UpstreamResources, CollectsEachResourceOnceInFirstMetOrder) {
  int index = 0;
  for (const ResourceCase& c : resource_cases()) {
    SCOPED_TRACE(c.label);
    // A fresh scenario per row, for the same reason as in the tree table: rows share names like
    // "A" and "Press".
    TestNetwork network(scenario_of_test("resources") + std::to_string(index++));
    const auto skus = c.build(network);
    EXPECT_EQ(names_of(upstream_traverse::get_upstream_resources_for_skus(skus)), c.expected);
  }
}

TEST(UpstreamResources, ReturnsTheRegisteredHandles) {
  TestNetwork network(scenario_of_test("resources"));
  network.produce("A", network.operation("MakeA", {}, {{"Press", 1}}));
  const auto found = upstream_traverse::get_upstream_resources_for_skus({network.sku("A")});
  ASSERT_EQ(found.size(), 1u);
  // Compares handles, not names, so a copy of the resource with an equal name would fail here.
  EXPECT_EQ(found[0], network.resource("Press"));
}

TEST(UpstreamTextTree, WritesADeepChainLevelByLevel) {
  // 300 SKUs with an operation between each pair give 599 lines. The expected text is generated
  // from the level number, so every line is still compared exactly.
  constexpr size_t kLevels = 300;
  const deep_chain::Chain chain = deep_chain::build(scenario_of_test("tree"), kLevels);
  Lines expected;
  for (size_t i = 0; i < kLevels; ++i) {
    // Each level adds eight spaces, four for the SKU and four for its operation: S2 starts after
    // 16 spaces and Make2 after 20.
    const std::string indent(8 * i, ' ');
    expected.push_back(indent + "└── 📦 ProdLoc: S" + std::to_string(i) + "@L");
    // The last SKU has no producer, so no operation line follows it.
    if (i + 1 < kLevels)
      expected.push_back(indent + "    └── 🔆 Operation: Make" + std::to_string(i));
  }
  EXPECT_EQ(upstream_traverse::get_supply_chain(chain.bottom(), 0, kAt), expected);
}

TEST(UpstreamTextTree, RefusesAChainDeeperThanTheLimit) {
  // One level over the limit is the smallest chain that must be refused.
  const deep_chain::Chain chain = deep_chain::build(scenario_of_test("tree"), kMaxNetworkDepth + 1);
  // A try block is used because the message is checked as well as the type. The literal 10000 in
  // it ties this test to the current value of the limit, so a changed limit needs a changed text.
  try {
    (void)upstream_traverse::get_supply_chain(chain.bottom(), 0, kAt);
    FAIL() << "no NetworkTooDeep";
  } catch (const NetworkTooDeep& error) {
    EXPECT_STREQ(error.what(),
                 "The supply chain upstream of SKU 'S0@L' is more than 10000 levels deep");
  }
}

// 20000 levels is twice the depth that the text tree accepts. The resource walk has no such limit
// and must get through without using stack space for each level.
TEST(UpstreamResources, WalksAChainTwentyThousandLevelsDeep) {
  TestNetwork network(scenario_of_test("resources"));
  // The chain is built in the network's scenario, so that the resources added below belong to the
  // same scenario as its operations.
  const deep_chain::Chain chain = deep_chain::build(network.scenario(), 20000);
  // Replaces the operation's resource flow with a single load of the named resource. It has to run
  // before the walk, which reads the flows as they are at that time.
  const auto load = [&](const Shared<Operation>& operation, const std::string& resource) {
    operation->lock()->resource_flow =
        ResourceFlowVariant::make_single(make_shared_locked<ResourceFlow>(
            ResourceFlow{.quantity_per = 1, .resource = network.resource(resource)}));
  };
  // The loads are set from far to near, while the expected order is near to far: the result
  // follows the walk from the bottom SKU, not the order of creation.
  load(chain.producers.back(), "Top");
  load(chain.producers[9000], "Middle");
  load(chain.producers.front(), "Bottom");
  EXPECT_EQ(names_of(upstream_traverse::get_upstream_resources_for_skus({chain.bottom()})),
            (std::vector<std::string>{"Bottom", "Middle", "Top"}));
}

}  // namespace
}  // namespace supply
