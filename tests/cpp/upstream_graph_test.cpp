// The supply-chain graph: node and edge addition, ids, both JSON forms byte for byte, and the
// graph built from an SKU's upstream network under each combination of flags (nodes, edges,
// properties and flow plans listed in order of addition), also for a chain 20,000 levels deep.

#include "utilities/upstream_traverse_visualize.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deep_chain.h"
#include "upstream_test_network.h"

namespace supply {
namespace {

using namespace upstream_test;
using namespace upstream_traverse_visualize;

// The whole text has to match, not a part of it: lower-case hex in groups of 8, 4, 4, 4 and 12,
// with 4 leading the third group and 8, 9, a or b leading the fourth. An id in upper case or in
// braces fails. The pattern is static, so it is compiled on the first call and reused.
bool is_uuid_v4(const std::string& text) {
  static const std::regex kForm(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, kForm);
}

// The second add of "X" brings another type and other properties, yet it returns the first id and
// leaves the first node as it was. Callers may therefore add a node again just to get its id, but
// cannot update a node that way.
TEST(SupplyChainGraphRecords, NodesAreMatchedByNameAndEdgesAlwaysAppended) {
  SupplyChainGraph graph;
  const std::string first = graph.add_node("X", NodeType::ProductLocation, {{"type", "prodloc"}});
  const std::string again = graph.add_node("X", NodeType::Resource, {{"type", "resource"}});
  const std::string other = graph.add_node("Y", NodeType::Resource, {});
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  ASSERT_EQ(graph.nodes.size(), 2u);
  EXPECT_EQ(graph.nodes[0].node_type, NodeType::ProductLocation);
  EXPECT_EQ(graph.nodes[0].properties, (Properties{{"type", "prodloc"}}));

  graph.add_edge_with_flow_plans(first, other, EdgeType::Loads, {}, {});
  graph.add_edge_with_flow_plans(first, other, EdgeType::Loads, {}, {});
  // Neither end names a node of this graph, and the edge is still appended:
  // add_edge_with_flow_plans does not check its end ids, so passing ids that add_node returned is
  // up to the caller.
  graph.add_edge_with_flow_plans("nowhere", "nothing", EdgeType::Consumes, {}, {});
  ASSERT_EQ(graph.edges.size(), 3u);
  EXPECT_NE(graph.edges[0].id, graph.edges[1].id);

  std::set<std::string> ids;
  for (const Node& node : graph.nodes) ids.insert(node.id);
  for (const Edge& edge : graph.edges) ids.insert(edge.id);
  // Two nodes and three edges give five different ids, so an id is unique across both kinds and
  // not just within one.
  EXPECT_EQ(ids.size(), 5u);
  for (const std::string& id : ids) EXPECT_TRUE(is_uuid_v4(id)) << id;
}

// A graph with fixed ids, so that its texts can be compared byte for byte.
SupplyChainGraph fixed_graph() {
  // Nodes and edges are pushed straight into the vectors, since add_node and the edge call make up
  // a new id each time. The first name holds a quote, a backslash, a newline, a tab and a control
  // character to exercise escaping; the second holds non-ASCII text, which the JSON is expected to
  // keep as it is.
  SupplyChainGraph graph;
  graph.nodes.push_back(
      Node{"n1", "Quote\"Back\\Line\nTab\tBell\x07", NodeType::ProductLocation, {{"level", "1"}}});
  graph.nodes.push_back(Node{"n2", "Zürich 📦", NodeType::ProcessStep, {}});
  // Each plan stands for one way a value can be written: 125.0 keeps its decimal, NaN and infinity
  // turn into null, 1e16 and 1e-6 take the exponent form, and 0.25 stays plain. The ids cover 7,
  // none and 0; an id of 0 must come out as 0, because only a missing one is null.
  graph.edges.push_back(
      Edge{"e1",
           "n2",
           "n1",
           EdgeType::StepConnector,
           {{"step_index", "0"}},
           {{"2024-01-02", 125.0, 7u},
            {"2024-01-03", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
            {"2024-01-04", std::numeric_limits<double>::infinity(), 0u},
            {"2024-01-05", 1e16, std::nullopt},
            {"2024-01-06", 1e-6, std::nullopt},
            {"2024-01-07", 0.25, std::nullopt}}});
  graph.edges.push_back(Edge{"e2", "n1", "n2", EdgeType::Loads, {}, {}});
  return graph;
}

// Keys come in a fixed order that is not alphabetical: nodes before edges, id first within each,
// and op_plan_id last in a flow plan. OperationPlanIdsAreThePlansOwn relies on that last position
// when it searches the text.
TEST(SupplyChainGraphJson, TextFormKeepsDeclaredKeyOrderAndValueForms) {
  const auto text = fixed_graph().to_json_text();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(),
            "{\"nodes\":["
            "{\"id\":\"n1\",\"name\":\"Quote\\\"Back\\\\Line\\nTab\\tBell\\u0007\","
            "\"node_type\":\"ProductLocation\",\"properties\":{\"level\":\"1\"}},"
            "{\"id\":\"n2\",\"name\":\"Zürich 📦\",\"node_type\":\"ProcessStep\","
            "\"properties\":{}}],"
            "\"edges\":["
            "{\"id\":\"e1\",\"source_id\":\"n2\",\"target_id\":\"n1\","
            "\"edge_type\":\"StepConnector\",\"properties\":{\"step_index\":\"0\"},"
            "\"flow_plans\":["
            "{\"date\":\"2024-01-02\",\"quantity\":125.0,\"op_plan_id\":7},"
            "{\"date\":\"2024-01-03\",\"quantity\":null,\"op_plan_id\":null},"
            "{\"date\":\"2024-01-04\",\"quantity\":null,\"op_plan_id\":0},"
            "{\"date\":\"2024-01-05\",\"quantity\":1e16,\"op_plan_id\":null},"
            "{\"date\":\"2024-01-06\",\"quantity\":1e-6,\"op_plan_id\":null},"
            "{\"date\":\"2024-01-07\",\"quantity\":0.25,\"op_plan_id\":null}]},"
            "{\"id\":\"e2\",\"source_id\":\"n1\",\"target_id\":\"n2\",\"edge_type\":\"Loads\","
            "\"properties\":{},\"flow_plans\":[]}]}");
}

TEST(SupplyChainGraphJson, ValueFormSortsEveryObjectByKey) {
  SupplyChainGraph graph = fixed_graph();
  // Two plans are enough here, one with a number and an id and one with null for both. The node
  // properties set next are listed as type, category, level and must come out as category, level,
  // type.
  graph.edges[0].flow_plans.resize(2);
  graph.nodes[1].properties = {{"type", "basic"}, {"category", "unspecified"}, {"level", "2"}};
  const auto value = graph.to_json_value();
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(json::to_text(value.value()),
            "{\"edges\":["
            "{\"edge_type\":\"StepConnector\",\"flow_plans\":["
            "{\"date\":\"2024-01-02\",\"op_plan_id\":7,\"quantity\":125.0},"
            "{\"date\":\"2024-01-03\",\"op_plan_id\":null,\"quantity\":null}],"
            "\"id\":\"e1\",\"properties\":{\"step_index\":\"0\"},\"source_id\":\"n2\","
            "\"target_id\":\"n1\"},"
            "{\"edge_type\":\"Loads\",\"flow_plans\":[],\"id\":\"e2\",\"properties\":{},"
            "\"source_id\":\"n1\",\"target_id\":\"n2\"}],"
            "\"nodes\":["
            "{\"id\":\"n1\",\"name\":\"Quote\\\"Back\\\\Line\\nTab\\tBell\\u0007\","
            "\"node_type\":\"ProductLocation\",\"properties\":{\"level\":\"1\"}},"
            "{\"id\":\"n2\",\"name\":\"Zürich 📦\",\"node_type\":\"ProcessStep\","
            "\"properties\":{\"category\":\"unspecified\",\"level\":\"2\",\"type\":\"basic\"}}]}");
}

// Both lists are written even when they are empty, so a reader can count on the keys being there.
// The two forms still differ in key order.
TEST(SupplyChainGraphJson, EmptyGraph) {
  const SupplyChainGraph graph;
  EXPECT_EQ(graph.to_json_text().value(), "{\"nodes\":[],\"edges\":[]}");
  EXPECT_EQ(json::to_text(graph.to_json_value().value()), "{\"edges\":[],\"nodes\":[]}");
}

// ---- building ----

// A graph as plain text, ids replaced by node names, properties sorted.
struct GraphView {
  // One entry per node in the form "Type name {key=value,...}", such as "Resource Line
  // {level=3,type=resource}".
  std::vector<std::string> nodes;
  // One entry per edge in the form "Type source->target {properties}", followed by a bracket for
  // each flow plan, such as "Loads Line->MakeA {} [2024-01-03 0.5]".
  std::vector<std::string> edges;
};

// Ids differ from run to run, so edges are told by the names of their ends. The nodes are read
// first to fill the id-to-name map that the edges need; an edge end that matches no node would
// show as an empty name. Nodes, edges and plans keep the graph's order, which makes a comparison
// of two views a check of order as well.
GraphView view_of(const SupplyChainGraph& graph) {
  std::map<std::string, std::string> names;
  GraphView view;
  for (const Node& node : graph.nodes) {
    names[node.id] = node.name;
    view.nodes.push_back(std::string(to_string(node.node_type)) + " " + node.name + " " +
                         props_text(node.properties));
  }
  for (const Edge& edge : graph.edges) {
    std::string text = std::string(to_string(edge.edge_type)) + " " + names[edge.source_id] + "->" +
                       names[edge.target_id] + " " + props_text(edge.properties);
    for (const FlowPlanData& plan : edge.flow_plans) {
      text += " [" + plan.date + " " + json::number_text(plan.quantity);
      // Only the presence of an id is shown, as " #". Its value is checked against the plans in
      // OperationPlanIdsAreThePlansOwn.
      if (plan.op_plan_id) text += " #";
      text += "]";
    }
    view.edges.push_back(text);
  }
  return view;
}

// One row of the build table: build fills the network it is given and returns the SKU to start
// from, config sets the flags, and expected lists nodes and edges in the order they should be
// added.
struct BuildCase {
  std::string label;
  std::function<Shared<SKU>(TestNetwork&)> build;
  VisualizationConfig config;
  GraphView expected;
};

// Takes whatever the struct's own initializers say. The expected texts of the cases using it need
// properties and resources to be on by default.
const VisualizationConfig kDefaults{};
// Resources stay on while all other flags are off, so expected texts remain short and show the
// structure alone. FlowPlansFollowTheFlags copies this and turns single flags on.
const VisualizationConfig kBare{.include_flow_plans = false,
                                .include_node_properties = false,
                                .include_edge_properties = false,
                                .include_operation_plans = false,
                                .include_inventory_data = false,
                                .include_capacity_data = false,
                                .include_resources = true};
const VisualizationConfig kNoResources{.include_flow_plans = true,
                                       .include_node_properties = true,
                                       .include_edge_properties = true,
                                       .include_operation_plans = false,
                                       .include_inventory_data = false,
                                       .include_capacity_data = false,
                                       .include_resources = false};

Shared<SKU> chain(TestNetwork& n) {
  auto make = n.operation("MakeA", {{"B", 0.25}}, {{"Line", 2}});
  make->lock()->category = OperationCategory::Manufacturing;
  n.produce("A", make);
  n.sku("B")->lock()->level = 2;
  return n.sku("A");
}

// Only S2 is tied to the product. S1 and S0, with the resource Mill and the SKU Raw, can be
// reached just through their places in process P, so the cases using this show the walk going back
// step by step. A StepConnector carries the index of the earlier step: S1->S2 has step_index=1.
Shared<SKU> three_steps(TestNetwork& n) {
  auto s0 = n.operation("S0", {{"Raw", 1}});
  auto s1 = n.operation("S1", {}, {{"Mill", 1}});
  auto s2 = n.operation("S2", {});
  n.process("P", {s0, s1, s2});
  n.produce("Out", s2);
  return n.sku("Out");
}

// Whole quantities are written in two ways in these texts: a production of one is "1.0", while
// loads and consumptions show "1" or "2" without a decimal. The expected strings depend on that
// difference.
std::vector<BuildCase> build_cases() {
  return {
      {"leaf SKU",
       [](TestNetwork& n) { return n.sku("Leaf"); },
       kDefaults,
       {{"ProductLocation Leaf {global_level=0,level=1,type=prodloc}"}, {}}},
      {"chain with resource and consumed SKU",
       chain,
       kDefaults,
       {{"ProductLocation A {global_level=0,level=1,type=prodloc}",
         "BasicOperation MakeA {category=manufacturing,level=2,type=basic}",
         "Resource Line {level=3,type=resource}",
         "ProductLocation B {global_level=2,level=3,type=prodloc}"},
        {"Produces MakeA->A {base_quantity=1.0}", "Loads Line->MakeA {base_quantity=2}",
         "Consumes B->MakeA {base_quantity=0.25}"}}},
      {"no properties at all",
       chain,
       kBare,
       {{"ProductLocation A {}", "BasicOperation MakeA {}", "Resource Line {}",
         "ProductLocation B {}"},
        {"Produces MakeA->A {}", "Loads Line->MakeA {}", "Consumes B->MakeA {}"}}},
      {"resources left out",
       chain,
       kNoResources,
       {{"ProductLocation A {global_level=0,level=1,type=prodloc}",
         "BasicOperation MakeA {category=manufacturing,level=2,type=basic}",
         "ProductLocation B {global_level=2,level=3,type=prodloc}"},
        {"Produces MakeA->A {base_quantity=1.0}", "Consumes B->MakeA {base_quantity=0.25}"}}},
      {"self-consuming SKU",
       [](TestNetwork& n) {
         // S is both product and input. The walk has to stop when it meets S again below itself:
         // the consumption edge is added, but S is neither added nor expanded a second time.
         n.produce("S", n.operation("Loop", {{"S", 1}}));
         return n.sku("S");
       },
       kBare,
       {{"ProductLocation S {}", "BasicOperation Loop {}"},
        {"Produces Loop->S {}", "Consumes S->Loop {}"}}},
      {"shared upstream SKU keeps one node, repeats the edges above it",
       [](TestNetwork& n) {
         // A diamond: D feeds both B and C. Its branch is walked once from each side, so MakeD->D
         // and E->MakeD occur twice, giving 11 edges for 9 nodes. With the self-consuming case
         // this fixes the rule: a SKU is not expanded again below itself, but it is when another
         // branch reaches it.
         n.produce("A", n.operation("MakeA", {{"B", 1}, {"C", 1}}));
         n.produce("B", n.operation("MakeB", {{"D", 1}}));
         n.produce("C", n.operation("MakeC", {{"D", 1}}));
         n.produce("D", n.operation("MakeD", {{"E", 1}}));
         return n.sku("A");
       },
       kBare,
       {{"ProductLocation A {}", "BasicOperation MakeA {}", "ProductLocation B {}",
         "BasicOperation MakeB {}", "ProductLocation D {}", "BasicOperation MakeD {}",
         "ProductLocation E {}", "ProductLocation C {}", "BasicOperation MakeC {}"},
        {"Produces MakeA->A {}", "Produces MakeB->B {}", "Produces MakeD->D {}",
         "Consumes E->MakeD {}", "Consumes D->MakeB {}", "Consumes B->MakeA {}",
         "Produces MakeC->C {}", "Produces MakeD->D {}", "Consumes E->MakeD {}",
         "Consumes D->MakeC {}", "Consumes C->MakeA {}"}}},
      {"third step of a process walks back to the first",
       three_steps,
       kDefaults,
       {{"ProductLocation Out {global_level=0,level=1,type=prodloc}",
         "BasicOperation S2 {category=unspecified,level=2,step_index=2,type=basic}",
         "BasicOperation S1 {category=unspecified,level=2,step_index=1,type=basic}",
         "Resource Mill {level=3,type=resource}",
         "BasicOperation S0 {category=unspecified,level=2,step_index=0,type=basic}",
         "ProductLocation Raw {global_level=0,level=3,type=prodloc}"},
        {"Produces S2->Out {base_quantity=1.0}", "StepConnector S1->S2 {step_index=1}",
         "Loads Mill->S1 {base_quantity=1}", "StepConnector S0->S1 {step_index=0}",
         "Consumes Raw->S0 {base_quantity=1}"}}},
      {"step index stays without node properties",
       three_steps,
       kBare,
       {{"ProductLocation Out {}", "BasicOperation S2 {step_index=2}", "BasicOperation S1 {}",
         "Resource Mill {}", "BasicOperation S0 {}", "ProductLocation Raw {}"},
        {"Produces S2->Out {}", "StepConnector S1->S2 {step_index=1}", "Loads Mill->S1 {}",
         "StepConnector S0->S1 {step_index=0}", "Consumes Raw->S0 {}"}}},
      {"process as producer is shown through its last step",
       [](TestNetwork& n) {
         auto s0 = n.operation("First", {{"In", 1}});
         auto s1 = n.operation("Last", {});
         auto process = n.process("P", {s0, s1});
         // The process itself is set as producer here, where three_steps gives its last step. The
         // edge must still start at that step, Last, which has step_index=1 as the second of two.
         n.sku("Out")->lock()->top_producing_operation = OperationVariant::make_multi_step(process);
         return n.sku("Out");
       },
       kBare,
       {{"ProductLocation Out {}", "BasicOperation Last {step_index=1}", "BasicOperation First {}",
         "ProductLocation In {}"},
        {"Produces Last->Out {}", "StepConnector First->Last {step_index=0}",
         "Consumes In->First {}"}}},
      {"every alternate produces the SKU, whatever its periods",
       [](TestNetwork& n) {
         // ViaA has an input and ViaB has none, so the order shows that one alternate's whole
         // upstream, here SA, is finished before the next alternate begins.
         auto a = n.operation("ViaA", {{"SA", 1}});
         auto b = n.operation("ViaB", {});
         n.alternate("T", {a, b}, {});
         return n.sku("T");
       },
       kBare,
       {{"ProductLocation T {}", "BasicOperation ViaA {}", "ProductLocation SA {}",
         "BasicOperation ViaB {}"},
        {"Produces ViaA->T {}", "Consumes SA->ViaA {}", "Produces ViaB->T {}"}}},
      {"a resource named like an operation shares its node",
       [](TestNetwork& n) {
         // Nodes are matched by name alone. The operation is added first, so the resource gets
         // that node's id, the type stays BasicOperation, and the load becomes an edge from Twin
         // to itself.
         n.produce("A", n.operation("Twin", {}, {{"Twin", 1}}));
         return n.sku("A");
       },
       kBare,
       {{"ProductLocation A {}", "BasicOperation Twin {}"},
        {"Produces Twin->A {}", "Loads Twin->Twin {}"}}},
  };
}

TEST(UpstreamGraphBuild, AddsNodesAndEdgesInOrder) {
  int index = 0;
  for (const BuildCase& c : build_cases()) {
    SCOPED_TRACE(c.label);
    // Each case builds in a network of its own, with the index making its scenario name differ
    // from the others in this test.
    TestNetwork network(scenario_of_test("graph") + std::to_string(index++));
    const GraphView view = view_of(visualize_supply_chain_with_config(c.build(network), c.config));
    EXPECT_EQ(view.nodes, c.expected.nodes);
    EXPECT_EQ(view.edges, c.expected.edges);
  }
}

// MakeA (producing A, consuming B and C, loading Line and Dock) with three plans.
Shared<SKU> planned_network(TestNetwork& n) {
  // Flow quantities are the plan quantity times the quantity per unit. The plan of 6 takes 12 of B
  // and 6 of C and loads Line with 3.0 and Dock with 6.0.
  auto make = n.operation("MakeA", {{"B", 2}, {"C", 1}}, {{"Line", 0.5}, {"Dock", 1}});
  make->lock()->produce_flow = MaterialFlowVariant::make_single(make_shared_locked<Flow>(
      Flow{.is_consume_flow = false, .quantity_per = 1, .sku = n.sku("A")}));
  n.produce("A", make);
  auto guard = make->lock();
  // The plans are created out of order on purpose of the sort check: quantities 4, 6, 1 with
  // starts on the 5th, 3rd and 3rd. Consumptions and loads are dated at the start and production
  // at the end, so B reads 2.0 and 12.0 on the 3rd, then 8.0 on the 5th, and A reads 1.0, 4.0, 6.0
  // on the 9th.
  guard->create_operation_plan_and_play(ymd(2024, 1, 5), ymd(2024, 1, 9), 4, false);
  guard->create_operation_plan_and_play(ymd(2024, 1, 3), ymd(2024, 1, 9), 6, false);
  guard->create_operation_plan_and_play(ymd(2024, 1, 3), ymd(2024, 1, 9), 1, false);
  return n.sku("A");
}

// Every row uses planned_network, so the nodes are not compared and the edges with their plans
// tell the rows apart.
struct FlowPlanCase {
  std::string label;
  VisualizationConfig config;
  std::vector<std::string> edges;
};

TEST(UpstreamGraphBuild, FlowPlansFollowTheFlags) {
  VisualizationConfig plans = kBare;
  plans.include_flow_plans = true;
  VisualizationConfig with_ids = plans;
  with_ids.include_operation_plans = true;
  // Operation plan ids are part of a flow plan, so this flag without include_flow_plans must give
  // the same edges as having both off.
  VisualizationConfig ids_only = kBare;
  ids_only.include_operation_plans = true;
  VisualizationConfig plans_no_resources = plans;
  plans_no_resources.include_resources = false;
  const std::vector<FlowPlanCase> cases = {
      {"off",
       kBare,
       {"Produces MakeA->A {}", "Loads Line->MakeA {}", "Loads Dock->MakeA {}",
        "Consumes B->MakeA {}", "Consumes C->MakeA {}"}},
      {"ids without plans change nothing",
       ids_only,
       {"Produces MakeA->A {}", "Loads Line->MakeA {}", "Loads Dock->MakeA {}",
        "Consumes B->MakeA {}", "Consumes C->MakeA {}"}},
      {"sorted by date then quantity, filtered by name",
       plans,
       {"Produces MakeA->A {} [2024-01-09 1.0] [2024-01-09 4.0] [2024-01-09 6.0]",
        "Loads Line->MakeA {} [2024-01-03 0.5] [2024-01-03 3.0] [2024-01-05 2.0]",
        "Loads Dock->MakeA {} [2024-01-03 1.0] [2024-01-03 6.0] [2024-01-05 4.0]",
        "Consumes B->MakeA {} [2024-01-03 2.0] [2024-01-03 12.0] [2024-01-05 8.0]",
        "Consumes C->MakeA {} [2024-01-03 1.0] [2024-01-03 6.0] [2024-01-05 4.0]"}},
      {"with operation plan ids",
       with_ids,
       {"Produces MakeA->A {} [2024-01-09 1.0 #] [2024-01-09 4.0 #] [2024-01-09 6.0 #]",
        "Loads Line->MakeA {} [2024-01-03 0.5 #] [2024-01-03 3.0 #] [2024-01-05 2.0 #]",
        "Loads Dock->MakeA {} [2024-01-03 1.0 #] [2024-01-03 6.0 #] [2024-01-05 4.0 #]",
        "Consumes B->MakeA {} [2024-01-03 2.0 #] [2024-01-03 12.0 #] [2024-01-05 8.0 #]",
        "Consumes C->MakeA {} [2024-01-03 1.0 #] [2024-01-03 6.0 #] [2024-01-05 4.0 #]"}},
      {"no resources whatever the plans",
       plans_no_resources,
       {"Produces MakeA->A {} [2024-01-09 1.0] [2024-01-09 4.0] [2024-01-09 6.0]",
        "Consumes B->MakeA {} [2024-01-03 2.0] [2024-01-03 12.0] [2024-01-05 8.0]",
        "Consumes C->MakeA {} [2024-01-03 1.0] [2024-01-03 6.0] [2024-01-05 4.0]"}},
  };
  int index = 0;
  for (const FlowPlanCase& c : cases) {
    SCOPED_TRACE(c.label);
    TestNetwork network(scenario_of_test("plans") + std::to_string(index++));
    const SupplyChainGraph graph =
        visualize_supply_chain_with_config(planned_network(network), c.config);
    EXPECT_EQ(view_of(graph).edges, c.edges);
  }
}

TEST(UpstreamGraphBuild, OperationPlanIdsAreThePlansOwn) {
  TestNetwork network(scenario_of_test("plans"));
  const Shared<SKU> root = planned_network(network);
  VisualizationConfig config = kBare;
  config.include_flow_plans = true;
  config.include_operation_plans = true;
  // Quantity can serve as the key because the three plans have different ones: 4, 6 and 1.
  std::map<double, uint64_t> id_by_quantity;
  for (const auto& plan : network.operation("MakeA", {})->lock()->operation_plans) {
    const auto guard = plan->lock();
    id_by_quantity[guard->quantity] = guard->id;
  }
  const SupplyChainGraph graph = visualize_supply_chain_with_config(root, config);
  ASSERT_FALSE(graph.edges.empty());
  // The first edge is the production of A at one per unit, so a flow's quantity equals its plan's
  // and can be looked up directly. On the edge from B the quantities are doubled, and at() would
  // throw for 12.
  for (const FlowPlanData& data : graph.edges[0].flow_plans) {
    ASSERT_TRUE(data.op_plan_id.has_value());
    EXPECT_EQ(*data.op_plan_id, id_by_quantity.at(data.quantity));
  }
  const std::string text = graph.to_json_text().value();
  // The closing brace ends the number, so an id of 4 is not found inside 42. This works because
  // op_plan_id is the last key of a flow plan in the text form.
  EXPECT_NE(text.find("\"op_plan_id\":" + std::to_string(id_by_quantity.at(4.0)) + "}"),
            std::string::npos);
}

TEST(UpstreamGraphBuild, BuildsAChainTwentyThousandLevelsDeepInOrder) {
  // At this depth, a walk that recursed once or more per level could run out of stack.
  constexpr size_t kLevels = 20000;
  const deep_chain::Chain chain = deep_chain::build(scenario_of_test("graph"), kLevels);
  GraphView expected;
  for (size_t i = 0; i < kLevels; ++i) {
    const std::string n = std::to_string(i);
    expected.nodes.push_back("ProductLocation S" + n + "@L {}");
    // The last SKU has no producer, so it adds a node but no operation and no production edge.
    // That makes 39,999 nodes and, with the consumptions added below, 39,998 edges.
    if (i + 1 < kLevels) {
      expected.nodes.push_back("BasicOperation Make" + n + " {}");
      expected.edges.push_back("Produces Make" + n + "->S" + n + "@L {}");
    }
  }
  // Each consumption is added once the SKU above has been visited, the deepest first.
  for (size_t i = kLevels - 1; i-- > 0;) {
    // The loop condition tests i and then lowers it, so the first pass has i = 19998 and writes
    // S19999->Make19998, and the last has i = 0. Testing i >= 0 instead would never end, as size_t
    // cannot go negative.
    expected.edges.push_back("Consumes S" + std::to_string(i + 1) + "@L->Make" + std::to_string(i) +
                             " {}");
  }
  const GraphView view = view_of(visualize_supply_chain_with_config(chain.bottom(), kBare));
  EXPECT_EQ(view.nodes, expected.nodes);
  EXPECT_EQ(view.edges, expected.edges);

  const SupplyChainGraph graph = visualize_supply_chain_with_config(chain.bottom(), kDefaults);
  ASSERT_EQ(graph.nodes.size(), 2 * kLevels - 1);
  // The level grows by one at each SKU and each operation: S0 is 1, Make0 is 2, S1 is 3. The
  // deepest SKU, also the last node added, therefore has 39999, the same as the number of nodes.
  EXPECT_EQ(graph.nodes.back().properties.at("level"), std::to_string(2 * kLevels - 1));
}

}  // namespace
}  // namespace supply
