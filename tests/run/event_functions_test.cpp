// Alarms and game speed from code, the refusals of the event builtins, and
// event_perform_async reaching the request list. Handlers performed through
// these builtins are exercised end to end (events_from_code).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/object_kinds.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_map.h"
#include "runner/run/event_functions.h"
#include "runner/run/frame_loop.h"
#include "support/values.h"
#include "world/world_fixture.h"

namespace {

class EventFunctions : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        FrameLoop_Reset();
        Ds_ResetTables();
        EventFunctions_Register();
        raised().clear();
        Error_SetRaiseHandler({[] { return false; }, [](const char* t) { raised().emplace_back(t); }});
    }
    void TearDown() override {
        AsyncRequests_Shutdown();
        AsyncEvent_SetDispatcher(nullptr);
        Ds_DestroyAll();
        Ds_ResetTables();
        Error_Install();
        FrameLoop_Reset();
        WorldTest::TearDown();
    }
    static std::vector<std::string>& raised() {
        static std::vector<std::string> texts;
        return texts;
    }
    // Calls a registered builtin with self (and other) and real arguments.
    static RValue Call(const char* name, ZZObjectBase* self, std::vector<double> reals) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        const char* n;
        BuiltinFunction f;
        int32_t argc;
        Function_GetByIndex(id, &n, &f, &argc);
        std::vector<RValue> args;
        for (double r : reals) args.push_back(Real(r));
        RValue result = Kind(KIND_UNDEFINED);
        auto* instance = reinterpret_cast<CInstance*>(self);
        f(result, instance, instance, int(args.size()), args.data());
        return result;
    }
};

TEST_F(EventFunctions, AlarmsOfAnInstanceAndTheRefusalOfOtherSelves) {
    AddObject(0, -1, "o");
    CInstance* i = Make(0);
    Call("alarm_set", i, {3, 7});
    Call("alarm_set", i, {12, 5});
    Call("alarm_set", i, {-1, 5});
    const struct { double index, expected; } reads[] = {{3, 7}, {0, -1}, {11, -1}, {12, -1}, {-1, -1}};
    for (const auto& r : reads) EXPECT_EQ(Call("alarm_get", i, {r.index}).real, r.expected) << r.index;
    EXPECT_TRUE(raised().empty());

    ZZObjectBase* structSelf = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    Call("alarm_get", structSelf, {0});
    Call("alarm_set", structSelf, {0, 1});
    Call("alarm_get", nullptr, {0});
    EXPECT_EQ(raised(), (std::vector<std::string>{"alarm_get() can only be called from an instance\n",
                                                  "alarm_set() can only be called from an instance\n",
                                                  "alarm_get() can only be called from an instance\n"}));
}

TEST_F(EventFunctions, GameSpeedInBothKinds) {
    const struct {
        double value, kind;
        double fps;  // what the timing object then holds
    } cases[] = {
        {60, 0, 60}, {20000, 1, 50}, {30, 2, 50},  // an unknown kind changes nothing
        {0, 1, 0},                                 // 0 whatever the kind
        {25, 0, 25},
    };
    for (const auto& c : cases) {
        Call("game_set_speed", nullptr, {c.value, c.kind});
        EXPECT_EQ(g_GameSpeed.speed.load(), c.fps) << c.value << " kind " << c.kind;
    }
    EXPECT_EQ(Call("game_get_speed", nullptr, {0}).real, 25);
    EXPECT_EQ(Call("game_get_speed", nullptr, {1}).real, 40000);
    Call("game_set_speed", nullptr, {60, 0});
    EXPECT_EQ(Call("game_get_speed", nullptr, {1}).real, 1000000.0 / 60);
    EXPECT_TRUE(raised().empty());
    Call("game_set_speed", nullptr, {-1, 0});
    EXPECT_EQ(raised(), std::vector<std::string>{"game_set_speed() - game time can't run backwards"});
    EXPECT_EQ(g_GameSpeed.speed.load(), 60);
}

TEST_F(EventFunctions, EventInheritedOutsideAnyObjectsEventRaises) {
    g_ErrorContext.objectIndex = 42;  // names no object
    Call("event_inherited", nullptr, {});
    EXPECT_EQ(raised(), std::vector<std::string>{"Attempt to dispatch event on non-instance object"});
}

TEST_F(EventFunctions, EventPerformAsyncPostsTheMapForTheNextPass) {
    static std::vector<std::pair<int32_t, int32_t>> s_seen;
    s_seen.clear();
    AsyncEvent_SetDispatcher([](int32_t n) { s_seen.emplace_back(n, g_AsyncLoadMap); });
    const int32_t dialog = CreateDsMap(0, nullptr);
    const int32_t dropped = CreateDsMap(0, nullptr);
    Call("event_perform_async", nullptr, {ASYNC_EVENT_DIALOG, double(dialog)});
    Call("event_perform_async", nullptr, {50, double(dropped)});
    EXPECT_TRUE(s_seen.empty());
    HandleHttpEvents();
    EXPECT_EQ(s_seen, (std::vector<std::pair<int32_t, int32_t>>{{ASYNC_EVENT_DIALOG, dialog}}));
    EXPECT_EQ(DsMap_Get(dialog), nullptr);
    EXPECT_EQ(DsMap_Get(dropped), nullptr);
}

}  // namespace
