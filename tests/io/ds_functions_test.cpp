// The ds builtins called through the builtin table: arguments, answers and
// messages per family, bad ids, and the registration order.
#include "runner/io/ds_functions.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "io/ds_call.h"
#include "runner/core/array.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_ids.h"

namespace {

class DsFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        Ds_ResetTables();
        DsFunctions_Register();
        Error_ClearPending();
    }
    void TearDown() override {
        calls.Release();
        Error_ClearPending();
        DsGrid_SelectAccessors(true);
        Ds_DestroyAll();
        Ds_ResetTables();
        RuntimeState_Reset();
    }
    DsCalls calls;
};

TEST_F(DsFunctions, RegisteredInTheFixedOrder) {
    const auto order = DsFunctions_Order();
    std::set<std::string> ordered(order.begin(), order.end());
    ASSERT_EQ(ordered.size(), order.size()) << "a name twice in the order";
    std::set<std::string> given;
    for (const auto& family : DsFunctions_Families())
        for (const BuiltinFunctionEntry& b : family) {
            EXPECT_TRUE(ordered.count(b.name)) << b.name << " has no place in the order";
            EXPECT_TRUE(given.insert(b.name).second) << b.name;
        }
    RuntimeState_Reset();
    DsFunctions_Register();
    std::vector<std::string> expected;
    for (const char* name : order)
        if (given.count(name)) expected.push_back(name);
    ASSERT_EQ(g_BuiltinFunctionCount, int32_t(expected.size()));
    for (int32_t i = 0; i < g_BuiltinFunctionCount; ++i) EXPECT_EQ(expected[size_t(i)], g_BuiltinFunctions[i].name);
    // Every name of the order has its builtin.
    for (const char* name : order) EXPECT_TRUE(given.count(name)) << name;
}

TEST_F(DsFunctions, ExistsAndPrecision) {
    calls.Check({
        {"ds_map_create", "", "ref ds_map 0"},
        {"ds_grid_create", "1, 1", "ref ds_grid 0"},
        {"ds_exists", "M0, 1", "true"},
        {"ds_exists", "M0, 5", "false", ""},  // the reference carries the map type
        {"ds_exists", "0, 5", "true"},
        {"ds_exists", "u, 1", "false"},
        {"ds_exists", "0, 7", "false"},
        {"ds_exists", "-1, 2", "false"},
        {"ds_exists", "'abc', 1", nullptr, "ds_exists argument 1 incorrect type (string) expecting a Number (ZZGI32)"},
        {"ds_list_create", "", "ref ds_list 0"},
        {"ds_list_add", "L0, 1", "undefined"},
        {"ds_list_find_index", "L0, 1.4", "-1"},
        {"ds_set_precision", "-0.5", "undefined"},
        {"ds_list_find_index", "L0, 1.4", "0"},
    });
}

TEST_F(DsFunctions, Lists) {
    calls.Check({
        {"ds_list_create", "", "ref ds_list 0"},
        {"ds_list_create", "5", "ref ds_list 1"},
        {"ds_list_add", "L0, 1, 'a', 2", "undefined"},
        {"ds_list_add", "L0", "undefined"},
        {"ds_list_size", "L0", "3"},
        {"ds_list_empty", "L0", "0"},
        {"ds_list_empty", "L1", "1"},
        {"ds_list_find_value", "L0, 1", "'a'"},
        {"ds_list_find_value", "L0, 5", "undefined"},
        {"ds_list_find_value", "L0, -1", "undefined"},
        {"ds_list_find_index", "L0, 'a'", "1"},
        {"ds_list_find_index", "L0, 9", "-1"},
        {"ds_list_insert", "L0, 3, 7", "undefined"},  // at the size: appends
        {"ds_list_insert", "L0, 5, 8", "undefined"},  // beyond: nothing
        {"ds_list_size", "L0", "4"},
        {"ds_list_delete", "L0, 9", "undefined"},
        {"ds_list_delete", "L0, 3", "undefined"},
        {"ds_list_replace", "L0, 0, 'x'", "undefined"},
        {"ds_list_replace", "L0, 3, 1", "undefined", "ds_list_replace :: Trying to access an out-of-bounds index [| 3]"},
        {"ds_list_set", "L0, 5, 'z'", "undefined"},
        {"ds_list_size", "L0", "6"},
        {"ds_list_find_value", "L0, 4", "0"},
        {"ds_list_set", "L0, -1, 1", "undefined", "Warning! - <unknown>(0) : LIST 0 index is negative (-1)"},
        {"ds_list_set_post", "L0, 0, 'y'", "'x'"},
        {"ds_list_set_pre", "L0, 0, 'w'", "'w'"},
        {"ds_list_set_post", "L0, 9, 1", "0"},
        {"ds_list_set_pre", "L0, -2, 1", "undefined", "DS_LIST index is negative (-2)"},
        {"ds_list_size", "L0", "10"},
        // Marks: the stored value comes back without them.
        {"ds_map_create", "", "ref ds_map 0"},
        {"ds_list_set", "L1, 0, M0", "undefined"},
        {"ds_list_mark_as_map", "L1, 0", "ref ds_map 0"},
        {"ds_list_is_map", "L1, 0", "true"},
        {"ds_list_is_list", "L1, 0", "false"},
        {"ds_list_find_value", "L1, 0", "ref ds_map 0"},
        {"ds_list_mark_as_list", "L1, 3", "-1"},
        {"ds_list_is_map", "L1, 3", "undefined"},
        // The list owns the marked map: clearing it destroys the map.
        {"ds_list_clear", "L1", "undefined"},
        {"ds_exists", "M0, 1", "false"},
        {"ds_list_size", "L1", "0"},
    });
}

