// PyLocation and PyProduct: the master data that SKUs are formed from.

#include <string>

#include "py_interface/classes.h"
#include "py_interface/convert.h"

namespace supply::py {
namespace {

std::optional<LocationCategory> parse_location_type(std::string_view text) {
  if (text == "Customer") return LocationCategory::Customer;
  if (text == "Vendor") return LocationCategory::Vendor;
  if (text == "Internal") return LocationCategory::Internal;
  return std::nullopt;
}

// ---- PyLocation ----

PyObject* location_new(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"id", "location_type", "scenario_id"};
  const auto args = call.bind("PyLocation", kNames, 1);
  const std::string id = convert::text(args[0], "id");
  const std::string location_type =
      args[1] == nullptr ? std::string("Internal") : convert::text(args[1], "location_type");
  const std::string scenario_id = convert::scenario_id(args[2]);
  const auto category = parse_location_type(location_type);
  if (!category) raise_value_error("location_type must be 'Customer', 'Vendor', or 'Internal'");
  auto handle = Location::new_with_category(id, *category, scenario_id);
  return new_instance(PyLocation{.name = id, .handle = std::move(handle)});
}

PyObject* location_fetch(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"id", "scenario_id"};
  const auto args = call.bind("fetch", kNames, 1);
  const std::string key = convert::text(args[0], "id");
  const std::string scenario_id = convert::scenario_id(args[1]);
  auto handle = Location::fetch_with_scenario(key, scenario_id);
  if (!handle) return to_python::none();
  std::string name = handle->lock()->id;
  return new_instance(PyLocation{.name = std::move(name), .handle = std::move(handle)});
}

PyObject* location_name(PyObject* self) {
  auto& location = self_as<PyLocation>(self);
  SharedBorrow borrow(location);
  return to_python::str(location.name);
}

PyObject* location_category(PyObject* self) {
  auto& location = self_as<PyLocation>(self);
  SharedBorrow borrow(location);
  const LocationCategory category = location.handle->lock()->category;
  return to_python::str(to_string(category));
}

PyObject* location_id(PyObject* self) {
  auto& location = self_as<PyLocation>(self);
  SharedBorrow borrow(location);
  std::string id = location.handle->lock()->id;
  return to_python::str(id);
}

PyMethodDef location_methods[] = {
    method<location_fetch>("fetch", "fetch(id, scenario_id=None)\n--\n\n", METH_STATIC),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef location_properties[] = {
    {"name", getter<location_name>, nullptr, nullptr, nullptr},
    {"category", getter<location_category>, nullptr, nullptr, nullptr},
    {"id", getter<location_id>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- PyProduct ----

PyObject* product_new(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"id", "scenario_id"};
  const auto args = call.bind("PyProduct", kNames, 1);
  const std::string id = convert::text(args[0], "id");
  const std::string scenario_id = convert::scenario_id(args[1]);
  auto handle = Product::new_with_scenario(id, scenario_id);
  return new_instance(PyProduct{.id = id, .handle = std::move(handle)});
}

PyObject* product_fetch(PyObject*, const CallArgs& call) {
  static const char* const kNames[] = {"id", "scenario_id"};
  const auto args = call.bind("fetch", kNames, 1);
  const std::string id = convert::text(args[0], "id");
  const std::string scenario_id = convert::scenario_id(args[1]);
  auto handle = Product::fetch_with_scenario(id, scenario_id);
  if (!handle) return to_python::none();
  std::string product_id = handle->lock()->id;
  return new_instance(PyProduct{.id = std::move(product_id), .handle = std::move(handle)});
}

PyObject* product_id(PyObject* self) {
  auto& product = self_as<PyProduct>(self);
  SharedBorrow borrow(product);
  return to_python::str(product.id);
}

PyObject* product_type_get(PyObject* self) {
  auto& product = self_as<PyProduct>(self);
  SharedBorrow borrow(product);
  std::string type = product.handle->lock()->product_type;
  return to_python::str(type);
}

void product_type_set(PyObject* self, PyObject* value) {
  if (value == nullptr) raise(PyExc_AttributeError, "can't delete attribute");
  auto& product = self_as<PyProduct>(self);
  SharedBorrow borrow(product);
  std::string type = convert::text(value, "product_type");
  product.handle->lock()->product_type = std::move(type);
}

PyMethodDef product_methods[] = {
    method<product_fetch>("fetch", "fetch(id, scenario_id=None)\n--\n\n", METH_STATIC),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef product_properties[] = {
    {"id", getter<product_id>, nullptr, nullptr, nullptr},
    {"product_type", getter<product_type_get>, setter<product_type_set>, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void define_location_class(nb::handle type) {
  install_constructor<location_new>(type);
  install_members(type, {.methods = location_methods, .properties = location_properties});
}

void define_product_class(nb::handle type) {
  install_constructor<product_new>(type);
  install_members(type, {.methods = product_methods, .properties = product_properties});
}

}  // namespace supply::py
