/*
 * Builds one graph for an SKU in each of two scenarios, then combines the two by matching nodes
 * and edges on names and types instead of ids. Each input is first indexed by those keys; the
 * union of the keys drives the merge, and a lookup on each side decides the scenario list, the
 * colour and which side supplies the properties. Nodes are merged before edges, because an edge
 * needs the ids that its two ends received in the merged graph. The indexes only point into the
 * input graphs, so both inputs have to stay alive and unmodified until the merge returns.
 */
#include "utilities/merge_visualization_scenarios.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "models/network.h"
#include "models/sku.h"

namespace supply::merge_visualization_scenarios {

namespace {

// An edge with a missing end gets no key, and index then leaves it out, so it does not reach the
// merged graph.
std::optional<EdgeKey> key_between(const Edge& edge, const Node* source, const Node* target) {
  if (source == nullptr || target == nullptr) return std::nullopt;
  return EdgeKey{source->name, source->node_type, target->name, target->node_type, edge.edge_type};
}

}  // namespace

std::optional<EdgeKey> EdgeKey::from_edge_and_nodes(const Edge& edge,
                                                    const std::vector<Node>& nodes) {
  const Node* source = nullptr;
  const Node* target = nullptr;
  for (const Node& node : nodes) {
    // The null checks keep the first match for each end, and a single node can fill both when an
    // edge loops back to it.
    if (source == nullptr && node.id == edge.source_id) source = &node;
    if (target == nullptr && node.id == edge.target_id) target = &node;
  }
  return key_between(edge, source, target);
}

namespace {

using NodeKey = std::pair<std::string, NodeType>;

// Ordered maps: the merged order carries no meaning, but a fixed one keeps runs reproducible.
struct Indexed {
  // Borrowed pointers into the graph given to index; nothing here owns a node or an edge.
  std::map<NodeKey, const Node*> nodes;
  std::map<EdgeKey, const Edge*> edges;
};

Indexed index(const SupplyChainGraph& graph) {
  Indexed indexed;
  // The ends of edges are found by id as EdgeKey::from_edge_and_nodes finds them (the first
  // node of an id counts), without a scan of the nodes per edge.
  std::unordered_map<std::string_view, const Node*> by_id;
  for (const Node& node : graph.nodes) {
    // emplace keeps the first node of a repeated name and type, whereas a repeated edge key below
    // is overwritten.
    indexed.nodes.emplace(NodeKey{node.name, node.node_type}, &node);
    by_id.emplace(node.id, &node);
  }
  const auto node_of = [&](const std::string& id) -> const Node* {
    const auto found = by_id.find(id);
    return found == by_id.end() ? nullptr : found->second;
  };
  for (const Edge& edge : graph.edges) {
    // Of several edges under one key, the last one counts.
    if (auto key = key_between(edge, node_of(edge.source_id), node_of(edge.target_id))) {
      indexed.edges.insert_or_assign(std::move(*key), &edge);
    }
  }
  return indexed;
}

// A signed 32-bit decimal; anything else counts as 0.
int32_t level_of(const Node* node) {
  if (node == nullptr) return 0;
  const auto found = node->properties.find("level");
  if (found == node->properties.end()) return 0;
  std::string_view text = found->second;
  // from_chars rejects a leading plus, so one is dropped: "+7" reads as 7. "+-7" keeps its plus
  // and therefore fails to parse, giving 0.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text, so "3x" counts as 0 and not 3; a number outside 32 bits
  // gives 0 through the error code.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

struct Presence {
  std::string scenarios;
  const char* color;
};

// At least one flag must be true, since neither being set would fall through to the second
// scenario. Callers meet this by taking keys from the union of both indexes.
Presence presence(bool in_first, bool in_second, std::string_view s1, std::string_view s2) {
  if (in_first && in_second) {
    return {std::string(s1) + "," + std::string(s2), "black"};
  }
  if (in_first) return {std::string(s1), "blue"};
  return {std::string(s2), "green"};
}

// Returns null for an absent key, so the mapped type has to be a pointer.
template <class Map, class Key>
auto lookup(const Map& map, const Key& key) -> typename Map::mapped_type {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : found->second;
}

}  // namespace

SupplyChainGraph merge_graphs(const SupplyChainGraph& first, const SupplyChainGraph& second,
                              std::string_view scenario1_id, std::string_view scenario2_id) {
  const Indexed one = index(first);
  const Indexed two = index(second);
  SupplyChainGraph merged;
  upstream_traverse_visualize::NodeIndex merged_nodes(merged);

  std::set<NodeKey> node_keys;
  for (const auto& [key, node] : one.nodes) node_keys.insert(key);
  for (const auto& [key, node] : two.nodes) node_keys.insert(key);
  std::map<NodeKey, std::string> merged_ids;
  for (const NodeKey& key : node_keys) {
    const Node* in_first = lookup(one.nodes, key);
    const Node* in_second = lookup(two.nodes, key);
    const Presence where =
        presence(in_first != nullptr, in_second != nullptr, scenario1_id, scenario2_id);
    // These two entries go in first, so a property of the same name on the base node replaces them
    // in the loop below.
    upstream_traverse_visualize::Properties properties{{"scenarios", where.scenarios},
                                                       {"node_color", where.color}};
    const Node* base = in_first ? in_first : in_second;
    for (const auto& [name, value] : base->properties) {
      if (name != "level") properties.insert_or_assign(name, value);
    }
    // The base node alone decides whether a level is written. With "3" in the first graph and "5"
    // in the second the result is "5"; an absent side counts as 0, so a node found only once with
    // "-2" ends at "0".
    if (base->properties.contains("level")) {
      properties["level"] = std::to_string(std::max(level_of(in_first), level_of(in_second)));
    }
    merged_ids[key] = merged_nodes.add_node(key.first, key.second, std::move(properties));
  }

  std::set<EdgeKey> edge_keys;
  for (const auto& [key, edge] : one.edges) edge_keys.insert(key);
  for (const auto& [key, edge] : two.edges) edge_keys.insert(key);
  for (const EdgeKey& key : edge_keys) {
    const Edge* in_first = lookup(one.edges, key);
    const Edge* in_second = lookup(two.edges, key);
    const Presence where =
        presence(in_first != nullptr, in_second != nullptr, scenario1_id, scenario2_id);
    upstream_traverse_visualize::Properties properties{{"edge_color", where.color},
                                                       {"scenarios", where.scenarios}};
    const Edge* base = in_first ? in_first : in_second;
    for (const auto& [name, value] : base->properties) properties.insert_or_assign(name, value);
    // Both id lookups succeed: a key exists only if both ends were found among its graph's nodes,
    // and every such name and type was merged above.
    merged.add_edge_with_flow_plans(merged_ids[{key.source_name, key.source_type}],
                                    merged_ids[{key.target_name, key.target_type}], key.edge_type,
                                    std::move(properties), {});
  }
  return merged;
}

SupplyChainGraph merge_visualization_scenarios_with_config(Shared<SKU> sku,
                                                           std::string_view scenario1_id,
                                                           std::string_view scenario2_id,
                                                           VisualizationConfig config) {
  // The handle may belong to a network other than the two scenarios, so a shared hold on its home
  // is requested together with theirs, before its name is read.
  const HoldRequest handed[] = {{sku ? sku->home() : nullptr, HoldMode::Shared}};
  const NetworkAccess networks({{scenario1_id, NetworkUse::Read}, {scenario2_id, NetworkUse::Read}},
                               handed);
  const std::string name = sku ? sku->lock()->name : std::string();
  auto graph_in = [&](std::string_view scenario_id) {
    Shared<SKU> found = SKU::fetch_with_scenario(name, scenario_id);
    return found ? upstream_traverse_visualize::visualize_supply_chain_with_config(found, config)
                 : SupplyChainGraph{};
  };
  const SupplyChainGraph first = graph_in(scenario1_id);
  const SupplyChainGraph second = graph_in(scenario2_id);
  return merge_graphs(first, second, scenario1_id, scenario2_id);
}

}  // namespace supply::merge_visualization_scenarios
