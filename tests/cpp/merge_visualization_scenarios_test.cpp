// Merging an SKU's upstream graphs of two scenarios: colours and scenario lists on nodes and
// edges, properties from the first scenario, the larger level, one edge per key, no flow plans;
// and the lookup of the SKU in each scenario; chains 20,000 levels deep.

#include "utilities/merge_visualization_scenarios.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deep_chain.h"
#include "upstream_test_network.h"

namespace supply {
namespace {

using namespace upstream_test;
using namespace merge_visualization_scenarios;
using upstream_traverse_visualize::FlowPlanData;
using upstream_traverse_visualize::Properties;

// Order carries no meaning in a merged graph: compare as sets.
struct MergedView {
  // Each entry reads "type name {properties}". A multiset keeps repeats, so a node merged twice
  // shows as a mismatch instead of collapsing into one entry.
  std::multiset<std::string> nodes;
  std::multiset<std::string> edges;
};

// Replaces node ids by names, so the expected values need not know the ids. Nodes are read first
// because the edges need the id-to-name map; an edge whose endpoint is not among the nodes makes
// names.at throw std::out_of_range, which fails the test.
MergedView view_of(const SupplyChainGraph& graph) {
  std::map<std::string, std::string> names;
  MergedView view;
  for (const Node& node : graph.nodes) {
    names[node.id] = node.name;
    view.nodes.insert(std::string(to_string(node.node_type)) + " " + node.name + " " +
                      props_text(node.properties));
  }
  for (const Edge& edge : graph.edges) {
    // Checked here so that a test comparing views also verifies that merged edges carry no flow
    // plans. A failure is recorded and the view is still completed.
    EXPECT_TRUE(edge.flow_plans.empty());
    view.edges.insert(std::string(to_string(edge.edge_type)) + " " + names.at(edge.source_id) +
                      "->" + names.at(edge.target_id) + " " + props_text(edge.properties));
  }
  return view;
}

// The id of a listed node is not passed on, which is why the tests leave it empty; tests that need
// the graph's own ids fetch them through id_of.
SupplyChainGraph graph_of(const std::vector<Node>& nodes) {
  SupplyChainGraph graph;
  for (const Node& node : nodes) graph.add_node(node.name, node.node_type, node.properties);
  return graph;
}

// The name must belong to a node already added, since the lookup result is dereferenced directly.
std::string id_of(SupplyChainGraph& graph, const std::string& name) {
  return graph.find_node_by_name(name)->id;
}

TEST(MergeGraphs, NodesCarryScenariosColourAndTheLargerLevel) {
  // The levels cover the cases of the merge: for Both, 3 against 5 gives 5 while type stays
  // "first"; for BadLevel, "abc" gives way to the second graph's 7; NoLevel has none here, so the
  // second graph's 9 is not taken over.
  const SupplyChainGraph first =
      graph_of({{"", "Both", NodeType::ProductLocation, {{"level", "3"}, {"type", "first"}}},
                {"", "OnlyFirst", NodeType::Resource, {{"level", "2"}}},
                {"", "BadLevel", NodeType::BasicOperation, {{"level", "abc"}}},
                {"", "NoLevel", NodeType::BasicOperation, {{"step_index", "1"}}}});
  // OnlySecond has no counterpart in the first graph, and its level of -4 comes out as 0 in the
  // merged node.
  const SupplyChainGraph second =
      graph_of({{"", "Both", NodeType::ProductLocation, {{"level", "5"}, {"type", "second"}}},
                {"", "OnlySecond", NodeType::ProductLocation, {{"level", "-4"}}},
                {"", "BadLevel", NodeType::BasicOperation, {{"level", "7"}}},
                {"", "NoLevel", NodeType::BasicOperation, {{"level", "9"}}}});
  const MergedView view = view_of(merge_graphs(first, second, "s1", "s2"));
  EXPECT_EQ(view.nodes,
            (std::multiset<std::string>{
                "ProductLocation Both {level=5,node_color=black,scenarios=s1,s2,type=first}",
                "Resource OnlyFirst {level=2,node_color=blue,scenarios=s1}",
                "ProductLocation OnlySecond {level=0,node_color=green,scenarios=s2}",
                "BasicOperation BadLevel {level=7,node_color=black,scenarios=s1,s2}",
                "BasicOperation NoLevel {node_color=black,scenarios=s1,s2,step_index=1}"}));
  EXPECT_TRUE(view.edges.empty());
}

TEST(MergeGraphs, EdgesMergeByKeyWithoutFlowPlans) {
  SupplyChainGraph first = graph_of({{"", "A", NodeType::ProductLocation, {}},
                                     {"", "Op", NodeType::BasicOperation, {}},
                                     {"", "R", NodeType::Resource, {}}});
  // This edge and the next share source, target and type, so they end up as one merged edge, with
  // the properties of the later one ("last"). The flow plan is there to show that it does not
  // survive the merge.
  first.add_edge_with_flow_plans(id_of(first, "Op"), id_of(first, "A"), EdgeType::Produces,
                                 {{"base_quantity", "first"}},
                                 {FlowPlanData{"2024-01-01", 1.0, 3u}});
  first.add_edge_with_flow_plans(id_of(first, "Op"), id_of(first, "A"), EdgeType::Produces,
                                 {{"base_quantity", "last"}}, {});
  first.add_edge_with_flow_plans(id_of(first, "R"), id_of(first, "Op"), EdgeType::Loads, {}, {});
  // The source id matches no node of the first graph, so this edge must be absent from the merged
  // edges instead of stopping the merge.
  first.add_edge_with_flow_plans("missing", id_of(first, "Op"), EdgeType::Consumes, {}, {});
  SupplyChainGraph second = graph_of({{"", "A", NodeType::ProductLocation, {}},
                                      {"", "Op", NodeType::BasicOperation, {}},
                                      {"", "B", NodeType::ProductLocation, {}}});
  // The same edge in the other scenario turns the merged edge black and extends its scenario list,
  // but "second" does not replace the first graph's base_quantity.
  second.add_edge_with_flow_plans(id_of(second, "Op"), id_of(second, "A"), EdgeType::Produces,
                                  {{"base_quantity", "second"}}, {});
  second.add_edge_with_flow_plans(id_of(second, "B"), id_of(second, "Op"), EdgeType::Consumes,
                                  {{"base_quantity", "2"}}, {FlowPlanData{"2024-01-01", 1.0, {}}});
  const SupplyChainGraph merged = merge_graphs(first, second, "x", "y");
  const MergedView view = view_of(merged);
  EXPECT_EQ(view.edges, (std::multiset<std::string>{
                            "Produces Op->A {base_quantity=last,edge_color=black,scenarios=x,y}",
                            "Loads R->Op {edge_color=blue,scenarios=x}",
                            "Consumes B->Op {base_quantity=2,edge_color=green,scenarios=y}"}));
  // A and Op are shared, R comes from the first graph and B from the second: four nodes.
  EXPECT_EQ(merged.nodes.size(), 4u);
}

TEST(MergeGraphs, SameNameOfAnotherTypeReusesTheMergedNode) {
  const SupplyChainGraph first = graph_of({{"", "Twin", NodeType::BasicOperation, {}}});
  const SupplyChainGraph second = graph_of({{"", "Twin", NodeType::Resource, {}}});
  // The nodes differ in type but share the name, and the merged graph holds one node for both.
  const SupplyChainGraph merged = merge_graphs(first, second, "a", "b");
  ASSERT_EQ(merged.nodes.size(), 1u);
  EXPECT_EQ(merged.nodes[0].name, "Twin");
}

TEST(MergeGraphs, EmptyGraphsGiveAnEmptyGraph) {
  const SupplyChainGraph merged = merge_graphs({}, {}, "a", "b");
  EXPECT_TRUE(merged.nodes.empty());
  EXPECT_TRUE(merged.edges.empty());
}

// A made by MakeA from B (and, when asked, also from C), loading Line.
void build_base(TestNetwork& n, bool with_c) {
  std::vector<std::pair<std::string, double>> consumes = {{"B", 1}};
  // C is the one difference between the two variants: it adds an SKU node and a Consumes edge of
  // quantity 3.
  if (with_c) consumes.push_back({"C", 3});
  n.produce("A", n.operation("MakeA", consumes, {{"Line", 1}}));
  n.produce("B", n.operation("MakeB", {}));
}

TEST(MergeScenarios, ColoursWhatDiffersBetweenTheScenarios) {
  TestNetwork first(scenario_of_test("merge1"));
  TestNetwork second(scenario_of_test("merge2"));
  build_base(first, false);
  build_base(second, true);
  VisualizationConfig config;
  // Flow plans are requested from the traversal on purpose: view_of still expects none on the
  // merged edges.
  config.include_flow_plans = true;
  // The SKU handle belongs to the first scenario, yet the second scenario contributes too, so the
  // handle serves to identify the SKU in both.
  const MergedView view = view_of(merge_visualization_scenarios_with_config(
      first.sku("A"), first.scenario(), second.scenario(), config));
  // The scenario ids are listed in argument order, first before second, so swapping the arguments
  // would change the expected text.
  const std::string both = "scenarios=" + first.scenario() + "," + second.scenario();
  const std::string only2 = "scenarios=" + second.scenario();
  EXPECT_EQ(
      view.nodes,
      (std::multiset<std::string>{
          "ProductLocation A {global_level=0,level=1,node_color=black," + both + ",type=prodloc}",
          "BasicOperation MakeA {category=unspecified,level=2,node_color=black," + both +
              ",type=basic}",
          "Resource Line {level=3,node_color=black," + both + ",type=resource}",
          "ProductLocation B {global_level=0,level=3,node_color=black," + both + ",type=prodloc}",
          "BasicOperation MakeB {category=unspecified,level=4,node_color=black," + both +
              ",type=basic}",
          "ProductLocation C {global_level=0,level=3,node_color=green," + only2 +
              ",type=prodloc}"}));
  EXPECT_EQ(view.edges, (std::multiset<std::string>{
                            "Produces MakeA->A {base_quantity=1.0,edge_color=black," + both + "}",
                            "Loads Line->MakeA {base_quantity=1,edge_color=black," + both + "}",
                            "Produces MakeB->B {base_quantity=1.0,edge_color=black," + both + "}",
                            "Consumes B->MakeA {base_quantity=1,edge_color=black," + both + "}",
                            "Consumes C->MakeA {base_quantity=3,edge_color=green," + only2 + "}"}));
}

TEST(MergeScenarios, SameScenarioTwiceIsAllBlack) {
  TestNetwork network(scenario_of_test("merge"));
  build_base(network, true);
  VisualizationConfig config;
  // With both property options off, what remains is what the merge itself adds: the scenario list
  // and the colour, without even a level.
  config.include_node_properties = false;
  config.include_edge_properties = false;
  const SupplyChainGraph merged = merge_visualization_scenarios_with_config(
      network.sku("A"), network.scenario(), network.scenario(), config);
  // The id is listed twice, as the list is not reduced to distinct scenarios.
  const std::string both = network.scenario() + "," + network.scenario();
  // Nodes are A, B, C, MakeA, MakeB and Line. Edges are two Produces, two Consumes and one Loads.
  EXPECT_EQ(merged.nodes.size(), 6u);
  EXPECT_EQ(merged.edges.size(), 5u);
  for (const Node& node : merged.nodes) {
    EXPECT_EQ(node.properties, (Properties{{"scenarios", both}, {"node_color", "black"}}));
  }
  for (const Edge& edge : merged.edges) {
    EXPECT_EQ(edge.properties, (Properties{{"scenarios", both}, {"edge_color", "black"}}));
  }
}

TEST(MergeScenarios, MissingSideContributesNothing) {
  TestNetwork second(scenario_of_test("merge2"));
  build_base(second, false);
  // No network is built under this id, so the SKU cannot be found there.
  const std::string first_id = scenario_of_test("merge-empty");
  const SupplyChainGraph merged = merge_visualization_scenarios_with_config(
      second.sku("A"), first_id, second.scenario(), VisualizationConfig{});
  // The count is asserted first because the loops below would pass trivially on an empty graph.
  ASSERT_EQ(merged.nodes.size(), 5u);
  for (const Node& node : merged.nodes) EXPECT_EQ(node.properties.at("node_color"), "green");
  for (const Edge& edge : merged.edges) {
    EXPECT_EQ(edge.properties.at("scenarios"), second.scenario());
  }
  // Neither id has a network, so both sides are empty and the result is an empty graph, not an
  // error.
  const SupplyChainGraph neither = merge_visualization_scenarios_with_config(
      second.sku("A"), first_id, first_id + "-other", VisualizationConfig{});
  EXPECT_TRUE(neither.nodes.empty());
}

TEST(MergeScenarios, MergesChainsTwentyThousandLevelsDeep) {
  constexpr size_t kLevels = 20000;
  const std::string first = scenario_of_test("merge1");
  const std::string second = scenario_of_test("merge2");
  // With n levels a chain has SKUs S0 to S(n-1), joined by n-1 operations. The second chain is one
  // level longer, so its extra operation and SKU are the part that must come out green.
  const deep_chain::Chain shorter = deep_chain::build(first, kLevels);
  (void)deep_chain::build(second, kLevels + 1);
  VisualizationConfig config;
  config.include_edge_properties = false;
  const SupplyChainGraph merged =
      merge_visualization_scenarios_with_config(shorter.bottom(), first, second, config);
  // The longer chain decides the size: 20,001 SKUs plus 20,000 operations give 40,001 nodes, and
  // two edges per operation give 40,000.
  ASSERT_EQ(merged.nodes.size(), 2 * kLevels + 1);
  ASSERT_EQ(merged.edges.size(), 2 * kLevels);
  std::map<std::string, Properties> properties;
  for (const Node& node : merged.nodes) properties[node.name] = node.properties;
  EXPECT_EQ(properties.at("S0@L").at("node_color"), "black");
  // S19999 is the last SKU both chains share; Make19999 and S20000 exist in the longer one alone.
  EXPECT_EQ(properties.at("S19999@L").at("node_color"), "black");
  EXPECT_EQ(properties.at("Make19999").at("node_color"), "green");
  EXPECT_EQ(properties.at("S20000@L").at("node_color"), "green");
  EXPECT_EQ(properties.at("S0@L").at("level"), "1");
  // SKUs and operations alternate, so S(n) sits at level 2n+1: S0 at 1 and S20000 at 40001.
  EXPECT_EQ(properties.at("S20000@L").at("level"), "40001");
}

}  // namespace
}  // namespace supply
