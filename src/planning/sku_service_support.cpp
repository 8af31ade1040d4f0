/*
 * Supplies the steps around one SKU ask: wording and writing its trace, passing a shortfall to the
 * producer and wrapping the promised quantity as a proposal. The trace indentation lives in the
 * context: a promise trace closes a level that the caller opened, while the circular report opens
 * and closes its own. Producer asks receive the caller's own context and proposal stack, so the
 * caller sees what they change there.
 */
#include "planning/sku_service_support.h"

#include "core/log.h"
#include "core/number_text.h"
#include "models/flow.h"
#include "models/operation_variant.h"
#include "models/sku.h"
#include "planning/alt_operation_planning_service.h"
#include "planning/motivator.h"
#include "planning/planner.h"
#include "planning/specification.h"
#include "planning/trace_text.h"

namespace supply::sku_service {

std::string debug_text(std::string_view record, const Shared<SKU>& sku) {
  // The name is copied, so nothing read under the lock is used once this statement ends.
  std::string name = sku == nullptr ? std::string() : sku->lock()->name;
  return std::string(record) + " { sku: " + quote_debug(name) + " }";
}

void report_circular_dependency(Specification& spec, std::string_view target, std::string_view name,
                                bool traced) {
  if (!traced) return;
  // A reference to the context's own prefix, not a copy: the message must be built before
  // outdent() shortens it.
  const std::string& prefix = spec.indent();
  if (log::enabled(log::Level::Info)) {
    log::write(log::Level::Info, target,
               trace_text::concat(prefix, "\u274C Circular dependency detected for SKU: ", name,
                                  " - Promised 0"));
  }
  spec.outdent();
}

std::string required_text(std::string_view name, double quantity, Date date, double available) {
  return trace_text::concat("Material required from: ", name, " : ", quantity, " on ", date,
                            " available: ", available);
}

void trace_promise(Specification& spec, std::string_view target, std::string_view name,
                   double promised) {
  if (log::enabled(log::Level::Info)) {
    log::write(
        log::Level::Info, target,
        trace_text::concat(spec.indent_prefix, "Material Promised by ", name, " is ", promised));
  }
  // Outside the level check, so the indentation returns to its depth even when Info messages are
  // off.
  spec.outdent();
}

// No value means that no service was asked, which is different from an answer of 0.
std::optional<double> ask_producer(const OperationVariant& producer, const Shared<SKU>& sku,
                                   Date date, ProposalStack& proposals, Specification& spec,
                                   double quantity, std::string_view target,
                                   std::string_view asker) {
  switch (producer.kind()) {
    case OperationVariant::Kind::Basic:
      return planner::ask_operation(producer.basic(), date, proposals, spec, Motivator::sku(sku),
                                    quantity);
    case OperationVariant::Kind::Alternate:
      return AltOperationPlanningService(producer.alternate())
          .ask(date, proposals, spec, Motivator::sku(sku), quantity);
    case OperationVariant::Kind::MultiStep:
      log::message(log::Level::Error, target,
                   trace_text::concat("MultiStep Process is not supported yet for ", asker));
      break;
    case OperationVariant::Kind::None:
      break;
  }
  return std::nullopt;
}

Proposal promise_proposal(const Shared<SKU>& sku, const Motivator& motivator, Date date,
                          double promised) {
  // Both forms store addresses of handles, so the SKU or the motivator's flow must outlive the
  // proposal. A Flow motivator whose flow is null falls through to the SKU form.
  if (motivator.kind() == Motivator::Kind::Flow && motivator.consume_flow() != nullptr) {
    return Proposal{.value = Proposal::Flow{.flow = &motivator.consume_flow(),
                                            .quantity = promised,
                                            .op_plan = nullptr,
                                            .date = date},
                    .group_id = 0};
  }
  return Proposal{.value = Proposal::SKU{.date = date, .quantity = promised, .sku = &sku},
                  .group_id = 0};
}

}  // namespace supply::sku_service
