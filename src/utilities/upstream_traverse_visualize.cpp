/*
 * Builds a graph of everything upstream of one SKU and turns it into JSON, as text or as a value.
 * A Builder walks the network with a StepStack: visiting an SKU adds its node, its operations add
 * edges towards it, and their inputs lead to further SKUs. Nodes are shared by name through
 * NodeIndex, while edges are appended as they are met. Each SKU visit leaves one node id on a
 * stack of results, which the step drawing the consuming edge must take right after. The
 * configuration decides which properties, resources and flow plans are filled in.
 */
#include "utilities/upstream_traverse_visualize.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <utility>
#include <variant>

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
#include "utilities/step_stack.h"
#include "utilities/unique.h"

namespace supply::upstream_traverse_visualize {

// The result becomes node_type in the JSON. With no default case a compiler can warn when a new
// type is left out; the final return serves a value that no case names.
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

// The Builder's edges point downstream: from a resource or consumed SKU to the operation, from an
// operation to the SKU it makes, and from a process step to the next one.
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
  // The name alone decides whether a node exists: on a match the new type and properties are
  // dropped and the first node stays as it was. The search is linear, so adding many nodes this
  // way takes time that grows with the square of their number.
  if (const Node* existing = find_node_by_name(name)) return existing->id;
  return append_node(std::move(name), type, std::move(properties));
}

// Does not look for an equal name; both add_node methods do that before calling. The id is
// returned as a copy, since a reference into nodes would not survive the vector's growth.
std::string SupplyChainGraph::append_node(std::string name, NodeType type, Properties properties) {
  std::string id = unique::uuid_v4();
  nodes.push_back(Node{
      .id = id, .name = std::move(name), .node_type = type, .properties = std::move(properties)});
  return id;
}

// The two ids are stored as given, without a check that such nodes exist.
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

// The pointer is good until nodes grows or is reordered; null means that no node has this id.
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

// Does the same as the graph's own add_node, with index lookups in place of the linear search. A
// node appended to the graph by another route is unknown to the index, so its name could be added
// a second time.
std::string NodeIndex::add_node(std::string name, NodeType type, Properties properties) {
  if (const Node* existing = find_by_name(name)) return existing->id;
  // The size before the append is the place the new node will take: with three nodes present it is
  // 3. Positions are kept instead of pointers because growth of the vector can move the nodes.
  const size_t position = graph_.nodes.size();
  // The index needs its copy of the name now, before the append moves the string away.
  by_name_.emplace(name, position);
  std::string id = graph_.append_node(std::move(name), type, std::move(properties));
  by_id_.emplace(id, position);
  return id;
}

Node* NodeIndex::find_by_name(const std::string& name) {
  const auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : &graph_.nodes[found->second];
}

Node* NodeIndex::find_by_id(const std::string& id) {
  const auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : &graph_.nodes[found->second];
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

// JSON has no number for NaN or infinity, so such a quantity becomes null.
json::Value quantity_value(double quantity) {
  return std::isfinite(quantity) ? json::Value(quantity) : json::Value(nullptr);
}

}  // namespace

// Writes straight into one string without building values first. The keys are the same as in
// to_json_value, so a field added to one has to be added to the other.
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
      // The key is written even when no plan id was kept, so a reader finds the same fields in
      // each flow plan.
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

// Builds from the inside out: the plans of an edge are complete before they are moved into it, and
// both lists before they are moved into the outer object.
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
  // These are shared handles, not copies of the plans: each plan is locked on its own when its
  // flows are read.
  std::vector<Shared<OperationPlan>> plans;
  Shared<MultiStepProcess> process;
};

OperationLinks links_of(const Shared<Operation>& operation) {
  const auto guard = operation->lock();
  return {guard->name,
          guard->category,
          guard->consume_flow,
          guard->resource_flow,
          guard->operation_plans.all(),
          guard->parent_multi_step_process.lock()};
}

// The id travels with the flows, so a flow plan can still name the operation plan it came from
// after the lock is gone.
struct PlanFlows {
  uint64_t id = 0;
  std::vector<FlowPlan> in_flows;
  std::vector<FlowPlan> out_flows;
  ResourceFlowPlanList loads;
};

