// Resource flows: the resource side of an operation (one load, a group, or none) and growing a
// group one load at a time, where a second load of a resource updates the member.

#include "models/resource_flow.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_test_support.h"
#include "models/resource.h"

namespace supply {
namespace {

using model_test::make_load;

std::string test_scenario() {
  // The qualified call is needed: by its bare name it would find this function, which takes no
  // argument.
  return model_test::test_scenario("resource_flow_test");
}

double quantity_per(const Shared<ResourceFlow>& flow) {
  // The lock lasts only for this expression and the number is returned by value, so a caller holds
  // no lock when it goes on to look at the next load.
  return flow->lock()->quantity_per;
}

using Loads = std::vector<Shared<ResourceFlow>>;

TEST(ResourceFlowVariantTest, KindsHoldTheirHandles) {
  const Shared<Resource> resource = Resource::from_name_with_scenario("R", test_scenario());
  const Shared<ResourceFlow> load = make_load(1, resource);
  const Shared<ResourceFlow> other = make_load(2, resource);
  const auto group = make_shared_locked<SimultaneousResourceFlow>(
      SimultaneousResourceFlow{.flows = {load, other}});

  // A default-constructed variant stands for an operation without resources. Asking it for a
  // single load or a group gives null, and flows() gives an empty list, so callers can loop over
  // it without checking the kind.
  const ResourceFlowVariant none;
  EXPECT_EQ(none.kind(), ResourceFlowVariant::Kind::None);
  EXPECT_TRUE(none.is_none());
  EXPECT_EQ(none.single(), nullptr);
  EXPECT_EQ(none.simultaneous(), nullptr);
  EXPECT_TRUE(none.flows().empty());

  const ResourceFlowVariant single = ResourceFlowVariant::make_single(load);
  EXPECT_EQ(single.kind(), ResourceFlowVariant::Kind::SingleResource);
  EXPECT_EQ(single.single(), load);
  EXPECT_EQ(single.simultaneous(), nullptr);
  EXPECT_EQ(single.flows(), Loads{load});

  ResourceFlowVariant simultaneous = ResourceFlowVariant::make_simultaneous(group);
  EXPECT_EQ(simultaneous.kind(), ResourceFlowVariant::Kind::SimultaneousResource);
  EXPECT_EQ(simultaneous.simultaneous(), group);
  EXPECT_EQ(simultaneous.single(), nullptr);
  // The order of the group's loads is part of the result, not only which loads are in it.
  EXPECT_EQ(simultaneous.flows(), (Loads{load, other}));

  // Copies share the group; replacing a variant releases what it held.
  const ResourceFlowVariant copy = simultaneous;
  EXPECT_EQ(copy.simultaneous(), group);
  // Assigning replaces the kind together with the handle. The copy made before keeps its own
  // handle to the group, so it must still list both loads afterwards.
  simultaneous = single;
  EXPECT_EQ(simultaneous.single(), load);
  EXPECT_EQ(copy.flows(), (Loads{load, other}));
}

TEST(SimultaneousResourceFlowTest, GrowsByResourceName) {
  const std::string scenario = test_scenario();
  const Shared<Resource> line = Resource::from_name_with_scenario("Line", scenario);
  const Shared<Resource> crew = Resource::from_name_with_scenario("Crew", scenario);
  // A resource object of another scenario with the same name counts as the same resource.
  const Shared<Resource> line_elsewhere =
      Resource::from_name_with_scenario("Line", scenario + ".2");
  // One load added to a group of Line at 2 and Crew at 3. line_quantity_per is what Line's load
  // must hold afterwards: 2 if the new load was appended, 7 if it updated the member.
  struct Case {
    std::string_view label;
    Shared<Resource> added_resource;
    bool appended;
    double line_quantity_per;
  };
  const Case cases[] = {
      {"a new resource is appended", Resource::from_name_with_scenario("Oven", scenario), true, 2},
      {"the same resource updates the member", line, false, 7},
      {"a namesake resource updates the member", line_elsewhere, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The loads are made anew for every case, because an update writes into line_load itself and
    // would leave 7 there for the next case.
    const Shared<ResourceFlow> line_load = make_load(2, line);
    const Shared<ResourceFlow> crew_load = make_load(3, crew);
    const auto group = make_shared_locked<SimultaneousResourceFlow>(
        SimultaneousResourceFlow{.flows = {line_load, crew_load}});
    // The group is shared with an operation: changes show through it.
    const ResourceFlowVariant held = ResourceFlowVariant::make_simultaneous(group);
    const Shared<ResourceFlow> added = make_load(7, c.added_resource);

    // The lock on the group ends with this statement, before the group is read through the
    // variant.
    group->lock()->add_flow(added);

    // On an update the list keeps its old handles: line_load stays the member and takes over the
    // quantity 7, while the added load is not put in.
    const Loads expected =
        c.appended ? Loads{line_load, crew_load, added} : Loads{line_load, crew_load};
    EXPECT_EQ(held.flows(), expected);
    EXPECT_EQ(quantity_per(line_load), c.line_quantity_per);
    EXPECT_EQ(quantity_per(crew_load), 3);
    EXPECT_EQ(quantity_per(added), 7);
  }
}

TEST(SimultaneousResourceFlowTest, FirstLoadStartsAnEmptyGroup) {
  const Shared<ResourceFlow> load =
      make_load(1, Resource::from_name_with_scenario("R", test_scenario()));
  SimultaneousResourceFlow group;
  group.add_flow(load);
  EXPECT_EQ(group.flows, Loads{load});
}

// Here the added load and the member it matches are one object, so the update copies a load onto
// itself: the quantity stays 4, it is not summed to 8, and the list keeps one entry.
TEST(SimultaneousResourceFlowTest, AddingAMemberAgainChangesNothing) {
  const Shared<ResourceFlow> load =
      make_load(4, Resource::from_name_with_scenario("R", test_scenario()));
  const auto group =
      make_shared_locked<SimultaneousResourceFlow>(SimultaneousResourceFlow{.flows = {load}});
  group->lock()->add_flow(load);
  EXPECT_EQ(group->lock()->flows, Loads{load});
  EXPECT_EQ(quantity_per(load), 4);
}

}  // namespace
}  // namespace supply
