#pragma once
// The planning service interface: how much of a quantity can be supplied by a date. A service
// is bound to one network object, made for one ask by planner::choose_planner, and dropped
// after it; it appends what it used to the asker's proposal stack, already played.

#include <string>
#include <string_view>

#include "core/date.h"

namespace supply {

class Motivator;
class ProposalStack;
struct Specification;

class PlanningService {
 public:
  virtual ~PlanningService() = default;

  // The debug form: the record name, then its one field by name and value.
  virtual std::string fmt() const = 0;
  // The service's fixed response text.
  virtual std::string_view ask_internal() const = 0;
  // The quantity the service can supply by `date`.
  virtual double ask(Date date, ProposalStack& proposals, Specification& spec,
                     const Motivator& motivator, double quantity) = 0;
};

}  // namespace supply
