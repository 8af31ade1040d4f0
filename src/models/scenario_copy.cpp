#include "models/scenario_copy.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/console.h"
#include "core/fatal_error.h"
#include "core/ids.h"
#include "core/network_hold.h"
#include "core/slab.h"
#include "models/demand.h"
#include "models/flow.h"
#include "models/flow_plan.h"
#include "models/network.h"
#include "models/operation.h"
#include "models/operation_plan.h"
#include "models/pool.h"
#include "models/resource.h"
#include "models/resource_flow.h"
#include "models/simultaneous_flow.h"
#include "models/sku.h"
#include "models/unique_operations.h"

namespace supply {
namespace {

void say(const std::string& line) {
  console::write_stdout_line(line);
}

using ResourceRows = Table<Resource, ResourceId>;
using OperationRows = Table<Operation, OperationId>;

// Readers of the source's table of a kind: each calls `read(table)` under the table's read lock
// and reacts to a poisoned table as the kind's listing does (SKUs and demands list nothing,
// operations fail). Nothing is read from a scenario without a network.

template <class Read>
void read_source_skus(std::string_view scenario_id, Read read) {
  SKU::read_table_with_scenario(scenario_id, read);
}

template <class Read>
void read_source_resources(std::string_view scenario_id, Read read) {
  const std::shared_ptr<Network> network = find_network(scenario_id);
  if (network) read(*network->resources.read());
}

template <class Read>
void read_source_operations(std::string_view scenario_id, Read read) {
  const std::shared_ptr<Network> network = find_network(scenario_id);
  if (!network) {
    if (Network::operations_poisoned.load()) fatal(fatal_text::kReadLock);
    return;
  }
  auto operations = network->operations.read();
  if (!operations) fatal(fatal_text::kReadLock);
  read(*operations);
}

template <class Read>
void read_source_demands(std::string_view scenario_id, Read read) {
  const std::shared_ptr<Network> network = find_network(scenario_id);
  if (!network) return;
  auto demands = network->demands.read();
  if (demands) read(*demands);
}

// A kind's objects as the source lists them: its rows by id and the ids in listing order,
// taken under one hold of the table's lock. The rows are not held: the copy holds the source's
// network, whose tables keep them.
template <class T>
struct Listing {
  std::vector<Locked<T>*> rows;
  std::vector<uint32_t> order;
};

enum class ListOrder { Ids, NameIndex };

template <class T, class IdT, class Index>
Listing<T> listing_of(const Table<T, IdT, Index>& table, ListOrder order) {
  Listing<T> listing;
  listing.rows.reserve(table.size());
  for (const Shared<T>& row : table.rows()) listing.rows.push_back(row.get());
  listing.order.reserve(table.size());
  if (order == ListOrder::NameIndex) {
    table.for_each_in_index_order(
        [&](std::string_view, IdT id) { listing.order.push_back(id.index()); });
  } else {
    for (uint32_t id = 0; id < table.size(); ++id) listing.order.push_back(id);
  }
  return listing;
}

// The texts a kind prints around its batches.
struct KindLines {
  std::string_view count;
  std::string_view closing_start;
  std::string_view closing_kind;
};

void say_count(const KindLines& lines, size_t n) {
  std::string line(lines.count);
  line += std::to_string(n);
  say(line);
}

// About three batches of consecutive list positions: the size of each but the last.
size_t batch_size_of(size_t n) {
  return std::max<size_t>(1, n / 3);
}

void say_closing(const KindLines& lines, size_t n) {
  const size_t batch_size = batch_size_of(n);
  std::string line(lines.closing_start);
  line += std::to_string(n);
  line += lines.closing_kind;
  line += std::to_string((n + batch_size - 1) / batch_size);
  line += " batches";
  say(line);
}

// Calls visit_range(first, end) for consecutive ranges of positions that together cover those
// below n, in parallel on the pool: many more ranges than the pool has workers, so that they
// keep every worker busy to the end. The objects a range makes count their references to the
// target's network in bulk: each worker makes them side by side with every other.
template <class VisitRange>
void for_each_range(size_t n, VisitRange visit_range) {
  constexpr size_t kChunk = 256;
  pool::for_each((n + kChunk - 1) / kChunk, [&](size_t chunk) {
    const BulkObjectReferences references;
    visit_range(chunk * kChunk, std::min((chunk + 1) * kChunk, n));
  });
}

// Calls visit(i) for every i below n, in parallel on the pool, a range of positions per task.
template <class Visit>
void for_each_chunk(size_t n, Visit visit) {
  for_each_range(n, [&](size_t first, size_t end) {
    for (size_t index = first; index < end; ++index) visit(index);
  });
}

// A slab per thread that works for one parallel loop: a thread runs one task of it at a time,
// so each slab carves for one thread (core/slab.h). What is left of their blocks is given back
// with the last object carved out of them. A copy carves most of its memory out of these, so
// their blocks grow.
class ThreadSlabs {
 public:
  Slab& local() { return slabs_.local(); }

