// Simultaneous flows: building a group in one go (directions must agree) and one member at a
// time (wrong direction refused and logged, a second flow for an SKU updates the member).

#include "models/simultaneous_flow.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_error.h"
#include "core/log.h"
#include "model_test_support.h"
#include "models/flow.h"
#include "models/sku.h"

namespace supply {
namespace {

using model_test::fatal_text_of;
using model_test::make_flow;
using model_test::trace_logger;

std::string test_scenario() {
  return model_test::test_scenario("simultaneous_flow_test");
}

// make_flow takes the direction as a bare bool, where true means consume. These names keep the
// calls below readable.
constexpr bool kConsume = true;
constexpr bool kProduce = false;

// Locks the flow for this one read and returns a copy, so the caller holds no lock on the flow
// afterwards.
double quantity_per(const Shared<Flow>& flow) {
  return flow->lock()->quantity_per;
}

// Runs create on each table row and compares the text of its fatal error. An empty expected text
// means that creation must succeed and keep the flows in the given order.
TEST(SimultaneousFlowCreateTest, DirectionsMustAgree) {
  const std::string scenario = test_scenario();
  const Shared<SKU> a = SKU::new_with_scenario("A@L", scenario);
  const Shared<SKU> b = SKU::new_with_scenario("B@L", scenario);
  struct Case {
    std::string_view label;
    std::vector<Shared<Flow>> flows;
    std::string_view expected_error;
  };
  // The last row puts the odd flow third, behind two that agree. A check that compared just the
  // first two flows would let it through.
  const Case cases[] = {
      {"empty", {}, ""},
      {"consume only", {make_flow(kConsume, 1, a), make_flow(kConsume, 2, b)}, ""},
      {"produce only", {make_flow(kProduce, 1, a), make_flow(kProduce, 2, b)}, ""},
      {"consume then produce",
       {make_flow(kConsume, 1, a), make_flow(kProduce, 2, b)},
       "All flows must be of the same type"},
      {"produce, produce, consume",
       {make_flow(kProduce, 1, a), make_flow(kProduce, 1, b), make_flow(kConsume, 2, b)},
       "All flows must be of the same type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Shared<SimultaneousFlow> group;
    // The lambda assigns group by reference, so a create that ends in a fatal error leaves it
    // null.
    EXPECT_EQ(fatal_text_of([&] { group = SimultaneousFlow::create(c.flows); }), c.expected_error);
    if (c.expected_error.empty()) {
      // ASSERT rather than EXPECT, because the next line dereferences group.
      ASSERT_NE(group, nullptr);
      EXPECT_EQ(group->lock()->flows, c.flows);
    }
  }
}

// create does not merge flows: quantities 1 and 2 for the same SKU stay two entries. add_flow
// treats the same situation as an update of the member.
TEST(SimultaneousFlowCreateTest, KeepsRepeatedSkusAsGiven) {
  const Shared<SKU> a = SKU::new_with_scenario("A@L", test_scenario());
  const std::vector<Shared<Flow>> flows = {make_flow(kConsume, 1, a), make_flow(kConsume, 2, a)};
  EXPECT_EQ(SimultaneousFlow::create(flows)->lock()->flows, flows);
}

// An empty group has no direction to compare with, so either one must be accepted.
TEST(SimultaneousFlowAddTest, FirstFlowIsAcceptedWhateverItsDirection) {
  const Shared<SKU> a = SKU::new_with_scenario("A@L", test_scenario());
  for (bool direction : {kConsume, kProduce}) {
    SCOPED_TRACE(direction_name(direction));
    const Shared<SimultaneousFlow> group = SimultaneousFlow::create({});
    const Shared<Flow> flow = make_flow(direction, 1, a);
    group->lock()->add_flow(flow);
    EXPECT_EQ(group->lock()->flows, std::vector<Shared<Flow>>{flow});
  }
}

TEST(SimultaneousFlowAddTest, FlowOfTheOtherDirectionIsRefusedAndLogged) {
  // The assertions on captured output depend on what the logger prints, so the test stops here
  // without a suitable one.
  ASSERT_TRUE(trace_logger());
  const std::string scenario = test_scenario();
  const Shared<SKU> a = SKU::new_with_scenario("A@L", scenario);
  const Shared<SKU> b = SKU::new_with_scenario("B@L", scenario);
  struct Case {
    bool group_direction, added_direction;
    std::string expected_log;
  };
  const Case cases[] = {
      {kConsume, kProduce, "Flow type mismatch. Expected consume, got produce\n"},
      {kProduce, kConsume, "Flow type mismatch. Expected produce, got consume\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_log);
    const std::vector<Shared<Flow>> members = {make_flow(c.group_direction, 2, a)};
    const Shared<SimultaneousFlow> group = SimultaneousFlow::create(members);
    // Same SKU as the member, so only the direction keeps it from updating that member.
    const Shared<Flow> stranger = make_flow(c.added_direction, 5, a);
    // Its SKU is new to the group, so with a matching direction it would be appended. It shows
    // that the direction check comes before appending as well as before updating.
    const Shared<Flow> other_sku = make_flow(c.added_direction, 5, b);

    testing::internal::CaptureStdout();
    group->lock()->add_flow(stranger);
    group->lock()->add_flow(other_sku);
    // Both refusals log the same text, which names the directions and not the SKU, so the line is
    // expected twice.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected_log + c.expected_log);
    EXPECT_EQ(group->lock()->flows, members);
    // An update by the refused flow for the same SKU would have turned this 2 into 5.
    EXPECT_EQ(quantity_per(members[0]), 2);
  }
}

// The update copies the new quantity into the existing member and does not swap the flow object. A
// quantity of 2 for A@L becomes 3, while B@L keeps its 4.
TEST(SimultaneousFlowAddTest, SecondFlowForAnSkuUpdatesTheMember) {
  ASSERT_TRUE(trace_logger());
  const std::string scenario = test_scenario();
  const Shared<SKU> a = SKU::new_with_scenario("A@L", scenario);
  const Shared<SKU> b = SKU::new_with_scenario("B@L", scenario);
  // An SKU object of another scenario with the same name counts as the same SKU.
  const Shared<SKU> a_elsewhere = SKU::new_with_scenario("A@L", scenario + ".other");
  struct Case {
    std::string_view label;
    Shared<SKU> sku;
  };
  const Case cases[] = {{"same SKU object", a}, {"namesake SKU object", a_elsewhere}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Shared<Flow> member_a = make_flow(kConsume, 2, a);
    const Shared<Flow> member_b = make_flow(kConsume, 4, b);
    const Shared<SimultaneousFlow> group = SimultaneousFlow::create({member_a, member_b});
    // The group is shared with an operation: the update shows through it too.
    const MaterialFlowVariant held = MaterialFlowVariant::make_simultaneous(group);
    const Shared<Flow> replacement = make_flow(kConsume, 3, c.sku);

    // Capturing starts after the group is built, so the expected text covers add_flow alone.
    testing::internal::CaptureStdout();
    group->lock()->add_flow(replacement);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Flow with SKU A@L already exists in simultaneous flow\n");
    // The list still holds the two original members; the replacement is neither appended nor put
    // in place of member_a.
    EXPECT_EQ(held.simultaneous()->lock()->flows, (std::vector<Shared<Flow>>{member_a, member_b}));
    EXPECT_EQ(quantity_per(member_a), 3);
    EXPECT_EQ(quantity_per(member_b), 4);
    EXPECT_EQ(quantity_per(replacement), 3);
  }
}

// A@M differs from A@L just in the part after the @ and still counts as a new SKU, so the whole
// name decides. New members go to the end, in the order they were added.
TEST(SimultaneousFlowAddTest, FlowForANewSkuIsAppended) {
  const std::string scenario = test_scenario();
  const Shared<Flow> first = make_flow(kConsume, 1, SKU::new_with_scenario("A@L", scenario));
  const Shared<Flow> second = make_flow(kConsume, 1, SKU::new_with_scenario("B@L", scenario));
  const Shared<Flow> third = make_flow(kConsume, 1, SKU::new_with_scenario("A@M", scenario));
  const Shared<SimultaneousFlow> group = SimultaneousFlow::create({first});
  // One guard covers both additions and the final comparison, so the list is read in the state
  // these calls left it.
  auto locked = group->lock();
  locked->add_flow(second);
  locked->add_flow(third);
  EXPECT_EQ(locked->flows, (std::vector<Shared<Flow>>{first, second, third}));
}

// The flow being added and the member it matches are one object here, so the update reads from and
// writes to the same flow. The list must keep one entry and the quantity must stay 2.
TEST(SimultaneousFlowAddTest, AddingAMemberAgainChangesNothing) {
  const Shared<Flow> member =
      make_flow(kProduce, 2, SKU::new_with_scenario("A@L", test_scenario()));
  const Shared<SimultaneousFlow> group = SimultaneousFlow::create({member});
  group->lock()->add_flow(member);
  EXPECT_EQ(group->lock()->flows, std::vector<Shared<Flow>>{member});
  EXPECT_EQ(quantity_per(member), 2);
}

}  // namespace
}  // namespace supply
