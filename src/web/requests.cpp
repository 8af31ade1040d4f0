/*
 * Turns JSON bodies into typed request records. Each read_request specialisation supplies a field
 * table and a small function that moves the values into the record, and read_with joins the two
 * around read_record. Records made of one text key and an optional scenario share
 * read_named_in_scenario. The order of a table matters twice: it fixes the indices used in the
 * fill function and the order of values in the array form of a body.
 */
#include "web/requests.h"

#include <array>

#include "web/record_reader.h"

namespace supply::web {
namespace {

// Must stay in the order of the SupplyChainSize enumerators, because the index of the matched name
// is cast straight to that enum.
constexpr std::array<std::string_view, 3> kSizeNames = {"SMALL", "MEDIUM", "LARGE"};

// Moves the string out, so a value can be taken once. std::get throws on any other alternative,
// hence this is only for fields declared as Text, for which read_record stores a string.
std::string take_text(FieldValue& value) {
  return std::move(std::get<std::string>(value));
}

// A key left out and a key set to null both arrive without a string and become nullopt.
std::optional<std::string> take_optional_text(FieldValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return std::move(*text);
  return std::nullopt;
}

// The fill function runs only after a successful read, so it can rely on one value per field, each
// of the kind its table declares. The shape merely refers to the fields array, which has to
// outlive the read_record call.
template <class Record, size_t N, class Fill>
Result<Record> read_with(std::string_view body, std::string_view name,
                         const std::array<FieldShape, N>& fields, Fill fill) {
  auto values = read_record(body, RecordShape{name, fields});
  if (!values) return Error{values.error()};
  Record record;
  fill(record, values.value());
  return record;
}

// The many records that name one object by a text key, optionally in a scenario.
template <class Record>
Result<Record> read_named_in_scenario(std::string_view body, std::string_view record_name,
                                      std::string_view key, std::string Record::*name) {
  // Built on each call, unlike the static tables below, because the key name is a parameter.
  const std::array<FieldShape, 2> fields = {FieldShape{key, FieldKind::Text},
                                            FieldShape{"scenario_id", FieldKind::OptionalText}};
  return read_with<Record>(body, record_name, fields,
                           [name](Record& r, std::vector<FieldValue>& v) {
                             // name is a pointer to member, which lets one function fill a
                             // differently named field in each record type.
                             r.*name = take_text(v[0]);
                             r.scenario_id = take_optional_text(v[1]);
                           });
}

}  // namespace

template <>
Result<RetrieveSKURequest> read_request(std::string_view body) {
  return read_named_in_scenario(body, "RetrieveSKURequest", "sku_name",
                                &RetrieveSKURequest::sku_name);
}

template <>
Result<UpstreamResourcesRequest> read_request(std::string_view body) {
  static constexpr std::array<FieldShape, 1> kFields = {
      FieldShape{"sku_names", FieldKind::TextList}};
  return read_with<UpstreamResourcesRequest>(
      body, "UpstreamResourcesRequest", kFields,
      [](UpstreamResourcesRequest& r, std::vector<FieldValue>& v) {
        r.sku_names = std::move(std::get<std::vector<std::string>>(v[0]));
      });
}

template <>
Result<CreateScenarioRequest> read_request(std::string_view body) {
  // As an array, the body has to follow this order, for example ["s1", null, "text"] for a
  // scenario without a parent.
  static constexpr std::array<FieldShape, 3> kFields = {
      FieldShape{"id", FieldKind::Text}, FieldShape{"parent_id", FieldKind::OptionalText},
      FieldShape{"description", FieldKind::Text}};
  return read_with<CreateScenarioRequest>(body, "CreateScenarioRequest", kFields,
                                          [](CreateScenarioRequest& r, std::vector<FieldValue>& v) {
                                            r.id = take_text(v[0]);
                                            r.parent_id = take_optional_text(v[1]);
                                            r.description = take_text(v[2]);
                                          });
}

template <>
Result<CreateSupplyChainRequest> read_request(std::string_view body) {
  // The size is required: a body without it is refused, so the record's default of SMALL never
  // stands in for a missing key.
  static constexpr std::array<FieldShape, 1> kFields = {
      FieldShape{"size", FieldKind::UnitVariant, kSizeNames}};
  return read_with<CreateSupplyChainRequest>(
      body, "CreateSupplyChainRequest", kFields,
      [](CreateSupplyChainRequest& r, std::vector<FieldValue>& v) {
        // "MEDIUM" is found at index 1 of kSizeNames and so becomes SupplyChainSize::MEDIUM.
        r.size = static_cast<SupplyChainSize>(std::get<size_t>(v[0]));
      });
}

template <>
Result<DeleteScenarioRequest> read_request(std::string_view body) {
  // Declared as Text, so a missing or null scenario_id is refused here; a deletion has to name its
  // scenario.
  static constexpr std::array<FieldShape, 1> kFields = {FieldShape{"scenario_id", FieldKind::Text}};
  return read_with<DeleteScenarioRequest>(body, "DeleteScenarioRequest", kFields,
                                          [](DeleteScenarioRequest& r, std::vector<FieldValue>& v) {
                                            r.scenario_id = take_text(v[0]);
                                          });
}

template <>
Result<GetOperationPlansRequest> read_request(std::string_view body) {
  return read_named_in_scenario(body, "GetOperationPlansRequest", "operation_name",
                                &GetOperationPlansRequest::operation_name);
}

template <>
Result<NetworkUpstreamOfSKURequest> read_request(std::string_view body) {
  // Product and location are separate required keys, and only the scenario may be left out.
  static constexpr std::array<FieldShape, 3> kFields = {
      FieldShape{"product_name", FieldKind::Text}, FieldShape{"location_name", FieldKind::Text},
      FieldShape{"scenario_id", FieldKind::OptionalText}};
  return read_with<NetworkUpstreamOfSKURequest>(
      body, "NetworkUpstreamOfSKURequest", kFields,
      [](NetworkUpstreamOfSKURequest& r, std::vector<FieldValue>& v) {
        r.product_name = take_text(v[0]);
        r.location_name = take_text(v[1]);
        r.scenario_id = take_optional_text(v[2]);
      });
}

template <>
Result<GetProductsAtLocationRequest> read_request(std::string_view body) {
  return read_named_in_scenario(body, "GetProductsAtLocationRequest", "location_id",
                                &GetProductsAtLocationRequest::location_id);
}

template <>
Result<GetLocationsForProductRequest> read_request(std::string_view body) {
  return read_named_in_scenario(body, "GetLocationsForProductRequest", "product_id",
                                &GetLocationsForProductRequest::product_id);
}

}  // namespace supply::web
