#pragma once
// Module functions over landed cost: the rows of a scenario as objects, the rows of one product
// at one location, and the rows as columns.

#include <Python.h>

#include "py_interface/call.h"

namespace supply::py {

// calculate_landed_costs(scenario_id=None): a list of PyLandedCostRow in the analytics order.
PyObject* calculate_landed_costs(PyObject* self, const CallArgs& call);

// calculate_landed_costs_bulk(scenario_id=None): a dict of 22 lists, one per row field.
PyObject* calculate_landed_costs_bulk(PyObject* self, const CallArgs& call);

// calculate_landed_costs_for_product_location(product, location, scenario_id=None): the rows
// whose product and location equal the arguments byte for byte.
PyObject* calculate_landed_costs_for_product_location(PyObject* self, const CallArgs& call);

}  // namespace supply::py
