// The upstream views of an SKU and the two-scenario merge. The analytics hold the networks
// they read, so these functions hold none of their own; Python objects are made after the
// analytics return.

#include "py_interface/py_graph.h"

#include <string>
#include <vector>

#include "models/sku.h"
#include "py_interface/classes.h"
#include "py_interface/convert.h"
#include "utilities/merge_visualization_scenarios.h"
#include "utilities/upstream_traverse.h"
#include "utilities/upstream_traverse_visualize.h"

namespace supply::py {

using upstream_traverse_visualize::VisualizationConfig;

namespace {

// The three flags the Python API lets callers choose; the others are fixed.
VisualizationConfig python_config(PyObject* flow_plans, PyObject* operation_plans,
                                  PyObject* resources) {
  // None and an omitted argument both take the default. A caller who passes only
  // include_flow_plans=True gets flow plans and resources, but no operation plans.
  VisualizationConfig config;
  config.include_flow_plans =
      convert::optional_boolean(flow_plans, "include_flow_plans").value_or(false);
  config.include_operation_plans =
      convert::optional_boolean(operation_plans, "include_operation_plans").value_or(false);
  // The one flag of the three that defaults to true, so leaving it out keeps resource nodes in the
  // graph.
  config.include_resources =
      convert::optional_boolean(resources, "include_resources").value_or(true);
  // These four values cannot be changed from Python. The docstring of
  // visualize_upstream_supply_chain states them as "Always True" or "Always False", so a change
  // here has to be made there too.
  config.include_node_properties = true;
  config.include_edge_properties = true;
  config.include_inventory_data = false;
  config.include_capacity_data = false;
  return config;
}

}  // namespace

PyObject* sku_get_supply_chain(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"effective_date"};
  auto& sku = self_as<PySKU>(self);
  // Held until the function returns, since the analytics read the SKU through its handle. A shared
  // borrow is enough because nothing here changes the wrapper.
  SharedBorrow borrow(sku);
  const auto args = call.bind("get_supply_chain", kNames, 1);
  const std::string text = convert::text(args[0], "effective_date");
  // The callback adds the caller's own text to the parser's reason: "2024/13/01" would be reported
  // as "Invalid date format. Expected YYYY-MM-DD, got: 2024/13/01. Error: " followed by that
  // reason.
  const Date date = convert::date(text, [&](const std::string& why) {
    return "Invalid date format. Expected YYYY-MM-DD, got: " + text + ". Error: " + why;
  });
  const std::vector<std::string> lines = upstream_traverse::get_supply_chain(sku.handle, 0, date);
  return to_python::str_list(lines);
}

PyObject* sku_visualize_upstream_supply_chain(PyObject* self, const CallArgs& call) {
  static const char* const kNames[] = {"include_flow_plans", "include_operation_plans",
                                       "include_resources"};
  auto& sku = self_as<PySKU>(self);
  SharedBorrow borrow(sku);
  // No argument is required, so a bare call uses the defaults of python_config. The order of
  // kNames fixes which index of args belongs to which flag, and python_config takes three
  // parameters of the same type, so the compiler would not notice a swap.
  const auto args = call.bind("visualize_upstream_supply_chain", kNames, 0);
  const VisualizationConfig config = python_config(args[0], args[1], args[2]);
  const auto graph =
      upstream_traverse_visualize::visualize_supply_chain_with_config(sku.handle, config);
  const auto text = graph.to_json_text();
  // The result holds either the text or an error. The error has to be raised here, before value()
  // is read below.
  if (!text) raise_value_error("Error serializing graph: " + text.error());
  return to_python::str(text.value());
}