 private:
  tbb::enumerable_thread_specific<Slab> slabs_{Slab::Blocks::Growing};
};

// Runs the batches in parallel on the pool, each as visit_batch(first position, end position).
template <class VisitBatch>
void for_each_batch(size_t n, VisitBatch visit_batch) {
  const size_t batch_size = batch_size_of(n);
  const size_t batches = (n + batch_size - 1) / batch_size;
  pool::for_each(batches, [&](size_t batch) {
    visit_batch(batch * batch_size, std::min((batch + 1) * batch_size, n));
  });
}

template <auto Member>
bool target_holds_none(const std::string& target_id) {
  const std::shared_ptr<Network> network = find_network(target_id);
  if (!network) return true;
  auto table = ((*network).*Member).read();
  return table && table->empty();
}

// Makes `made` (the new rows by source id, each numbered with its source id; null for an object
// not copied) the rows of the target's table of the kind if that table is still empty; false,
// adding nothing, when it holds rows (made meanwhile by another caller) or cannot be written.
// `copied`, a copy of the source's table holding the new rows when every object was copied,
// gives the target its names and index as they are, and `result` then refers to the rows
// where the target's table holds them; otherwise the rows are added one by one, in id order,
// and numbered again. Either way the target lists them as the source does: an index filled
// with the same names in the same order is the same index.
template <auto Member, auto Name, class Rows, class T>
bool add_to_empty_table(const std::string& target_id, std::optional<Rows>& copied,
                        const std::vector<Shared<T>>& made, ScenarioCopy::Copied<T>& result) {
  std::shared_ptr<Network> network = network_for(target_id);
  auto table = ((*network).*Member).write();
  if (!table || !table->empty()) return false;
  if (copied) {
    *table = std::move(*copied);
    result.rows = &table->rows();
    result.rows_holder = std::move(network);
    return true;
  }
  table->reserve(made.size());
  for (const Shared<T>& row : made) {
    if (!row) continue;
    auto locked = row->lock();  // nobody else holds it yet
    locked->network_id = table->add((*locked).*Name, row);
  }
  return true;
}

}  // namespace

// Where a kind's warnings go: printed at once, or kept until its rows are added (and dropped
// when the kind is copied by name after all, which prints its own). Kept lines are printed in
// the list order of the objects that said them, however the work was spread: as if each batch
// had run alone, one after another.
class CopyLines {
 public:
  explicit CopyLines(bool keep) : keep_(keep) {}

  // Lines said from here on are said by the object at this list position.
  void at(size_t position) { position_ = position; }

  void say(std::string line) {
    if (!keep_) {
      console::write_stdout_line(line);
      return;
    }
    std::lock_guard guard(mutex_);
    kept_.push_back({.position = position_, .line = std::move(line)});
  }

  // Keeps what `other` kept, with the positions they were said at.
  void keep_from(CopyLines& other) {
    if (other.kept_.empty()) return;
    std::lock_guard guard(mutex_);
    for (Kept& kept : other.kept_) kept_.push_back(std::move(kept));
    other.kept_.clear();
  }

  void print_kept() {
    std::stable_sort(kept_.begin(), kept_.end(),
                     [](const Kept& a, const Kept& b) { return a.position < b.position; });
    for (const Kept& kept : kept_) console::write_stdout_line(kept.line);
    kept_.clear();
  }

 private:
  struct Kept {
    size_t position;
    std::string line;
  };