TEST_F(DsFunctions, ListSortShuffleCopyWriteRead) {
    calls.Check({
        {"ds_list_create", "", "ref ds_list 0"},
        {"ds_list_add", "L0, 3, 1, 2", "undefined"},
        {"ds_list_sort", "L0, false", "undefined"},
        {"ds_list_find_value", "L0, 0", "3"},
        {"ds_list_sort", "L0, true", "undefined"},
        {"ds_list_find_value", "L0, 0", "1"},
        {"ds_list_shuffle", "L0", "undefined"},
        {"ds_list_size", "L0", "3"},
        {"ds_list_create", "", "ref ds_list 1"},
        {"ds_list_copy", "L1, L0", "undefined"},
        {"ds_list_size", "L1", "3"},
        {"ds_list_write", "L1", nullptr},
    });
    calls.Hold("text", [&] {
        RValue v;
        RValue_Copy(&v, &calls.Last());
        return v;
    }());
    EXPECT_EQ(StringText(&calls.Last()).substr(0, 16), "2F01000003000000");
    calls.Check({
        {"ds_list_create", "", "ref ds_list 2"},
        {"ds_list_read", "L2, @text", "undefined"},
        {"ds_list_size", "L2", "3"},
        {"ds_list_read", "L2, '2F01000001000000000000000000000000000000', 1", "undefined"},
        {"ds_list_find_value", "L2, 0", "''"},  // legacy: the string part
        {"ds_list_read", "L2, 'CB00000000000000'", "undefined"},  // a queue's text
        {"ds_list_size", "L2", "1"},
    });
}

TEST_F(DsFunctions, Maps) {
    calls.Check({
        {"ds_map_create", "", "ref ds_map 0"},
        {"ds_map_add", "M0, 'k', 1", "1"},
        {"ds_map_add", "M0, 'k', 2", "0"},
        {"ds_map_find_value", "M0, 'k'", "1"},
        {"ds_map_set", "M0, 'k', 3", "undefined"},
        {"ds_map_find_value", "M0, 'k'", "3"},
        {"ds_map_replace", "M0, 'n', 4", "0"},
        {"ds_map_replace", "M0, 'n', 5", "1"},
        {"ds_map_set_post", "M0, 'n', 6", "5"},
        {"ds_map_set_post", "M0, 'p', 7", "7"},
        {"ds_map_set_pre", "M0, 'p', 8", "8"},
        {"ds_map_exists", "M0, 'p'", "1"},
        {"ds_map_exists", "M0, 1", "0"},
        {"ds_map_size", "M0", "3"},
        {"ds_map_empty", "M0", "0"},
        {"ds_map_delete", "M0, 'p'", "undefined"},
        {"ds_map_delete", "M0, 'nothing'", "undefined"},
        {"ds_map_size", "M0", "2"},
        {"ds_map_find_value", "M0, 'gone'", "undefined"},
        {"ds_map_set", "M0, u, 'undefined key'", "undefined"},
        {"ds_map_find_value", "M0, u", "'undefined key'"},
        // Lists and maps added with their marks.
        {"ds_list_create", "", "ref ds_list 0"},
        {"ds_map_create", "", "ref ds_map 1"},
        {"ds_map_add_list", "M0, 'list', L0", "1"},
        {"ds_map_add_map", "M0, 'map', M1", "1"},
        {"ds_map_is_list", "M0, 'list'", "true"},
        {"ds_map_is_map", "M0, 'list'", "false"},
        {"ds_map_is_map", "M0, 'map'", "true"},
        {"ds_map_is_map", "M0, 'none'", "undefined"},
        {"ds_map_find_value", "M0, 'map'", "ref ds_map 1"},
        {"ds_map_add_list", "M0, 'bad', L7", "0",
         "ds_map_add_list argument 3 invalid reference to (ds_list) - requested 7 max is 1"},
        {"ds_map_replace_list", "M0, 'list', 9", "0", "Invalid list index for value"},
        {"ds_map_replace_map", "M0, 'map', M0", "0", "Unable to use same map for replace"},
        {"ds_map_replace_map", "M0, 'map', 5", "0", "Invalid map index for value"},
        {"ds_map_replace_map", "M0, 'map', M1", "1"},
        {"ds_map_replace_list", "M0, 'list', L0", "1"},
        // Clearing destroys what the map owns.
        {"ds_map_clear", "M0", "undefined"},
        {"ds_exists", "L0, 2", "false"},
        {"ds_exists", "M1, 1", "false"},
        {"ds_map_empty", "M0", "1"},
        {"ds_map_find_first", "M0", "undefined"},
        {"ds_map_find_last", "M0", "undefined"},
        {"ds_map_create", "16", "ref ds_map 1"},
        {"ds_map_copy", "M1, M0", "undefined"},
        {"ds_map_add", "M0, 2, 'two'", "1"},
        {"ds_map_write", "M0", "'9301000001000000000000000000000000000040010000000300000074776F'"},
        {"ds_map_read", "M1, '1:61:3FF0000000000000'", "undefined"},
        {"ds_map_find_value", "M1, 'a'", "1"},
        {"ds_map_read", "M1, 'CB00000000000000', 'x'", "undefined",
         "ds_map_read argument 3 incorrect type (string) expecting a Number (ZZGI32)"},
    });
}

TEST_F(DsFunctions, MapKeyKindsAndArrays) {
    calls.Check({
        {"ds_map_create", "", "ref ds_map 0"},
        {"ds_map_set", "M0, 1, 'one'", "undefined"},
        {"ds_map_find_value", "M0, i1", "'one'"},       // the int32 1 is the real 1
        {"ds_map_find_value", "M0, '1'", "undefined"},  // the string is another key
        {"ds_map_add", "M0, 0, 'zero'", "1"},
        {"ds_map_add", "M0, -0.0, 'minus zero'", "1"},
        {"ds_map_size", "M0", "3"},
        {"ds_map_keys_to_array", "M0, 5", "undefined", "expected array got number"},
    });
    // Null keys: set refuses them, add takes them.
    RValue null = Kind(KIND_NULL);
    calls.Hold("null", null);
    calls.Check({
        {"ds_map_add", "M0, @null, 2", "1"},
        {"ds_map_set", "M0, @null, 1", "undefined", "Illegal key type for ds_map"},
    });
}