// Copies all the lists under one lock, so they show the plan at a single moment. Filtering comes
// later and locks flows, SKUs and resources, by which time the plan is free again.
PlanFlows flows_of(const Shared<OperationPlan>& plan) {
  const auto guard = plan->lock();
  return {guard->id,
          {guard->in_flows().begin(), guard->in_flows().end()},
          {guard->out_flows().begin(), guard->out_flows().end()},
          guard->in_resource_flows};
}

// The plan id stays empty unless operation plans are asked for, and the JSON then shows null.
FlowPlanData data_of(Date date, double quantity, uint64_t plan_id, const VisualizationConfig& c) {
  FlowPlanData data{.date = date.to_string(), .quantity = quantity, .op_plan_id = std::nullopt};
  if (c.include_operation_plans) data.op_plan_id = plan_id;
  return data;
}

// By date text, then quantity; a NaN quantity compares equal to any.
void sort_flow_plans(std::vector<FlowPlanData>& plans) {
  // The sort is stable, so flow plans with the same date and quantity keep the order of the plans
  // they came from.
  std::stable_sort(plans.begin(), plans.end(), [](const FlowPlanData& a, const FlowPlanData& b) {
    if (a.date != b.date) return a.date < b.date;
    return a.quantity < b.quantity;
  });
}

// Gives an empty name when the flow or its SKU is missing. The flow's lock ends with the first
// statement, before the SKU is locked.
std::string sku_name_of(const Shared<Flow>& flow) {
  Shared<SKU> sku = flow ? flow->lock()->sku.lock() : nullptr;
  return sku ? sku->lock()->name : std::string();
}

std::string resource_name_of(const Shared<ResourceFlow>& flow) {
  Shared<Resource> resource = flow ? flow->lock()->resource : nullptr;
  return resource ? resource->lock()->resource_name : std::string();
}

// Flow plans selected by a filter on the flow plan's flow, in plan order, then sorted.
template <class Select>
std::vector<FlowPlanData> collect(const std::vector<Shared<OperationPlan>>& plans,
                                  const VisualizationConfig& config, Select select) {
  std::vector<FlowPlanData> result;
  // Returns before any plan is locked when flow plans are switched off. Otherwise `select` gets
  // the flows of one plan at a time and appends what it wants, and a single sort follows at the
  // end.
  if (!config.include_flow_plans) return result;
  for (const auto& plan : plans) select(flows_of(plan), result);
  sort_flow_plans(result);
  return result;
}

std::vector<FlowPlanData> produced_plans(const std::vector<Shared<OperationPlan>>& plans,
                                         const VisualizationConfig& config) {
  return collect(plans, config, [&](const PlanFlows& flows, std::vector<FlowPlanData>& out) {
    for (const FlowPlan& flow_plan : flows.out_flows) {
      out.push_back(data_of(flow_plan.date, flow_plan.quantity, flows.id, config));
    }
  });
}

// An edge stands for one SKU: if an operation consumes A and B, the edge from A receives just the
// flow plans whose flow leads to an SKU named A.
std::vector<FlowPlanData> consumed_plans(const std::vector<Shared<OperationPlan>>& plans,
                                         const std::string& sku_name,
                                         const VisualizationConfig& config) {
  return collect(plans, config, [&](const PlanFlows& flows, std::vector<FlowPlanData>& out) {
    for (const FlowPlan& flow_plan : flows.in_flows) {
      if (sku_name_of(flow_plan.flow) == sku_name) {
        out.push_back(data_of(flow_plan.date, flow_plan.quantity, flows.id, config));
      }
    }
  });
}

std::vector<FlowPlanData> loaded_plans(const std::vector<Shared<OperationPlan>>& plans,
                                       const std::string& resource_name,
                                       const VisualizationConfig& config) {
  return collect(plans, config, [&](const PlanFlows& flows, std::vector<FlowPlanData>& out) {
    for (const ResourceFlowPlan& load : flows.loads) {
      // Matched by name, which is also how the resource's node is found.
      if (resource_name_of(load.flow_ref) == resource_name) {
        out.push_back(data_of(load.date, load.quantity, flows.id, config));
      }
    }
  });
}

