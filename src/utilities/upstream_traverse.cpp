#include "utilities/upstream_traverse.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "models/alternate_operation.h"
#include "models/flow.h"
#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"

namespace supply::upstream_traverse {
namespace {

// What the walks read of an operation, copied under its lock.
struct OperationLinks {
  std::string name;
  MaterialFlowVariant consume_flow;
  ResourceFlowVariant resource_flow;
  Shared<MultiStepProcess> process;
};

OperationLinks links_of(const Shared<Operation>& operation) {
  const auto guard = operation->lock();
  return {guard->name, guard->consume_flow, guard->resource_flow, guard->parent_multi_step_process};
}

struct ProcessLinks {
  std::string name;
  std::vector<Shared<Operation>> steps;
};

ProcessLinks links_of(const Shared<MultiStepProcess>& process) {
  const auto guard = process->lock();
  return {guard->process_name, guard->steps};
}

// The SKUs an operation consumes, in flow order.
std::vector<Shared<SKU>> consumed_skus(const MaterialFlowVariant& consume_flow) {
  std::vector<Shared<Flow>> flows;
  if (auto single = consume_flow.single()) {
    flows.push_back(std::move(single));
  } else if (auto group = consume_flow.simultaneous()) {
    flows = group->lock()->flows;
  }
  std::vector<Shared<SKU>> skus;
  skus.reserve(flows.size());
  for (const auto& flow : flows) {
    if (auto sku = flow->lock()->sku) skus.push_back(std::move(sku));
  }
  return skus;
}

std::vector<Shared<Resource>> loaded_resources(const ResourceFlowVariant& resource_flow) {
  std::vector<Shared<Resource>> resources;
  for (const auto& flow : resource_flow.flows()) {
    if (auto resource = flow->lock()->resource) resources.push_back(std::move(resource));
  }
  return resources;
}

std::string period_text(size_t position, const std::optional<Date>& from,
                        const std::optional<Date>& till) {
  std::string text = "Period " + std::to_string(position) + ": ";
  if (!from && !till) return text + "always effective";
  if (!from) return text + "until " + till->to_string();
  if (!till) return text + from->to_string() + " onwards";
  return text + from->to_string() + " to " + till->to_string();
}

class TextTree {
 public:
  explicit TextTree(Date effective_date) : effective_date_(effective_date) {}

  void write_sku(const Shared<SKU>& sku, size_t width) {
    std::string name;
    OperationVariant producer;
    {
      const auto guard = sku->lock();
      name = guard->name;
      producer = guard->top_producing_operation;
    }
    if (path_.contains(name)) {
      line(width, "└── 📦 ProdLoc: " + name + " (🔄 ❌ Cycle Detected 🔄 ❌ )");
      return;
    }
    path_.insert(name);
    line(width, "└── 📦 ProdLoc: " + name);
    switch (producer.kind()) {
      case OperationVariant::Kind::None:
        break;
      case OperationVariant::Kind::Basic: {
        const OperationLinks operation = links_of(producer.basic());
        if (operation.process) {
          line(width, "    └── 🔆 MultiStep Basic Process: " + links_of(operation.process).name);
        } else {
          line(width, "    └── 🔆 Operation: " + operation.name);
        }
        write_flows(operation, width + 8);
        break;
      }
      case OperationVariant::Kind::MultiStep:
        line(width, "    └── 🔆🔆 MultiStep Process: " + links_of(producer.multi_step()).name);
        break;
      case OperationVariant::Kind::Alternate:
        write_alternate(producer.alternate(), width);
        break;
    }
    path_.erase(name);
  }

  std::vector<std::string> take_lines() { return std::move(lines_); }

 private:
  void line(size_t width, std::string_view text) {
    std::string out(width, ' ');
    out += text;
    lines_.push_back(std::move(out));
  }