TEST_F(DsFunctions, FindNextWalksTheKeysInTheOrderOfKeysToArray) {
    calls.Check({{"ds_map_create", "4", "ref ds_map 0"}});
    for (int i = 0; i < 40; ++i) {
        const std::string args = "M0, 'key" + std::to_string(i * 7) + "', " + std::to_string(i);
        calls.Run("ds_map_add", args);
    }
    calls.Run("ds_map_keys_to_array", "M0");
    HeldValue keys;
    RValue_Copy(&keys, &calls.Last());
    ASSERT_EQ(keys.arr->length, 40);
    calls.Run("ds_map_find_first", "M0");
    std::vector<std::string> walked;
    while (RValue_GetKind(&calls.Last()) != KIND_UNDEFINED) {
        walked.push_back(StringText(&calls.Last()));
        ASSERT_LE(walked.size(), 41u);
        calls.Run("ds_map_find_next", "M0, '" + walked.back() + "'");
    }
    ASSERT_EQ(walked.size(), 40u);
    for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(walked[size_t(i)], StringText(&keys.arr->elements[i])) << i;
    calls.Run("ds_map_find_last", "M0");
    EXPECT_EQ(StringText(&calls.Last()), walked.back());
    calls.Run("ds_map_find_previous", "M0, '" + walked[1] + "'");
    EXPECT_EQ(StringText(&calls.Last()), walked[0]);
    EXPECT_EQ(calls.Run("ds_map_find_previous", "M0, '" + walked[0] + "'").first, "undefined");
    EXPECT_EQ(calls.Run("ds_map_find_next", "M0, 'absent'").first, "undefined");

    // Into a given array: its elements stay, the values follow them.
    RValue given{};
    RValue_CreateRealArray(&given, 2, 100.0, 200.0);
    calls.Hold("given", given);
    calls.Run("ds_map_values_to_array", "M0, @given");
    const HeldValue& values = calls.Last();
    ASSERT_EQ(values.arr->length, 42);
    EXPECT_EQ(RealOf(values.arr->elements[1]), 200);
    calls.Check({{"ds_map_create", "", "ref ds_map 1"}, {"ds_map_keys_to_array", "M1", "[  ]"}});
}

TEST_F(DsFunctions, Grids) {
    calls.Check({
        {"ds_grid_create", "3, 2", "ref ds_grid 0"},
        {"ds_grid_width", "G0", "3"},
        {"ds_grid_height", "G0", "2"},
        {"ds_grid_create", "-1, 2", "ref ds_grid -1", "ds_grid_create :: invalid ds_grid size (-1, 2)"},
        {"ds_grid_create", "65536, 65536", "ref ds_grid -1", "ds_grid_create :: invalid ds_grid size (65536, 65536)"},
        // Sizes no int holds are refused as given, never wrapped (2^32 + 3 is no 3).
        {"ds_grid_create", "nan, nan", "ref ds_grid -1", "ds_grid_create :: invalid ds_grid size (NaN, NaN)"},
        {"ds_grid_create", "4294967299, 2", "ref ds_grid -1", "ds_grid_create :: invalid ds_grid size (4294967299, 2)"},
        {"ds_grid_set", "G0, 2, 1, 'c'", "undefined"},
        {"ds_grid_get", "G0, 2, 1", "'c'"},
        {"ds_grid_get", "G0, 3, 0", "undefined", "Warning! - <unknown>(0) : Grid 0, index out of bounds reading [3,0] - size is [3,2]"},
        {"ds_grid_get", "G0, -1, 0", "undefined", "Warning! - <unknown>(0) : Grid 0, index out of bounds reading [-1,0] - size is [3,2]"},
        {"ds_grid_set", "G0, 3, 0, 1", "undefined", "Warning! - <unknown>(0) : Grid 0, index out of bounds writing [3,0] - size is [3,2]"},
        {"ds_grid_set_post", "G0, 2, 1, 'd'", "'c'"},
        {"ds_grid_set_pre", "G0, 2, 1, 'e'", "'e'"},
        {"ds_grid_set_pre", "G0, 5, 1, 'e'", "undefined", "Warning! - <unknown>(0) : Grid 0, index out of bounds writing [5,1] - size is [3,2]"},
        {"ds_grid_add", "G0, 2, 1, 'f'", "undefined"},
        {"ds_grid_get", "G0, 2, 1", "'ef'"},
        {"ds_grid_add", "G0, 9, 1, 1", "undefined", "Grid 0, index out of bounds writing [9,1] - size is [3,2]"},
        {"ds_grid_multiply", "G0, 9, 1, 1", "undefined", "Grid 0, index out of bounds writing [9,1] - size is [3,2]"},
        {"ds_grid_clear", "G0, 2", "undefined"},
        {"ds_grid_multiply", "G0, 0, 0, 5", "undefined"},
        {"ds_grid_get", "G0, 0, 0", "10"},
        {"ds_grid_set_region", "G0, 5, 5, -2, 1, 1", "undefined"},
        {"ds_grid_get_sum", "G0, 0, 0, 2, 1", "17"},
        {"ds_grid_add_region", "G0, 0, 0, 0, 1, 3", "undefined"},
        {"ds_grid_multiply_region", "G0, 1, 0, 1, 1, 10", "undefined"},
        {"ds_grid_get_max", "G0, 0, 0, 2, 1", "20"},
        {"ds_grid_get_min", "G0, 0, 0, 2, 1", "1"},
        {"ds_grid_get_mean", "G0, 0, 0, 2, 1", "8.33"},
        {"ds_grid_set_disk", "G0, 0, 0, 1, 0", "undefined"},
        {"ds_grid_add_disk", "G0, 0, 0, 0, 4", "undefined"},
        {"ds_grid_multiply_disk", "G0, 2, 1, 0, 3", "undefined"},
        {"ds_grid_get_disk_sum", "G0, 1, 0, 1", "16"},
        {"ds_grid_get_disk_max", "G0, 1, 0, 5", "10"},
        {"ds_grid_get_disk_min", "G0, 1, 0, 5", "0"},
        {"ds_grid_get_disk_mean", "G0, 1, 1, 0", "10"},
        {"ds_grid_value_exists", "G0, 0, 0, 2, 1, 3", "1"},
        {"ds_grid_value_x", "G0, 0, 0, 2, 1, 3", "2"},
        {"ds_grid_value_y", "G0, 0, 0, 2, 1, 3", "1"},
        {"ds_grid_value_disk_exists", "G0, 0, 0, 1, 99", "0"},
        {"ds_grid_value_disk_x", "G0, 0, 0, 1, 0", "0"},
        {"ds_grid_value_disk_y", "G0, 0, 0, 1, 0", "1"},
        {"ds_grid_create", "2, 2", "ref ds_grid 1"},
        {"ds_grid_set_grid_region", "G1, G0, 1, 0, 2, 1, 0, 0", "undefined"},
        {"ds_grid_get", "G1, 1, 1", "3"},
        {"ds_grid_add_grid_region", "G1, G1, 1, 1, 1, 1, 0, 0", "undefined"},
        {"ds_grid_get", "G1, 0, 0", "3"},
        {"ds_grid_multiply_grid_region", "G1, G0, 2, 1, 2, 1, 0, 0", "undefined"},
        {"ds_grid_get", "G1, 0, 0", "9"},
        {"ds_grid_resize", "G1, 3, 3", "undefined"},
        {"ds_grid_get", "G1, 2, 2", "0"},
        {"ds_grid_resize", "G1, -1, 3", "undefined", "ds_grid_resize :: invalid ds_grid size (-1, 3)"},
        {"ds_grid_resize", "G1, 3, -inf", "undefined", "ds_grid_resize :: invalid ds_grid size (3, -Infinity)"},
        {"ds_grid_width", "G1", "3"},
        {"ds_grid_copy", "G1, G0", "undefined"},
        {"ds_grid_width", "G1", "3"},
        {"ds_grid_height", "G1", "2"},
        {"ds_grid_sort", "G1, 0, false", "undefined"},
        {"ds_grid_shuffle", "G1", "undefined"},
        {"ds_grid_write", "G0", nullptr},
        {"ds_grid_to_mp_grid", "G0, 0", "undefined", "ds_grid_to_mp_grid :: Invalid source or destination grid"},
    });
}

