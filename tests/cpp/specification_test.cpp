// The planning context: initial values, which demands are traced, the indentation of traced
// steps, and the guard of objects locked on an ask path.

#include "planning/specification.h"

#include <string>

#include <gtest/gtest.h>

#include "core/log.h"
#include "planning_test_support.h"
#include "test_logger.h"

namespace supply {
namespace {

using planning_test::capture_stdout;

// A new context is checked field by field, since the other cases here build on these values: an
// empty prefix, empty paths and no current demand (index -1).
TEST(SpecificationTest, NewHoldsTheInitialValues) {
  const Specification spec(2, 1);
  EXPECT_EQ(spec.indent_prefix, "");
  EXPECT_EQ(spec.indent_unit, "  ");
  EXPECT_TRUE(spec.traced_demands.empty());
  EXPECT_TRUE(spec.alternate_periods.empty());
  EXPECT_TRUE(spec.visited_skus.empty());
  EXPECT_EQ(spec.earliest_date, *Date::from_ymd(1970, 1, 1));
  EXPECT_EQ(spec.step_start_date, *Date::from_ymd(1970, 1, 1));
  EXPECT_EQ(spec.indent_step, 2);
  EXPECT_EQ(spec.trace_level, 1);
  EXPECT_EQ(spec.current_demand_index, -1);
  EXPECT_FALSE(spec.material_constrained);
  EXPECT_FALSE(spec.unconstrained);
  EXPECT_TRUE(spec.locked_on_path.empty());
  // The first argument sets the width of one indentation step in spaces, whatever the trace level:
  // 5 gives a unit of five spaces.
  EXPECT_EQ(Specification(5, 0).indent_unit, "     ");
}

// The level decides first: at 0 or below nothing is traced, even a listed demand. Above 0 an empty
// list traces every demand, and a filled list only those in it, so with {1, 3} demand 3 is traced
// and demand 2 is not.
TEST(SpecificationTest, TraceCurrentDemandFollowsTheLevelAndTheTracedList) {
  struct Case {
    int32_t trace_level;
    std::vector<int32_t> traced;
    int32_t current;
    bool expected;
  };
  const Case cases[] = {
      {0, {}, 0, false},    {-1, {}, 0, false},    {0, {3}, 3, false},
      {1, {}, -1, true},    {1, {}, 7, true},      {2, {}, 0, true},
      {1, {1, 3}, 3, true}, {1, {1, 3}, 2, false}, {-5, {1}, 1, false},
  };
  for (const Case& c : cases) {
    Specification spec(2, c.trace_level);
    spec.traced_demands = c.traced;
    spec.current_demand_index = c.current;
    EXPECT_EQ(spec.trace_current_demand(), c.expected)
        << "level " << c.trace_level << " current " << c.current;
  }
}

TEST(SpecificationTest, IndentAndOutdentNestByOneStep) {
  Specification spec(2, 1);
  EXPECT_EQ(spec.indent(), "  ");
  EXPECT_EQ(spec.indent(), "    ");
  EXPECT_EQ(spec.indent(), "      ");
  spec.outdent();
  EXPECT_EQ(spec.indent_prefix, "    ");
  spec.outdent();
  spec.outdent();
  EXPECT_EQ(spec.indent_prefix, "");
  spec.outdent();  // an empty prefix stays empty
  EXPECT_EQ(spec.indent_prefix, "");
  // One space is less than the two-space unit, so outdent has to clear the prefix instead of
  // taking two characters from a string of one.
  spec.indent_prefix.assign(1, ' ');  // shorter than one step
  spec.outdent();
  EXPECT_EQ(spec.indent_prefix, "");
}

TEST(SpecificationTest, NestedTracedStepsWritePrefixesOfTwoFourAndSixSpaces) {
  ASSERT_TRUE(test_logger::use(log::Level::Info));
  Specification spec(2, 1);
  const std::string out = capture_stdout([&] {
    for (const char* name : {"a", "b", "c"}) {
      // The prefix grows before it is returned, so the first name is already indented by two
      // spaces.
      log::write(log::Level::Info, "test", spec.indent() + name);
    }
    for (int i = 0; i < 3; ++i) spec.outdent();
  });
  EXPECT_EQ(out, "  a\n    b\n      c\n");
  EXPECT_EQ(spec.indent_prefix, "");
}

TEST(SpecificationTest, StepStartDateAndAlternatePeriods) {
  Specification spec(2, 0);
  spec.step_start_date = *Date::from_ymd(2024, 5, 1);
  spec.reset_step_start_date();
  EXPECT_EQ(spec.step_start_date, *Date::from_ymd(1970, 1, 1));
  const EffectivePeriod period{.from = Date::from_ymd(2024, 1, 1), .till = {}, .priority = 3};
  // Adding the same period twice keeps both entries; duplicates are not merged.
  spec.add_alternate_period(period);
  spec.add_alternate_period(period);
  EXPECT_EQ(spec.alternate_periods, (std::vector<EffectivePeriod>{period, period}));
}

TEST(SpecificationTest, PathGuardRefusesAnObjectAlreadyOnThePath) {
  Specification spec(2, 0);
  int first = 0;
  int second = 0;
  const std::string name = "Make";
  {
    PathGuard outer(spec, &first, &name);
    EXPECT_TRUE(outer.entered());
    EXPECT_TRUE(spec.is_on_path(&first));
    EXPECT_EQ(spec.name_on_path(&first), "Make");
    {
      // The object is already on the path, so this guard does not enter, and its end must leave
      // the entry to the outer guard.
      PathGuard again(spec, &first);
      EXPECT_FALSE(again.entered());
      PathGuard other(spec, &second);
      EXPECT_TRUE(other.entered());
      // One entry each for the two objects; the refused guard added none.
      EXPECT_EQ(spec.locked_on_path.size(), 2u);
    }
    // The refused guard removed nothing.
    EXPECT_TRUE(spec.is_on_path(&first));
    EXPECT_FALSE(spec.is_on_path(&second));
  }
  EXPECT_TRUE(spec.locked_on_path.empty());
  // Asking for the name of an object no longer on the path gives an empty string.
  EXPECT_EQ(spec.name_on_path(&first), "");
}

TEST(SpecificationTest, TheVisitedSkusAreAPathOfTheirOwn) {
  Specification spec(2, 0);
  int sku = 0;
  const std::string name = "P@L";
  {
    // This guard takes the path itself instead of the context, so the entry goes to the visited
    // SKUs and not to the locked objects.
    PathGuard visit(spec.visited_skus, &sku, &name);
    EXPECT_TRUE(visit.entered());
    EXPECT_TRUE(spec.visited_skus.contains(&sku));
    EXPECT_EQ(spec.visited_skus.name_of(&sku), "P@L");
    EXPECT_FALSE(spec.is_on_path(&sku));
    // The temporary guard is refused and ends with this statement, and the count below shows the
    // first entry is still there.
    EXPECT_FALSE(PathGuard(spec.visited_skus, &sku).entered());
    EXPECT_EQ(spec.visited_skus.size(), 1u);
  }
  EXPECT_TRUE(spec.visited_skus.empty());
}

}  // namespace
}  // namespace supply