// A lone flow comes back as a list of one and an operation without inputs as an empty list, so the
// caller needs a single loop for all cases.
std::vector<Shared<Flow>> consume_flows_of(const MaterialFlowVariant& consume_flow) {
  if (auto single = consume_flow.single()) return {std::move(single)};
  if (auto group = consume_flow.simultaneous()) return group->lock()->flows;
  return {};
}

// Walks with a stack of steps of its own instead of recursing (StepStack); an SKU's visit ends
// by pushing its node id on a stack of results, which the step after it takes.
class Builder {
 public:
  explicit Builder(VisualizationConfig config) : config_(config) {}

  void build(const Shared<SKU>& root) {
    // The root has level 1; its operation is shown at 2, its consumed SKUs and resources at 3, and
    // the operations that make those SKUs at 4.
    steps_.run_all(VisitSku{root, 1}, [this](auto& next) { run(next); });
  }

  // Moves the graph out and leaves the index with positions that no longer apply, so it belongs at
  // the end of the build.
  SupplyChainGraph take_graph() { return std::move(graph_); }

 private:
  using Links = std::shared_ptr<const OperationLinks>;

  struct VisitSku {
    Shared<SKU> sku;
    int visit_level;
  };
  // Ends an SKU's visit: the SKU leaves the path and its id is the visit's result.
  struct LeaveSku {
    std::string name;
    std::string id;
  };
  struct VisitOperation {
    Shared<Operation> handle;
    std::string sku_id;
    int visit_level;
  };
  // The steps of the operation's process that come before it, once its inputs are done.
  struct AfterOperation {
    Shared<Operation> handle;
    Shared<MultiStepProcess> process;
    std::string id;
    int visit_level;
  };
  struct AddStep {
    // One copy of the process's steps is handed along the chain, so `index` means the same step
    // throughout.
    std::shared_ptr<const std::vector<Shared<Operation>>> steps;
    size_t index;
    // The node of the step that follows this one in the process, where the connector ends.
    std::string next_id;
    int visit_level;
  };
  struct AddInputs {
    // Shared by the steps of one operation, so its flows and list of plans are copied once however
    // many inputs it has.
    Links operation;
    std::string operation_id;
    int visit_level;
  };
  struct Consume {
    Shared<Flow> flow;
    Links operation;
    std::string operation_id;
    int visit_level;
  };
  // Takes the consumed SKU's id from the results.
  struct ConsumeEdge {
    // Kept so that its name can select the flow plans once the visit is over.
    Shared<SKU> sku;
    double quantity_per;
    Links operation;
    std::string operation_id;
  };
  using Step = std::variant<VisitSku, LeaveSku, VisitOperation, AfterOperation, AddStep, AddInputs,
                            Consume, ConsumeEdge>;

  // An operation sits one level beyond the SKU it makes, hence the added 1.
  Properties operation_properties(const OperationLinks& operation, int visit_level) const {
    if (!config_.include_node_properties) return {};
    return {{"type", "basic"},
            {"category", std::string(category_text(operation.category))},
            {"level", std::to_string(visit_level + 1)}};
  }

  // The caller formats the number: producing edges pass the fixed text 1.0, loading and consuming
  // edges the flow's own quantity_per.
  Properties base_quantity(std::string text) const {
    if (!config_.include_edge_properties) return {};
    return {{"base_quantity", std::move(text)}};
  }

