#include "utilities/upstream_traverse_visualize.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "core/number_text.h"
#include "models/alternate_operation.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/resource_flow_plan.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"
#include "utilities/unique.h"

namespace supply::upstream_traverse_visualize {

std::string_view to_string(NodeType type) {
  switch (type) {
    case NodeType::ProductLocation:
      return "ProductLocation";
    case NodeType::Resource:
      return "Resource";
    case NodeType::BasicOperation:
      return "BasicOperation";
    case NodeType::MultiStepProcess:
      return "MultiStepProcess";
    case NodeType::AlternateOperation:
      return "AlternateOperation";
    case NodeType::ProcessStep:
      return "ProcessStep";
  }
  return "ProductLocation";
}

std::string_view to_string(EdgeType type) {
  switch (type) {
    case EdgeType::Produces:
      return "Produces";
    case EdgeType::Consumes:
      return "Consumes";
    case EdgeType::Loads:
      return "Loads";
    case EdgeType::StepConnector:
      return "StepConnector";
  }
  return "Produces";
}

// ---- the graph ----

std::string SupplyChainGraph::add_node(std::string name, NodeType type, Properties properties) {
  if (const Node* existing = find_node_by_name(name)) return existing->id;
  std::string id = unique::uuid_v4();
  nodes.push_back(Node{
      .id = id, .name = std::move(name), .node_type = type, .properties = std::move(properties)});
  return id;
}

void SupplyChainGraph::add_edge_with_flow_plans(std::string source_id, std::string target_id,
                                                EdgeType type, Properties properties,
                                                std::vector<FlowPlanData> flow_plans) {
  edges.push_back(Edge{.id = unique::uuid_v4(),
                       .source_id = std::move(source_id),
                       .target_id = std::move(target_id),
                       .edge_type = type,
                       .properties = std::move(properties),
                       .flow_plans = std::move(flow_plans)});
}

Node* SupplyChainGraph::find_node_by_id(std::string_view id) {
  for (Node& node : nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

Node* SupplyChainGraph::find_node_by_name(std::string_view name) {
  for (Node& node : nodes) {
    if (node.name == name) return &node;
  }
  return nullptr;
}

namespace {

void write_properties(json::Writer& writer, const Properties& properties) {
  writer.begin_object();
  for (const auto& [key, value] : properties) writer.key(key).string(value);
  writer.end_object();
}

json::Value properties_value(const Properties& properties) {
  json::Object object;
  for (const auto& [key, value] : properties) object.emplace(key, json::Value(value));
  return object;
}

json::Value quantity_value(double quantity) {
  return std::isfinite(quantity) ? json::Value(quantity) : json::Value(nullptr);
}

}  // namespace

Result<std::string> SupplyChainGraph::to_json_text() const {
  std::string out;
  json::Writer writer(out);
  writer.begin_object().key("nodes").begin_array();
  for (const Node& node : nodes) {
    writer.begin_object()
        .key("id")
        .string(node.id)
        .key("name")
        .string(node.name)
        .key("node_type")
        .string(to_string(node.node_type))
        .key("properties");
    write_properties(writer, node.properties);
    writer.end_object();
  }
  writer.end_array().key("edges").begin_array();
  for (const Edge& edge : edges) {
    writer.begin_object()
        .key("id")
        .string(edge.id)
        .key("source_id")
        .string(edge.source_id)
        .key("target_id")
        .string(edge.target_id)
        .key("edge_type")
        .string(to_string(edge.edge_type))
        .key("properties");
    write_properties(writer, edge.properties);
    writer.key("flow_plans").begin_array();
    for (const FlowPlanData& plan : edge.flow_plans) {
      writer.begin_object().key("date").string(plan.date).key("quantity").number(plan.quantity);
      writer.key("op_plan_id");
      if (plan.op_plan_id) {
        writer.unsigned_integer(*plan.op_plan_id);
      } else {
        writer.null();
      }
      writer.end_object();
    }
    writer.end_array().end_object();
  }
  writer.end_array().end_object();
  return out;
}

Result<json::Value> SupplyChainGraph::to_json_value() const {
  json::Array node_values;
  node_values.reserve(nodes.size());
  for (const Node& node : nodes) {
    node_values.push_back(json::Object{
        {"id", json::Value(node.id)},
        {"name", json::Value(node.name)},
        {"node_type", json::Value(to_string(node.node_type))},
        {"properties", properties_value(node.properties)},
    });
  }
  json::Array edge_values;
  edge_values.reserve(edges.size());
  for (const Edge& edge : edges) {
    json::Array plans;
    plans.reserve(edge.flow_plans.size());
    for (const FlowPlanData& plan : edge.flow_plans) {
      plans.push_back(json::Object{
          {"date", json::Value(plan.date)},
          {"quantity", quantity_value(plan.quantity)},
          {"op_plan_id", plan.op_plan_id ? json::Value(*plan.op_plan_id) : json::Value(nullptr)},
      });
    }
    edge_values.push_back(json::Object{
        {"id", json::Value(edge.id)},
        {"source_id", json::Value(edge.source_id)},
        {"target_id", json::Value(edge.target_id)},
        {"edge_type", json::Value(to_string(edge.edge_type))},
        {"properties", properties_value(edge.properties)},
        {"flow_plans", json::Value(std::move(plans))},
    });
  }
  return json::Value(json::Object{
      {"nodes", json::Value(std::move(node_values))},
      {"edges", json::Value(std::move(edge_values))},
  });
}

// ---- building ----

namespace {

std::string_view category_text(OperationCategory category) {
  switch (category) {
    case OperationCategory::Manufacturing:
      return "manufacturing";
    case OperationCategory::Distribution:
      return "distribution";
    case OperationCategory::Procurement:
      return "procurement";
    case OperationCategory::Unspecified:
      return "unspecified";
  }
  return "unspecified";
}

// What the build reads of an operation, copied under its lock.
struct OperationLinks {
  std::string name;
  OperationCategory category = OperationCategory::Unspecified;
  MaterialFlowVariant consume_flow;
  ResourceFlowVariant resource_flow;
  std::vector<Shared<OperationPlan>> plans;
  Shared<MultiStepProcess> process;
};

OperationLinks links_of(const Shared<Operation>& operation) {
  const auto guard = operation->lock();
  return {guard->name,          guard->category,        guard->consume_flow,
          guard->resource_flow, guard->operation_plans, guard->parent_multi_step_process};
}

struct PlanFlows {
  uint64_t id = 0;
  std::vector<Shared<FlowPlan>> in_flows;
  std::vector<Shared<FlowPlan>> out_flows;
  std::vector<Shared<ResourceFlowPlan>> loads;
};

PlanFlows flows_of(const Shared<OperationPlan>& plan) {
  const auto guard = plan->lock();
  return {guard->id, guard->in_flows, guard->out_flows, guard->in_resource_flows};
}

FlowPlanData data_of(Date date, double quantity, uint64_t plan_id, const VisualizationConfig& c) {
  FlowPlanData data{.date = date.to_string(), .quantity = quantity, .op_plan_id = std::nullopt};
  if (c.include_operation_plans) data.op_plan_id = plan_id;
  return data;
}

// By date text, then quantity; a NaN quantity compares equal to any.
void sort_flow_plans(std::vector<FlowPlanData>& plans) {
  std::stable_sort(plans.begin(), plans.end(), [](const FlowPlanData& a, const FlowPlanData& b) {
    if (a.date != b.date) return a.date < b.date;
    return a.quantity < b.quantity;
  });
}

std::string sku_name_of(const Shared<Flow>& flow) {
  Shared<SKU> sku = flow ? flow->lock()->sku : nullptr;
  return sku ? sku->lock()->name : std::string();
}

std::string resource_name_of(const Shared<ResourceFlow>& flow) {
  Shared<Resource> resource = flow ? flow->lock()->resource : nullptr;
  return resource ? resource->lock()->resource_name : std::string();
}

// Flow plans selected by a filter on the flow plan's flow, in plan order, then sorted. Flow
// plans are read one at a time after their plan's lock is released.
template <class Select>
std::vector<FlowPlanData> collect(const std::vector<Shared<OperationPlan>>& plans,
                                  const VisualizationConfig& config, Select select) {
  std::vector<FlowPlanData> result;
  if (!config.include_flow_plans) return result;
  for (const auto& plan : plans) select(flows_of(plan), result);
  sort_flow_plans(result);
  return result;
}

std::vector<FlowPlanData> produced_plans(const std::vector<Shared<OperationPlan>>& plans,
                                         const VisualizationConfig& config) {
  return collect(plans, config, [&](const PlanFlows& flows, std::vector<FlowPlanData>& out) {
    for (const auto& flow_plan : flows.out_flows) {
      const auto guard = flow_plan->lock();
      out.push_back(data_of(guard->date, guard->quantity, flows.id, config));
    }
  });
}

std::vector<FlowPlanData> consumed_plans(const std::vector<Shared<OperationPlan>>& plans,
                                         const std::string& sku_name,
                                         const VisualizationConfig& config) {
  return collect(plans, config, [&](const PlanFlows& flows, std::vector<FlowPlanData>& out) {
    for (const auto& flow_plan : flows.in_flows) {
      Shared<Flow> flow;
      Date date;
      double quantity = 0.0;
      {
        const auto guard = flow_plan->lock();
        flow = guard->flow;
        date = guard->date;
        quantity = guard->quantity;
      }
      if (sku_name_of(flow) == sku_name) out.push_back(data_of(date, quantity, flows.id, config));
    }
  });
}

std::vector<FlowPlanData> loaded_plans(const std::vector<Shared<OperationPlan>>& plans,
                                       const std::string& resource_name,
                                       const VisualizationConfig& config) {
  return collect(plans, config, [&](const PlanFlows& flows, std::vector<FlowPlanData>& out) {
    for (const auto& load : flows.loads) {
      Shared<ResourceFlow> flow;
      Date date;
      double quantity = 0.0;
      {
        const auto guard = load->lock();
        flow = guard->flow_ref;
        date = guard->date;
        quantity = guard->quantity;
      }
      if (resource_name_of(flow) == resource_name) {
        out.push_back(data_of(date, quantity, flows.id, config));
      }
    }
  });
}

std::vector<Shared<Flow>> consume_flows_of(const MaterialFlowVariant& consume_flow) {
  if (auto single = consume_flow.single()) return {std::move(single)};
  if (auto group = consume_flow.simultaneous()) return group->lock()->flows;
  return {};
}

class Builder {
 public:
  explicit Builder(VisualizationConfig config) : config_(config) {}

  std::string visit_sku(const Shared<SKU>& sku, int visit_level) {
    std::string name;
    int level = 0;
    OperationVariant producer;
    {
      const auto guard = sku->lock();
      name = guard->name;
      level = guard->level;
      producer = guard->top_producing_operation;
    }
    if (path_.contains(name)) {
      const Node* node = graph_.find_node_by_name(name);
      return node ? node->id : std::string();
    }
    path_.insert(name);
    Properties properties;
    if (config_.include_node_properties) {
      properties = {{"type", "prodloc"},
                    {"global_level", std::to_string(level)},
                    {"level", std::to_string(visit_level)}};
    }
    const std::string id = graph_.add_node(name, NodeType::ProductLocation, std::move(properties));
    switch (producer.kind()) {
      case OperationVariant::Kind::None:
        break;
      case OperationVariant::Kind::Basic:
        process_operation(producer.basic(), id, visit_level);
        break;
      case OperationVariant::Kind::Alternate: {
        const auto alternates = producer.alternate()->lock()->alternates;
        for (const auto& operation : alternates) process_operation(operation, id, visit_level);
        break;
      }
      case OperationVariant::Kind::MultiStep: {
        // The last step makes the process's output: it is shown as the producer, and the
        // earlier steps hang off it through their connectors.
        const auto steps = producer.multi_step()->lock()->steps;
        if (!steps.empty()) process_operation(steps.back(), id, visit_level);
        break;
      }
    }
    path_.erase(name);
    return id;
  }

  SupplyChainGraph take_graph() { return std::move(graph_); }

 private:
  Properties operation_properties(const OperationLinks& operation, int visit_level) const {
    if (!config_.include_node_properties) return {};
    return {{"type", "basic"},
            {"category", std::string(category_text(operation.category))},
            {"level", std::to_string(visit_level + 1)}};
  }

  Properties base_quantity(std::string text) const {
    if (!config_.include_edge_properties) return {};
    return {{"base_quantity", std::move(text)}};
  }

  void process_operation(const Shared<Operation>& handle, const std::string& sku_id,
                         int visit_level) {
    const OperationLinks operation = links_of(handle);
    const std::string id = graph_.add_node(operation.name, NodeType::BasicOperation,
                                           operation_properties(operation, visit_level));
    graph_.add_edge_with_flow_plans(id, sku_id, EdgeType::Produces, base_quantity("1.0"),
                                    produced_plans(operation.plans, config_));
    add_inputs(operation, id, visit_level);
    if (!operation.process) return;

    const auto steps = operation.process->lock()->steps;
    const auto found = std::find(steps.begin(), steps.end(), handle);
    const size_t index = found == steps.end() ? 0 : static_cast<size_t>(found - steps.begin());
    if (Node* node = graph_.find_node_by_id(id)) {
      node->properties["step_index"] = std::to_string(index);
    }
    std::string next_id = id;
    for (size_t k = index; k-- > 0;) {
      const OperationLinks step = links_of(steps[k]);
      Properties properties = operation_properties(step, visit_level);
      if (config_.include_node_properties) properties["step_index"] = std::to_string(k);
      const std::string step_id =
          graph_.add_node(step.name, NodeType::BasicOperation, std::move(properties));
      graph_.add_edge_with_flow_plans(step_id, next_id, EdgeType::StepConnector,
                                      {{"step_index", std::to_string(k)}}, {});
      add_inputs(step, step_id, visit_level);
      next_id = step_id;
    }
  }

  // Resources (when asked for) and consumed SKUs of one operation.
  void add_inputs(const OperationLinks& operation, const std::string& operation_id,
                  int visit_level) {
    if (config_.include_resources) {
      for (const auto& flow : operation.resource_flow.flows()) {
        double quantity_per = 0.0;
        Shared<Resource> resource;
        {
          const auto guard = flow->lock();
          quantity_per = guard->quantity_per;
          resource = guard->resource;
        }
        if (!resource) continue;
        std::string name = resource->lock()->resource_name;
        Properties properties;
        if (config_.include_node_properties) {
          properties = {{"type", "resource"}, {"level", std::to_string(visit_level + 2)}};
        }
        const std::string resource_id =
            graph_.add_node(name, NodeType::Resource, std::move(properties));
        graph_.add_edge_with_flow_plans(resource_id, operation_id, EdgeType::Loads,
                                        base_quantity(format_number(quantity_per)),
                                        loaded_plans(operation.plans, name, config_));
      }
    }
    for (const auto& flow : consume_flows_of(operation.consume_flow)) {
      double quantity_per = 0.0;
      Shared<SKU> sku;
      {
        const auto guard = flow->lock();
        quantity_per = guard->quantity_per;
        sku = guard->sku;
      }
      if (!sku) continue;
      const std::string sku_id = visit_sku(sku, visit_level + 2);
      const std::string sku_name = sku->lock()->name;
      graph_.add_edge_with_flow_plans(sku_id, operation_id, EdgeType::Consumes,
                                      base_quantity(format_number(quantity_per)),
                                      consumed_plans(operation.plans, sku_name, config_));
    }
  }

  VisualizationConfig config_;
  SupplyChainGraph graph_;
  std::unordered_set<std::string> path_;
};

}  // namespace

SupplyChainGraph visualize_supply_chain_with_config(Shared<SKU> sku, VisualizationConfig config) {
  Builder builder(config);
  if (sku) builder.visit_sku(sku, 1);
  return builder.take_graph();
}

}  // namespace supply::upstream_traverse_visualize
