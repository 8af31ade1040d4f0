#pragma once
// Material lots: for one SKU, what enters (on-hand receipts and production flow plans) is
// matched first-in-first-out against what leaves (consumption flow plans and demand plans).
// Each matched piece is a lot; unmatched production becomes a lot nothing consumed, unmatched
// consumption a lot nothing produced. The lots of an SKU form its mapping.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/date.h"
#include "core/locked.h"
#include "core/result.h"
#include "models/demand_plan.h"
#include "models/held_flow_plan.h"

namespace supply {

struct SKU;

// What consumed a lot: an in-flow plan of an operation plan, a demand plan, or nothing.
class MaterialLotConsumer {
 public:
  enum class Kind : uint8_t { FlowPlan = 0, DemandPlan = 1, None = 2 };

  static MaterialLotConsumer of_flow_plan(HeldFlowPlan plan);
  static MaterialLotConsumer of_demand_plan(const supply::DemandPlan& plan);
  static MaterialLotConsumer none() { return {}; }

  Kind kind() const { return static_cast<Kind>(consumer_.index()); }
  // For Kind::FlowPlan: an in-flow of an operation plan.
  const HeldFlowPlan& flow_plan() const { return std::get<HeldFlowPlan>(consumer_); }
  // For Kind::DemandPlan.
  const supply::DemandPlan& demand_plan() const { return std::get<supply::DemandPlan>(consumer_); }

  // The plan's date (a flow plan's operation plan is locked to read it); the largest date for
  // nothing.
  Date date() const;
  // The plan's quantity (read as date() reads); 0 for nothing.
  double quantity() const;

 private:
  // In the order of Kind.
  std::variant<HeldFlowPlan, supply::DemandPlan, std::monostate> consumer_ = std::monostate{};
};

struct MaterialLot {
  uint64_t id = 0;
  Date production_date;   // the smallest date when nothing produced the lot
  Date consumption_date;  // the largest date when nothing consumed the lot
  double quantity = 0.0;
  double remaining_quantity = 0.0;  // lowered by upstream walks
  double original_quantity = 0.0;   // what resets restore remaining_quantity to
  Shared<MaterialLot> parent_lot;   // the downstream lot this one was split off for
  MaterialLotConsumer consume_flow;
  std::optional<HeldFlowPlan> produce_flow;  // none when nothing produced the lot

  // The next process-wide lot id: 1 first, never reset.
  static uint64_t next_id();

  // The SKU of the producing flow plan's flow, else of the consumer; nothing (logged at error
  // level) for a lot with neither link.
  static Shared<SKU> get_lot_sku(const MaterialLot& lot);

  // The upstream walk from `lot` of the SKU named `sku_name`, its line indented by `depth`.
  // Follows the lots that the operation plan which produced the lot consumed on or before its
  // production date, splits pieces sized for it off them (lowering their remaining quantity)
  // and walks each piece in turn: appends the text lines met, and each piece to `new_lots`
  // after the pieces split off below it. `path` holds the names of the SKUs on the current
  // chain (empty again when the walk returns), `met` every upstream SKU entered. SKUs are
  // looked up by name in `scenario_id`, the scenario of the walked lots. Fatal when a line
  // would be indented by more than 65535 or a source lot's consuming flow plan has no plan.
  // A caller that reads no lines passes null for them: then none are formed.
  static void get_upstream_lots_recursive(const MaterialLot& lot, std::vector<std::string>* lines,
                                          std::vector<MaterialLot>& new_lots,
                                          std::set<std::string>& path, std::set<std::string>& met,
                                          size_t depth, std::string_view sku_name,
                                          std::string_view scenario_id);

  struct UpstreamLots {
    std::vector<std::string> lines;
    std::set<std::string> met;
    std::vector<MaterialLot> new_lots;
  };
  // The walk from depth 0 with nothing met yet.
  static UpstreamLots upstream_lots(const MaterialLot& lot, std::string_view sku_name,
                                    std::string_view scenario_id);
};

// The error of lot building; only InvalidQuantity is produced.
struct LotMappingError {
  enum class Kind : uint8_t { InvalidQuantity = 0, InvalidDate = 1, LockError = 2 };
  Kind kind = Kind::InvalidQuantity;
  std::string message;

  // The kind's name and the message in double quotes: InvalidQuantity("...").
  std::string debug_text() const;
};

struct SKULotMapping {
  std::weak_ptr<Locked<SKU>> sku;  // the SKU that owns the mapping
  std::vector<MaterialLot> lots;   // in creation order
  std::vector<HeldFlowPlan> productions;
  std::vector<MaterialLotConsumer> consumptions;

  // On a mapping held by the caller, whose SKU the caller does not hold: collects, sorts and
  // pegs. On an error the mapping keeps what was collected so far.
  std::variant<std::monostate, LotMappingError> create_lots();

  // On a locked mapping: the lot table under the SKU name `sku_name`, one log record a line
  // at info level. The rows are built (their plans read) even when the log drops them; a
  // flow plan whose operation plan has lost its operation is fatal.
  void print_local_lots(std::string_view sku_name) const;
};

}  // namespace supply