  void run(VisitSku& step) {
    std::string name;
    int level = 0;
    OperationVariant producer;
    {
      const auto guard = step.sku->lock();
      name = guard->name;
      level = guard->level;
      producer = guard->top_producing_operation;
    }
    // On a cycle the SKU is not walked again, but an id is still pushed because a waiting
    // ConsumeEdge will pop one. That edge then closes the loop in the graph. The name stays on the
    // path for the earlier visit to remove.
    if (path_.contains(name)) {
      const Node* node = nodes_.find_by_name(name);
      results_.push_back(node ? node->id : std::string());
      return;
    }
    path_.insert(name);
    Properties properties;
    if (config_.include_node_properties) {
      properties = {{"type", "prodloc"},
                    {"global_level", std::to_string(level)},
                    {"level", std::to_string(step.visit_level)}};
    }
    // An SKU met before on another branch keeps its first node, with the level of that first
    // visit.
    std::string id = nodes_.add_node(name, NodeType::ProductLocation, std::move(properties));
    std::vector<Step> next;
    switch (producer.kind()) {
      case OperationVariant::Kind::None:
        break;
      case OperationVariant::Kind::Basic:
        next.emplace_back(VisitOperation{producer.basic(), id, step.visit_level});
        break;
      case OperationVariant::Kind::Alternate: {
        // Copied so that the lock is gone before the loop. Each alternate becomes a producer of
        // this SKU, in list order, without regard to dates or priority.
        const auto alternates = producer.alternate()->lock()->alternates;
        for (const auto& operation : alternates) {
          next.emplace_back(VisitOperation{operation, id, step.visit_level});
        }
        break;
      }
      case OperationVariant::Kind::MultiStep: {
        // The last step makes the process's output: it is shown as the producer, and the
        // earlier steps hang off it through their connectors.
        const auto steps = producer.multi_step()->lock()->steps;
        // A process without steps leaves the SKU with no producer; back() may not be called on an
        // empty vector.
        if (!steps.empty()) next.emplace_back(VisitOperation{steps.back(), id, step.visit_level});
        break;
      }
    }
    // Queued behind the operations, so the name leaves the path after everything upstream has been
    // walked, and the id is then on top of the results.
    next.emplace_back(LeaveSku{std::move(name), std::move(id)});
    steps_.give_in_order(next);
  }

  void run(LeaveSku& step) {
    path_.erase(step.name);
    results_.push_back(std::move(step.id));
  }

  void run(VisitOperation& step) {
    auto operation = std::make_shared<const OperationLinks>(links_of(step.handle));
    std::string id = nodes_.add_node(operation->name, NodeType::BasicOperation,
                                     operation_properties(*operation, step.visit_level));
    graph_.add_edge_with_flow_plans(id, step.sku_id, EdgeType::Produces, base_quantity("1.0"),
                                    produced_plans(operation->plans, config_));
    // Copied out first, because `operation` is moved into the next step below.
    Shared<MultiStepProcess> process = operation->process;
    std::vector<Step> next;
    // Inputs go first: AddInputs and all it leads to are finished before the earlier steps of the
    // process are added.
    next.emplace_back(AddInputs{std::move(operation), id, step.visit_level});
    next.emplace_back(AfterOperation{std::move(step.handle), std::move(process), std::move(id),
                                     step.visit_level});
    steps_.give_in_order(next);
  }

  void run(AfterOperation& step) {
    if (!step.process) return;
    auto steps =
        std::make_shared<const std::vector<Shared<Operation>>>(step.process->lock()->steps);
    const auto found = std::find(steps->begin(), steps->end(), step.handle);
    // For the steps cut, weld, paint and the handle of paint the index is 2, and the chain goes on
    // with weld at 1. A handle that is not in the list counts as 0, which ends the chain here.
    const size_t index = found == steps->end() ? 0 : static_cast<size_t>(found - steps->begin());
    if (Node* node = nodes_.find_by_id(step.id)) {
      node->properties["step_index"] = std::to_string(index);
    }
    // The test also keeps index - 1 from wrapping round to a huge value, since size_t has no
    // negatives.
    if (index > 0) {
      steps_.give(AddStep{std::move(steps), index - 1, std::move(step.id), step.visit_level});
    }
  }

  // Adds one earlier step, walks its inputs, then hands on to the step before it, down to index 0.
  // It gives no AfterOperation, as that would start the chain anew from each step.
  void run(AddStep& step) {
    const size_t k = step.index;
    auto links = std::make_shared<const OperationLinks>(links_of((*step.steps)[k]));
    Properties properties = operation_properties(*links, step.visit_level);
    if (config_.include_node_properties) properties["step_index"] = std::to_string(k);
    std::string step_id =
        nodes_.add_node(links->name, NodeType::BasicOperation, std::move(properties));
    // Carries the index of the step it starts from: in cut, weld, paint the connector from weld to
    // paint has 1.
    graph_.add_edge_with_flow_plans(step_id, step.next_id, EdgeType::StepConnector,
                                    {{"step_index", std::to_string(k)}}, {});
    std::vector<Step> next;
    next.emplace_back(AddInputs{std::move(links), step_id, step.visit_level});
    if (k > 0) {
      next.emplace_back(
          AddStep{std::move(step.steps), k - 1, std::move(step_id), step.visit_level});
    }
    steps_.give_in_order(next);
  }

