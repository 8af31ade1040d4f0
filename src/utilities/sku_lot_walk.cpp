// The upstream lot walk: from a lot to the lots that the operation plan which produced it
// consumed, on or before its production date, and on up. Pieces sized for the walked lot are
// split off those source lots, whose remaining quantity falls by what was taken.
//
// The walk keeps its own stack of frames instead of recursing, so a chain many thousands of
// levels deep costs heap, not thread stack. It holds no lock across a step: every object is
// locked only while it is read or changed, so a circular network can never make the walk wait
// for a lock it holds.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/constants.h"
#include "core/date.h"
#include "core/fatal_error.h"
#include "core/log.h"
#include "core/number_text.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/sku.h"
#include "models/sku_lots.h"

namespace supply {
namespace {

constexpr size_t kMaxIndent = 65535;
constexpr std::string_view kTarget = "supply::sku_lots";

void check_indentation(size_t width) {
  if (width > kMaxIndent) {
    fatal("Lot line indentation of " + std::to_string(width) + " exceeds " +
          std::to_string(kMaxIndent));
  }
}

std::string indentation(size_t width) {
  check_indentation(width);
  return std::string(width, ' ');
}

class UpstreamWalk {
 public:
  // Without `lines` no text is formed; everything else, the indentation limit included, holds.
  UpstreamWalk(std::vector<std::string>* lines, std::vector<MaterialLot>& new_lots,
               std::set<std::string>& path, std::set<std::string>& met,
               std::string_view scenario_id)
      : lines_(lines), new_lots_(new_lots), path_(path), met_(met), scenario_id_(scenario_id) {
    for (const std::string& name : path_) resolve(name);
  }

  void run(const MaterialLot& lot, size_t depth, std::string_view sku_name) {
    enter(lot, depth, std::string(sku_name));
    while (!stack_.empty()) {
      if (step(stack_.back())) continue;
      // The top frame is done: a piece joins the new lots after the pieces split off below it.
      Frame done = std::move(stack_.back());
      stack_.pop_back();
      if (stack_.empty()) break;
      stack_.back().needed -= done.lot.quantity;
      new_lots_.push_back(std::move(done.lot));
    }
  }

 private:
  struct Frame {
    MaterialLot lot;
    std::string sku_name;
    size_t depth = 0;
    uint64_t plan_id = 0;
    std::vector<Shared<Flow>> in_flows;  // the flows of the in-flows of the plan that produced it
    size_t next_in_flow = 0;
    // The in-flow being followed: its SKU's name, mapping and what is still to be found.
    bool following = false;
    std::string upstream_name;
    Shared<SKULotMapping> sources;
    size_t next_source = 0;
    double needed = 0.0;
  };

  // Writes the lot's lines and pushes its frame.
  void enter(const MaterialLot& lot, size_t depth, std::string sku_name) {
    std::string label = "Available on:";
    std::string via;
    const Shared<OperationPlan> producer = lot.produce_flow ? lot.produce_flow->op_plan() : nullptr;
    if (!lot.produce_flow) {
      label = "No production flow";
    } else if (producer) {
      label = "Supplied on:";
      const Shared<Operation> operation = producer->lock()->operation.lock();
      if (operation) via = "via 🔆 " + operation->lock()->name;
    }
    if (lines_ == nullptr) {
      check_indentation(depth);
      if (!via.empty()) check_indentation(depth + 4);
    } else {
      write_lot_lines(lot, depth, sku_name, label, via);
    }

    Frame frame{.lot = lot, .sku_name = std::move(sku_name), .depth = depth};
    if (producer) {
      auto plan = producer->lock();
      frame.plan_id = plan->id;
      for (const FlowPlan& in_flow : plan->in_flows()) frame.in_flows.push_back(in_flow.flow);
    }
    stack_.push_back(std::move(frame));
  }

  void write_lot_lines(const MaterialLot& lot, size_t depth, const std::string& sku_name,
                       const std::string& label, const std::string& via) {
    if (lot.consume_flow.kind() == MaterialLotConsumer::Kind::DemandPlan) {
      const DemandPlan& plan = lot.consume_flow.demand_plan();
      lines_->push_back("💰 " + format_number(lot.quantity) + " units of Demand Satisfied out of " +
                        format_number(plan.quantity) + " planned units on " +
                        plan.date.to_string() + " by");
    }
    std::string parent;
    if (lot.parent_lot) parent = std::to_string(lot.parent_lot->lock()->id);
    lines_->push_back(indentation(depth) + "└── 🎁 Lot (id:" + std::to_string(lot.id) +
                      " p_id:" + parent + "): " + format_fixed(lot.quantity, 2) + " units of " +
                      sku_name + " " + label + " " + lot.production_date.to_string());
    if (!via.empty()) lines_->push_back(indentation(depth + 4) + "    " + via);
  }

