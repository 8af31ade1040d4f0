#pragma once
// The stack of a walk that would otherwise recurse: steps wait on a vector instead of the
// thread's stack, so no network is too deep to walk. Steps given together run in the order
// given, and before the steps that were waiting: the order a recursion would take.

#include <utility>
#include <variant>
#include <vector>

namespace supply {

// `Step` is a std::variant of the walk's kinds of step.
template <class Step>
class StepStack {
 public:
  // Runs `first`, then every step given meanwhile, until none is left. `run` is called with
  // each step's alternative and may give further steps.
  template <class Run>
  void run_all(Step first, Run&& run) {
    steps_.push_back(std::move(first));
    while (!steps_.empty()) {
      Step step = std::move(steps_.back());
      steps_.pop_back();
      std::visit(run, step);
    }
  }

  void give(Step step) { steps_.push_back(std::move(step)); }

  // Gives the steps to run in their order; leaves `steps` with moved-from values.
  void give_in_order(std::vector<Step>& steps) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
      steps_.push_back(std::move(*step));
    }
  }

 private:
  std::vector<Step> steps_;
};

}  // namespace supply
