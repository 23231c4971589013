// The analytics client's cost to the frame: tracking 10000 events
// (tally_track, as the game calls it) and flushing them in batches of 25 to a
// recorder on loopback (tally_flush: the body is made and the request handed
// to its thread; nothing waits for the answer), per event, against building
// the same JSON bodies with json-c directly. Goal: at most 5 x. And one
// tally_track call on its own: goal under 20 us. Each round loads the library
// afresh in this process; medians of the rounds are reported.
#include <json-c/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "lib/analytics/analytics.h"
#include "runner/code/builtins.h"
#include "runner/core/builtin_vars.h"
#include "runner/data/wad.h"
#include "runner/gfx/camera.h"
#include "runner/io/async_requests.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/event_functions.h"
#include "runner/run/main_entry.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object_table.h"
#include "runner/world/time_source.h"
#include "support/bench_row.h"
#include "support/library_bench.h"
#include "support/link_table_builder.h"
#include "support/loopback_http.h"
#include "support/median.h"
#include "support/runtime_state.h"

namespace {

constexpr int kRounds = 5;
constexpr int kEvents = 10000;
constexpr int kBatch = 25;

CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;
ZZObjectBase* g_global = nullptr;
CRoom* g_room = nullptr;

void Reset() {
    AsyncRequests_Shutdown();
    EventFunctions_Uninstall();
    Room_SetCurrent(nullptr, -1);
    delete g_room;
    g_room = nullptr;
    Room_FreeAll();
    Instance_ResetAll();
    Object_FreeEventLists();
    TimeSource_Shutdown();
    RuntimeState_Reset();
    Script_Free();
    Wad_Free();
    g_CameraManager.Reset();
    g_DefaultCameraId = -1;
    ObjectTable_Free();
    RunSettings_Shutdown();
}

// The library's link table and a data file with its code, scripts, global
// scripts and daemon object, loaded and started: the client exists.
bool Load() {
    Reset();
    BuiltinVar_InstallFamilies();
    BuiltinVar_Init();
    g_builder = CLinkTableBuilder();
#define LINK_GLOBAL(name) g_builder.Global(&analytics::v_##name);
#include "lib/analytics/links.def"
#define LINK_VARIABLE(name) g_builder.Variable(&analytics::v_##name);
#define LINK_BUILTIN(name) g_builder.Builtin(&analytics::b_##name);
#define LINK_GLOBAL_SCRIPT(asset) g_builder.Code("kvl_GlobalScript_" #asset, kvl_GlobalScript_##asset);
#define LINK_SCRIPT(name) g_builder.Code("kvl_Script_" #name, kvl_Script_##name, &analytics::r_##name);
#define LINK_EVENT(object, event) g_builder.Code("kvl_Object_" #object "_" #event, kvl_Object_##object##_##event);
#include "lib/analytics/links.def"
    g_builder.Install();
    std::string text = "header version=17 project=\"bench\" rooms=0\n", scripts, globs;
#define LINK_GLOBAL_SCRIPT(asset)                 \
    text += "code kvl_GlobalScript_" #asset "\n"; \
    globs += "glob kvl_GlobalScript_" #asset "\n";
#define LINK_SCRIPT(name)                            \
    text += "code kvl_Script_" #name "\n";           \
    scripts += "script " #name " kvl_Script_" #name; \
    scripts += std::string(#name) == "__TallyEvent" || std::string(#name) == "__TallyClient" ? " constructor\n" : "\n";
#define LINK_EVENT(object, event) text += "code kvl_Object_" #object "_" #event "\n";
#include "lib/analytics/links.def"
    text += scripts + globs +
            "object __obj_Tally_daemon visible=0 event=create,0,kvl_Object___obj_Tally_daemon_Create_0 "
            "event=other,62,kvl_Object___obj_Tally_daemon_Other_62\nroom r0\n";
    g_global = LibraryBench_Load(text, g_image);
    if (!g_global) return false;
    g_room = new CRoom();
    Room_SetCurrent(g_room, 0);
    Object_BuildEventLists();
    EventFunctions_Install();
    return Script_Prepare();
}

kvl::Value CallBuiltin(const char* name, std::vector<kvl::Value> args) {
    return LibraryBench_CallBuiltin(g_global, name, std::move(args));
}
kvl::Value CallScript(KVLScriptFunction fn, std::vector<kvl::Value> args) {
    return LibraryRuntime_Call(g_global, fn, std::move(args));
}

// The same bodies with json-c: batches of 25 events of the same members.
__attribute__((noinline)) size_t BuildWithJsonC(const std::string& session) {
    size_t bytes = 0;
    for (int first = 0; first < kEvents; first += kBatch) {
        json_object* batch = json_object_new_array();
        for (int i = first; i < first + kBatch; ++i) {
            json_object* system = json_object_new_object();
            json_object_object_add(system, "locale", json_object_new_string("en"));
            json_object_object_add(system, "osName", json_object_new_string("Linux"));
            json_object_object_add(system, "osVersion", json_object_new_string("6.1"));
            json_object_object_add(system, "deviceModel", json_object_new_string("unknown"));
            json_object_object_add(system, "isDebug", json_object_new_boolean(0));
            json_object_object_add(system, "appVersion", json_object_new_string("1.0.0"));
            json_object_object_add(system, "sdkVersion", json_object_new_string("kv-tally@1.0.0"));
            json_object* props = json_object_new_object();
            json_object_object_add(props, "level", json_object_new_double(i % 7));
            json_object* event = json_object_new_object();
            json_object_object_add(event, "timestamp", json_object_new_string("2026-12-18T13:00:00.000Z"));
            json_object_object_add(event, "sessionId", json_object_new_string(session.c_str()));
            json_object_object_add(event, "eventName", json_object_new_string(("event " + std::to_string(i)).c_str()));
            json_object_object_add(event, "systemProps", system);
            json_object_object_add(event, "props", props);
            json_object_array_add(batch, event);
        }
        bytes += std::strlen(json_object_to_json_string_ext(batch, JSON_C_TO_STRING_PLAIN));
        json_object_put(batch);
    }
    return bytes;
}

}  // namespace

int main() {
    LibraryBench_StartProcess();
    LoopbackHttpServer recorder;
    unsetenv(analytics::kDeliverySwitch);

    std::vector<double> perEvent, reference, ratios, trackCall;
    for (int round = 0; round < kRounds; ++round) {
        if (!Load()) return 1;
        kvl::Value config = CallBuiltin("json_parse", {kvl::String("{}")});
        CallBuiltin("variable_struct_set",
                    {config, kvl::String("base_url"), kvl::String(recorder.Url("/status/204").c_str())});
        CallBuiltin("variable_struct_set", {config, kvl::String("flush_interval"), 3600});
        CallBuiltin("variable_struct_set", {config, kvl::String("is_debug"), false});
        CallScript(kvl_Script_tally_init, {kvl::String("A-US-0123456789"), config});
        std::vector<kvl::Value> names;
        for (int i = 0; i < kEvents; ++i) names.push_back(kvl::String(("event " + std::to_string(i)).c_str()));
        std::vector<kvl::Value> props;
        for (int i = 0; i < 7; ++i) {
            props.push_back(CallBuiltin("json_parse", {kvl::String("{}")}));
            CallBuiltin("variable_struct_set", {props.back(), kvl::String("level"), i});
        }

        std::vector<double> calls;
        const auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < kEvents; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            CallScript(kvl_Script_tally_track, {names[i], props[i % 7]});
            calls.push_back(LibraryBench_Nanos(t0, std::chrono::steady_clock::now()));
        }
        for (int i = 0; i < kEvents / kBatch; ++i) CallScript(kvl_Script_tally_flush, {});
        const auto b = std::chrono::steady_clock::now();
        const kvl::Value client = kvl::Global(analytics::v___tallyClient);
        const kvl::Value sessionValue = kvl::Field(client.AsObject(), analytics::v_sessionID);
        const std::string session = sessionValue.Text() ? sessionValue.Text() : "";
        const size_t bytes = BuildWithJsonC(session);
        const auto c = std::chrono::steady_clock::now();
        if (!bytes) return 1;
        perEvent.push_back(LibraryBench_Nanos(a, b) / kEvents);
        reference.push_back(LibraryBench_Nanos(b, c) / kEvents);
        ratios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, c));
        trackCall.push_back(BenchMedian(calls));
        // The answers arrive (not timed): the recorder must have every batch.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (recorder.RequestCount() < size_t((round + 1) * kEvents / kBatch) &&
               std::chrono::steady_clock::now() < until) {
            HandleHttpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (recorder.RequestCount() < size_t((round + 1) * kEvents / kBatch)) {
            std::fprintf(stderr, "the recorder got %zu requests\n", recorder.RequestCount());
            return 1;
        }
    }
    Reset();

    BenchRow("analytics: track and flush 10000 events, per event", BenchTime(BenchMedian(perEvent)),
             BenchTime(BenchMedian(reference)), BenchMedian(ratios), "<= 5 x");
    BenchRow("analytics: one tally_track call (median)", BenchTime(BenchMedian(trackCall)), "-", 0, "< 20 us");
    std::printf("track and flush %s per event (json-c bodies %s): %.1f x; tally_track %s\n",
                BenchTime(BenchMedian(perEvent)).c_str(), BenchTime(BenchMedian(reference)).c_str(),
                BenchMedian(ratios), BenchTime(BenchMedian(trackCall)).c_str());
    return 0;
}
