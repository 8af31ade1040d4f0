#include "planning/min_max_sku_planning_service.h"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "core/constants.h"
#include "core/fatal_error.h"
#include "core/log.h"
#include "core/number_text.h"
#include "models/flow.h"
#include "models/sku.h"
#include "planning/motivator.h"
#include "planning/plan_proposal.h"
#include "planning/planner.h"
#include "planning/sku_service_support.h"
#include "planning/specification.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::planners::min_max_sku_planning_service";

void trace(const std::string& text) {
  log::write(log::Level::Info, kTarget, text);
}

}  // namespace

std::string MinMaxSKUPlanningService::fmt() const {
  return sku_service::debug_text("MinMaxSKUPlanningService", sku);
}

std::string_view MinMaxSKUPlanningService::ask_internal() const {
  return "Min-Max SKU Planning Service Response";
}

double MinMaxSKUPlanningService::ask(Date date, ProposalStack& proposals, Specification& spec,
                                     const Motivator& motivator, double quantity) {
  if (sku == nullptr) return 0.0;
  const bool traced = spec.trace_current_demand();

  // In a cyclic network the SKU's producer may ask for it again; that inner ask supplies
  // nothing, as the other SKU services answer, instead of recursing through the producer.
  if (spec.is_on_path(sku.get())) {
    sku_service::report_circular_dependency(spec, kTarget, spec.name_on_path(sku.get()), traced);
    return 0.0;
  }

  // An SKU's name never changes, and the handle keeps it alive for the ask.
  const std::string* name = nullptr;
  double available = 0.0;
  double min_threshold = 0.0;
  double max_order_quantity = 0.0;
  // Read in place: planning changes no SKU's producer, and the proposals of the producer's ask
  // name its handle by address.
  const OperationVariant* producer = nullptr;
  {
    auto locked = sku->lock();
    name = &locked->name;
    available = locked->inventory_profile.get_available_inventory(date);
    if (!locked->replenishment_driver) {
      fatal("Replenishment driver should be set for min-max planning");
    }
    // Read through a const view: a write access would give the SKU a driver of its own.
    const auto& driver = std::as_const(locked->replenishment_driver);
    min_threshold = driver->min_threshold;
    max_order_quantity = driver->max_order_quantity;
    if (traced) {
      const std::string& prefix = spec.indent();
      if (log::enabled(log::Level::Info)) {
        trace(prefix + sku_service::required_text(*name, quantity, date, available));
        trace(prefix + "Min threshold: " + format_number(min_threshold) +
              ", Max order quantity: " + format_number(max_order_quantity));
      }
    }
    producer = &locked->top_producing_operation;
  }
  PathGuard on_path(spec, sku.get(), name);

  double promised = 0.0;
  if (available > min_threshold) {
    promised = std::min(available, quantity);
  } else {
    promised = available;
    const double order = max_order_quantity - available;
    if (order > kTolerance) {
      if (producer->kind() == OperationVariant::Kind::None && traced &&
          log::enabled(log::Level::Info)) {
        trace(spec.indent_prefix + "No producing operation available for " + *name);
      }
      if (const std::optional<double> answer =
              sku_service::ask_producer(*producer, sku, date, proposals, spec, order, kTarget,
                                        "Min-Max SKU Planning Service")) {
        promised += *answer;
      }
    }
    if (promised > quantity) promised = quantity;
  }
  // A negative or NaN ask, or a NaN answer, promises nothing rather than book stock.
  if (!(promised > 0.0) || std::isnan(quantity)) promised = 0.0;

  proposals.play_and_push(sku_service::promise_proposal(sku, motivator, date, promised),
                          spec.booking_journal());
  sku_service::report_promise(spec, kTarget, *name, promised, traced);
  return promised;
}

}  // namespace supply
