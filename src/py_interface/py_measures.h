#pragma once
// The daily measures of SKUs as lists of dicts.

#include <Python.h>

#include "py_interface/call.h"

namespace supply::py {

// get_sku_daily_measures(sku_name, start_date, scenario_id=None): a list of row dicts.
PyObject* get_sku_daily_measures(PyObject* self, const CallArgs& call);
// get_multiple_sku_daily_measures(sku_names, start_date, scenario_id=None): a dict from each
// name to its list of row dicts.
PyObject* get_multiple_sku_daily_measures(PyObject* self, const CallArgs& call);

extern const char kGetSkuDailyMeasuresDoc[];
extern const char kGetMultipleSkuDailyMeasuresDoc[];

}  // namespace supply::py
