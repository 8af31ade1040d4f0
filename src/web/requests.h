#pragma once
// The JSON request records of the HTTP service. An optional key may be absent or null; both
// read as absent, and an absent scenario id makes the handler use "Base".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace supply::web {

struct RetrieveSKURequest {
  std::string sku_name;
  std::optional<std::string> scenario_id;
};

struct UpstreamResourcesRequest {
  std::vector<std::string> sku_names;
};

struct CreateScenarioRequest {
  std::string id;
  std::optional<std::string> parent_id;
  std::string description;
};

enum class SupplyChainSize { SMALL, MEDIUM, LARGE };

struct CreateSupplyChainRequest {
  SupplyChainSize size = SupplyChainSize::SMALL;
};

struct DeleteScenarioRequest {
  std::string scenario_id;
};

struct GetOperationPlansRequest {
  std::string operation_name;
  std::optional<std::string> scenario_id;
};

struct NetworkUpstreamOfSKURequest {
  std::string product_name;
  std::string location_name;
  std::optional<std::string> scenario_id;
};

struct GetProductsAtLocationRequest {
  std::string location_id;
  std::optional<std::string> scenario_id;
};

struct GetLocationsForProductRequest {
  std::string product_id;
  std::optional<std::string> scenario_id;
};

// Reads a complete body as the record, or gives the reader's message with its position.
template <class Record>
Result<Record> read_request(std::string_view body);

template <>
Result<RetrieveSKURequest> read_request(std::string_view body);
template <>
Result<UpstreamResourcesRequest> read_request(std::string_view body);
template <>
Result<CreateScenarioRequest> read_request(std::string_view body);
template <>
Result<CreateSupplyChainRequest> read_request(std::string_view body);
template <>
Result<DeleteScenarioRequest> read_request(std::string_view body);
template <>
Result<GetOperationPlansRequest> read_request(std::string_view body);
template <>
Result<NetworkUpstreamOfSKURequest> read_request(std::string_view body);
template <>
Result<GetProductsAtLocationRequest> read_request(std::string_view body);
template <>
Result<GetLocationsForProductRequest> read_request(std::string_view body);

}  // namespace supply::web