  bool keep_;
  size_t position_ = 0;
  std::mutex mutex_;
  std::vector<Kept> kept_;
};

namespace {

// Copies the objects of one kind that `read_source` lists (in `order`) between the kind's
// count and closing lines, `copy_one(id, source row, into_new_row, lines, slab)` giving the
// target's object of each (null for an object not copied). Into new rows when the target holds none
// of the kind, and still none once they are made: they then become the target's rows in id order
// and `on_added` sees them. Otherwise by name.
//
// New rows are independent of each other, so they are made in ranges of ids much finer than
// the batches, spread over every worker: in id order, objects made together are near each
// other and link to the same few objects. The result, and the warnings kept in list order,
// are those of the batches. Copies by name go into shared tables, in batches as listed.
template <auto Member, auto Name, class Rows, class T, class ReadSource, class CopyOne,
          class OnAdded>
ScenarioCopy::Copied<T> copy_kind(const std::string& target_id, const KindLines& texts,
                                  ReadSource read_source, ListOrder order, CopyOne copy_one,
                                  OnAdded on_added) {
  Listing<T> listing;
  read_source([&](const Rows& table) { listing = listing_of(table, order); });
  const size_t n = listing.order.size();
  say_count(texts, n);
  ScenarioCopy::Copied<T> copied;
  if (n == 0) return copied;
  // `made`: the new rows by id, handed over by the threads that made them.
  const auto copy_into_new_rows = [&](std::vector<Shared<T>>& made, CopyLines& kept) {
    std::vector<uint32_t> position_of(n);
    for (uint32_t position = 0; position < n; ++position) {
      position_of[listing.order[position]] = position;
    }
    ThreadSlabs slabs;
    for_each_range(n, [&](size_t first, size_t end) {
      Slab& slab = slabs.local();
      CopyLines lines(true);
      for (size_t id = first; id < end; ++id) {
        lines.at(position_of[id]);
        made[id] = copy_one(static_cast<uint32_t>(id), *listing.rows[id], true, lines, slab);
      }
      kept.keep_from(lines);
    });
  };
  const auto copy_by_name = [&](CopyLines& lines) {
    copied.target.assign(n, nullptr);
    for_each_batch(n, [&](size_t first, size_t end) {
      // The objects a batch makes are carved out of blocks of its own.
      Slab slab(Slab::Blocks::Growing);
      for (size_t position = first; position < end; ++position) {
        const uint32_t id = listing.order[position];
        copied.target[id] = copy_one(id, *listing.rows[id], false, lines, slab);
      }
    });
  };
  bool added = false;
  if (target_holds_none<Member>(target_id)) {
    CopyLines kept(true);
    std::vector<Shared<T>> made(n);
    copy_into_new_rows(made, kept);
    // The source's names and index go with the new rows when every object was copied and the
    // source still lists as many. The rows are then the table's alone: no second handle per
    // object to count up and down.
    std::optional<Rows> table_copy;
    if (std::all_of(made.begin(), made.end(),
                    [](const Shared<T>& row) { return row != nullptr; })) {
      read_source([&](const Rows& table) {
        if (table.size() == n) table_copy = table.copy_with_rows(std::move(made));
      });
    }
    if (!table_copy) copied.target = std::move(made);
    added = add_to_empty_table<Member, Name>(target_id, table_copy, copied.target, copied);
    if (added) {
      kept.print_kept();
      on_added(copied.targets());
    }
  }
  if (!added) {
    CopyLines direct(false);
    copy_by_name(direct);
  }
  copied.source = std::move(listing.rows);
  say_closing(texts, n);
  return copied;
}

// A flow variant rebuilt member by member with `rebuild` (null: the member is left out); a group
// becomes a new group of the rebuilt members in the same order, made by `make_group`, their list
// carved out of `slab`.
template <class Variant, class Rebuild, class MakeGroup>
Variant rebuild_variant(const Variant& variant, Rebuild rebuild, MakeGroup make_group, Slab& slab) {
  if (const auto single = variant.single()) {
    auto rebuilt = rebuild(single);
    return rebuilt ? Variant::make_single(std::move(rebuilt)) : Variant{};
  }
  if (const auto group = variant.simultaneous()) {
    const auto& members = group->lock()->flows;
    std::remove_cvref_t<decltype(members)> rebuilt;
    rebuilt.reserve(members.size(), &slab);
    for (const auto& member : members) {
      if (auto flow = rebuild(member)) rebuilt.push_back(std::move(flow));
    }
    // A group whose every member was skipped would move nothing.
    if (rebuilt.empty() && !members.empty()) return {};
    return Variant::make_simultaneous(make_group(std::move(rebuilt)));
  }
  return {};
}

constexpr KindLines kSkuLines{"Number of SKUs to clone: ", "Finished cloning ", " SKUs in "};
constexpr KindLines kResourceLines{"Number of Resources to clone: ", "Finished cloning ",
                                   " Resources in "};
constexpr KindLines kOperationLines{"Number of Operations to clone: ", "Finished cloning ",
                                    " Operations in "};
constexpr KindLines kDemandLines{"Number of Demands to clone: ", "Finished cloning ",
                                 " Demands in "};
constexpr KindLines kPlanLines{"Number of Operations to clone plans from: ",
                               "Finished cloning operation plans for ", " operations in "};

// Makes the operation a producer of the SKU of its single produce flow (none without one).
// Operations copied by name are copied in parallel batches, and several may produce one SKU:
// `producers` keeps their additions to its list one at a time.
void add_as_producer(const Shared<Flow>& single, const Shared<Operation>& operation,
                     std::mutex& producers) {
  if (!single) return;
  if (const Shared<SKU> sku = single->lock()->sku.lock()) {
    const std::lock_guard one_at_a_time(producers);
    SKU::add_producing_operation(sku, operation);
  }
}

// The SKU of the operation's single produce flow; null without one.
Shared<SKU> produced_sku(const Shared<Operation>& operation) {
  const Shared<Flow> single = operation->lock()->produce_flow.single();
  return single ? single->lock()->sku.lock() : nullptr;
}

// Makes each new operation row a producer of the SKU of its single produce flow. `skus`: that
// SKU by row, as noted while the rows were made; looked up here where none was noted.
void add_producers_in_id_order(const std::vector<Shared<Operation>>& added,
                               std::vector<Shared<SKU>>& skus) {
  // Each SKU gets its producers in id order, so it lists them as the source lists its
  // operations; one SKU's list is apart from another's, so SKUs are served in parallel.
  skus.resize(added.size());
  for (uint32_t row = 0; row < added.size(); ++row) {
    if (!skus[row] && added[row]) skus[row] = produced_sku(added[row]);
  }
  // The rows counted out by SKU, each SKU's in id order: `rows` holds the runs of SKU after SKU,
  // the run of the SKU numbered k from run_start[k] to run_start[k + 1]. A count rather than a
  // sort, as this runs while the pool waits.
  constexpr uint32_t kNone = UINT32_MAX;
  boost::unordered_flat_map<const Locked<SKU>*, uint32_t> number_of;
  std::vector<uint32_t> number(added.size(), kNone);
  std::vector<uint32_t> run_start;
  for (uint32_t row = 0; row < added.size(); ++row) {
    if (!skus[row]) continue;
    const auto [entry, fresh] =
        number_of.try_emplace(skus[row].get(), static_cast<uint32_t>(run_start.size()));
    if (fresh) run_start.push_back(0);
    number[row] = entry->second;
    ++run_start[entry->second];
  }
  uint32_t placed = 0;
  for (uint32_t& start : run_start) placed += std::exchange(start, placed);
  run_start.push_back(placed);
  std::vector<uint32_t> rows(placed);
  {
    std::vector<uint32_t> next(run_start.begin(), run_start.end() - 1);
    for (uint32_t row = 0; row < added.size(); ++row) {
      if (number[row] != kNone) rows[next[number[row]]++] = row;
    }
  }
  // The copy holds the target's network, which the SKUs and the operations are both of.
  for_each_chunk(run_start.size() - 1, [&](size_t run) {
    const uint32_t first = run_start[run];
    const uint32_t end = run_start[run + 1];
    const Shared<SKU>& sku = skus[rows[first]];
    SkuOperations& listed = sku->lock()->producing_operations;
    listed.reserve(listed.size() + (end - first));
    for (uint32_t index = first; index < end; ++index) {
      const Shared<Operation>& operation = added[rows[index]];
      (void)append_unless_named(sku, &SKU::producing_operations, operation,
                                operation->lock()->name);
    }
  });
}

// `new_row`: the id of the new row to make, or nothing to copy into the target's namesake.
// The source objects are read where they are: the copy holds the source's network, so nothing
// changes them meanwhile, and a source object is never its own copy.
Shared<SKU> copy_sku(Locked<SKU>& source, std::optional<SkuId> new_row, Network* links,
                     const ScenarioName& target_id, Slab& slab) {
  const auto from = source.lock();
  Shared<SKU> target = new_row ? SKU::make_unregistered(from->name, target_id, links, &slab)
                               : SKU::new_with_scenario(from->name, target_id);
  std::optional<OnHandFlows> on_hand;
  if (from->on_hand_flows) {
    const std::vector<FlowPlan>& receipts = from->on_hand_flows->in_flows;
    on_hand =
        OnHandFlows{.produce_flow = make_shared_locked_in<Flow>(
                        &slab, Flow{.is_consume_flow = false, .quantity_per = 1.0, .sku = target})};
    on_hand->in_flows.reserve(receipts.size());
    for (const FlowPlan& receipt : receipts) on_hand->add_on_hand(receipt.date, receipt.quantity);
  }
  auto locked = target->lock();
  if (new_row) locked->network_id = *new_row;
  locked->inventory_profile.assign(from->inventory_profile, slab);
  if (on_hand) locked->on_hand_flows = std::move(on_hand);
  return target;
}

Shared<Resource> copy_resource(Locked<Resource>& source, std::optional<ResourceId> new_row,
                               const ScenarioName& target_id, Slab& slab) {
  const auto from = source.lock();
  const std::string& name = from->resource_name;
  Shared<Resource> target = new_row ? Resource::make_unregistered(name, target_id, &slab)
                                    : Resource::from_name_with_scenario(name, target_id);
  auto locked = target->lock();
  if (new_row) locked->network_id = *new_row;
  // The copy's original capacity is what the source has left, not what it started with.
  CapacitySeries& buckets = locked->capacities;
  if (buckets.empty()) {
    buckets.assign(from->capacities, slab);
    for (auto&& [date, bucket] : buckets) bucket.original_capacity = bucket.available_capacity;
  } else {
    const CapacitySeries& source = from->capacities;
    for (auto bucket = source.begin(); bucket != source.end(); ++bucket) {
      CapacityBucketValue left = bucket->second;
      left.original_capacity = left.available_capacity;
      buckets.insert_or_assign(bucket->first, left, source.line_utilization(bucket));
    }
  }
  return target;
}

}  // namespace

ScenarioCopy::ScenarioCopy(std::string source_id, std::string target_id)
    : source_id_(std::move(source_id)),
      target_id_(std::move(target_id)),
      target_name_(target_id_) {}

void ScenarioCopy::copy_skus() {
  // A new SKU links to the target's product and location of its name; a target that holds
  // none (as a new scenario) is not asked once per SKU.
  std::shared_ptr<Network> links = find_network(target_id_);
  if (links && links->products.read()->empty() && links->locations.read()->empty()) {
    links = nullptr;
  }
  skus_ = copy_kind<&Network::skus, &SKU::name, SKU::Rows, SKU>(
      target_id_, kSkuLines, [&](auto read) { read_source_skus(source_id_, read); },
      ListOrder::NameIndex,
      [&](uint32_t id, Locked<SKU>& source, bool into_new_row, CopyLines&, Slab& slab) {
        return copy_sku(source, into_new_row ? std::optional(SkuId(id)) : std::nullopt, links.get(),
                        target_name_, slab);
      },
      [](const std::vector<Shared<SKU>>&) {});
}

void ScenarioCopy::copy_resources() {
  resources_ = copy_kind<&Network::resources, &Resource::resource_name, ResourceRows, Resource>(
      target_id_, kResourceLines, [&](auto read) { read_source_resources(source_id_, read); },
      ListOrder::Ids,
      [&](uint32_t id, Locked<Resource>& source, bool into_new_row, CopyLines&, Slab& slab) {
        return copy_resource(source, into_new_row ? std::optional(ResourceId(id)) : std::nullopt,
                             target_name_, slab);
      },
      [](const std::vector<Shared<Resource>>&) {});
}

void ScenarioCopy::copy_operations() {
  const auto read_source = [&](auto read) { read_source_operations(source_id_, read); };
  // The SKU each new row produces, noted by the thread that makes the row (it becomes a
  // producer once the rows are registered).
  std::vector<Shared<SKU>> produced;
  read_source([&](const OperationRows& table) { produced.resize(table.size()); });
  operations_ = copy_kind<&Network::operations, &Operation::name, OperationRows, Operation>(
      target_id_, kOperationLines, read_source, ListOrder::Ids,
      [&](uint32_t id, Locked<Operation>& source, bool into_new_row, CopyLines& lines, Slab& slab) {
        Shared<Operation> made = copy_operation(
            source, into_new_row ? std::optional(OperationId(id)) : std::nullopt, lines, slab);
        if (into_new_row && made && id < produced.size()) produced[id] = produced_sku(made);
        return made;
      },
      [&](const std::vector<Shared<Operation>>& added) {
        add_producers_in_id_order(added, produced);
      });
}

void ScenarioCopy::copy_demands() {
  copy_kind<&Network::demands, &Demand::id, DemandTable, Demand>(
      target_id_, kDemandLines, [&](auto read) { read_source_demands(source_id_, read); },
      ListOrder::NameIndex,
      [&](uint32_t id, Locked<Demand>& source, bool into_new_row, CopyLines& lines, Slab& slab) {
        return copy_demand(source, into_new_row ? std::optional(DemandId(id)) : std::nullopt, lines,
                           slab);
      },
      [](const std::vector<Shared<Demand>>&) {});
}

void ScenarioCopy::copy_operation_plans() {
  // Listed in id order: a position is an id.
  Listing<Operation> listing;
  Operation::read_table_with_scenario(
      source_id_, [&](const OperationRows& table) { listing = listing_of(table, ListOrder::Ids); });
  const std::vector<Locked<Operation>*>& rows = listing.rows;
  const size_t n = rows.size();
  say_count(kPlanLines, n);
  if (n == 0) return;
  // Each operation's plans are made apart from every other's: in ranges much finer than the
  // batches, spread over every worker. Warnings come out in list order, as from the batches.
  // First each operation's target and how many plans it takes, so that the plans are numbered
  // from one block of ids taken at once, operation after operation as if copied one by one
  // (and not every thread taking each id from the one counter all threads share).
  std::vector<Shared<Operation>> targets(n);
  std::vector<uint64_t> first_ids(n);
  CopyLines warnings(true);
  for_each_range(n, [&](size_t first, size_t end) {
    CopyLines lines(true);
    for (size_t id = first; id < end; ++id) {
      lines.at(id);
      targets[id] = target_operation(static_cast<uint32_t>(id), *rows[id], lines);
      if (targets[id]) first_ids[id] = rows[id]->lock()->operation_plans.size();
    }
    warnings.keep_from(lines);
  });
  uint64_t plans = 0;
  for (uint64_t& first_id : first_ids) plans += std::exchange(first_id, plans);
  const uint64_t first_id = OperationPlan::take_op_plan_ids(plans);
  ThreadSlabs slabs;
  for_each_range(n, [&](size_t first, size_t end) {
    Slab& slab = slabs.local();
    std::vector<Operation::PlanRun> runs;
    for (size_t id = first; id < end; ++id) {
      if (targets[id]) copy_plans(*rows[id], *targets[id], first_id + first_ids[id], runs, slab);
    }
  });
  warnings.print_kept();
  say_closing(kPlanLines, n);
}

void ScenarioCopy::regenerate_top_producing_operations() const {
  // What each SKU's top producing operation becomes is worked out in parallel, since that only
  // reads. A single producer is set at once: that changes its SKU alone. A group also becomes
  // the parent of each of its producers, and SKUs may share producers: groups are set one SKU
  // at a time in listing order, so the last in that order wins, as one by one.
  // The target's SKUs in listing order, read where the table keeps them: nothing adds SKUs to
  // the target while the copy holds it.
  const std::vector<SkuId>* listed = nullptr;
  const std::vector<Shared<SKU>>* rows = nullptr;
  SKU::read_table_with_scenario(target_id_, [&](const SKU::Rows& table) {
    listed = &table.index_order();
    rows = &table.rows();
  });
  if (rows == nullptr) return;
  const std::vector<SkuId>& order = *listed;
  const auto sku = [&](size_t index) -> const Shared<SKU>& {
    return (*rows)[order[index].index()];
  };
  std::vector<std::optional<OperationVariant>> groups(order.size());
  ThreadSlabs slabs;
  for_each_range(order.size(), [&](size_t first, size_t end) {
    Slab& slab = slabs.local();
    for (size_t index = first; index < end; ++index) {
      std::optional<OperationVariant> top = SKU::make_top_producing_operation(sku(index), &slab);
      if (!top) continue;
      if (top->alternate()) {
        groups[index] = std::move(top);
      } else {
        SKU::set_top_producing_operation(sku(index), *top);
      }
    }
  });
  for (size_t index = 0; index < order.size(); ++index) {
    if (groups[index]) SKU::set_top_producing_operation(sku(index), *groups[index]);
  }
}

Shared<SKU> ScenarioCopy::target_sku(Locked<SKU>* linked, CopyLines& lines) const {
  uint32_t id = SkuId().index();
  if (linked) id = linked->lock()->network_id.index();
  if (const Shared<SKU>& copied = skus_.target_of(linked, id)) return copied;
  // Not one of the source's rows: the target's namesake, if any.
  const std::string name = linked ? linked->lock()->name : std::string();
  Shared<SKU> found = SKU::fetch_with_scenario(name, target_id_);
  if (!found) lines.say("Warning: Could not find SKU " + name + " in scenario " + target_id_);
  return found;
}

Shared<Resource> ScenarioCopy::target_resource(const Shared<Resource>& linked,
                                               CopyLines& lines) const {
  uint32_t id = ResourceId().index();
  if (linked) id = linked->lock()->network_id.index();
  if (const Shared<Resource>& copied = resources_.target_of(linked.get(), id)) return copied;
  const std::string name = linked ? linked->lock()->resource_name : std::string();
  Shared<Resource> found = Resource::fetch_with_scenario(name, target_id_);
  if (!found) {
    lines.say("Warning: Could not find resource " + name + " in scenario " + target_id_);
  }
  return found;
}

Shared<Flow> ScenarioCopy::rebuild_flow(const Shared<Flow>& flow, CopyLines& lines,
                                        Slab& slab) const {
  // The source's flow and SKU are read in place: the copy holds the source's network, which
  // keeps them.
  const auto from = flow->lock();
  Shared<SKU> sku = target_sku(from->sku.peek(), lines);
  if (!sku) return nullptr;
  return make_shared_locked_in<Flow>(&slab, Flow{.is_consume_flow = from->is_consume_flow,
                                                 .quantity_per = from->quantity_per,
                                                 .sku = sku});
}

MaterialFlowVariant ScenarioCopy::rebuild_material(const MaterialFlowVariant& variant,
                                                   CopyLines& lines, Slab& slab) const {
  return rebuild_variant(
      variant, [&](const Shared<Flow>& flow) { return rebuild_flow(flow, lines, slab); },
      // Carved like its members. A group moves one direction only, and so do its members' copies.
      [&](PlanRecords<Shared<Flow>> flows) {
        return make_shared_locked_in<SimultaneousFlow>(&slab,
                                                       SimultaneousFlow{.flows = std::move(flows)});
      },
      slab);
}

Shared<ResourceFlow> ScenarioCopy::rebuild_load(const Shared<ResourceFlow>& flow, CopyLines& lines,
                                                Slab& slab) const {
  const auto from = flow->lock();
  Shared<Resource> resource = target_resource(from->resource, lines);
  if (!resource) return nullptr;
  return make_shared_locked_in<ResourceFlow>(
      &slab, ResourceFlow{.quantity_per = from->quantity_per, .resource = std::move(resource)});
}

ResourceFlowVariant ScenarioCopy::rebuild_loads(const ResourceFlowVariant& variant,
                                                CopyLines& lines, Slab& slab) const {
  return rebuild_variant(
      variant, [&](const Shared<ResourceFlow>& flow) { return rebuild_load(flow, lines, slab); },
      [&](PlanRecords<Shared<ResourceFlow>> flows) {
        return make_shared_locked_in<SimultaneousResourceFlow>(
            &slab, SimultaneousResourceFlow{.flows = std::move(flows)});
      },
      slab);
}

Shared<Operation> ScenarioCopy::copy_operation(Locked<Operation>& source,
                                               std::optional<OperationId> new_row, CopyLines& lines,
                                               Slab& slab) const {
  const auto from = source.lock();
  const std::string& name = from->name;
  const int32_t lead_time = from->lead_time, min_lot = from->min_lot, increment = from->increment;
  MaterialFlowVariant new_produce = rebuild_material(from->produce_flow, lines, slab);
  MaterialFlowVariant new_consume = rebuild_material(from->consume_flow, lines, slab);
  ResourceFlowVariant new_loads = rebuild_loads(from->resource_flow, lines, slab);
  const Shared<Flow> single = new_produce.single();
  Shared<Operation> target;
  if (new_row) {
    target = Operation::make_unregistered(name, lead_time, min_lot, increment,
                                          std::move(new_produce), std::move(new_consume),
                                          std::move(new_loads), target_name_, &slab);
    target->lock()->network_id = *new_row;
  } else {
    target =
        Operation::new_with_scenario(name, lead_time, min_lot, increment, std::move(new_produce),
                                     std::move(new_consume), std::move(new_loads), target_id_);
  }
  if (!single) {
    lines.say("Warning: Produce flow is not a single flow");
  } else if (!new_row) {
    // A new row becomes a producer once it is registered.
    add_as_producer(single, target, producers_);
  }
  return target;
}

Shared<Demand> ScenarioCopy::copy_demand(Locked<Demand>& source, std::optional<DemandId> new_row,
                                         CopyLines& lines, Slab& slab) const {
  const auto from = source.lock();
  Shared<SKU> target_sku = this->target_sku(from->sku.get(), lines);
  if (!target_sku) return nullptr;
  Shared<Demand> target;
  if (new_row) {
    target = Demand::make_unregistered(from->id, from->quantity, from->request_date,
                                       from->max_lateness, std::move(target_sku), &slab);
    target->lock()->network_id = *new_row;
  } else {
    target = Demand::new_with_scenario(from->id, from->quantity, from->request_date,
                                       from->max_lateness, std::move(target_sku), target_id_);
  }
  const DemandPlanList& plans = from->demand_plans;
  // Added as Demand::add_demand_plan adds them, under the target's hold the copy has.
  if (!plans.empty()) {
    auto locked = target->lock();
    locked->demand_plans.insert(locked->demand_plans.end(), plans.begin(), plans.end());
  }
  return target;
}

Shared<Operation> ScenarioCopy::target_operation(uint32_t id, Locked<Operation>& source,
                                                 CopyLines& lines) const {
  if (const Shared<Operation>& copied = operations_.target_of(&source, id)) return copied;
  // An operation the source listed only after its operations were copied.
  const std::string name = source.lock()->name;
  Shared<Operation> found = Operation::fetch_with_scenario(name, target_id_);
  if (!found) {
    lines.say("Warning: Could not find operation " + name + " in target scenario " + target_id_);
  }
  return found;
}

void ScenarioCopy::copy_plans(Locked<Operation>& source, Locked<Operation>& target,
                              uint64_t first_id, std::vector<Operation::PlanRun>& runs,
                              Slab& slab) const {
  runs.clear();
  {
    auto locked = source.lock();
    runs.reserve(locked->operation_plans.size());
    for (const Shared<OperationPlan>& plan : locked->operation_plans) {
      auto run = plan->lock();
      runs.push_back({.start = run->start_date, .end = run->end_date, .quantity = run->quantity});
    }
  }
  // Not booked: the copied profiles and buckets carry the plans' effect already.
  target.lock()->create_operation_plans(runs, first_id, slab);
}

}  // namespace supply