  void write_alternate(const Shared<AlternateOperation>& alternate, size_t width) {
    std::string name;
    std::vector<PeriodOperationPriority> periods;
    {
      const auto guard = alternate->lock();
      name = guard->name;
      periods = guard->period_effective_operation_map;
    }
    line(width, "    └── 🔆🔆 Alternate Flow Options For: " + name);
    for (size_t k = 0; k < periods.size(); ++k) {
      const PeriodOperationPriority& period = periods[k];
      if (period.from && *period.from > effective_date_) continue;
      line(width, "        └── 📅 " + period_text(k + 1, period.from, period.till));
      for (const auto& [handle, priority] : period.operation_priority) {
        const OperationLinks operation = links_of(handle);
        const std::string priority_text = " (Priority: " + std::to_string(priority) + ")";
        if (!operation.process) {
          line(width, "            └── 🔆 Operation: " + operation.name + priority_text);
          write_flows(operation, width + 16);
          continue;
        }
        const ProcessLinks process = links_of(operation.process);
        line(width, "            └── 🔆 MultiStep Process: " + process.name + priority_text);
        for (auto step = process.steps.rbegin(); step != process.steps.rend(); ++step) {
          const OperationLinks step_links = links_of(*step);
          line(width, "                └── 🔆 Operation: " + step_links.name);
          write_flows(step_links, width + 20);
        }
      }
    }
  }

  void write_flows(const OperationLinks& operation, size_t width) {
    for (const auto& resource : loaded_resources(operation.resource_flow)) {
      line(width, "└── 🛠️  Resource: " + resource->lock()->resource_name);
    }
    if (operation.consume_flow.is_none()) {
      line(width, "└── (no inputs)");
      return;
    }
    for (const auto& sku : consumed_skus(operation.consume_flow)) write_sku(sku, width);
  }

  Date effective_date_;
  std::unordered_set<std::string> path_;
  std::vector<std::string> lines_;
};

class ResourceWalk {
 public:
  void walk_sku(const Shared<SKU>& sku) {
    std::string name;
    OperationVariant producer;
    {
      const auto guard = sku->lock();
      name = guard->name;
      producer = guard->top_producing_operation;
    }
    if (!walked_.insert(std::move(name)).second) return;
    switch (producer.kind()) {
      case OperationVariant::Kind::None:
        break;
      case OperationVariant::Kind::Basic:
        walk_operation(producer.basic());
        break;
      case OperationVariant::Kind::MultiStep:
        for (const auto& step : links_of(producer.multi_step()).steps) walk_operation(step);
        break;
      case OperationVariant::Kind::Alternate: {
        const auto periods = producer.alternate()->lock()->period_effective_operation_map;
        for (const auto& period : periods) {
          for (const auto& [operation, priority] : period.operation_priority) {
            walk_operation(operation);
          }
        }
        break;
      }
    }
  }

  std::vector<Shared<Resource>> take_result() { return std::move(result_); }

 private:
  void walk_operation(const Shared<Operation>& handle) {
    const OperationLinks operation = links_of(handle);
    for (auto& resource : loaded_resources(operation.resource_flow)) {
      std::string name = resource->lock()->resource_name;
      if (reported_.insert(std::move(name)).second) result_.push_back(std::move(resource));
    }
    for (const auto& sku : consumed_skus(operation.consume_flow)) walk_sku(sku);
  }

  std::unordered_set<std::string> walked_;
  std::unordered_set<std::string> reported_;
  std::vector<Shared<Resource>> result_;
};

}  // namespace

std::vector<std::string> get_supply_chain(Shared<SKU> sku, unsigned level, Date effective_date) {
  TextTree tree(effective_date);
  tree.write_sku(sku, level);
  return tree.take_lines();
}

std::vector<Shared<Resource>> get_upstream_resources_for_skus(std::vector<Shared<SKU>> skus) {
  ResourceWalk walk;
  for (const auto& sku : skus) walk.walk_sku(sku);
  return walk.take_result();
}

}  // namespace supply::upstream_traverse
