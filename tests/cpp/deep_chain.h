#pragma once
// Chains of SKUs thousands of levels deep, for the tests of deep networks. "S0@L", the bottom
// where demands are placed, is made from "S1@L", which is made from "S2@L", and so on up to the
// top SKU, which nothing makes. Each level is made by one basic operation "Make{i}", by an
// alternate of "Make{i}" and "Buy{i}", or by a process "Process{i}" of two steps, "Prepare{i}"
// consuming the SKU above and "Finish{i}" producing.

#include <string>
#include <vector>

#include "core/locked.h"
#include "models/flow.h"
#include "models/multi_step_process.h"
#include "models/operation.h"
#include "models/sku.h"

namespace supply::deep_chain {

enum class LevelKind { Basic, Alternate, MultiStep };

struct Chain {
  std::vector<Shared<SKU>> skus;             // bottom first
  std::vector<Shared<Operation>> producers;  // every producing operation, bottom first

  const Shared<SKU>& bottom() const { return skus.front(); }
  const Shared<SKU>& top() const { return skus.back(); }
};

// "S{i}@L".
inline std::string sku_name(size_t i) {
  std::string name = "S";
  name += std::to_string(i);
  name += "@L";
  return name;
}

inline Shared<Flow> flow_of(bool is_consume, const Shared<SKU>& sku) {
  return make_shared_locked<Flow>(
      Flow{.is_consume_flow = is_consume, .quantity_per = 1.0, .sku = sku});
}

inline Shared<Operation> operation_of(const std::string& name, const Shared<SKU>* made,
                                      const Shared<SKU>* consumed, const std::string& scenario) {
  MaterialFlowVariant produce;
  MaterialFlowVariant consume;
  if (made != nullptr) produce = MaterialFlowVariant::make_single(flow_of(false, *made));
  if (consumed != nullptr) consume = MaterialFlowVariant::make_single(flow_of(true, *consumed));
  return Operation::new_with_scenario(name, 0, 0, 0, std::move(produce), std::move(consume), {},
                                      scenario);
}

// `levels` SKUs, so levels - 1 levels of production.
inline Chain build(const std::string& scenario, size_t levels, LevelKind kind = LevelKind::Basic) {
  Chain chain;
  for (size_t i = 0; i < levels; ++i) {
    chain.skus.push_back(SKU::new_with_scenario(sku_name(i), scenario));
  }
  for (size_t i = 0; i + 1 < levels; ++i) {
    const std::string n = std::to_string(i);
    const Shared<SKU>& made = chain.skus[i];
    const Shared<SKU>& above = chain.skus[i + 1];
    std::vector<Shared<Operation>> producers;
    switch (kind) {
      case LevelKind::Basic:
        producers.push_back(operation_of("Make" + n, &made, &above, scenario));
        break;
      case LevelKind::Alternate:
        producers.push_back(operation_of("Make" + n, &made, &above, scenario));
        producers.push_back(operation_of("Buy" + n, &made, &above, scenario));
        break;
      case LevelKind::MultiStep: {
        const auto process = MultiStepProcess::new_with_scenario("Process" + n, 0, 0, scenario);
        const auto prepare = operation_of("Prepare" + n, nullptr, &above, scenario);
        const auto finish = operation_of("Finish" + n, &made, nullptr, scenario);
        MultiStepProcess::add_step(process, prepare);
        MultiStepProcess::add_step(process, finish);
        producers.push_back(finish);
        break;
      }
    }
    chain.producers.insert(chain.producers.end(), producers.begin(), producers.end());
    for (const Shared<Operation>& producer : producers) {
      SKU::add_producing_operation(made, producer);
    }
    SKU::generate_top_producing_operation(made);
  }
  return chain;
}

}  // namespace supply::deep_chain