TEST_F(DsFunctions, GridSortMovesRowsAndReadFillsTheGrid) {
    calls.Check({
        {"ds_grid_create", "2, 3", "ref ds_grid 0"},
        {"ds_grid_set", "G0, 1, 0, 5", "undefined"},
        {"ds_grid_set", "G0, 1, 1, 9", "undefined"},
        {"ds_grid_set", "G0, 1, 2, 7", "undefined"},
        {"ds_grid_set", "G0, 0, 1, 'row1'", "undefined"},
        {"ds_grid_sort", "G0, 1, false", "undefined"},
        {"ds_grid_get", "G0, 0, 0", "'row1'"},
        {"ds_grid_write", "G0", nullptr},
    });
    calls.Hold("text", [&] {
        RValue v;
        RValue_Copy(&v, &calls.Last());
        return v;
    }());
    calls.Check({
        {"ds_grid_create", "1, 1", "ref ds_grid 1"},
        {"ds_grid_read", "G1, @text", "undefined"},
        {"ds_grid_width", "G1", "2"},
        {"ds_grid_get", "G1, 1, 2", "5"},
    });
}

// A grid's plainReals may be true only while every cell is a real without
// flags, and its end must move g_DsGridChanges and empty the row bounds and
// the views: rows of the grid's cursors and accesses by id through its view
// read and store its cells without testing their kinds while it holds. Every
// path that writes cells runs on a fresh plain grid G0 (G1 holds a string at
// (0, 0) and a real with flags at (1, 0)) with a cursor and a row of G0 held
// across it and G0's view (ds_ids.h) filled; after each, both grids, both
// bounds and every view are checked.
TEST_F(DsFunctions, EveryWritePathKeepsTheGridsPlainRealsTrue) {
    // "" when the fact is sound; else what is wrong.
    const auto fault = [](int32_t id, bool wasPlain, DsGridChangeCount before) -> std::string {
        const CDS_Grid* g = DsGrid_Find(id);
        if (!g) return "";
        if (wasPlain && !g->plainReals && g_DsGridChanges == before) return "ended without moving the stamp";
        if (!g->plainReals) return "";
        for (int32_t y = 0; y < g->height; ++y)
            for (int32_t x = 0; x < g->width; ++x)
                if (const RValue* c = g->Cell(x, y); c->kind != KIND_REAL || c->flags != 0)
                    return "plainReals with " + Describe(*c) + " at " + std::to_string(x) + "," + std::to_string(y);
        return "";
    };
    // "" when every view that is not empty tells what the table and the grid do.
    const auto viewFault = []() -> std::string {
        if (g_DsGridViews[kDsGridViews].height != 0) return "the last view, which no id owns, filled";
        for (int32_t i = 0; i < kDsGridViews; ++i) {
            const DsGridView& v = g_DsGridViews[i];
            if (v.height == 0) {
                if (v.bound != 0) return "the empty view of grid " + std::to_string(i) + " with a bound";
                continue;
            }
            if (v.bound != DsGrid_ViewBoundOf(v.width)) return "the view of grid " + std::to_string(i) + " with a bound of another epoch";
            const CDS_Grid* g = DsGrid_Find(i);
            if (!g) return "a view of grid " + std::to_string(i) + ", which is gone";
            if (!g->plainReals || v.width != uint32_t(g->width) || v.height != uint32_t(g->height) ||
                v.cells != g->cells)
                return "the view of grid " + std::to_string(i) + " kept across a change";
        }
        return "";
    };
    const auto mixed = [](int32_t id) {
        const CDS_Grid* g = DsGrid_Find(id);
        for (int64_t i = 0; i < g->CellCount(); ++i)
            if (!DsGrid_IsPlainReal(&g->cells[i])) return true;
        return false;
    };
    RValue flagged = Real(4);
    flagged.flags = 0x13;
    const HeldValue text = Str("t");
    const RValue int32 = Kind(KIND_INT32, 7);
    const RValue kOne = Real(1);
    const RValue int64 = Kind(KIND_INT64, int64_t{1} << 40);
    const auto builtin = [&](const char* name, const char* args) {
        return [this, name, args] { calls.Run(name, args); };
    };
    struct Case {
        const char* what;
        std::function<void()> op;
        bool mixedAfter;  // some cell of G0 is no plain real afterwards
        int plainAfter = -1;  // G0's plainReals afterwards when it must come back (1) or not (0)
    };
    const std::vector<Case> cases = {
        {"set a string", builtin("ds_grid_set", "G0, 1, 1, 'a'"), true},
        {"set a real", builtin("ds_grid_set", "G0, 1, 1, 5"), false, 1},
        {"set an int32", builtin("ds_grid_set", "G0, 1, 1, i7"), true},
        {"set undefined", builtin("ds_grid_set", "G0, 1, 1, u"), true},
        {"set a reference", builtin("ds_grid_set", "G0, 1, 1, G1"), true},
        {"set_pre", builtin("ds_grid_set_pre", "G0, 1, 1, 'a'"), true},
        {"set_post", builtin("ds_grid_set_post", "G0, 1, 1, 'a'"), true},
        {"add a string", builtin("ds_grid_add", "G0, 1, 1, 'a'"), true},
        {"add a bool", builtin("ds_grid_add", "G0, 1, 1, true"), false},
        {"multiply by an int32", builtin("ds_grid_multiply", "G0, 1, 1, i3"), false},
        {"set region", builtin("ds_grid_set_region", "G0, 0, 0, 1, 1, 'a'"), true},
        {"add region", builtin("ds_grid_add_region", "G0, 0, 0, 1, 1, 'a'"), true},
        {"multiply region", builtin("ds_grid_multiply_region", "G0, 0, 0, 1, 1, 2"), false, 1},
        {"set disk", builtin("ds_grid_set_disk", "G0, 1, 1, 1, 'a'"), true},
        {"add disk", builtin("ds_grid_add_disk", "G0, 1, 1, 1, 'a'"), true},
        {"multiply disk", builtin("ds_grid_multiply_disk", "G0, 1, 1, 1, 'a'"), false},
        {"set grid region", builtin("ds_grid_set_grid_region", "G0, G1, 0, 0, 1, 0, 1, 1"), true},
        {"add grid region", builtin("ds_grid_add_grid_region", "G0, G1, 0, 0, 1, 0, 1, 1"), true},
        {"multiply grid region", builtin("ds_grid_multiply_grid_region", "G0, G1, 0, 0, 1, 0, 1, 1"), false},
        {"clear with a string", builtin("ds_grid_clear", "G0, 'a'"), true},
        {"clear with an int32", builtin("ds_grid_clear", "G0, i2"), true},
        {"copy a grid with strings", builtin("ds_grid_copy", "G0, G1"), true},
        {"read a grid with strings", builtin("ds_grid_read", "G0, @mixed"), true},
        {"read a grid of reals", builtin("ds_grid_read", "G0, @plain"), false, 1},
        {"resize", builtin("ds_grid_resize", "G0, 5, 4"), false, 1},
        {"release-mode set",
         [&] {
             DsGrid_SelectAccessors(false);
             calls.Run("ds_grid_set", "G0, 0, 0, 'a'");
             DsGrid_SelectAccessors(true);
         },
         true},
        {"text from a file", [&] { Grid_SetCellFromText(DsGrid_Find(0), 2, 1, "t"); }, true},
        {"by id: a string", [&] { DsGrid_Set(0, 1, 0, &text); }, true},
        {"by id: an int32", [&] { DsGrid_Set(0, 1, 0, &int32); }, true},
        {"by id: a real with flags", [&] { DsGrid_Set(0, 1, 0, &flagged); }, true},
        {"by id: a real", [&] { DsGrid_Set(0, 1, 0, &kOne); }, false, 1},
        {"by id: += an int64", [&] { DsGrid_Update<DSGRID_COMPOUND_ADD>(0, 1, 0, int64); }, false},
        {"by id: += an int32", [&] { DsGrid_Update<DSGRID_COMPOUND_ADD>(0, 1, 0, int32); }, false},
        {"cursor: a real with flags", [&] { DsGrid_Set(DsGridCursor(0), 1, 0, &flagged); }, true},
        {"cursor: an int32", [&] { DsGrid_Set(DsGridCursor(0), 1, 0, &int32); }, true},
        {"row: a string",
         [&] {
             DsGridRow row(DsGridCursor(0), 1);
             DsGrid_Set(row, 2, &text);
         },
         true},
        {"row: a real with flags",
         [&] {
             DsGridRow row(DsGridCursor(0), 1);
             DsGrid_Set(row, 2, &flagged);
         },
         true},
        {"row: += an int64",
         [&] {
             DsGridRow row(DsGridCursor(0), 1);
             DsGrid_Update<DSGRID_COMPOUND_ADD>(row, 2, int64);
         },
         false},
        {"row: += a real", [&] {
             DsGridRow row(DsGridCursor(0), 1);
             DsGrid_Update<DSGRID_COMPOUND_ADD>(row, 2, kOne);
         },
         false, 1},
    };
    // The texts ds_grid_read takes: a grid with a string and one of reals.
    calls.Check({{"ds_grid_create", "2, 1", "ref ds_grid 0"}, {"ds_grid_set", "G0, 0, 0, 'x'", "undefined"},
                 {"ds_grid_write", "G0", nullptr}});
    const auto holdLast = [&](const char* name) {
        RValue v;
        RValue_Copy(&v, &calls.Last());
        calls.Hold(name, v);
    };
    holdLast("mixed");
    calls.Check({{"ds_grid_set", "G0, 0, 0, 3", "undefined"}, {"ds_grid_write", "G0", nullptr},
                 {"ds_grid_destroy", "G0", "undefined"}});
    holdLast("plain");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.Check({{"ds_grid_create", "3, 2", "ref ds_grid 0"}, {"ds_grid_create", "3, 2", "ref ds_grid 1"},
                     {"ds_grid_set", "G1, 0, 0, 's'", "undefined"}});
        DsGrid_Set(1, 1, 0, &flagged);
        ASSERT_TRUE(DsGrid_Find(0)->plainReals);
        ASSERT_EQ(fault(1, false, 0), "");
        const DsGridChangeCount before = g_DsGridChanges;
        {
            // A cursor and a row held across the write: their bounds must be
            // gone once the change count moved.
            const DsGridCursor cursor(0);
            const DsGridRow row(cursor, 1);
            ASSERT_NE(*cursor.bound, 0u);
            ASSERT_NE(*row.bound, 0u);
            // And G0's view, filled by a read by id.
            RValue read = Real(0);
            DsGrid_Get(&read, 0, 2, 1);
            ASSERT_NE(g_DsGridViews[0].height, 0u);
            c.op();
            EXPECT_EQ(viewFault(), "");
            if (g_DsGridChanges != before) {
                EXPECT_EQ(*cursor.bound, 0u) << "a cursor kept its bound across a change";
                EXPECT_EQ(*row.bound, 0u) << "a row kept its bound across a change";
            }
        }
        Error_ClearPending();
        EXPECT_EQ(fault(0, true, before), "");
        EXPECT_EQ(fault(1, false, before), "");
        EXPECT_EQ(mixed(0), c.mixedAfter);
        if (c.plainAfter >= 0) {
            EXPECT_EQ(DsGrid_Find(0)->plainReals, c.plainAfter == 1);
        }
        // Operations that leave kinds as they are keep G1's cells, whatever they move.
        for (const char* keep : {"ds_grid_shuffle", "ds_grid_sort"}) {
            calls.Run(keep, std::string(keep) == "ds_grid_sort" ? "G1, 0, true" : "G1");
            EXPECT_EQ(fault(1, false, before), "") << keep;
        }
        // Rewritten with reals, the fact comes back.
        calls.Run("ds_grid_clear", "G0, 0");
        EXPECT_TRUE(DsGrid_Find(0)->plainReals);
        calls.Run("ds_grid_copy", "G1, G0");
        EXPECT_TRUE(DsGrid_Find(1)->plainReals);
        calls.Check({{"ds_grid_destroy", "G0", "undefined"}, {"ds_grid_destroy", "G1", "undefined"}});
    }
}

