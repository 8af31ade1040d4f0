/*
 * Walks the network from an SKU through its producing operations to the SKUs they consume, giving
 * either indented text lines or a list of resources. Both walks copy an object's links under its
 * lock, turn them into steps and hand these to a StepStack, which runs them depth first. The text
 * walk remembers the SKUs on the current path, so a shared SKU is printed again on another branch;
 * the resource walk remembers each SKU name it has met. The public functions take a shared
 * NetworkHold first and keep it until the result is taken.
 */
#include "utilities/upstream_traverse.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/network_depth.h"
#include "models/alternate_operation.h"
#include "models/flow.h"
#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"
#include "utilities/step_stack.h"

namespace supply::upstream_traverse {
namespace {

// What the walks read of an operation, copied under its lock.
struct OperationLinks {
  std::string name;
  MaterialFlowVariant consume_flow;
  ResourceFlowVariant resource_flow;
  // Null when the operation belongs to no process; the text walk tests this to choose between the
  // process's name and the operation's own.
  Shared<MultiStepProcess> process;
};

OperationLinks links_of(const Shared<Operation>& operation) {
  const auto guard = operation->lock();
  // The values follow the order of the struct's members, so a new member needs its value at the
  // same place here.
  return {guard->name, guard->consume_flow, guard->resource_flow,
          guard->parent_multi_step_process.lock()};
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
    // The temporary guard lasts until the end of this statement, so the group is unlocked before
    // its flows are locked one by one below.
    flows = group->lock()->flows;
  }
  std::vector<Shared<SKU>> skus;
  skus.reserve(flows.size());
  for (const auto& flow : flows) {
    // A flow whose SKU link yields nothing is passed over, so the result can be shorter than the
    // list of flows.
    if (auto sku = flow->lock()->sku.lock()) skus.push_back(std::move(sku));
  }
  return skus;
}

// Gives one entry per flow that has a resource, in flow order; a resource loaded by two flows
// comes out twice.
std::vector<Shared<Resource>> loaded_resources(const ResourceFlowVariant& resource_flow) {
  std::vector<Shared<Resource>> resources;
  for (const auto& flow : resource_flow.flows()) {
    if (auto resource = flow->lock()->resource) resources.push_back(std::move(resource));
  }
  return resources;
}

// The position counts from 1. With just a start date D the text for position 2 is "Period 2: D
// onwards", with just an end date it is "Period 2: until D".
std::string period_text(size_t position, const std::optional<Date>& from,
                        const std::optional<Date>& till) {
  std::string text = "Period " + std::to_string(position) + ": ";
  if (!from && !till) return text + "always effective";
  if (!from) return text + "until " + till->to_string();
  if (!till) return text + from->to_string() + " onwards";
  return text + from->to_string() + " to " + till->to_string();
}

// Both walks keep their own stack of steps instead of recursing (StepStack).

class TextTree {
 public:
  explicit TextTree(Date effective_date) : effective_date_(effective_date) {}

  // Fails with NetworkTooDeep when a path holds more than kMaxNetworkDepth SKUs; the lines are
  // only padded once the walk has ended, so a refused walk costs little memory.
  void write(const Shared<SKU>& root, size_t width) {
    // The root is passed along because the depth error names it, not the SKU at which the limit
    // was reached.
    steps_.run_all(SkuStep{root, width}, [&](auto& next) { run(next, root); });
  }

  // Pads the collected lines and empties the store. A line of width 8 becomes eight spaces
  // followed by its text.
  std::vector<std::string> take_lines() {
    std::vector<std::string> lines;
    lines.reserve(lines_.size());
    for (Line& line : lines_) {
      std::string out(line.width, ' ');
      out += line.text;
      lines.push_back(std::move(out));
    }
    lines_.clear();
    return lines;
  }

 private:
  struct Line {
    size_t width;
    std::string text;
  };
  struct SkuStep {
    Shared<SKU> sku;
    size_t width;
  };
  // Carries the links already copied for the heading, so the operation is not locked again when
  // its resources and inputs are written.
  struct FlowsStep {
    OperationLinks operation;
    size_t width;
  };
  // Ends an SKU's branch: the SKU leaves the path.
  struct LeaveStep {
    std::string name;
  };
  using Step = std::variant<SkuStep, FlowsStep, Line, LeaveStep>;

