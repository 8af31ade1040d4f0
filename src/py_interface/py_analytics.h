#pragma once
// Module functions over a whole network: levelling a scenario and the scaled laptop network.

#include <Python.h>

#include "py_interface/call.h"

namespace supply::py {

// levelize_supply_chain(scenario_id=None): logs the scenario at info, levels it; returns None.
PyObject* levelize_supply_chain(PyObject* self, const CallArgs& call);

// create_scaled_laptop_supply_chain(size, plan_demands=True, trace_level=0): resets "Base",
// builds, levels and optionally plans the laptop chains of the size; returns a dict of counts.
PyObject* create_scaled_laptop_supply_chain(PyObject* self, const CallArgs& call);

}  // namespace supply::py