// DsGrid_Get and DsGrid_Set by id read a row of the id's view once for a loop
// along it (DsGrid_ViewRow) and compare it against the view at each access: a
// row read before a change of its grid finds no cell after it, whether the
// view was filled again since or not, unless the view still tells the same
// cells. Each case changes grid 0 (8 x 4 reals) with a row 2 read before and
// the view filled again after; the row is then asked for every x. Then a loop
// along row 2 reads each real, adds 100 and stores it back, with the change at
// x = 3, by id and through the slow paths alone (which never look at a view):
// both must read, warn and leave the same.
TEST_F(DsFunctions, ARowReadByIdIsNotUsedAfterAChange) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> change;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"cleared", {{"ds_grid_clear", "G0, 7"}}},
        {"resized narrower", {{"ds_grid_resize", "G0, 5, 4"}}},
        {"resized wider", {{"ds_grid_resize", "G0, 12, 4"}}},
        {"made again in the same id", {{"ds_grid_destroy", "G0"}, {"ds_grid_create", "6, 3"}}},
        {"made again without the row", {{"ds_grid_destroy", "G0"}, {"ds_grid_create", "8, 2"}}},
        {"a string stored ahead", {{"ds_grid_set", "G0, 6, 2, 's'"}}},
        {"destroyed", {{"ds_grid_destroy", "G0"}}},
    };
    HeldValue probe = Real(0);
    const auto make = [&] {
        EXPECT_EQ(DsGrid_CreateIndex(8, 4), 0);
        CDS_Grid* g = DsGrid_Find(0);
        for (int32_t i = 0; i < 32; ++i) g->cells[i] = Real(i);
        DsGrid_Get(&probe, 0, 0, 0);  // fills the view
        EXPECT_NE(g_DsGridViews[0].bound, 0u);
    };
    const auto change = [&](const Case& c) {
        for (const auto& [name, args] : c.change) calls.Run(name, args);
        DsGrid_Get(&probe, 0, 0, 0);  // fills the view again, when it can
        Error_ClearPending();
    };
    // The row read before the change: every cell it still finds is the grid's own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        const DsGridViewRow row = DsGrid_ViewRow(0, 2);
        RValue* cell;
        for (int32_t x = 0; x < 8; ++x) EXPECT_TRUE(DsGrid_FindInViewRow(0, row, x, cell)) << x;
        EXPECT_FALSE(DsGrid_FindInViewRow(0, row, 8, cell));
        EXPECT_FALSE(DsGrid_FindInViewRow(0, row, -1, cell));
        change(c);
        const CDS_Grid* g = DsGrid_Find(0);
        for (int32_t x = -1; x < 13; ++x) {
            if (!DsGrid_FindInViewRow(0, row, x, cell)) continue;
            ASSERT_TRUE(g && g->plainReals && x >= 0 && x < g->width && g->height > 2) << x;
            EXPECT_EQ(cell, g->Cell(x, 2)) << x;
        }
        calls.Run("ds_grid_destroy", "G0");
        Error_ClearPending();
    }
    // The loop, with the accessors given; what it read, printed and left.
    const auto sweep = [&](const Case& c, auto get, auto set) {
        make();
        std::string seen;
        ConsoleCapture console;
        HeldValue kept = Real(0);
        for (int32_t x = 0; x < 8; ++x) {
            if (x == 3) change(c);
            get(&kept, x, 2);
            seen += Describe(kept) + "\n";
            if (RValue_GetKind(&kept) == KIND_REAL) {
                kept.real += 100;
                set(x, 2, &kept);
            }
        }
        seen += "printed: " + console.all();
        Error_ClearPending();
        if (const CDS_Grid* after = DsGrid_Find(0)) {
            seen += "left:";
            for (int64_t i = 0; i < after->CellCount(); ++i) {
                seen += ' ';
                seen += Describe(after->cells[i]);
            }
        }
        calls.Run("ds_grid_destroy", "G0");
        Error_ClearPending();
        return seen;
    };
    for (bool checked : {false, true}) {
        DsGrid_SetCheckedAccess(checked);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (checked ? ", checked" : ", unchecked"));
            const std::string expected = sweep(
                c, [](RValue* r, int32_t x, int32_t y) { DsGrid_GetSlow(r, 0, x, y); },
                [](int32_t x, int32_t y, const RValue* v) { DsGrid_SetSlow(0, x, y, v); });
            const std::string byId = sweep(
                c, [](RValue* r, int32_t x, int32_t y) { DsGrid_Get(r, 0, x, y); },
                [](int32_t x, int32_t y, const RValue* v) { DsGrid_Set(0, x, y, v); });
            EXPECT_EQ(byId, expected);
        }
    }
}

