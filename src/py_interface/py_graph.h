#pragma once
// The upstream views: PySKU's text tree and graph methods, and the two-scenario graph merge.

#include <Python.h>

#include "py_interface/call.h"

namespace supply::py {

// PySKU.get_supply_chain(effective_date): the upstream text tree as a list of str.
PyObject* sku_get_supply_chain(PyObject* self, const CallArgs& call);
// PySKU.visualize_upstream_supply_chain(include_flow_plans=None, include_operation_plans=None,
// include_resources=None): the upstream graph as JSON text.
PyObject* sku_visualize_upstream_supply_chain(PyObject* self, const CallArgs& call);

// merge_supply_chain_scenarios(sku_name, scenario1_id, scenario2_id, include_flow_plans=None,
// include_operation_plans=None, include_resources=None): the merged graph as JSON text.
PyObject* merge_supply_chain_scenarios(PyObject* self, const CallArgs& call);

extern const char kSkuGetSupplyChainDoc[];
extern const char kSkuVisualizeUpstreamSupplyChainDoc[];
extern const char kMergeSupplyChainScenariosDoc[];

}  // namespace supply::py
