#pragma once
// Steps the SKU planning services take alike: their debug form, the traces around an ask, the
// producer they pass a shortfall to and the promise they record.

#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/locked.h"
#include "planning/plan_proposal.h"

namespace supply {

class Motivator;
class OperationVariant;
struct SKU;
struct Specification;

namespace sku_service {

// "<record> { sku: \"<name>\" }", with an empty name for a service without an SKU.
std::string debug_text(std::string_view record, const Shared<SKU>& sku);

// Traces that the SKU is already being asked for further up, then closes the indentation the
// trace opened. Does nothing unless `traced`.
void report_circular_dependency(Specification& spec, std::string_view target, std::string_view name,
                                bool traced);

// "Material required from: <name> : <quantity> on <date> available: <available>".
std::string required_text(std::string_view name, double quantity, Date date, double available);

// Traces the promise and closes the indentation the ask opened.
void trace_promise(Specification& spec, std::string_view target, std::string_view name,
                   double promised);
// trace_promise when `traced`; checked here, as nearly every ask is untraced.
inline void report_promise(Specification& spec, std::string_view target, std::string_view name,
                           double promised, bool traced) {
  if (traced) trace_promise(spec, target, name, promised);
}

// The answer of a basic or alternate producer's service (as planner::choose_planner picks
// it) asked for `quantity` on behalf of `sku`; none for a process, which is logged as an error
// naming `asker`, or for no producer.
std::optional<double> ask_producer(const OperationVariant& producer, const Shared<SKU>& sku,
                                   Date date, ProposalStack& proposals, Specification& spec,
                                   double quantity, std::string_view target,
                                   std::string_view asker);

// The promise as recorded: on the asking operation's consume flow when there is one,
// otherwise as stock taken from the SKU. The proposal names `sku` (or the motivator's flow) by
// the handle's address.
Proposal promise_proposal(const Shared<SKU>& sku, const Motivator& motivator, Date date,
                          double promised);

}  // namespace sku_service
}  // namespace supply