TEST_F(DsFunctions, ReleaseModeSwapsTheGridAccessors) {
    calls.Check({{"ds_grid_create", "3, 2", "ref ds_grid 0"}, {"ds_grid_set", "G0, 1, 1, 4", "undefined"}});
    HeldValue result;
    HeldValue v = Real(6);
    struct Mode {
        bool checked;
        const char* getOutside;
        const char* setOutside;
        const char* accessorOutside;
    };
    const Mode modes[] = {
        {false, "", "", ""},
        {true, "Warning! - <unknown>(0) : Grid 0, index out of bounds reading [3,0] - size is [3,2]",
         "Warning! - <unknown>(0) : Grid 0, index out of bounds writing [3,0] - size is [3,2]",
         "Warning! - <unknown>(0) : Grid 0, index out of bounds reading [3,0] - size is [3,2]\n\n"},
    };
    for (const Mode& m : modes) {
        DsGrid_SelectAccessors(m.checked);
        EXPECT_EQ(DsGrid_CheckedAccess(), m.checked);
        calls.Check({
            {"ds_grid_get", "G0, 1, 1", "4"},
            {"ds_grid_get", "G0, 3, 0", "undefined", m.getOutside},
            {"ds_grid_set", "G0, 3, 0, 1", "undefined", m.setOutside},
            {"ds_grid_set", "G0, 0, 0, 2", "undefined"},
            {"ds_grid_get", "G0, 0, 0", "2"},
            {"ds_grid_get", "G9, 0, 0", "undefined", "ds_grid_get argument 1 invalid reference to (ds_grid) - requested 9 max is 1"},
        });
        // The accessors compiled code calls.
        DsGrid_Set(0, 2, 1, &v);
        EXPECT_EQ(RealOf(*DsGrid_Get(&result, 0, 2, 1)), 6);
        ConsoleCapture console;
        EXPECT_EQ(RValue_GetKind(DsGrid_Get(&result, 0, 3, 0)), KIND_UNDEFINED);
        EXPECT_EQ(console.all(), m.accessorOutside);
        DsGrid_Set(0, -1, 0, &v);
        DsGrid_Set(5, 0, 0, &v);
        EXPECT_EQ(RValue_GetKind(DsGrid_Get(&result, 5, 0, 0)), KIND_UNDEFINED);
        EXPECT_EQ(LastError(), m.checked ? "Data structure with index does not exist." : "");
        Error_ClearPending();
    }
    RValue made;
    made.kind = KIND_UNDEFINED;
    EXPECT_EQ(TextOf(*DsGrid_Create(&made, 2, 2)), "ref ds_grid 1");
}

