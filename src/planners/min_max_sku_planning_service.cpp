/*
 * Promises stock of one SKU for a date under a min-max rule. An ask refuses an SKU already on the
 * path, then copies stock and settings under the SKU's lock and releases it before any producer is
 * asked. Stock above the threshold answers alone; otherwise the producer is asked to refill to the
 * maximum. The sum is capped at the asked quantity, booked as one proposal and returned.
 */
#include "planners/min_max_sku_planning_service.h"

#include <cmath>
#include <memory>

#include "core/fatal_error.h"
#include "core/log.h"
#include "core/number_text.h"
#include "models/flow.h"
#include "models/sku.h"
#include "motivator.h"
#include "plan_proposal.h"
#include "planners/planner.h"
#include "planners/service_factories.h"
#include "specification.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::planners::min_max_sku_planning_service";
// An order no larger than this counts as none, so a rounding residue does not start a producer
// ask.
constexpr double kTolerance = 1e-6;

void trace(const std::string& text) {
  log::write(log::Level::Info, kTarget, text);
}

// The promise as the SKU services record it: on the asking operation's consume flow when
// there is one, otherwise as stock taken from the SKU.
Proposal promise_proposal(const Shared<SKU>& sku, const Motivator& motivator, Date date,
                          double promised) {
  // A Flow motivator with a null handle takes the SKU form below, so no proposal names a null
  // flow.
  if (motivator.kind() == Motivator::Kind::Flow && motivator.consume_flow() != nullptr) {
    return Proposal{.value = Proposal::Flow{.flow = motivator.consume_flow(),
                                            .quantity = promised,
                                            .op_plan = nullptr,
                                            .date = date},
                    .group_id = 0};
  }
  return Proposal{.value = Proposal::SKU{.date = date, .quantity = promised, .sku = sku},
                  .group_id = 0};
}

}  // namespace

std::unique_ptr<PlanningService> make_min_max_sku_service(Shared<SKU> sku) {
  return std::make_unique<MinMaxSKUPlanningService>(std::move(sku));
}

std::string MinMaxSKUPlanningService::fmt() const {
  std::string name = sku == nullptr ? std::string() : sku->lock()->name;
  return "MinMaxSKUPlanningService { sku: " + quote_debug(name) + " }";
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
    // The indent is taken even when the log drops the line, because the outdent below runs
    // regardless and the two must pair.
    if (traced) {
      const std::string& prefix = spec.indent();
      if (log::enabled(log::Level::Info)) {
        trace(prefix + "\u274C Circular dependency detected for SKU: " +
              std::string(spec.name_on_path(sku.get())) + " - Promised 0");
      }
      spec.outdent();
    }
    return 0.0;
  }

  std::string name;
  double available = 0.0;
  double min_threshold = 0.0;
  double max_order_quantity = 0.0;
  OperationVariant producer;
  {
    // The values are copied out so that the lock is gone before the producer is asked and the
    // proposal is played.
    auto locked = sku->lock();
    name = locked->name;
    available = locked->inventory_profile.get_available_inventory(date);
    // The factory accepts an SKU without checking its settings, so the driver is tested here
    // before it is read.
    if (!locked->replenishment_driver) {
      fatal("Replenishment driver should be set for min-max planning");
    }
    min_threshold = locked->replenishment_driver->min_threshold;
    max_order_quantity = locked->replenishment_driver->max_order_quantity;
    if (traced) {
      const std::string& prefix = spec.indent();
      if (log::enabled(log::Level::Info)) {
        trace(prefix + "Material required from: " + name + " : " + format_number(quantity) +
              " on " + date.to_string() + " available: " + format_number(available));
        trace(prefix + "Min threshold: " + format_number(min_threshold) +
              ", Max order quantity: " + format_number(max_order_quantity));
      }
    }
    producer = locked->top_producing_operation;
  }
  // The guard is given the name by address, so the name is declared first and outlives the path
  // entry.
  PathGuard on_path(spec, sku.get(), &name);

  double promised = 0.0;
  // The stock before this ask decides, not what would be left: with 50 available, a threshold of
  // 20 and 80 asked, 50 is promised and nothing is ordered. Stock exactly at the threshold does
  // order.
  if (available > min_threshold) {
    promised = std::min(available, quantity);
  } else {
    promised = available;
    // The order ignores the asked quantity: with a maximum of 100 and 10 available it is 90, even
    // when only 30 is asked.
    const double order = max_order_quantity - available;
    if (order > kTolerance) {
      std::unique_ptr<PlanningService> service;
      switch (producer.kind()) {
        case OperationVariant::Kind::Basic:
          service = planner::choose_planner(producer.basic(), spec);
          break;
        case OperationVariant::Kind::Alternate:
          service = planner::choose_planner(producer.alternate());
          break;
        case OperationVariant::Kind::MultiStep:
          // The service stays null here, so the SKU promises only the stock it has.
          log::message(log::Level::Error, kTarget,
                       "MultiStep Process is not supported yet for Min-Max SKU Planning Service");
          break;
        case OperationVariant::Kind::None:
          if (traced && log::enabled(log::Level::Info)) {
            trace(spec.indent_prefix + "No producing operation available for " + name);
          }
          break;
      }
      if (service != nullptr) {
        // The producer's proposals go onto the same stack, ahead of this SKU's own.
        promised += service->ask(date, proposals, spec, Motivator::sku(sku), order);
      }
    }
    // Continuing the example, 10 in stock plus 90 produced is 100, and the promise is cut to the
    // 30 asked.
    if (promised > quantity) promised = quantity;
  }
  // A negative or NaN ask, or a NaN answer, promises nothing rather than book stock.
  if (!(promised > 0.0) || std::isnan(quantity)) promised = 0.0;

  // A promise of 0 is pushed as well, so an ask that gets this far leaves its own proposal last.
  proposals.play_and_push(promise_proposal(sku, motivator, date, promised));

  if (traced) {
    if (log::enabled(log::Level::Info)) {
      trace(spec.indent_prefix + "Material Promised by " + name + " is " + format_number(promised));
    }
    spec.outdent();
  }
  return promised;
}

}  // namespace supply
