#pragma once
// Material lots: for one SKU, what enters (on-hand receipts and production flow plans) is
// matched first-in-first-out against what leaves (consumption flow plans and demand plans).
// Each matched piece is a lot; unmatched production becomes a lot nothing consumed, unmatched
// consumption a lot nothing produced. The lots of an SKU form its mapping.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/date.h"
#include "core/locked.h"
#include "core/result.h"

namespace supply {

struct DemandPlan;
struct FlowPlan;
struct SKU;

// What consumed a lot: an in-flow plan of an operation plan, a demand plan, or nothing.
struct MaterialLotConsumer {
  enum class Kind : uint8_t { FlowPlan = 0, DemandPlan = 1, None = 2 };

  Kind kind = Kind::None;
  Shared<supply::FlowPlan> flow_plan;      // set for Kind::FlowPlan
  Shared<supply::DemandPlan> demand_plan;  // set for Kind::DemandPlan

  static MaterialLotConsumer of_flow_plan(Shared<supply::FlowPlan> plan);
  static MaterialLotConsumer of_demand_plan(Shared<supply::DemandPlan> plan);
  static MaterialLotConsumer none() { return {}; }

  // Locks the plan: its date; the largest date for nothing.
  Date date() const;
  // Locks the plan: its quantity; 0 for nothing.
  double quantity() const;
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
  Shared<FlowPlan> produce_flow;  // null when nothing produced the lot

  // The next process-wide lot id: 1 first, never reset.
  static uint64_t next_id();

  // The SKU of the producing flow plan's flow, else of the consumer; nothing (logged at error
  // level) for a lot with neither link.
  static Shared<SKU> get_lot_sku(const MaterialLot& lot);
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
  Shared<SKU> sku;
  std::vector<MaterialLot> lots;  // in creation order
  std::vector<Shared<FlowPlan>> productions;
  std::vector<MaterialLotConsumer> consumptions;

  // On a mapping held by the caller, whose SKU the caller does not hold: collects, sorts and
  // pegs. On an error the mapping keeps what was collected so far.
  std::variant<std::monostate, LotMappingError> create_lots();
};

}  // namespace supply