  // Advances the frame by one source or one in-flow; false when it has nothing left.
  bool step(Frame& frame) {
    if (frame.following) {
      if (MaterialLot piece; next_piece(frame, piece)) {
        enter(piece, frame.depth + 4, frame.upstream_name);
        return true;
      }
      leave_path(frame.upstream_name);
      frame.following = false;
      return true;
    }
    if (frame.next_in_flow == frame.in_flows.size()) return false;
    follow(frame, frame.in_flows[frame.next_in_flow++]);
    return true;
  }

  // Starts following one in-flow of the frame's producing plan, unless its SKU closes a cycle.
  void follow(Frame& frame, const Shared<Flow>& flow) {
    if (!flow) return;
    Shared<SKU> upstream;
    double quantity_per = 0.0;
    {
      auto locked = flow->lock();
      upstream = locked->sku.lock();
      quantity_per = locked->quantity_per;
    }
    if (!upstream) return;
    if (const std::string* name = path_name_of(upstream.get())) {
      write_line(frame.depth + 4, " └── 🔄 ❌Cycle detected with SKU: " + *name);
      return;
    }
    std::string name;
    Shared<SKULotMapping> mapping;
    {
      auto locked = upstream->lock();
      name = locked->name;
      mapping = locked->lot_mapping;
    }
    if (!path_.insert(name).second) {
      write_line(frame.depth, "    ⚠️ Cycle detected with SKU: " + name);
      return;
    }
    resolve(name);
    met_.insert(name);
    frame.following = true;
    frame.upstream_name = std::move(name);
    frame.sources = std::move(mapping);
    frame.next_source = 0;
    frame.needed = quantity_per * frame.lot.quantity;
  }

  // The next source lot consumed by a flow plan, with that flow plan's operation plan; false
  // past the last.
  static bool next_flow_plan_source(Frame& frame, size_t& index, uint64_t& lot_id,
                                    Shared<OperationPlan>& consumer) {
    auto mapping = frame.sources->lock();
    while (frame.next_source < mapping->lots.size()) {
      index = frame.next_source++;
      const MaterialLot& source = mapping->lots[index];
      if (source.consume_flow.kind() != MaterialLotConsumer::Kind::FlowPlan) continue;
      lot_id = source.id;
      consumer = source.consume_flow.flow_plan().op_plan();
      return true;
    }
    return false;
  }

  // Splits the next piece off the next source lot of the followed in-flow. The consumer's plan
  // is read with the mapping released: plans book into SKUs, whose holders lock the mapping
  // after them. A mapping's lots keep their places, so a lot is found again by its index.
  bool next_piece(Frame& frame, MaterialLot& piece) {
    if (!frame.sources) return false;
    size_t index = 0;
    uint64_t lot_id = 0;
    Shared<OperationPlan> consumer;
    while (next_flow_plan_source(frame, index, lot_id, consumer)) {
      if (!consumer) {
        fatal("Lot " + std::to_string(lot_id) +
              " is consumed by a flow plan without an operation plan");
      }
      if (consumer->lock()->id != frame.plan_id) continue;
      auto mapping = frame.sources->lock();
      MaterialLot& source = mapping->lots[index];
      if (source.consumption_date > frame.lot.production_date) continue;
      if (source.remaining_quantity <= kTolerance || frame.needed <= kTolerance) continue;
      const double taken = std::min(source.remaining_quantity, frame.needed);
      source.remaining_quantity -= taken;
      if (source.remaining_quantity < kTolerance) source.remaining_quantity = 0.0;
      piece.id = MaterialLot::next_id();
      piece.production_date = source.production_date;
      piece.consumption_date = source.consumption_date;
      piece.quantity = taken;
      piece.remaining_quantity = taken;
      piece.original_quantity = taken;
      piece.parent_lot = make_shared_locked<MaterialLot>(frame.lot);
      piece.consume_flow = source.consume_flow;
      piece.produce_flow = source.produce_flow;
      return true;
    }
    return false;
  }

  void write_line(size_t width, const std::string& text) {
    if (lines_ == nullptr) {
      check_indentation(width);
    } else {
      lines_->push_back(indentation(width) + text);
    }
  }

