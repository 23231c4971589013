// Builtin ids follow the order of registration: the ds family and the struct
// and variable family (with variable_clone after it) each take consecutive
// ids in their fixed order when start-up registers every family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/io/ds_functions.h"
#include "runner/run/main_entry.h"
#include "support/runtime_state.h"

namespace {

// The ids of the names that are registered; each must follow the one before.
void ExpectConsecutive(const std::vector<std::string>& names) {
    int32_t previous = -1;
    std::string previousName;
    for (const std::string& name : names) {
        int32_t id = -1;
        if (!Function_Find(name.c_str(), &id)) continue;
        if (previous >= 0) {
            EXPECT_EQ(id, previous + 1) << name << " after " << previousName;
        }
        previous = id;
        previousName = name;
    }
}

TEST(FamilyOrder, DsAndStructFamiliesTakeConsecutiveIdsInTheirOrder) {
    RuntimeState_Reset();
    InitKVLFunctions();
    const auto ds = DsFunctions_Order();
    ExpectConsecutive(std::vector<std::string>(ds.begin(), ds.end()));
    int32_t secure = -1;
    EXPECT_TRUE(Function_Find("ds_map_secure_save", &secure)) << "the secure map builtins hold their places";

    ExpectConsecutive({
        "variable_global_exists", "variable_global_get", "variable_global_set", "variable_instance_exists",
        "variable_struct_exists", "struct_exists", "struct_exists_from_hash", "variable_instance_get",
        "variable_struct_get", "struct_get", "struct_get_from_hash", "variable_instance_set", "variable_struct_set",
        "struct_set", "struct_set_from_hash", "variable_struct_set_pre", "variable_struct_set_post",
        "variable_instance_get_names", "variable_struct_get_names", "struct_get_names",
        "variable_instance_names_count", "variable_struct_names_count", "struct_names_count",
        "variable_struct_remove", "struct_remove", "struct_remove_from_hash", "struct_foreach", "variable_get_hash",
        "static_get", "static_set", "variable_clone",
    });
    for (const char* name : {"variable_global_exists", "static_set", "variable_clone", "ds_exists", "ds_priority_read"}) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
    }
    RuntimeState_Reset();
}

}  // namespace