PyObject* merge_supply_chain_scenarios(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"sku_name",
                                       "scenario1_id",
                                       "scenario2_id",
                                       "include_flow_plans",
                                       "include_operation_plans",
                                       "include_resources"};
  // The first three names are required and the flags are optional. The strings are converted
  // before the flags, so a wrong sku_name is reported ahead of a wrong flag.
  const auto args = call.bind("merge_supply_chain_scenarios", kNames, 3);
  const std::string sku_name = convert::text(args[0], "sku_name");
  const std::string scenario1_id = convert::text(args[1], "scenario1_id");
  const std::string scenario2_id = convert::text(args[2], "scenario2_id");
  const VisualizationConfig config = python_config(args[3], args[4], args[5]);
  Shared<SKU> sku = SKU::fetch_with_scenario(sku_name, scenario1_id);
  // The SKU may exist in only one of the scenarios, for instance when the second one adds it. The
  // second lookup runs only if the first finds nothing, so when both have the SKU the first
  // scenario's object is used.
  if (!sku) sku = SKU::fetch_with_scenario(sku_name, scenario2_id);
  if (!sku) {
    raise_value_error("SKU '" + sku_name + "' not found in either scenario '" + scenario1_id +
                      "' or '" + scenario2_id + "'");
  }
  // Both scenario ids are passed whichever lookup succeeded. The SKU found above may belong to
  // either scenario, so it does not tell the merge which one is first; the order of the ids does.
  const auto merged = merge_visualization_scenarios::merge_visualization_scenarios_with_config(
      sku, scenario1_id, scenario2_id, config);
  const auto text = merged.to_json_text();
  if (!text) raise_value_error("Error serializing merged graph: " + text.error());
  return to_python::str(text.value());
}

// A const array at namespace scope would normally be private to its source file. The extern
// declarations in py_graph.h, included above, give this one and the two below external linkage, so
// that include has to stay.
const char kSkuGetSupplyChainDoc[] =
    "get_supply_chain($self, effective_date)\n--\n\n"
    "Get the upstream supply chain for this SKU\n\n"
    "Args:\n"
    "    effective_date: The date in 'YYYY-MM-DD' format at which the supply chain is\n"
    "        evaluated\n\n"
    "Returns:\n"
    "    A formatted list of strings representing the supply chain\n\n"
    "Example:\n"
    "    sku = PySKU.create(\"Laptop\", \"DC\")\n"
    "    for line in sku.get_supply_chain(\"2024-01-01\"):\n"
    "        print(line)";

// Only the three parameters in the signature line can be passed. The entries marked "Always"
// describe the fixed settings of python_config. The defaults appear as None in the signature
// because value_or supplies the real ones.
const char kSkuVisualizeUpstreamSupplyChainDoc[] =
    "visualize_upstream_supply_chain($self, include_flow_plans=None, "
    "include_operation_plans=None, include_resources=None)\n--\n\n"
    "Get the upstream supply chain for this SKU as a JSON graph with custom configuration\n\n"
    "Returns the supply chain as a JSON object, with configurable options for what data to\n"
    "include.\n\n"
    "Args:\n"
    "    include_flow_plans: Include flow plan data on edges (default: False)\n"
    "    include_node_properties: Always True (node properties are included)\n"
    "    include_edge_properties: Always True (edge properties are included)\n"
    "    include_operation_plans: Include operation plan ids in flow plan data (default: False)\n"
    "    include_inventory_data: Always False\n"
    "    include_capacity_data: Always False\n"
    "    include_resources: Include resource nodes and their edges (default: True)\n\n"
    "Returns:\n"
    "    A JSON string representing the supply chain graph";

// The signature has no $self because this is a module function, not a method. The colours are
// produced by the merge and not here, so this text has to follow any change to them. The example
// keeps the edges that exist in just one scenario, by dropping the black ones.
const char kMergeSupplyChainScenariosDoc[] =
    "merge_supply_chain_scenarios(sku_name, scenario1_id, scenario2_id, "
    "include_flow_plans=None, include_operation_plans=None, include_resources=None)\n--\n\n"
    "Merge supply chain visualizations from two scenarios for comparison with custom "
    "configuration\n\n"
    "Args:\n"
    "    sku_name: Name of the SKU whose upstream supply chain is compared\n"
    "    scenario1_id: The first scenario\n"
    "    scenario2_id: The second scenario\n"
    "    include_flow_plans: Include flow plan data (default: False)\n"
    "    include_operation_plans: Include operation plan ids (default: False)\n"
    "    include_resources: Include resource nodes and their edges (default: True)\n\n"
    "Returns:\n"
    "    The JSON string of the merged graph with colour-coded edges: black for edges\n"
    "    present in both scenarios, blue for the first scenario only and green for the\n"
    "    second scenario only.\n\n"
    "Example:\n"
    "    graph = json.loads(merge_supply_chain_scenarios(\"Laptop@DC\", \"Base\", \"What-if\"))\n"
    "    changed = [e for e in graph[\"edges\"] if e[\"properties\"][\"edge_color\"] != \"black\"]";

}  // namespace supply::py
