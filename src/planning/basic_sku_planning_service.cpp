#include "planning/basic_sku_planning_service.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/constants.h"
#include "core/log.h"
#include "core/number_text.h"
#include "models/alternate_operation.h"
#include "models/operation.h"
#include "models/sku.h"
#include "planning/motivator.h"
#include "planning/plan_proposal.h"
#include "planning/planner.h"
#include "planning/sku_service_support.h"
#include "planning/specification.h"
#include "planning/trace_text.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::planners::basic_sku_planning_service";

void info(const std::string& message) {
  log::write(log::Level::Info, kTarget, message);
}

}  // namespace

std::string BasicSKUPlanningService::fmt() const {
  return sku_service::debug_text("BasicSKUPlanningService", sku);
}

std::string_view BasicSKUPlanningService::ask_internal() const {
  return "Basic SKU Planning Service Response";
}

double BasicSKUPlanningService::ask(Date date, ProposalStack& proposals, Specification& spec,
                                    const Motivator& motivator, double quantity) {
  // A quantity that is negative or not finite would be booked as stock made from nothing.
  if (!std::isfinite(quantity) || quantity < 0.0) quantity = 0.0;
  const bool traced = spec.trace_current_demand() && log::enabled(log::Level::Info);

  // An SKU's name, stock and producer are read in place: the handle keeps the SKU alive for
  // the ask, and planning renames no SKU nor changes its producer.
  SKU& record = *sku->lock();
  const std::string& name = record.name;
  // Entering finds an SKU already on the path, and then enters nothing.
  const PathGuard visit(spec.visited_skus, sku.get(), &name);
  if (!visit.entered()) {
    sku_service::report_circular_dependency(spec, kTarget, name, traced);
    return 0.0;
  }
  const double available = record.inventory_profile.get_available_inventory(date);
  spec.reset_step_start_date();
  if (traced) info(spec.indent() + sku_service::required_text(name, quantity, date, available));

  double promised = 0.0;
  if (available >= quantity - kTolerance) {
    promised = quantity;
  } else {
    promised = available >= kTolerance ? available : 0.0;
    const double shortfall = quantity - promised;
    const std::optional<double> answer =
        sku_service::ask_producer(record.top_producing_operation, sku, date, proposals, spec,
                                  shortfall, kTarget, "Basic SKU Planning Service");
    // NaN never adds to a promise.
    if (answer && *answer > 0.0) promised += std::min(shortfall, *answer);
  }
  if (spec.unconstrained) promised = quantity;

  PlanningJournal* const journal = spec.booking_journal();
  if (motivator.kind() == Motivator::Kind::Flow) {
    proposals.play_and_push(Proposal{.value = Proposal::Flow{.flow = &motivator.consume_flow(),
                                                             .quantity = promised,
                                                             .op_plan = {},
                                                             .date = date}},
                            journal);
  } else {
    proposals.play_and_push(
        Proposal{.value = Proposal::SKU{.date = date, .quantity = promised, .sku = &sku}}, journal);
  }

  sku_service::report_promise(spec, kTarget, name, promised, traced);
  return promised;
}

}  // namespace supply
