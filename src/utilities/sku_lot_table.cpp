// The table of an SKU's own lots, written to the log for a person.

#include <string>
#include <string_view>

#include "core/console.h"
#include "core/date.h"
#include "core/fatal_error.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/text_columns.h"
#include "models/demand.h"
#include "models/flow_plan.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/sku.h"
#include "models/sku_lots.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::sku_lots";
// The five columns and their four separating spaces make a row of 14 + 14 + 10 + 45 + 45 + 4 = 132
// characters, a little less than the 140-character rule in print_local_lots.
constexpr size_t kDateWidth = 14;
constexpr size_t kQuantityWidth = 10;
constexpr size_t kFlowWidth = 45;

// The five columns, each right-aligned, one space between them.
std::string row(std::string_view produced, std::string_view consumed, std::string_view quantity,
                std::string_view production, std::string_view consumption) {
  std::string line;
  append_right_aligned(line, produced, kDateWidth);
  line += ' ';
  append_right_aligned(line, consumed, kDateWidth);
  line += ' ';
  append_right_aligned(line, quantity, kQuantityWidth);
  line += ' ';
  append_right_aligned(line, production, kFlowWidth);
  line += ' ';
  append_right_aligned(line, consumption, kFlowWidth);
  return line;
}

// `none` is the date that stands for a missing one: the production column passes the earliest
// date, the consumption column the latest.
std::string date_or_none(Date date, Date none) {
  return date == none ? "None" : date.to_string();
}

// "{quantity}-via-{operation}", the operation named `without_plan` when there is no plan.
std::string flow_plan_text(const HeldFlowPlan& flow_plan, std::string_view without_plan) {
  std::string text = format_fixed(flow_plan.read().quantity, 2) + "-via-";
  const Shared<OperationPlan>& plan = flow_plan.op_plan();
  if (!plan) return text.append(without_plan);
  // The plan is unlocked again at the end of this statement, so it can be locked once more for the
  // fatal message and is not held while the operation is locked for its name.
  const Shared<Operation> operation = plan->lock()->operation.lock();
  if (!operation) fatal("Operation plan " + std::to_string(plan->lock()->id) + " has no operation");
  return text + operation->lock()->name;
}

// A lot with no production flow reads "None", while a flow without an operation plan reads, for
// 12.5 units, "12.50-via-On-Hand".
std::string production_text(const MaterialLot& lot) {
  if (!lot.produce_flow) return "None";
  return flow_plan_text(*lot.produce_flow, "On-Hand");
}

// A consuming flow without an operation plan still shows its quantity, as in "5.00-via-None"; a
// plain "None" means that the lot has no consumer.
std::string consumption_text(const MaterialLotConsumer& consumer) {
  switch (consumer.kind()) {
    case MaterialLotConsumer::Kind::DemandPlan:
      return format_fixed(consumer.demand_plan().quantity, 2) + "-of-Planned Demand";
    case MaterialLotConsumer::Kind::FlowPlan:
      return flow_plan_text(consumer.flow_plan(), "None");
    case MaterialLotConsumer::Kind::None:
      break;
  }
  return "None";
}

}  // namespace

void SKULotMapping::print_local_lots(std::string_view sku_name) const {
  const bool shown = log::enabled(log::Level::Info);
  auto write = [&](const std::string& line) {
    if (shown) log::write(log::Level::Info, kTarget, line);
  };
  const std::string rule(140, '-');
  write("\nLots for the SKU: " + std::string(sku_name));
  write(rule);
  write(row("Prod Date", "Cons Date", "Quantity", "Production Flow", "Consumption Flow"));
  write(rule);
  double total = 0.0;
  // Because the texts are formed at every log level, a plan without an operation is fatal here
  // even when nothing is shown.
  for (const MaterialLot& lot : lots) {
    // Built even when the log drops it: reading the plans is part of the report.
    write(row(date_or_none(lot.production_date, Date::min()),
              date_or_none(lot.consumption_date, Date::max()), format_fixed(lot.quantity, 2),
              production_text(lot), consumption_text(lot.consume_flow)));
    // Sums the full quantities, so whatever an upstream walk has taken from a lot's remaining
    // quantity does not lower the total.
    total += lot.quantity;
  }
  write(rule);
  write("Total Quantity: " + format_fixed(total, 2));
  write("Number of Lots: " + std::to_string(lots.size()));
}

// A missing SKU or lot mapping is reported on standard output and so appears at any log level,
// whereas the table itself goes to the log at Info. The network stays held for reading until the
// table is written.
void SKU::print_local_lots_by_sku_name(std::string_view name, std::string_view scenario_id) {
  const NetworkAccess network(scenario_id, NetworkUse::Read);
  const Shared<SKU> sku = fetch_with_scenario(name, scenario_id);
  if (!sku) {
    console::write_stdout_line("SKU not found: " + std::string(name));
    return;
  }
  // Takes a handle to the mapping, so the SKU is unlocked before the mapping is locked for
  // printing.
  const Shared<SKULotMapping> mapping = sku->lock()->lot_mapping;
  if (!mapping) {
    console::write_stdout_line("No lot mapping found for SKU: " + std::string(name));
    return;
  }
  mapping->lock()->print_local_lots(name);
}

}  // namespace supply
