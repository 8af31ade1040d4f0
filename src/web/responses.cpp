/*
 * Serialises the response records, with one write_json overload per type. The calls append to a
 * shared json::Writer, so the order of the calls is the order of the keys in the output. Responses
 * that hold other records write a key and then pass the vector to write_list, which calls the
 * overload of the element type; operation plans nest this way down to their flow plans. Values are
 * written as the records hold them, and no totals or ratios are worked out here.
 */
#include "web/responses.h"

namespace supply::web {
namespace {

using detail::write_success_list;

// The element type selects the write_json overload, so a new record type needs only its own
// overload to be usable in a list. An empty vector still writes an empty array, which keeps the
// key present with a list as its value.
template <class Record>
void write_list(json::Writer& out, const std::vector<Record>& records) {
  out.begin_array();
  for (const auto& record : records) write_json(out, record);
  out.end_array();
}

// Shared by the responses that consist of nothing but these two members.
void write_success_message(json::Writer& out, bool success, const std::string& message) {
  out.begin_object().key("success").boolean(success).key("message").string(message).end_object();
}

}  // namespace

void write_json(json::Writer& out, const SKUInfoResponse& r) {
  write_success_message(out, r.success, r.message);
}

void write_json(json::Writer& out, const DeleteScenarioResponse& r) {
  write_success_message(out, r.success, r.message);
}

// The list responses differ only in the key and the vector they pass on; the key literal is the
// name that clients read.
void write_json(json::Writer& out, const SKUListResponse& r) {
  write_success_list(out, r.success, "skus", r.skus);
}

void write_json(json::Writer& out, const OperationListResponse& r) {
  write_success_list(out, r.success, "operations", r.operations);
}

void write_json(json::Writer& out, const SupplyChainResponse& r) {
  write_success_list(out, r.success, "supply_chain", r.supply_chain);
}

void write_json(json::Writer& out, const UpstreamResourcesResponse& r) {
  write_success_list(out, r.success, "resources", r.resources);
}

// Writes the same two leading members as write_success_message, but cannot reuse it, because that
// function closes its object before scenario_id could be added.
void write_json(json::Writer& out, const ScenarioResponse& r) {
  out.begin_object()
      .key("success")
      .boolean(r.success)
      .key("message")
      .string(r.message)
      .key("scenario_id")
      .string(r.scenario_id)
      .end_object();
}

void write_json(json::Writer& out, const ScenarioListResponse& r) {
  write_success_list(out, r.success, "scenarios", r.scenarios);
}

// num_chains and time_taken_ms go out as unsigned integers, so neither can carry a negative marker
// for a failed run; success is the member that tells.
void write_json(json::Writer& out, const CreateSupplyChainResponse& r) {
  out.begin_object()
      .key("success")
      .boolean(r.success)
      .key("message")
      .string(r.message)
      .key("num_chains")
      .unsigned_integer(r.num_chains)
      .key("time_taken_ms")
      .unsigned_integer(r.time_taken_ms)
      .end_object();
}

// net_addition is the change on that date and on_hand the running stock after it: after a stock of
// 10, a change of -4 is written with an on_hand of 6.
void write_json(json::Writer& out, const InventoryProfileEntry& r) {
  out.begin_object()
      .key("date")
      .string(r.date.to_string())
      .key("net_addition")
      .number(r.net_addition)
      .key("on_hand")
      .number(r.on_hand)
      .end_object();
}

// The chain stops right after the last key, because write_list has to supply that key's value
// before the object is closed. Anything written in between would take the place of the list.
void write_json(json::Writer& out, const InventoryProfileResponse& r) {
  out.begin_object()
      .key("success")
      .boolean(r.success)
      .key("sku_name")
      .string(r.sku_name)
      .key("scenario_id")
      .string(r.scenario_id)
      .key("inventory_profile");
  write_list(out, r.inventory_profile);
  out.end_object();
}

// The plan's id and the operation's name are repeated in each flow record, so a flow can be read
// without the plan around it. flow_type is written as plain text, which the plan handlers set to
// "Consume" or "Produce".
void write_json(json::Writer& out, const FlowPlanDetail& r) {
  out.begin_object()
      .key("operation_plan_id")
      .unsigned_integer(r.operation_plan_id)
      .key("operation_name")
      .string(r.operation_name)
      .key("quantity")
      .number(r.quantity)
      .key("date")
      .string(r.date.to_string())
      .key("sku_name")
      .string(r.sku_name)
      .key("flow_type")
      .string(r.flow_type)
      .end_object();
}

// The flows go last as a nested array. Their order is that of the vector, which
// operation_plan_detail fills with consumed flows before produced ones.
void write_json(json::Writer& out, const OperationPlanDetail& r) {
  out.begin_object()
      .key("id")
      .unsigned_integer(r.id)
      .key("operation_name")
      .string(r.operation_name)
      .key("start_date")
      .string(r.start_date.to_string())
      .key("end_date")
      .string(r.end_date.to_string())
      .key("quantity")
      .number(r.quantity)
      .key("flows");
  write_list(out, r.flows);
  out.end_object();
}

// For an unknown operation the handler sends this same structure with success false and an empty
// plans array, so clients find the same keys in both cases.
void write_json(json::Writer& out, const OperationPlansResponse& r) {
  out.begin_object()
      .key("success")
      .boolean(r.success)
      .key("operation_name")
      .string(r.operation_name)
      .key("scenario_id")
      .string(r.scenario_id)
      .key("plans");
  write_list(out, r.plans);
  out.end_object();
}

// Quantities are written as numbers and max_lateness as an unsigned integer, so a lateness limit
// below zero cannot be expressed.
void write_json(json::Writer& out, const DemandInfo& r) {
  out.begin_object()
      .key("id")
      .string(r.id)
      .key("quantity")
      .number(r.quantity)
      .key("request_date")
      .string(r.request_date.to_string())
      .key("max_lateness")
      .unsigned_integer(r.max_lateness)
      .key("sku_name")
      .string(r.sku_name)
      .key("total_satisfied")
      .number(r.total_satisfied)
      .end_object();
}

// utilization_percentage is written as stored and is not derived from the two capacities beside
// it; whoever fills the record has to keep the three consistent.
void write_json(json::Writer& out, const ResourceInfo& r) {
  out.begin_object()
      .key("name")
      .string(r.name)
      .key("is_constrained")
      .boolean(r.is_constrained)
      .key("total_capacity")
      .number(r.total_capacity)
      .key("available_capacity")
      .number(r.available_capacity)
      .key("utilization_percentage")
      .number(r.utilization_percentage)
      .key("capacity_buckets_count")
      .unsigned_integer(r.capacity_buckets_count)
      .end_object();
}

// The counts are taken from the record as they are, under a scenario_name that tells which
// scenario they belong to.
void write_json(json::Writer& out, const ScenarioStats& r) {
  out.begin_object()
      .key("scenario_name")
      .string(r.scenario_name)
      .key("sku_count")
      .unsigned_integer(r.sku_count)
      .key("operation_count")
      .unsigned_integer(r.operation_count)
      .key("operation_plan_count")
      .unsigned_integer(r.operation_plan_count)
      .key("demand_count")
      .unsigned_integer(r.demand_count)
      .key("resource_count")
      .unsigned_integer(r.resource_count)
      .end_object();
}

void write_json(json::Writer& out, const NetworkUpstreamOfSKUResponse& r) {
  out.begin_object().key("success").boolean(r.success).key("message").string(r.message).key(
      "graph");
  // The graph is already a JSON value and is embedded as such, not as a quoted string. Without one
  // the key stays and holds null, since a key must be followed by a value.
  if (r.graph) {
    out.value(*r.graph);
  } else {
    out.null();
  }
  out.end_object();
}

// The products are plain strings, so string_array writes them directly and no write_json overload
// is involved. Here the message comes after the list, unlike in the responses that start with
// success and message.
void write_json(json::Writer& out, const GetProductsAtLocationResponse& r) {
  out.begin_object()
      .key("success")
      .boolean(r.success)
      .key("location_id")
      .string(r.location_id)
      .key("scenario_id")
      .string(r.scenario_id)
      .key("products")
      .string_array(r.products)
      .key("message")
      .string(r.message)
      .end_object();
}

// Mirrors the response above with the roles swapped: one product and the list of its locations.
void write_json(json::Writer& out, const GetLocationsForProductResponse& r) {
  out.begin_object()
      .key("success")
      .boolean(r.success)
      .key("product_id")
      .string(r.product_id)
      .key("scenario_id")
      .string(r.scenario_id)
      .key("locations")
      .string_array(r.locations)
      .key("message")
      .string(r.message)
      .end_object();
}

}  // namespace supply::web