  void line(size_t width, std::string text) { lines_.push_back(Line{width, std::move(text)}); }

  void run(Line& text, const Shared<SKU>&) { lines_.push_back(std::move(text)); }

  void run(LeaveStep& leave, const Shared<SKU>&) { path_.erase(leave.name); }

  void run(SkuStep& step, const Shared<SKU>& root) {
    const size_t width = step.width;
    std::string name;
    OperationVariant producer;
    {
      const auto guard = step.sku->lock();
      name = guard->name;
      producer = guard->top_producing_operation;
    }
    // This test comes before the depth test, so a cycle that closes right at the limit is reported
    // as a cycle. No LeaveStep is given here: the name belongs to the earlier visit, which removes
    // it itself.
    if (path_.contains(name)) {
      line(width, "└── 📦 ProdLoc: " + name + " (🔄 ❌ Cycle Detected 🔄 ❌ )");
      return;
    }
    // The path does not hold this SKU yet: with a limit of 3, the third SKU sees a size of 2 and
    // passes, the fourth sees 3 and is refused.
    if (path_.size() >= kMaxNetworkDepth) throw NetworkTooDeep(root->lock()->name);
    path_.insert(name);
    line(width, "└── 📦 ProdLoc: " + name);
    std::vector<Step> next;
    switch (producer.kind()) {
      case OperationVariant::Kind::None:
        break;
      case OperationVariant::Kind::Basic: {
        OperationLinks operation = links_of(producer.basic());
        if (operation.process) {
          line(width, "    └── 🔆 MultiStep Basic Process: " + links_of(operation.process).name);
        } else {
          line(width, "    └── 🔆 Operation: " + operation.name);
        }
        // The operation's line is indented by 4 and its inputs by 8, so each basic level moves the
        // tree eight columns to the right.
        next.emplace_back(FlowsStep{std::move(operation), width + 8});
        break;
      }
      case OperationVariant::Kind::MultiStep:
        line(width, "    └── 🔆🔆 MultiStep Process: " + links_of(producer.multi_step()).name);
        break;
      case OperationVariant::Kind::Alternate:
        alternate_steps(producer.alternate(), width, next);
        break;
    }
    // Comes last so that the name stays on the path until the whole subtree has run; removed
    // earlier, a cycle through this SKU would go unseen.
    next.emplace_back(LeaveStep{std::move(name)});
    steps_.give_in_order(next);
  }

  void run(FlowsStep& step, const Shared<SKU>&) {
    const size_t width = step.width;
    for (const auto& resource : loaded_resources(step.operation.resource_flow)) {
      line(width, "└── 🛠️  Resource: " + resource->lock()->resource_name);
    }
    if (step.operation.consume_flow.is_none()) {
      line(width, "└── (no inputs)");
      return;
    }
    std::vector<Step> next;
    for (auto& sku : consumed_skus(step.operation.consume_flow)) {
      next.emplace_back(SkuStep{std::move(sku), width});
    }
    steps_.give_in_order(next);
  }

  // Queues its headings as Line steps instead of writing them at once, because each must appear
  // after the subtree of the option before it.
  void alternate_steps(const Shared<AlternateOperation>& alternate, size_t width,
                       std::vector<Step>& next) {
    std::string name;
    std::vector<PeriodOperationPriority> periods;
    {
      const auto guard = alternate->lock();
      name = guard->name;
      periods = guard->period_effective_operation_map;
    }
    next.emplace_back(Line{width, "    └── 🔆🔆 Alternate Flow Options For: " + name});
    for (size_t k = 0; k < periods.size(); ++k) {
      const PeriodOperationPriority& period = periods[k];
      // A period without a start passes. Skipped periods keep their number: if the second of three
      // begins too late, the tree shows periods 1 and 3.
      if (period.from && *period.from > effective_date_) continue;
      next.emplace_back(
          Line{width, "        └── 📅 " + period_text(k + 1, period.from, period.till)});
      for (const auto& [handle, priority] : period.operation_priority) {
        OperationLinks operation = links_of(handle);
        const std::string priority_text = " (Priority: " + std::to_string(priority) + ")";
        if (!operation.process) {
          next.emplace_back(
              Line{width, "            └── 🔆 Operation: " + operation.name + priority_text});
          next.emplace_back(FlowsStep{std::move(operation), width + 16});
          continue;
        }
        const ProcessLinks process = links_of(operation.process);
        next.emplace_back(
            Line{width, "            └── 🔆 MultiStep Process: " + process.name + priority_text});
        // Goes from the last step to the first, so the process reads upstream like the rest of the
        // tree.
        for (auto step = process.steps.rbegin(); step != process.steps.rend(); ++step) {
          OperationLinks step_links = links_of(*step);
          next.emplace_back(Line{width, "                └── 🔆 Operation: " + step_links.name});
          next.emplace_back(FlowsStep{std::move(step_links), width + 20});
        }
      }
    }
  }