  // Resources (when asked for) and consumed SKUs of one operation.
  void run(AddInputs& step) {
    const OperationLinks& operation = *step.operation;
    if (config_.include_resources) {
      for (const auto& flow : operation.resource_flow.flows()) {
        double quantity_per = 0.0;
        // Both fields are read under one lock, which is released before the resource itself is
        // locked for its name.
        Shared<Resource> resource;
        {
          const auto guard = flow->lock();
          quantity_per = guard->quantity_per;
          resource = guard->resource;
        }
        // A flow without a resource gives neither a node nor an edge.
        if (!resource) continue;
        std::string name = resource->lock()->resource_name;
        Properties properties;
        if (config_.include_node_properties) {
          properties = {{"type", "resource"}, {"level", std::to_string(step.visit_level + 2)}};
        }
        const std::string resource_id =
            nodes_.add_node(name, NodeType::Resource, std::move(properties));
        // A resource used by several operations has one node, but each load gets its own edge with
        // the plans of that operation.
        graph_.add_edge_with_flow_plans(resource_id, step.operation_id, EdgeType::Loads,
                                        base_quantity(format_number(quantity_per)),
                                        loaded_plans(operation.plans, name, config_));
      }
    }
    std::vector<Step> next;
    // The shared links are copied into each step, not moved, because the other inputs and the
    // reference above still need them.
    for (auto& flow : consume_flows_of(operation.consume_flow)) {
      next.emplace_back(
          Consume{std::move(flow), step.operation, step.operation_id, step.visit_level});
    }
    steps_.give_in_order(next);
  }

  void run(Consume& step) {
    double quantity_per = 0.0;
    Shared<SKU> sku;
    {
      const auto guard = step.flow->lock();
      quantity_per = guard->quantity_per;
      sku = guard->sku.lock();
    }
    // Leaving before the visit and the edge are queued keeps the results in balance: no id is
    // pushed and none is expected.
    if (!sku) return;
    std::vector<Step> next;
    // These two steps are a pair: the visit pushes an id and the edge takes it. Visits nested in
    // between have their own edges to take their ids, so this one is on top when the edge runs.
    next.emplace_back(VisitSku{sku, step.visit_level + 2});
    next.emplace_back(ConsumeEdge{std::move(sku), quantity_per, std::move(step.operation),
                                  std::move(step.operation_id)});
    steps_.give_in_order(next);
  }

  void run(ConsumeEdge& step) {
    // The visit queued just before this step has ended, so there is an id to take. The root's id
    // has no consumer and stays at the bottom.
    std::string sku_id = std::move(results_.back());
    results_.pop_back();
    const std::string sku_name = step.sku->lock()->name;
    graph_.add_edge_with_flow_plans(std::move(sku_id), std::move(step.operation_id),
                                    EdgeType::Consumes,
                                    base_quantity(format_number(step.quantity_per)),
                                    consumed_plans(step.operation->plans, sku_name, config_));
  }

  VisualizationConfig config_;
  SupplyChainGraph graph_;
  // Works on graph_ itself, so it is declared after it, and a copied Builder would have an index
  // still tied to the first one's graph.
  NodeIndex nodes_{graph_};
  // Names of the SKUs whose visit has not ended. This is what tells a cycle from an SKU met twice
  // on separate branches.
  std::unordered_set<std::string> path_;
  StepStack<Step> steps_;
  std::vector<std::string> results_;
};

}  // namespace

SupplyChainGraph visualize_supply_chain_with_config(Shared<SKU> sku, VisualizationConfig config) {
  // Lives until the function returns, so the build and the taking of the graph run under one
  // shared hold.
  const NetworkHold hold(HoldMode::Shared, sku ? sku->home() : nullptr);
  Builder builder(config);
  // A null SKU gives an empty graph.
  if (sku) builder.build(sku);
  return builder.take_graph();
}

}  // namespace supply::upstream_traverse_visualize