  // The path check by identity: the name of the path whose SKU, looked up in the walk's
  // scenario, is `sku`. Names that find no SKU are reported on every check they take part in.
  const std::string* path_name_of(const void* sku) {
    if (unresolved_ == 0) {
      const auto found = by_sku_.find(sku);
      return found == by_sku_.end() ? nullptr : &found->second;
    }
    for (const std::string& name : path_) {
      const void* resolved = resolved_.at(name);
      if (resolved == nullptr) {
        const std::string message = "Fix this error: SKU not found: " + name;
        log::message(log::Level::Error, kTarget, message);
        console::write_stdout_line(message);
      } else if (resolved == sku) {
        return &name;
      }
    }
    return nullptr;
  }

  // Looks a name that just joined the path up once; the registry does not change under a walk.
  void resolve(const std::string& name) {
    const Shared<SKU> sku = SKU::fetch_with_scenario(name, scenario_id_);
    resolved_[name] = sku.get();
    if (sku == nullptr) {
      ++unresolved_;
    } else {
      by_sku_.try_emplace(sku.get(), name);
    }
  }

  void leave_path(const std::string& name) {
    path_.erase(name);
    const auto found = resolved_.find(name);
    if (found == resolved_.end()) return;
    if (found->second == nullptr) {
      --unresolved_;
    } else {
      by_sku_.erase(found->second);
    }
    resolved_.erase(found);
  }

  std::vector<std::string>* lines_;
  std::vector<MaterialLot>& new_lots_;
  std::set<std::string>& path_;
  std::set<std::string>& met_;
  std::string scenario_id_;
  std::vector<Frame> stack_;
  // The path's names with the SKU each finds in the scenario (null: none), and the reverse.
  std::unordered_map<std::string, const void*> resolved_;
  std::unordered_map<const void*, std::string> by_sku_;
  size_t unresolved_ = 0;
};

}  // namespace

void MaterialLot::get_upstream_lots_recursive(
    const MaterialLot& lot, std::vector<std::string>* lines, std::vector<MaterialLot>& new_lots,
    std::set<std::string>& path, std::set<std::string>& met, size_t depth,
    std::string_view sku_name, std::string_view scenario_id) {
  UpstreamWalk(lines, new_lots, path, met, scenario_id).run(lot, depth, sku_name);
}

MaterialLot::UpstreamLots MaterialLot::upstream_lots(const MaterialLot& lot,
                                                     std::string_view sku_name,
                                                     std::string_view scenario_id) {
  UpstreamLots result;
  std::set<std::string> path;
  get_upstream_lots_recursive(lot, &result.lines, result.new_lots, path, result.met, 0, sku_name,
                              scenario_id);
  return result;
}

std::vector<std::vector<std::string>> SKU::show_upstream_lots(const Shared<SKU>& sku) {
  std::string name;
  std::string scenario_id;
  {
    const NetworkHold hold(HoldMode::Shared, sku->home());
    scenario_id = sku->lock()->scenario_id;
  }
  // The walks look SKUs up by name in the SKU's scenario, whose network an SKU kept after its
  // scenario was deleted is not part of: both are held.
  const HoldRequest handed[] = {{sku->home(), HoldMode::Exclusive}};
  const NetworkAccess network({{scenario_id, NetworkUse::Change}}, handed);
  Shared<SKULotMapping> mapping;
  {
    auto locked = sku->lock();
    name = locked->name;
    scenario_id = locked->scenario_id;
    mapping = locked->lot_mapping;
  }
  if (!mapping) fatal("No lot mapping found for SKU: " + name);
  const std::vector<MaterialLot> lots = mapping->lock()->lots;
  std::vector<std::vector<std::string>> result;
  result.reserve(lots.size());
  std::set<std::string> met;
  for (const MaterialLot& lot : lots) {
    MaterialLot::UpstreamLots walked = MaterialLot::upstream_lots(lot, name, scenario_id);
    result.push_back(std::move(walked.lines));
    met.merge(walked.met);
  }
  for (const std::string& upstream_name : met) {
    const Shared<SKU> upstream = fetch_with_scenario(upstream_name, scenario_id);
    if (!upstream) continue;
    const Shared<SKULotMapping> upstream_mapping = upstream->lock()->lot_mapping;
    if (!upstream_mapping) continue;
    auto locked = upstream_mapping->lock();
    for (MaterialLot& lot : locked->lots) lot.remaining_quantity = lot.original_quantity;
  }
  return result;
}

}  // namespace supply
