#pragma once
// The JSON response records of the HTTP service. Each writes every key, in its fixed order,
// as compact JSON appended to a buffer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/json.h"

namespace supply::web {

struct SKUInfoResponse {
  bool success = true;
  std::string message;
};

struct DeleteScenarioResponse {
  bool success = true;
  std::string message;
};

struct SKUListResponse {
  bool success = true;
  std::vector<std::string> skus;
};

// An SKU listing written from names that stay where they are (a table's, read under its
// lock), in their order: the same text as an SKUListResponse of those names. The names are
// any range of texts, such as a view of a table's names in its listing order, so that no list
// of them is made for the answer.
template <class Names>
struct SKUNamesListing {
  bool success = true;
  const Names& skus;
};

struct OperationListResponse {
  bool success = true;
  std::vector<std::string> operations;
};

// An operation listing written from names that stay where they are, like SKUNamesListing.
template <class Names>
struct OperationNamesListing {
  bool success = true;
  const Names& operations;
};

struct SupplyChainResponse {
  bool success = true;
  std::vector<std::string> supply_chain;
};

struct UpstreamResourcesResponse {
  bool success = true;
  std::vector<std::string> resources;
};

struct ScenarioResponse {
  bool success = true;
  std::string message;
  std::string scenario_id;
};

struct ScenarioListResponse {
  bool success = true;
  std::vector<std::string> scenarios;
};

struct CreateSupplyChainResponse {
  bool success = true;
  std::string message;
  uint64_t num_chains = 0;
  uint64_t time_taken_ms = 0;
};

struct InventoryProfileEntry {
  Date date;
  double net_addition = 0;
  double on_hand = 0;
};

struct InventoryProfileResponse {
  bool success = true;
  std::string sku_name;
  std::string scenario_id;
  std::vector<InventoryProfileEntry> inventory_profile;
};

struct FlowPlanDetail {
  uint64_t operation_plan_id = 0;
  std::string operation_name;
  double quantity = 0;
  Date date;
  std::string sku_name;
  std::string flow_type;  // "Consume" or "Produce"
};

struct OperationPlanDetail {
  uint64_t id = 0;
  std::string operation_name;
  Date start_date;
  Date end_date;
  double quantity = 0;
  std::vector<FlowPlanDetail> flows;
};

struct OperationPlansResponse {
  bool success = true;
  std::string operation_name;
  std::string scenario_id;
  std::vector<OperationPlanDetail> plans;
};

struct DemandInfo {
  std::string id;
  double quantity = 0;
  Date request_date;
  uint16_t max_lateness = 0;
  std::string sku_name;
  double total_satisfied = -0.0;
};

struct ResourceInfo {
  std::string name;
  bool is_constrained = true;
  double total_capacity = -0.0;
  double available_capacity = -0.0;
  double utilization_percentage = 0.0;
  uint64_t capacity_buckets_count = 0;
};

struct ScenarioStats {
  std::string scenario_name;
  uint64_t sku_count = 0;
  uint64_t operation_count = 0;
  uint64_t operation_plan_count = 0;
  uint64_t demand_count = 0;
  uint64_t resource_count = 0;
};

struct NetworkUpstreamOfSKUResponse {
  bool success = true;
  std::string message;
  std::optional<json::Value> graph;  // written as null when absent
};

struct GetProductsAtLocationResponse {
  bool success = true;
  std::string location_id;
  std::string scenario_id;
  std::vector<std::string> products;
  std::string message;
};

struct GetLocationsForProductResponse {
  bool success = true;
  std::string product_id;
  std::string scenario_id;
  std::vector<std::string> locations;
  std::string message;
};

void write_json(json::Writer& out, const SKUInfoResponse& record);
void write_json(json::Writer& out, const DeleteScenarioResponse& record);
void write_json(json::Writer& out, const SKUListResponse& record);
void write_json(json::Writer& out, const OperationListResponse& record);
void write_json(json::Writer& out, const SupplyChainResponse& record);
void write_json(json::Writer& out, const UpstreamResourcesResponse& record);
void write_json(json::Writer& out, const ScenarioResponse& record);
void write_json(json::Writer& out, const ScenarioListResponse& record);
void write_json(json::Writer& out, const CreateSupplyChainResponse& record);
void write_json(json::Writer& out, const InventoryProfileEntry& record);
void write_json(json::Writer& out, const InventoryProfileResponse& record);
void write_json(json::Writer& out, const FlowPlanDetail& record);
void write_json(json::Writer& out, const OperationPlanDetail& record);
void write_json(json::Writer& out, const OperationPlansResponse& record);
void write_json(json::Writer& out, const DemandInfo& record);
void write_json(json::Writer& out, const ResourceInfo& record);
void write_json(json::Writer& out, const ScenarioStats& record);
void write_json(json::Writer& out, const NetworkUpstreamOfSKUResponse& record);
void write_json(json::Writer& out, const GetProductsAtLocationResponse& record);
void write_json(json::Writer& out, const GetLocationsForProductResponse& record);

namespace detail {

// {"success":<success>,"<key>":[<texts>]}
template <class Texts>
void write_success_list(json::Writer& out, bool success, std::string_view key, const Texts& texts) {
  out.begin_object().key("success").boolean(success).key(key).string_array(texts);
  out.end_object();
}

}  // namespace detail

template <class Names>
void write_json(json::Writer& out, const SKUNamesListing<Names>& record) {
  detail::write_success_list(out, record.success, "skus", record.skus);
}

template <class Names>
void write_json(json::Writer& out, const OperationNamesListing<Names>& record) {
  detail::write_success_list(out, record.success, "operations", record.operations);
}

// A record, or a list of records written as a JSON array, as one compact text.
template <class Record>
std::string to_json(const Record& record) {
  std::string out;
  json::Writer writer(out);
  write_json(writer, record);
  return out;
}

template <class Record>
std::string to_json(const std::vector<Record>& records) {
  std::string out;
  json::Writer writer(out);
  writer.begin_array();
  for (const auto& record : records) write_json(writer, record);
  writer.end_array();
  return out;
}

}  // namespace supply::web
