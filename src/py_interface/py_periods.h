#pragma once
// The module functions over the process-wide table of planning periods.

#include <Python.h>

#include "py_interface/call.h"

namespace supply::py {

// get_all_periods(): a list of {"period_id", "start_date", "end_date"} dicts in table order.
PyObject* get_all_periods(PyObject* self, const CallArgs& call);
// get_period(period_id): the first period of that id as such a dict, or None.
PyObject* get_period(PyObject* self, const CallArgs& call);
// clear_periods(): empties the table; returns None.
PyObject* clear_periods(PyObject* self, const CallArgs& call);
// set_periods(period_dict): replaces the table with the given periods in start-date order.
PyObject* set_periods(PyObject* self, const CallArgs& call);

}  // namespace supply::py
