#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runner/core/builtin_vars.h"
#include "runner/core/variables.h"

namespace {

bool Get(CInstance*, int32_t, RValue&) { return true; }

void InstanceVars() {
    BuiltinVar_Add("x", Get, nullptr, 0);
    BuiltinVar_Add("alarm", Get, nullptr, 0);
}
void GlobalVars() { BuiltinVar_Add("room", Get, nullptr, 0); }

class Variables : public ::testing::Test {
protected:
    void SetUp() override {
        BuiltinVar_SetFamilies({InstanceVars, GlobalVars, nullptr, nullptr, nullptr});
        BuiltinVar_Init();
        Variable_InitTables(4, 4, 0);
    }
    void TearDown() override {
        Variable_Free();
        BuiltinVar_FreeTable();
        BuiltinVar_SetFamilies({});
    }
};

TEST_F(Variables, BuiltinNamesKeepTheirIdsAndAddNothing) {
    EXPECT_EQ(Variable_FindOrAddId("alarm"), 1);
    EXPECT_EQ(Variable_FindCompiledId("room"), 2);
    EXPECT_EQ(Variable_FindOrAddSlot("x"), 0);
    EXPECT_EQ(Variable_FindId("room"), 2);
    EXPECT_EQ(Variable_FindUserId("room"), -1);
    EXPECT_EQ(Variable_UserCount(), 0);
    EXPECT_STREQ(Variable_GetName(1), "alarm");
}

TEST_F(Variables, NamesGetOneIdEach) {
    const int32_t hp = Variable_FindOrAddId("hp");
    EXPECT_EQ(hp, VARIABLE_USER_BASE);
    EXPECT_EQ(Variable_FindOrAddId("hp"), hp);
    EXPECT_EQ(Variable_FindCompiledId("hp"), hp);
    EXPECT_EQ(Variable_FindOrAddSlot("hp"), hp);
    EXPECT_EQ(Variable_UserCount(), 1);
    EXPECT_EQ(Variable_FindId("hp"), hp);
    EXPECT_EQ(Variable_FindUserId("hp"), hp);
    EXPECT_EQ(Variable_FindId("mp"), -1);
    EXPECT_EQ(Variable_FindUserId("mp"), -1);
    EXPECT_EQ(Variable_UserCount(), 1);
    EXPECT_STREQ(Variable_GetName(hp), "hp");
}

TEST_F(Variables, BadNamesAndIds) {
    Variable_FindOrAddId("hp");
    EXPECT_EQ(Variable_FindOrAddId(nullptr), -1);
    EXPECT_EQ(Variable_FindCompiledId(nullptr), -1);
    EXPECT_EQ(Variable_FindId(nullptr), -1);
    EXPECT_EQ(Variable_FindUserId(nullptr), -1);
    EXPECT_EQ(Variable_FindForDebugger(nullptr, 0), -1);
    EXPECT_FALSE(Variable_AddName(nullptr, VARIABLE_USER_BASE + 5));
    EXPECT_EQ(Variable_UserCount(), 1);
    struct Case {
        int32_t id;
        const char* name;
    } cases[] = {
        {-1, "<unknown built-in variable>"},
        {3, "<unknown built-in variable>"},
        {9999, "<unknown built-in variable>"},
        {99999, "<unknown built-in variable>"},
        {INT32_MIN, "<unknown built-in variable>"},
        {VARIABLE_USER_BASE + 1, "<unknown variable>"},
        {VARIABLE_USER_LIMIT, "<unknown variable>"},
        {INT32_MAX, "<unknown variable>"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Variable_GetName(c.id), c.name) << c.id;
}

TEST_F(Variables, DebuggerLookupByKind) {
    const int32_t hp = Variable_FindOrAddId("hp");
    struct Case {
        const char* name;
        int32_t kind;
        int32_t id;
    } cases[] = {
        {"room", 7, 2}, {"hp", 0, hp},  {"hp", 1, hp},  {"hp", 2, hp},
        {"hp", 4, hp},  {"hp", 3, -1},  {"hp", -1, -1}, {"mp", 0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Variable_FindForDebugger(c.name, c.kind), c.id) << c.name << " " << c.kind;
}

// The link table names its variables first, then the late references and the
// run-time additions follow: no id may be given twice.
TEST_F(Variables, LinkTableLateReferencesAndRunTimeNamesNeverShareAnId) {
    const char* bound[] = {"score_total", "player", "level"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Variable_FindOrAddSlot(bound[i]), VARIABLE_USER_BASE + i);
    // The second binding pass names the same ids again.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Variable_AddName(bound[i], VARIABLE_USER_BASE + i));

    const int32_t late = Variable_FindCompiledId("_sprite_frames");
    const int32_t runtime = Variable_FindOrAddId("json_key");
    const int32_t late2 = Variable_FindCompiledId("files");
    EXPECT_EQ(late, VARIABLE_USER_BASE + 3);
    EXPECT_EQ(runtime, VARIABLE_USER_BASE + 4);
    EXPECT_EQ(late2, VARIABLE_USER_BASE + 5);
    EXPECT_STREQ(Variable_GetName(late), "_sprite_frames");
    EXPECT_STREQ(Variable_GetName(runtime), "json_key");
    EXPECT_EQ(Variable_FindId("_sprite_frames"), late);
    EXPECT_EQ(Variable_FindOrAddId("_sprite_frames"), late);
    EXPECT_EQ(Variable_FindCompiledId("json_key"), runtime);
}

TEST_F(Variables, AddNameKeepsOneNamePerIdAndOneIdPerName) {
    EXPECT_TRUE(Variable_AddName("a", VARIABLE_USER_BASE + 0));
    EXPECT_TRUE(Variable_AddName("gap", VARIABLE_USER_BASE + 10));
    struct Case {
        const char* name;
        int32_t id;
        bool ok;
    } cases[] = {
        {"a", VARIABLE_USER_BASE + 0, true},    // again, same pair
        {"b", VARIABLE_USER_BASE + 0, false},   // id taken
        {"a", VARIABLE_USER_BASE + 1, false},   // name has an id
        {"room", VARIABLE_USER_BASE + 2, false},  // builtin variable
        {"c", 99999, false},
        {"c", -1, false},
        {"c", VARIABLE_USER_LIMIT, false},
        {"c", VARIABLE_USER_BASE + 5, true},    // inside the gap
    };
    for (const Case& c : cases) EXPECT_EQ(Variable_AddName(c.name, c.id), c.ok) << c.name << " " << c.id;
    EXPECT_STREQ(Variable_GetName(VARIABLE_USER_BASE + 0), "a");
    EXPECT_STREQ(Variable_GetName(VARIABLE_USER_BASE + 4), "<unknown variable>");
    EXPECT_STREQ(Variable_GetName(VARIABLE_USER_BASE + 5), "c");
    EXPECT_EQ(Variable_FindUserId("b"), -1);
    // New names continue after the highest id given.
    EXPECT_EQ(Variable_FindOrAddId("next"), VARIABLE_USER_BASE + 11);
}

TEST_F(Variables, RandomNamesMapBothWaysWithoutCollisions) {
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::map<std::string, int32_t> model;
    const char* builtins[] = {"x", "alarm", "room"};
    for (int step = 0; step < 20000; ++step) {
        std::string name;
        if (rng() % 50 == 0) {
            name = builtins[rng() % 3];
        } else {
            const int length = 1 + static_cast<int>(rng() % 4);
            for (int c = 0; c < length; ++c) name.push_back(static_cast<char>('a' + rng() % 8));
        }
        int32_t id;
        switch (rng() % 4) {
            case 0: id = Variable_FindOrAddId(name.c_str()); break;
            case 1: id = Variable_FindCompiledId(name.c_str()); break;
            case 2: id = Variable_FindOrAddSlot(name.c_str()); break;
            default:
                id = Variable_FindId(name.c_str());
                if (id < 0) {
                    ASSERT_EQ(model.count(name), 0u) << name;
                    continue;
                }
        }
        auto [it, added] = model.emplace(name, id);
        ASSERT_EQ(it->second, id) << name;
        (void)added;
    }
    std::set<int32_t> ids;
    for (const auto& [name, id] : model) {
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " given twice";
        EXPECT_STREQ(Variable_GetName(id), name.c_str());
        EXPECT_EQ(Variable_FindId(name.c_str()), id);
        if (id >= VARIABLE_USER_BASE) {
            EXPECT_EQ(Variable_FindUserId(name.c_str()), id);
        }
    }
    int32_t userNames = 0;
    for (const auto& entry : model) userNames += entry.second >= VARIABLE_USER_BASE;
    EXPECT_EQ(Variable_UserCount(), userNames);
}

TEST_F(Variables, InitTablesAndFreeStartOver) {
    for (int pass = 0; pass < 3; ++pass) {
        Variable_InitTables(2, pass == 1 ? 1000000000 : 2, 0);  // a huge hint is only a hint
        EXPECT_EQ(Variable_FindUserId("hp"), -1) << pass;
        EXPECT_EQ(Variable_FindOrAddId("hp"), VARIABLE_USER_BASE);
        EXPECT_EQ(Variable_FindOrAddId("mp"), VARIABLE_USER_BASE + 1);
        EXPECT_EQ(Variable_FindOrAddId("sp"), VARIABLE_USER_BASE + 2);
    }
    Variable_Free();
    EXPECT_EQ(Variable_UserCount(), 0);
    EXPECT_STREQ(Variable_GetName(VARIABLE_USER_BASE), "<unknown variable>");
    Variable_Free();
    // Usable without InitTables too.
    EXPECT_EQ(Variable_FindOrAddId("hp"), VARIABLE_USER_BASE);
}

}  // namespace
