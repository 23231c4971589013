// The analytics library in a test process: the runner's builtins, the
// library's link table (from its links.def, as the game's table lists it), a
// data file that carries its code entries, scripts, global scripts and the
// daemon object, a current room for the daemon's instance, and the runner's
// dispatch of asynchronous events. Requests go to a recorder on loopback that
// each test starts; the flush timer runs on time the test hands it.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kvl/kvl.h"
#include "lib/analytics/analytics.h"
#include "runner/code/builtins.h"
#include "runner/io/async_requests.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/event_functions.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/perform_event.h"
#include "runner/world/time_source.h"
#include "support/capture.h"
#include "support/library_runtime.h"
#include "support/runtime_state.h"
#include "support/link_table_builder.h"
#include "support/loopback_http.h"
#include "support/wad_fixture.h"

class AnalyticsTest : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        RuntimeState_Reset();
        unsetenv(analytics::kDeliverySwitch);
    }
    void TearDown() override {
        AsyncRequests_Shutdown();
        EventFunctions_Uninstall();
        Room_SetCurrent(nullptr, -1);
        delete room_;
        room_ = nullptr;
        Room_FreeAll();
        Instance_ResetAll();
        Object_FreeEventLists();
        TimeSource_Shutdown();
        unsetenv(analytics::kDeliverySwitch);
        RuntimeState_Reset();
        WadFixture::TearDown();
    }

    // The description's lines of the library: code entries by code index, the
    // scripts as script assets (constructors marked), the global scripts, the
    // daemon object.
    static std::string LibraryLines() {
        std::string code, scripts, globs;
#define LINK_GLOBAL_SCRIPT(asset)                 \
    code += "code kvl_GlobalScript_" #asset "\n"; \
    globs += "glob kvl_GlobalScript_" #asset "\n";
#define LINK_SCRIPT(name)                            \
    code += "code kvl_Script_" #name "\n";           \
    scripts += "script " #name " kvl_Script_" #name; \
    scripts += std::string(#name) == "__TallyEvent" || std::string(#name) == "__TallyClient" ? " constructor\n" : "\n";
#define LINK_EVENT(object, event) code += "code kvl_Object_" #object "_" #event "\n";
#include "lib/analytics/links.def"
        return code + scripts + globs +
               "object __obj_Tally_daemon visible=0 event=create,0,kvl_Object___obj_Tally_daemon_Create_0 "
               "event=other,62,kvl_Object___obj_Tally_daemon_Other_62\n";
    }

    // Loads the data file and runs its global scripts: the client exists.
    void Start() {
        // The builtin variables the library reads (debug_mode, os_type, async_load...).
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
        builder_ = CLinkTableBuilder();
#define LINK_GLOBAL(name) builder_.Global(&analytics::v_##name);
#include "lib/analytics/links.def"
#define LINK_VARIABLE(name) builder_.Variable(&analytics::v_##name);
#define LINK_BUILTIN(name) builder_.Builtin(&analytics::b_##name);
#define LINK_BUILTIN_NAMED(name, text) builder_.Builtin(&analytics::b_##name);
#define LINK_GLOBAL_SCRIPT(asset) builder_.Code("kvl_GlobalScript_" #asset, kvl_GlobalScript_##asset);
#define LINK_SCRIPT(name) builder_.Code("kvl_Script_" #name, kvl_Script_##name, &analytics::r_##name);
#define LINK_EVENT(object, event) builder_.Code("kvl_Object_" #object "_" #event, kvl_Object_##object##_##event);
#include "lib/analytics/links.def"
        builder_.Install();

        const std::string text =
            "header version=17 project=\"analytics_tests\" rooms=0 speed=60\n" + LibraryLines() + "room r0\n";
        std::string error;
        global_ = LibraryRuntime_Load(text, image_, error);
        ASSERT_NE(global_, nullptr) << error;
        room_ = new CRoom();
        Room_SetCurrent(room_, 0);
        Object_BuildEventLists();
        EventFunctions_Install();
        try {
            ASSERT_TRUE(Script_Prepare());
        } catch (const kvl::Exception& e) {
            FAIL() << "start-up raised: " << ErrorText(e.value);
        }
    }
    static std::string ErrorText(const RValue& error) {
        const std::string message = LibraryRuntime_ErrorMessage(error);
        return message.empty() ? "(no message)" : message;
    }
    // The one client.
    kvl::Value Client() { return Global(analytics::v___tallyClient); }
    kvl::Value Global(const CodeLinkVarRef& ref) { return kvl::Global(ref); }
    static kvl::Value Member(const kvl::Value& s, const CodeLinkVarRef& ref) { return kvl::Field(s.AsObject(), ref); }
    double QueueLength() { return Builtin("array_length", Member(Client(), analytics::v_eventQueue)).AsReal(); }
    double InFlight() {
        kvl::Value names = Builtin("variable_struct_get_names", Member(Client(), analytics::v_sendingEvents));
        return Builtin("array_length", names).AsReal();
    }

    // A global method the library bound (tally_init and the others), called
    // as the game calls it.
    template <class... A>
    kvl::Value CallGlobal(const CodeLinkVarRef& ref, A&&... args) {
        return Builtin("method_call", Global(ref), Array(std::forward<A>(args)...));
    }
    template <class... A>
    kvl::Value Array(A&&... items) {
        kvl::Value a = Builtin("array_create", 0);
        (Builtin("array_push", a, kvl::Value(std::forward<A>(items))), ...);
        return a;
    }
    // A struct of name and value pairs.
    template <class... A>
    kvl::Value Struct(A&&... pairs) {
        kvl::Value s = Builtin("json_parse", kvl::String("{}"));
        SetPairs(s, std::forward<A>(pairs)...);
        return s;
    }
    void SetPairs(kvl::Value&) {}
    template <class V, class... A>
    void SetPairs(kvl::Value& s, const char* name, V&& value, A&&... rest) {
        Builtin("variable_struct_set", s, kvl::String(name), kvl::Value(std::forward<V>(value)));
        SetPairs(s, std::forward<A>(rest)...);
    }

    // tally_init with the key and a configuration of a base URL (and more pairs).
    template <class... A>
    void Init(const std::string& baseUrl, A&&... more) {
        CallGlobal(analytics::v_tally_init, kvl::String("A-US-0123456789"),
                   Struct("base_url", kvl::String(baseUrl.c_str()), std::forward<A>(more)...));
    }
    void Track(const std::string& name) { CallGlobal(analytics::v_tally_track, kvl::String(name.c_str())); }

    // Delivery passes until no batch is in flight (or 10 s).
    void Settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (InFlight() > 0 && std::chrono::steady_clock::now() < until) {
            HandleHttpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(InFlight(), 0) << "a batch is still in flight";
    }
    // Hands the flush timer `micros` of real time, as a frame does.
    static void PassTime(int64_t micros) {
        TimeSource_AddRealTime(micros);
        TimeSource_FramePass(micros);
    }

    // Calls a compiled function of the library with self the global object.
    template <class... A>
    kvl::Value Call(KVLScriptFunction fn, A&&... args) {
        return CallOn(global_, fn, std::forward<A>(args)...);
    }
    template <class... A>
    kvl::Value CallOn(ZZObjectBase* self, KVLScriptFunction fn, A&&... args) {
        return LibraryRuntime_Call(self, fn, {kvl::Value(std::forward<A>(args))...});
    }
    // A builtin by name, as a script would call it.
    template <class... A>
    kvl::Value Builtin(const char* name, A&&... args) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        return LibraryRuntime_Builtin(global_, index, {kvl::Value(std::forward<A>(args))...});
    }
    static std::string Text(const kvl::Value& v) { return v.Text() ? v.Text() : ""; }

    CLinkTableBuilder builder_;
    std::vector<uint8_t> image_;
    ZZObjectBase* global_ = nullptr;
    CRoom* room_ = nullptr;
};
