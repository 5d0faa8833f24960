// An Ember+ gain parameter before the switcher has reported the gain: the
// parameter is there, its value is left out.
#include "ember/EmberTree.h"
#include "ember/Glow.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

TEST(EmberUnknownGain, AGainParameterHasNoValueUntilTheSwitcherReportsIt)
{
    TestSystem t;
    ASSERT_TRUE(t.opened);
    t.sys.m.GainMap[2] = 64;  // the program's placeholder, no gain of the switcher's
    EmberTree tree(t.sys);
    const auto unknown = tree.valueAt(EmberTree::gainPath(3), false);
    ASSERT_TRUE(unknown.has_value());  // the parameter is there
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*unknown));

    t.sys.m.GainKnown[2] = true;
    t.sys.m.GainMap[2] = 53;
    const auto known = tree.valueAt(EmberTree::gainPath(3), false);
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(std::get<int64_t>(*known), 53);
}

}  // namespace
