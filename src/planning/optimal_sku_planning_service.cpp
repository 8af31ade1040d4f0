#include "planning/optimal_sku_planning_service.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "core/constants.h"
#include "core/log.h"
#include "core/number_text.h"
#include "models/flow.h"
#include "models/sku.h"
#include "planning/motivator.h"
#include "planning/plan_proposal.h"
#include "planning/planner.h"
#include "planning/planning_journal.h"
#include "planning/sku_service_support.h"
#include "planning/specification.h"

namespace supply {
namespace {

constexpr std::string_view kTarget = "supply::planners::optimal_sku_planning_service";

void trace(const std::string& text) {
  log::write(log::Level::Info, kTarget, text);
}

// Stock lent at the asked date while replacement production is searched. It is booked on the
// profile directly, outside every proposal stack, so whatever is still out is returned here
// if the search unwinds. Each booking is noted in `journal` (none when null).
class Reservation {
 public:
  Reservation(Shared<SKU> sku, Date date, PlanningJournal* journal)
      : sku_(std::move(sku)), date_(date), journal_(journal) {}
  ~Reservation() {
    if (held_ != 0.0) PlanningJournal::add_inventory(journal_, *sku_, date_, held_);
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  void take(double quantity) {
    PlanningJournal::add_inventory(journal_, *sku_, date_, -quantity);
    held_ += quantity;
  }
  void give_back(double quantity) {
    PlanningJournal::add_inventory(journal_, *sku_, date_, quantity);
    held_ -= quantity;
  }
  // What is left below the booking threshold stays as the profile has it.
  void settle() { held_ = 0.0; }

 private:
  Shared<SKU> sku_;
  Date date_;
  PlanningJournal* journal_;
  double held_ = 0.0;
};

}  // namespace

std::string OptimalSKUPlanningService::fmt() const {
  return sku_service::debug_text("OptimalSKUPlanningService", sku);
}

std::string_view OptimalSKUPlanningService::ask_internal() const {
  return "Optimal SKU Planning Service Response";
}

double OptimalSKUPlanningService::ask(Date date, ProposalStack& proposals, Specification& spec,
                                      const Motivator& motivator, double quantity) {
  if (sku == nullptr) return 0.0;
  const bool traced = spec.trace_current_demand();
  const bool logged = traced && log::enabled(log::Level::Info);

  // An SKU's name never changes, and the handle keeps it alive for the ask.
  const std::string* name = nullptr;
  double available = 0.0;
  double level = 0.0;
  // Read in place: planning changes no SKU's producer, and the proposals of the producer's ask
  // name its handle by address.
  const OperationVariant* producer = nullptr;
  std::optional<PathGuard> visit;
  {
    auto locked = sku->lock();
    name = &locked->name;
    // Entering finds an SKU already on the path, and then enters nothing.
    if (!visit.emplace(spec.visited_skus, sku.get(), name).entered()) {
      sku_service::report_circular_dependency(spec, kTarget, *name, traced);
      return 0.0;
    }
    producer = &locked->top_producing_operation;
    spec.reset_step_start_date();
    available = locked->inventory_profile.get_available_inventory(date);
    if (traced) {
      const std::string& prefix = spec.indent();
      if (log::enabled(log::Level::Info)) {
        trace(prefix + " OPTIMAL: " + sku_service::required_text(*name, quantity, date, available));
      }
    }
    if (!(available < quantity - kTolerance)) {
      if (logged) {
        trace(spec.indent_prefix +
              " OPTIMAL: Sufficient inventory available, using basic approach");
      }
    } else {
      level = locked->inventory_profile.running_total(date);
    }
  }

  const bool sufficient = !(available < quantity - kTolerance);
  double promised = 0.0;
  double future = 0.0;
  double jit = 0.0;
  if (sufficient) {
    promised = spec.unconstrained ? quantity : std::min(quantity, available);
  } else {
    future = lend_stock(date, proposals, spec, *producer, quantity, level, logged);
    const double immediate = quantity - future - available;
    if (immediate > kTolerance) {
      if (logged) {
        trace(spec.indent_prefix + " OPTIMAL: Asking upstream immediately for " +
              format_number(immediate) + " on " + date.to_string());
      }
      if (const std::optional<double> answer =
              sku_service::ask_producer(*producer, sku, date, proposals, spec, immediate, kTarget,
                                        "Optimal SKU Planning Service")) {
        jit = std::min(immediate, *answer);
      }
    }
    promised = spec.unconstrained ? quantity : available + future + jit;
  }
  // A negative or NaN ask promises nothing rather than book stock.
  if (!(promised > 0.0)) promised = 0.0;

  proposals.play_and_push(sku_service::promise_proposal(sku, motivator, date, promised),
                          spec.booking_journal());
  if (!sufficient && logged) {
    trace(spec.indent_prefix + " OPTIMAL: Total Promised by " + *name + " is " +
          format_number(promised) + " (jit: " + format_number(jit) +
          " + future: " + format_number(future) + ")");
  }
  if (traced) spec.outdent();
  return promised;
}

double OptimalSKUPlanningService::lend_stock(Date date, ProposalStack& proposals,
                                             Specification& spec, const OperationVariant& producer,
                                             double quantity, double level, bool logged) {
  double reserve = quantity;
  double jit_remaining = 0.0;
  if (quantity > level) {
    reserve = std::max(level, 0.0);
    jit_remaining = quantity - reserve;
  }
  if (logged) {
    trace(spec.indent_prefix + " OPTIMAL: reserve_quantity: " + format_number(reserve) +
          ", jit_remaining: " + format_number(jit_remaining));
  }
  if (!(reserve > kTolerance)) return 0.0;

  if (logged) {
    trace(spec.indent_prefix +
          " OPTIMAL: Starting optimization with reserve_quantity: " + format_number(reserve));
  }
  double future = 0.0;
  double given_back = 0.0;
  Reservation reservation(sku, date, spec.booking_journal());
  reservation.take(reserve);
  // Each shortage the reservation causes later on is a dip to be covered by production
  // arriving by then. Only the part of a dip that is still lent out is asked for and given
  // back: a shortage that was there before the reservation is not the reservation's to
  // repair, and giving it back would leave stock that was never received. The search goes on
  // after the dip, so that it ends even where a shortage remains.
  Date search_from = date;
  while (true) {
    const double outstanding = reserve - given_back;
    if (!(outstanding > kTolerance)) break;
    const std::optional<std::pair<Date, double>> shortage =
        sku->lock()->inventory_profile.next_shortage_date(search_from);
    if (!shortage) break;
    const Date dip_date = shortage->first;
    const double depth = std::abs(shortage->second);
    const double dip = std::min(depth, outstanding);
    if (logged) {
      trace(spec.indent_prefix + " OPTIMAL: Found dip of " + format_number(depth) + " on " +
            dip_date.to_string());
      trace(spec.indent_prefix + " OPTIMAL: Asking for " + format_number(dip) +
            " future production by " + dip_date.to_string());
    }
    double promise = 0.0;
    if (const std::optional<double> answer =
            sku_service::ask_producer(producer, sku, dip_date, proposals, spec, dip, kTarget,
                                      "Optimal SKU future production")) {
      promise = *answer;
      if (logged) {
        const bool alternate = producer.kind() == OperationVariant::Kind::Alternate;
        trace(spec.indent_prefix +
              (alternate ? " OPTIMAL: Future alternate production promise: "
                         : " OPTIMAL: Future production promise: ") +
              format_number(promise) + " (asked: " + format_number(dip) + ")");
      }
    } else if (producer.kind() == OperationVariant::Kind::None && logged) {
      trace(spec.indent_prefix +
            "\u274C OPTIMAL: No producing operation available for future production");
    }
    future += promise;
    if (promise < dip - kTolerance) {
      const double back = dip - promise;
      reservation.give_back(back);
      given_back += back;
      if (logged) {
        trace(spec.indent_prefix + " OPTIMAL: Only got " + format_number(promise) + " out of " +
              format_number(dip) + ", adding " + format_number(back) + " back to " +
              date.to_string());
      }
    }
    search_from = dip_date;
  }
  const double rest = reserve - given_back;
  if (rest > kTolerance) {
    reservation.give_back(rest);
    if (logged) {
      trace(spec.indent_prefix + " OPTIMAL: Undoing reserved quantity " + format_number(rest) +
            " on " + date.to_string());
    }
  }
  reservation.settle();
  if (logged) {
    trace(spec.indent_prefix + " OPTIMAL: Total dip promises: " + format_number(future) +
          ", unplanned shortfall: " + format_number(given_back));
  }
  return future;
}

}  // namespace supply
