#pragma once
// The upstream graph of one SKU in two scenarios, merged into one graph whose nodes and edges
// say which scenarios hold them: "black" for both, "blue" for the first only, "green" for the
// second only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/locked.h"
#include "utilities/upstream_traverse_visualize.h"

namespace supply {
struct SKU;
}  // namespace supply

namespace supply::merge_visualization_scenarios {

using upstream_traverse_visualize::Edge;
using upstream_traverse_visualize::EdgeType;
using upstream_traverse_visualize::Node;
using upstream_traverse_visualize::NodeType;
using upstream_traverse_visualize::SupplyChainGraph;
using upstream_traverse_visualize::VisualizationConfig;

// One edge as both graphs can name it: its ends by name and type, and its type.
struct EdgeKey {
  std::string source_name;
  NodeType source_type = NodeType::ProductLocation;
  std::string target_name;
  NodeType target_type = NodeType::ProductLocation;
  EdgeType edge_type = EdgeType::Produces;

  // Nothing when either end's id names no node of the list (the first node of an id counts).
  static std::optional<EdgeKey> from_edge_and_nodes(const Edge& edge,
                                                    const std::vector<Node>& nodes);

  friend auto operator<=>(const EdgeKey&, const EdgeKey&) = default;
};

// The SKU of the handle's name looked up in each scenario, its graph built there (an empty
// graph where the scenario lacks it), and the two graphs merged.
SupplyChainGraph merge_visualization_scenarios_with_config(Shared<SKU> sku,
                                                           std::string_view scenario1_id,
                                                           std::string_view scenario2_id,
                                                           VisualizationConfig config);

// Every node (by name and type) and every edge key of either graph once, with "scenarios" and
// a colour; properties come from the first graph where it has the item, "level" is the larger
// of the two. Merged edges carry no flow plans.
SupplyChainGraph merge_graphs(const SupplyChainGraph& first, const SupplyChainGraph& second,
                              std::string_view scenario1_id, std::string_view scenario2_id);

}  // namespace supply::merge_visualization_scenarios
