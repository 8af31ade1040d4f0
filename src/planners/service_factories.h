#pragma once
// One factory per planning service, so that planner::choose_planner needs no service's
// definition. Each is defined in its service's own .cpp file.

#include <memory>

#include "core/locked.h"
#include "planners/planning_service.h"

namespace supply {

struct AlternateOperation;
struct MultiStepProcess;
struct Operation;
struct SKU;

std::unique_ptr<PlanningService> make_basic_sku_service(Shared<SKU> sku);
std::unique_ptr<PlanningService> make_min_max_sku_service(Shared<SKU> sku);
std::unique_ptr<PlanningService> make_optimal_sku_service(Shared<SKU> sku);
std::unique_ptr<PlanningService> make_basic_operation_service(Shared<Operation> operation);
std::unique_ptr<PlanningService> make_alt_operation_service(Shared<AlternateOperation> alternate);
std::unique_ptr<PlanningService> make_multi_step_process_service(Shared<MultiStepProcess> process);

}  // namespace supply