TEST_F(DsFunctions, QueuesStacksAndPriorities) {
    calls.Check({
        {"ds_queue_create", "", "ref ds_queue 0"},
        {"ds_queue_enqueue", "Q0, 1, 2, 3", "undefined"},
        {"ds_queue_head", "Q0", "1"},
        {"ds_queue_tail", "Q0", "3"},
        {"ds_queue_size", "Q0", "3"},
        {"ds_queue_dequeue", "Q0", "1"},
        {"ds_queue_dequeue", "Q0", "2"},
        {"ds_queue_dequeue", "Q0", "3"},
        {"ds_queue_dequeue", "Q0", "undefined"},
        {"ds_queue_head", "Q0", "undefined"},
        {"ds_queue_size", "Q0", "0"},
        {"ds_queue_empty", "Q0", "1"},
        {"ds_queue_enqueue", "Q0", "undefined"},
        {"ds_queue_enqueue", "Q0, 'a'", "undefined"},
        {"ds_queue_create", "", "ref ds_queue 1"},
        {"ds_queue_copy", "Q1, Q0", "undefined"},
        {"ds_queue_tail", "Q1", "'a'"},
        {"ds_queue_clear", "Q1", "undefined"},
        {"ds_queue_empty", "Q1", "1"},
        {"ds_queue_write", "Q0", nullptr},
        {"ds_queue_read", "Q1, 'CB00000000000000'", "undefined"},
        {"ds_queue_empty", "Q1", "1"},

        {"ds_stack_create", "", "ref ds_stack 0"},
        {"ds_stack_push", "S0, 1, 2, 3", "undefined"},
        {"ds_stack_pop", "S0", "3"},
        {"ds_stack_top", "S0", "2"},
        {"ds_stack_size", "S0", "2"},
        {"ds_stack_empty", "S0", "0"},
        {"ds_stack_create", "", "ref ds_stack 1"},
        {"ds_stack_copy", "S1, S0", "undefined"},
        {"ds_stack_pop", "S1", "2"},
        {"ds_stack_pop", "S1", "1"},
        {"ds_stack_pop", "S1", "undefined"},
        {"ds_stack_top", "S1", "undefined"},
        {"ds_stack_clear", "S0", "undefined"},
        {"ds_stack_push", "S0, 'x'", "undefined"},
        {"ds_stack_write", "S0", "'6700000001000000010000000100000078'"},
        {"ds_stack_read", "S1, '670000000100000000000000000000000000F03F'", "undefined"},
        {"ds_stack_top", "S1", "1"},

        {"ds_priority_create", "", "ref ds_priority 0"},
        {"ds_priority_add", "P0, 'a', 5", "undefined"},
        {"ds_priority_add", "P0, 'b', 9", "undefined"},
        {"ds_priority_add", "P0, 'c', 9", "undefined"},
        {"ds_priority_find_max", "P0", "'b'"},
        {"ds_priority_find_min", "P0", "'a'"},
        {"ds_priority_find_priority", "P0, 'c'", "9"},
        {"ds_priority_find_priority", "P0, 'z'", "undefined"},
        {"ds_priority_change_priority", "P0, 'z', 1", "undefined"},
        {"ds_priority_change_priority", "P0, 'a', 10", "undefined"},
        {"ds_priority_delete_max", "P0", "'a'"},
        // The last entry took the removed one's place: c now comes before b.
        {"ds_priority_delete_max", "P0", "'c'"},
        {"ds_priority_size", "P0", "1"},
        {"ds_priority_delete_value", "P0, 'b'", "undefined"},
        {"ds_priority_empty", "P0", "1"},
        {"ds_priority_delete_min", "P0", "0"},
        {"ds_priority_delete_max", "P0", "0"},
        {"ds_priority_find_min", "P0", "undefined"},
        {"ds_priority_create", "", "ref ds_priority 1"},
        {"ds_priority_add", "P1, 'q', 2", "undefined"},
        {"ds_priority_copy", "P0, P1", "undefined"},
        {"ds_priority_delete_min", "P0", "'q'"},
        {"ds_priority_clear", "P1", "undefined"},
        {"ds_priority_size", "P1", "0"},
        {"ds_priority_write", "P1", "'F701000000000000'"},
        {"ds_priority_read", "P1, 'F70100000100000000000000000000000000F03F000000000100000000000000000000000000000000', true", "undefined"},
        {"ds_priority_find_max", "P1", "''"},
    });
}

