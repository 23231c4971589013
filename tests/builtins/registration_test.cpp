#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runner/builtins/value_functions.h"
#include "runner/code/builtins.h"
#include "support/runtime_state.h"

namespace {

// Every builtin the families give has a place in the order, once; registering
// puts them in the table in that order and lets every one be found by name.
TEST(ValueFunctionsRegistration, FollowsTheFixedOrder) {
    const auto order = ValueFunctions_Order();
    std::set<std::string> ordered(order.begin(), order.end());
    ASSERT_EQ(ordered.size(), order.size()) << "a name twice in the order";

    std::set<std::string> given;
    for (const auto& family : ValueFunctions_Families())
        for (const BuiltinFunctionEntry& b : family) {
            EXPECT_TRUE(ordered.count(b.name)) << b.name << " has no place in the order";
            EXPECT_TRUE(given.insert(b.name).second) << b.name << " given by two families";
            EXPECT_NE(b.function, nullptr) << b.name;
        }

    RuntimeState_Reset();
    ValueFunctions_Register();
    std::vector<std::string> expected;
    for (const char* name : order)
        if (given.count(name)) expected.push_back(name);
    ASSERT_EQ(g_BuiltinFunctionCount, int32_t(expected.size()));
    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) {
        EXPECT_EQ(expected[size_t(i)], g_BuiltinFunctions[i].name) << "id " << i;
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(expected[size_t(i)].c_str(), &id));
        EXPECT_EQ(id, i);
    }
    RuntimeState_Reset();
}

}  // namespace
