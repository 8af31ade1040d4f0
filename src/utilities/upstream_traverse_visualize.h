#pragma once
// The upstream network of one SKU as a graph of typed nodes (SKUs, operations, resources) and
// typed edges, with text properties and optional flow-plan data, and its two JSON forms: text
// with keys in declared order (the Python API) and a value tree with keys sorted (HTTP).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/locked.h"
#include "core/result.h"

namespace supply {
struct SKU;
}  // namespace supply

namespace supply::upstream_traverse_visualize {

// MultiStepProcess, AlternateOperation and ProcessStep are part of the format; the builder
// never makes them.
enum class NodeType : uint8_t {
  ProductLocation,
  Resource,
  BasicOperation,
  MultiStepProcess,
  AlternateOperation,
  ProcessStep
};
enum class EdgeType : uint8_t { Produces, Consumes, Loads, StepConnector };

std::string_view to_string(NodeType type);
std::string_view to_string(EdgeType type);

using Properties = std::unordered_map<std::string, std::string>;

struct FlowPlanData {
  std::string date;  // "%Y-%m-%d"
  double quantity = 0.0;
  std::optional<uint64_t> op_plan_id;
};

struct Node {
  std::string id;  // version-4 UUID text
  std::string name;
  NodeType node_type = NodeType::ProductLocation;
  Properties properties;
};

struct Edge {
  std::string id;
  std::string source_id;
  std::string target_id;
  EdgeType edge_type = EdgeType::Produces;
  Properties properties;
  std::vector<FlowPlanData> flow_plans;
};

struct SupplyChainGraph {
  std::vector<Node> nodes;  // in the order added
  std::vector<Edge> edges;

  // The id of the first node of that name; when there is none, a new node is appended. Nodes
  // are matched by name only, whatever their type.
  std::string add_node(std::string name, NodeType type, Properties properties);
  // Appends a node with a new id without looking for one of the same name.
  std::string append_node(std::string name, NodeType type, Properties properties);
  // Appends an edge with a new id; the ids are not checked.
  void add_edge_with_flow_plans(std::string source_id, std::string target_id, EdgeType type,
                                Properties properties, std::vector<FlowPlanData> flow_plans);

  // Null when no node has the id.
  Node* find_node_by_id(std::string_view id);
  Node* find_node_by_name(std::string_view name);

  // Compact JSON text, keys in declared order. Writing cannot fail; the Result keeps callers
  // ready for a writer that can.
  Result<std::string> to_json_text() const;
  // The same content as a value tree whose objects keep their keys in byte order.
  Result<json::Value> to_json_value() const;
};

// Adds nodes to one graph as SupplyChainGraph::add_node does, finding names in an index instead
// of scanning the nodes, so that a large graph is built in linear time. Every node of the graph
// must be added through it.
class NodeIndex {
 public:
  explicit NodeIndex(SupplyChainGraph& graph) : graph_(graph) {}

  std::string add_node(std::string name, NodeType type, Properties properties);
  // Null when no node has the name or id.
  Node* find_by_name(const std::string& name);
  Node* find_by_id(const std::string& id);

 private:
  SupplyChainGraph& graph_;
  std::unordered_map<std::string, size_t> by_name_;
  std::unordered_map<std::string, size_t> by_id_;
};

struct VisualizationConfig {
  bool include_flow_plans = false;
  bool include_node_properties = true;
  bool include_edge_properties = true;
  bool include_operation_plans = false;
  bool include_inventory_data = false;  // not read by the builder
  bool include_capacity_data = false;   // not read by the builder
  bool include_resources = true;
};

// The graph of the network upstream of `sku`, the SKU itself at visit level 1.
SupplyChainGraph visualize_supply_chain_with_config(Shared<SKU> sku, VisualizationConfig config);

}  // namespace supply::upstream_traverse_visualize