TEST_F(DsFunctions, TakenValuesAreNoLongerHeld) {
    HeldValue s = Str("taken");
    calls.Hold("s", [&] {
        RValue v;
        RValue_Copy(&v, &s);
        return v;
    }());
    calls.Check({
        {"ds_queue_create", "", "ref ds_queue 0"},
        {"ds_stack_create", "", "ref ds_stack 0"},
        {"ds_priority_create", "", "ref ds_priority 0"},
        {"ds_queue_enqueue", "Q0, @s", "undefined"},
        {"ds_stack_push", "S0, @s", "undefined"},
        {"ds_priority_add", "P0, @s, 1", "undefined"},
    });
    EXPECT_EQ(s.str->refCount, 5);
    calls.Run("ds_queue_dequeue", "Q0");
    calls.Run("ds_stack_pop", "S0");
    calls.Run("ds_priority_delete_min", "P0");
    calls.Run("ds_queue_size", "Q0");
    EXPECT_EQ(s.str->refCount, 2) << "only this test and its held copy keep it";
}

// Destroying twice: lists silently, maps with a warning, the other kinds an error.
TEST_F(DsFunctions, DestroyTwicePerKind) {
    struct Case {
        const char* create;
        const char* createArgs;
        const char* destroy;
        const char* id;
        const char* second;
    };
    const Case cases[] = {
        {"ds_list_create", "", "ds_list_destroy", "L0", ""},
        {"ds_map_create", "", "ds_map_destroy", "M0",
         "Warning! - <unknown>(0) : ds_map_destroy::Attempting to destroy a dsmap that is already null at index 0"},
        {"ds_grid_create", "1, 1", "ds_grid_destroy", "G0",
         "ds_grid_destroy argument 1 invalid reference to (ds_grid) - requested 0 max is 1"},
        {"ds_queue_create", "", "ds_queue_destroy", "Q0",
         "ds_queue_destroy argument 1 invalid reference to (ds_queue) - requested 0 max is 1"},
        {"ds_stack_create", "", "ds_stack_destroy", "S0",
         "ds_stack_destroy argument 1 invalid reference to (ds_stack) - requested 0 max is 1"},
        {"ds_priority_create", "", "ds_priority_destroy", "P0",
         "ds_priority_destroy argument 1 invalid reference to (ds_priority) - requested 0 max is 1"},
    };
    for (const Case& c : cases) {
        calls.Run(c.create, c.createArgs);
        EXPECT_EQ(calls.Run(c.destroy, c.id).second, "") << c.destroy;
        EXPECT_EQ(calls.Run(c.destroy, c.id).second, c.second) << c.destroy;
        const std::string beyond = std::string(c.id).substr(0, 1) + "3";
        EXPECT_NE(calls.Run(c.destroy, beyond).second.find("invalid reference to"), std::string::npos) << c.destroy;
    }
}

TEST_F(DsFunctions, BadIdsAreRefusedWithTheReadersMessages) {
    calls.Check({
        {"ds_list_create", "", "ref ds_list 0"},
        {"ds_map_create", "", "ref ds_map 0"},
        {"ds_list_size", "M0", "undefined", "ds_list_size argument 1 incorrect type (ds_map) expecting a ds_list"},
        {"ds_list_size", "u", "undefined", "ds_list_size argument 1 incorrect type (undefined) expecting a ds_list"},
        {"ds_list_size", "0", "0"},  // a plain number still names the list
        {"ds_list_destroy", "L0", "undefined"},
        {"ds_list_size", "L0", "undefined", "ds_list_size argument 1 invalid reference to (ds_list) - requested 0 max is 1"},
        {"ds_map_size", "L0", "undefined", "ds_map_size argument 1 incorrect type (ds_list) expecting a ds_map"},
        {"ds_grid_width", "-1", "undefined", "ds_grid_width argument 1 invalid reference to (ds_grid) - requested -1 max is 0"},
        {"ds_queue_size", "S0", "undefined", "ds_queue_size argument 1 incorrect type (ds_stack) expecting a ds_queue"},
        {"ds_map_add", "M4, 1, 1", "0", "ds_map_add argument 1 invalid reference to (ds_map) - requested 4 max is 1"},
    });
}

TEST_F(DsFunctions, EntriesByPlainIndex) {
    const int32_t list = DsList_CreateIndex();
    const int32_t map = Ds_Table(DS_KIND_MAP)->length;
    calls.Check({{"ds_map_create", "", "ref ds_map 0"}});
    DsList_AddInt64(list, 1LL << 40);
    DsList_AddMap(list, map);
    calls.Check({
        {"ds_list_find_value", "L0, 0", "l1099511627776"},
        {"ds_list_is_map", "L0, 1", "true"},
    });
    EXPECT_TRUE(DsMap_AddRealByIndex(map, "r", 2));
    EXPECT_FALSE(DsMap_AddRealByIndex(map, "r", 3));
    EXPECT_TRUE(DsMap_AddStringByIndex(map, "s", "text"));
    EXPECT_TRUE(DsMap_AddInt64ByIndex(map, "i", -5));
    EXPECT_FALSE(DsMap_AddRealByIndex(9, "r", 1));
    const int32_t inner = DsList_CreateIndex();
    DsMap_AddList(map, "l", inner);
    HeldValue key = Str("k"), value = Real(4);
    EXPECT_TRUE(DsMap_AddValue(map, &key, &value));
    EXPECT_FALSE(DsMap_AddValue(7, &key, &value));
    EXPECT_EQ(LastError(), "Data structure with index 7, does not exist");
    Error_ClearPending();
    DsMap_AddStringKeyValue(map, "kv", &value);
    calls.Check({
        {"ds_map_find_value", "M0, 'r'", "2"},
        {"ds_map_find_value", "M0, 's'", "'text'"},
        {"ds_map_find_value", "M0, 'i'", "l-5"},
        {"ds_map_is_list", "M0, 'l'", "true"},
        {"ds_map_find_value", "M0, 'kv'", "4"},
        {"ds_map_size", "M0", "6"},
    });
    DsMap_ClearByIndex(map);
    calls.Check({{"ds_map_size", "M0", "0"}, {"ds_exists", "L1, 2", "false"}});
    DsList_ClearByIndex(list);
    calls.Check({{"ds_list_size", "L0", "0"}, {"ds_exists", "M0, 1", "false"}});

    RValue stack;
    stack.kind = KIND_UNDEFINED;
    EXPECT_EQ(TextOf(*DsStack_Create(&stack)), "ref ds_stack 0");
    HeldValue a = Real(1), b = Str("top");
    RValue* pushed[] = {&stack, &a, &b};
    DsStack_PushValues(3, pushed);
    calls.Check({{"ds_stack_pop", "S0", "'top'"}, {"ds_stack_size", "S0", "1"}});
}

}  // namespace