  Date effective_date_;
  StepStack<Step> steps_;
  std::unordered_set<std::string> path_;
  std::vector<Line> lines_;
};

class ResourceWalk {
 public:
  void walk(const Shared<SKU>& root) {
    steps_.run_all(root, [this](const auto& next) { run(next); });
  }

  std::vector<Shared<Resource>> take_result() { return std::move(result_); }

 private:
  using Step = std::variant<Shared<SKU>, Shared<Operation>>;

  void run(const Shared<SKU>& sku) {
    std::string name;
    OperationVariant producer;
    {
      const auto guard = sku->lock();
      name = guard->name;
      producer = guard->top_producing_operation;
    }
    // The set lasts across walks, so an SKU shared by two roots is expanded once. Adding the name
    // before the links are followed is what ends a cycle.
    if (!walked_.insert(std::move(name)).second) return;
    std::vector<Step> next;
    switch (producer.kind()) {
      case OperationVariant::Kind::None:
        break;
      case OperationVariant::Kind::Basic:
        next.emplace_back(producer.basic());
        break;
      case OperationVariant::Kind::MultiStep:
        // The loop's range binds to a member of the returned temporary, which keeps the whole
        // ProcessLinks alive until the loop ends.
        for (auto& step : links_of(producer.multi_step()).steps) next.emplace_back(std::move(step));
        break;
      case OperationVariant::Kind::Alternate: {
        // Takes the operations of every period whatever its dates, unlike the text tree. One
        // listed in several periods is visited again, but the sets of names keep it from adding
        // anything twice.
        const auto periods = producer.alternate()->lock()->period_effective_operation_map;
        for (const auto& period : periods) {
          for (const auto& [operation, priority] : period.operation_priority) {
            next.emplace_back(operation);
          }
        }
        break;
      }
    }
    steps_.give_in_order(next);
  }

  void run(const Shared<Operation>& handle) {
    const OperationLinks operation = links_of(handle);
    for (auto& resource : loaded_resources(operation.resource_flow)) {
      std::string name = resource->lock()->resource_name;
      // Resources are told apart by name: of two objects with the same name, the one met first is
      // returned.
      if (reported_.insert(std::move(name)).second) result_.push_back(std::move(resource));
    }
    std::vector<Step> next;
    for (auto& sku : consumed_skus(operation.consume_flow)) next.emplace_back(std::move(sku));
    steps_.give_in_order(next);
  }

  StepStack<Step> steps_;
  std::unordered_set<std::string> walked_;
  std::unordered_set<std::string> reported_;
  std::vector<Shared<Resource>> result_;
};

}  // namespace

std::vector<std::string> get_supply_chain(Shared<SKU> sku, unsigned level, Date effective_date) {
  const NetworkHold hold(HoldMode::Shared, sku ? sku->home() : nullptr);
  TextTree tree(effective_date);
  tree.write(sku, level);
  return tree.take_lines();
}

std::vector<Shared<Resource>> get_upstream_resources_for_skus(std::vector<Shared<SKU>> skus) {
  // The networks of all roots are requested in one hold before the walk starts, as the roots may
  // live in different networks.
  std::vector<HoldRequest> networks;
  for (const auto& sku : skus) networks.push_back({sku ? sku->home() : nullptr, HoldMode::Shared});
  const NetworkHold hold(networks);
  ResourceWalk walk;
  for (const auto& sku : skus) walk.walk(sku);
  return walk.take_result();
}

}  // namespace supply::upstream_traverse
