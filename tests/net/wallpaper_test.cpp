// The live wallpaper's configuration and its companion link, on a room with
// one instance whose Other 79 and 81 handlers log what wallpaper_config and
// wallpaper_subscription_data read: the defaults a definition gives, the
// builtins' packets, the companion's messages (whole, split, joined, broken),
// the ping on the injected clock and the link made again after a loss. The
// companion is a listener on loopback at a port the system picked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/io/json.h"
#include "runner/net/wallpaper/wallpaper_functions.h"
#include "runner/net/wallpaper/wallpaper_link.h"
#include "runner/room/room.h"
#include "runner/room/room_change_code.h"
#include "runner/window/window.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/path.h"
#include "support/builtin_call.h"
#include "support/fake_clock.h"
#include "support/fake_companion.h"
#include "support/link_table_builder.h"
#include "support/runtime_state.h"
#include "support/values.h"
#include "support/wad_fixture.h"
#include "world/world_fixture.h"

namespace {

std::vector<std::string> g_log;
std::vector<std::string> g_raised;

// The variable's value as JSON text, or "no value" when its getter has none.
std::string Read(const char* variable) {
    RValue v;
    if (!BuiltinVar_Get(nullptr, BuiltinVar_Find(variable), ARRAY_WHOLE_VALUE_INDEX, v)) return "no value";
    std::string text = Json_Stringify(&v, false);
    RValue_Release(&v);
    return text;
}
void OnConfig(ZZObjectBase*, ZZObjectBase*) { g_log.push_back("79 " + Read("wallpaper_config")); }
void OnData(ZZObjectBase*, ZZObjectBase*) { g_log.push_back("81 " + Read("wallpaper_subscription_data")); }

HeldValue Parse(const std::string& json) {
    RValue v;
    EXPECT_TRUE(Json_ParseText(&v, json.c_str())) << json;
    return HeldValue(v);
}

constexpr const char* kDefinition = R"([{"type":"slider","name":"speed","value":5}])";
const std::string kDefinitionPacket = R"({"type":"config_definition","value":[{"type":"slider","name":"speed","value":5.0}]})";
const std::string kConfigPacket = R"({"type":"config","value":{"speed":5.0}})";
const std::string kSubscriptionsPacket =
    R"({"type":"subscriptions","value":{"subscriber":"win_runner","subscriptions":["weather"]}})";

enum : int32_t { kConfigCode, kDataCode };
enum : int32_t { kObject = 0 };

class WallpaperTest : public WadFixture {
protected:
    void SetUp() override {
        clock_ = std::make_unique<CFakeClock>(0);
        WadFixture::SetUp();
        WorldReset();
        g_log.clear();
        g_raised.clear();
        RoomChangeCode = kRoomChange_None;
        BuiltinVar_SetFamilies({nullptr, nullptr, nullptr, nullptr, Wallpaper_RegisterVariables});
        BuiltinVar_Init();
        RuntimeState_RegisterBuiltins();
        Wallpaper_RegisterFunctions();
        builder_ = CLinkTableBuilder();
        EXPECT_EQ(builder_.Code("kvl_Object_o_Config_0", OnConfig), kConfigCode);
        EXPECT_EQ(builder_.Code("kvl_Object_o_Data_0", OnData), kDataCode);
        builder_.Install();
        CWadWriter w;
        w.AddHeader({});
        image_ = w.Build().bytes;
        ASSERT_TRUE(WadFixture::Load(image_)) << Wad_LastError();
        RuntimeState_MakeGlobals();
        ObjectTable_Create();
        g_LastInternalObjectIndex = -1;
        World_AddObject(kObject, -1, "o");
        g_ObjectCount = 1;
        room_ = new CRoom();
        Room_SetCurrent(room_, 0);
        Handle(kWallpaperEventConfig, kConfigCode);
        Handle(kWallpaperEventSubscriptionData, kDataCode);
        CInstance* i = room_->CreateInstance(0, 0, kObject);
        i->flags |= INSTANCE_FLAG_CREATED;
        Error_SetRaiseHandler({[] { return false; }, [](const char* t) { g_raised.emplace_back(t); }});
    }
    void TearDown() override {
        Wallpaper_Shutdown();
        Window_SetMouseHook(false);
        g_RunSettings.wallpaper = false;
        unsetenv("KORVANE_WALLPAPER_PORT");
        Error_Install();
        RoomChangeCode = kRoomChange_None;
        Room_SetCurrent(nullptr, -1);
        delete room_;
        Object_FreeEventLists();
        WorldReset();
        BuiltinVar_SetFamilies({});
        WadFixture::TearDown();
        handlers_.clear();
        clock_.reset();
    }
    static void WorldReset() {
        Path_Init();
        Room_FreeAll();
        Instance_ResetAll();
        RuntimeState_Reset();
    }
    void Handle(int32_t subtype, int32_t code) {
        handlers_.push_back(std::make_unique<CEvent>(kObject));
        handlers_.back()->SetCode(CCode_GetByIndex(CCode_Register(code, 0)));
        Object_FindByIndex(kObject)->events.Insert(Event_Key(EVENT_OTHER, subtype), handlers_.back().get());
        Object_BuildEventLists();
    }

    static void Call(const char* builtin, const std::string& json) {
        HeldValue arg = Parse(json);
        std::vector<RValue> args{arg};
        CallBuiltin(builtin, args);
    }

    // Live-wallpaper mode with the link made towards the companion, and the
    // companion's side of the connection taken.
    void StartLink() {
        setenv("KORVANE_WALLPAPER_PORT", std::to_string(companion_.Port()).c_str(), 1);
        g_RunSettings.wallpaper = true;
        Wallpaper_StartLink();
        ASSERT_NE(Wallpaper_Link(), nullptr);
        ASSERT_TRUE(companion_.Accept(2000));
    }
    // Serves the link until `done` holds (2 s at most).
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            Wallpaper_ProcessLink();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Serves the link until the companion has n packets from it (2 s at most).
    std::vector<std::string> Answer(size_t n) {
        std::vector<std::string> back;
        PumpUntil([&] {
            for (std::string& p : companion_.Packets(0, 0)) back.push_back(p);
            return back.size() >= n;
        });
        return back;
    }

    std::unique_ptr<CFakeClock> clock_;
    FakeCompanion companion_;
    CLinkTableBuilder builder_;
    std::vector<uint8_t> image_;
    std::vector<std::unique_ptr<CEvent>> handlers_;
    CRoom* room_ = nullptr;
};

TEST_F(WallpaperTest, DefaultsOfDefinitionsAndTheErrorsThatKeepTheOldOnes) {
    const std::string parsing = "Error parsing LiveWallpaper initial config.";
    const struct {
        const char* definition;
        const char* config;  // what wallpaper_config reads afterwards
        std::vector<std::string> raised;
    } cases[] = {
        {R"([{"type":"section","name":"look","children":[{"type":"slider","name":"speed","value":5}]}])",
         R"({"look":{"speed":5.0}})", {}},
        {R"([{"type":"checkbox","name":"on","value":true},{"name":"off","value":false},{"name":"title","value":"Dusk"}])",
         R"({"on":1.0,"off":0.0,"title":"Dusk"})", {}},
        {R"([{"name":"big","value":"@i64@20000000000001$i64$"}])", R"({"big":"@i64@20000000000001$i64$"})", {}},
        // Nameless entries and settings without a value are passed over; a
        // "section" without children is a setting like any other.
        {R"([{"value":3},{"name":"bare"},{"type":"section","children":[]},{"type":"section","name":"s","value":4}])",
         R"({"s":4.0})", {}},
        {"[]", "{}", {}},
        {R"([{"name":"colours","value":[1,2]}])", R"({"old":1.0})",
         {"Error in LiveWallpaper config definition. Unsupported value of property 'colours' of kind '2'.", parsing}},
        {R"([{"name":"nothing","value":null}])", R"({"old":1.0})",
         {"Error in LiveWallpaper config definition. Unsupported value of property 'nothing' of kind '5'.", parsing}},
        {R"([{"name":"a","value":1},2])", R"({"old":1.0})",
         {"Error in LiveWallpaper config definition. Array members should be objects.", parsing}},
        {R"([{"type":"section","name":"s","children":{"name":"x","value":1}}])", R"({"old":1.0})",
         {"Error in LiveWallpaper config definition. Expected array in children property in section.", parsing}},
        {R"({"name":"x","value":1})", R"({"old":1.0})", {"Error in LiveWallpaper config definition. Expected array."}},
    };
    for (const auto& c : cases) {
        Call("wallpaper_set_config", R"([{"name":"old","value":1}])");
        g_log.clear();
        g_raised.clear();
        Call("wallpaper_set_config", c.definition);
        EXPECT_EQ(Read("wallpaper_config"), c.config) << c.definition;
        EXPECT_EQ(g_raised, c.raised) << c.definition;
        // Event 79 follows every definition taken, with the new settings.
        const std::vector<std::string> events =
            c.raised.empty() ? std::vector<std::string>{std::string("79 ") + c.config} : std::vector<std::string>{};
        EXPECT_EQ(g_log, events) << c.definition;
    }
}

TEST_F(WallpaperTest, ASectionThatHoldsItselfIsRefusedRatherThanFollowedForEver) {
    HeldValue definition = Parse(R"([{"type":"section","name":"loop"}])");
    ZZObjectBase* section = definition.arr->elements[0].obj;
    section->AddRValueByName("children", &definition);
    std::vector<RValue> args{definition};
    CallBuiltin("wallpaper_set_config", args);
    ASSERT_EQ(g_raised.size(), 2u);
    EXPECT_EQ(g_raised[0], "Error in LiveWallpaper config definition. Sections nest deeper than 512 levels.");
    EXPECT_EQ(Read("wallpaper_config"), "no value");
    EXPECT_TRUE(g_log.empty());
    // The cycle is broken again so the collector's walk is not the test's concern.
    RValue undefined = Kind(KIND_UNDEFINED);
    section->AddRValueByName("children", &undefined);
}

TEST_F(WallpaperTest, OutsideWallpaperModeSubscriptionsDoNothingAndThereIsNoLink) {
    Wallpaper_StartLink();
    EXPECT_EQ(Wallpaper_Link(), nullptr);
    EXPECT_EQ(Read("wallpaper_config"), "no value");
    EXPECT_EQ(Read("wallpaper_subscription_data"), "no value");
    Call("wallpaper_set_subscriptions", R"(["desktop_mouse"])");
    Call("wallpaper_set_subscriptions", "[5]");
    EXPECT_EQ(Read("wallpaper_subscription_data"), "no value");
    EXPECT_FALSE(Window_MouseHooked());
    EXPECT_TRUE(g_raised.empty());
    // A companion message changes nothing before the builtins ran.
    Wallpaper_HandlePacket(R"({"type":"config_update","value":{"speed":1}})");
    Wallpaper_HandlePacket(R"({"type":"subscription_data","value":{"cpu":1}})");
    Wallpaper_HandlePacket(R"({"type":"config_reset"})");
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(Read("wallpaper_config"), "no value");
}

TEST_F(WallpaperTest, TheBuiltinsSendWhatTheyDescribeAndConnectedSendsItAllAgainInOrder) {
    StartLink();
    Call("wallpaper_set_config", kDefinition);
    EXPECT_EQ(companion_.Packets(2, 2000), (std::vector<std::string>{kDefinitionPacket, kConfigPacket}));
    Call("wallpaper_set_subscriptions", R"(["desktop_mouse","weather"])");
    EXPECT_EQ(companion_.Packets(1, 2000),
              std::vector<std::string>{
                  R"({"type":"subscriptions","value":{"subscriber":"win_runner","subscriptions":["desktop_mouse","weather"]}})"});
    EXPECT_TRUE(Window_MouseHooked());
    EXPECT_EQ(Read("wallpaper_subscription_data"), "{}");
    Call("wallpaper_set_subscriptions", R"(["weather"])");
    EXPECT_FALSE(Window_MouseHooked());
    EXPECT_EQ(companion_.Packets(1, 2000), std::vector<std::string>{kSubscriptionsPacket});
    Call("wallpaper_set_subscriptions", R"(["weather",3])");
    EXPECT_EQ(g_raised,
              std::vector<std::string>{"Error in LiveWallpaper subscriptions definition. Array members should be strings."});
    g_log.clear();

    // "connected" alone: the definition, the settings, the names, in order.
    ASSERT_TRUE(companion_.SendPacket(R"({"type":"connected"})"));
    EXPECT_EQ(Answer(3), (std::vector<std::string>{kDefinitionPacket, kConfigPacket, kSubscriptionsPacket}));
    EXPECT_TRUE(g_log.empty());
    // With settings: they are taken first (event 79), then the three go out.
    ASSERT_TRUE(companion_.SendPacket(R"({"type":"connected","value":{"speed":7}})"));
    EXPECT_EQ(Answer(3), (std::vector<std::string>{kDefinitionPacket, R"({"type":"config","value":{"speed":7.0}})",
                                              kSubscriptionsPacket}));
    EXPECT_EQ(g_log, std::vector<std::string>{R"(79 {"speed":7.0})"});
    EXPECT_EQ(Wallpaper_Link()->Send("x", 1), 5);
}

TEST_F(WallpaperTest, CompanionMessagesWholeSplitJoinedAndBroken) {
    const std::string update = FakeCompanion::Packet(R"({"type":"config_update","value":{"speed":9}})");
    const std::string data = FakeCompanion::Packet(R"({"type":"subscription_data","value":{"temperature":21.5}})");
    const struct {
        const char* what;
        std::vector<std::string> chunks;  // sent one after the other, the link served in between
        std::vector<std::string> log;
        std::vector<std::string> raised;
        std::vector<std::string> back;  // what the link sends in answer
        bool open;                      // the link still connected
    } cases[] = {
        {"an update replaces the settings whole",
         {FakeCompanion::Packet(R"({"type":"config_update","value":{"colour":"red"}})")},
         {R"(79 {"colour":"red"})"}, {}, {}, true},
        {"subscription data", {data}, {R"(81 {"temperature":21.5})"}, {}, {}, true},
        {"a reset goes back to the defaults and sends them",
         {update, FakeCompanion::Packet(R"({"type":"config_reset"})")},
         {R"(79 {"speed":9.0})", R"(79 {"speed":5.0})"}, {}, {kConfigPacket}, true},
        {"two packets in one read, in order", {update + data}, {R"(79 {"speed":9.0})", R"(81 {"temperature":21.5})"}, {},
         {}, true},
        {"a packet split across frames waits for its rest", {update.substr(0, 10), update.substr(10)},
         {R"(79 {"speed":9.0})"}, {}, {}, true},
        {"a count split across frames", {data.substr(0, 2), data.substr(2, 3), data.substr(5)},
         {R"(81 {"temperature":21.5})"}, {}, {}, true},
        {"unknown types and packets without a type are passed over",
         {FakeCompanion::Packet(R"({"type":"weather","value":{}})") + FakeCompanion::Packet(R"({"value":{}})") +
          FakeCompanion::Packet(R"({"type":7})")},
         {}, {}, {}, true},
        {"settings that are not a struct", {FakeCompanion::Packet(R"({"type":"config_update","value":[1]})")}, {},
         {"Error in LiveWallpaper config update. Expected object as argument."}, {}, true},
        {"data that are not a struct", {FakeCompanion::Packet(R"({"type":"subscription_data"})")}, {},
         {"Error in LiveWallpaper config update. Expected object as argument."}, {}, true},
        {"malformed JSON, and the next packet still read", {FakeCompanion::Packet(R"({"type":)") + data},
         {R"(81 {"temperature":21.5})"}, {"JSON parse error of packet."}, {}, true},
        {"a zero byte in the text", {FakeCompanion::Packet(std::string(R"({"type":"config_reset"})") + '\0' + "x")}, {},
         {"JSON parse error of packet."}, {}, true},
        {"a packet that is not an object", {FakeCompanion::Packet("[1,2]")}, {}, {"Unsupported structure of packet."},
         {}, true},
        {"a count over the limit closes the link", {std::string("\x01\x00\x80\x00", 4) + "{}" + update}, {}, {}, {},
         false},
    };
    for (const auto& c : cases) {
        Wallpaper_Shutdown();
        StartLink();
        Call("wallpaper_set_config", kDefinition);
        Call("wallpaper_set_subscriptions", R"(["weather"])");
        ASSERT_EQ(companion_.Packets(3, 2000).size(), 3u) << c.what;
        g_log.clear();
        g_raised.clear();
        std::string sent;
        for (size_t k = 0; k < c.chunks.size(); ++k) {
            ASSERT_TRUE(companion_.SendRaw(c.chunks[k])) << c.what;
            sent += c.chunks[k];
            if (k + 1 < c.chunks.size()) {
                // Served until the link holds the bytes of the unfinished packet.
                size_t whole = 0;
                for (;;) {
                    if (sent.size() - whole < 4) break;
                    const auto* b = reinterpret_cast<const unsigned char*>(sent.data() + whole);
                    const size_t n = size_t(b[0]) | size_t(b[1]) << 8 | size_t(b[2]) << 16 | size_t(b[3]) << 24;
                    if (sent.size() - whole - 4 < n) break;
                    whole += 4 + n;
                }
                const size_t tail = sent.size() - whole;
                EXPECT_TRUE(PumpUntil([&] { return Wallpaper_Link()->WaitingBytes() == tail; })) << c.what;
            }
        }
        const auto settled = [&] {
            return g_log.size() >= c.log.size() && g_raised.size() >= c.raised.size() &&
                   Wallpaper_Link()->HasSocket() == c.open;
        };
        EXPECT_TRUE(PumpUntil(settled)) << c.what;
        EXPECT_EQ(g_log, c.log) << c.what;
        EXPECT_EQ(g_raised, c.raised) << c.what;
        EXPECT_EQ(companion_.Packets(0, 20), c.back) << c.what;
        EXPECT_EQ(Wallpaper_Link()->HasSocket(), c.open) << c.what;
        if (!c.open) {
            EXPECT_TRUE(companion_.ClosedByPeer(2000)) << c.what;
        }
    }
}

TEST_F(WallpaperTest, APingEveryTenSecondsOfTheClock) {
    StartLink();
    const std::string ping = FakeCompanion::Packet("{\"type\": \"ping\"}");
    ASSERT_EQ(ping.size(), 20u);
    const struct {
        int64_t now;
        bool pings;
    } steps[] = {{0, false}, {9'999'999, false}, {10'000'000, true}, {10'000'001, false},
                 {19'999'999, false}, {20'000'000, true}, {45'000'000, true}, {50'000'000, false}};
    for (const auto& s : steps) {
        clock_->Advance(s.now - clock_->Now());
        Wallpaper_ProcessLink();
        EXPECT_EQ(companion_.Bytes(s.pings ? ping.size() : 1, s.pings ? 2000 : 20), s.pings ? ping : "") << s.now;
    }
}

TEST_F(WallpaperTest, ALostConnectionIsMadeAgainAtThePingTime) {
    StartLink();
    Call("wallpaper_set_config", kDefinition);
    ASSERT_EQ(companion_.Packets(2, 2000).size(), 2u);
    companion_.CloseConnection();
    EXPECT_TRUE(PumpUntil([] { return !Wallpaper_Link()->HasSocket(); }));
    EXPECT_EQ(Wallpaper_Link()->Send("x", 1), -1);
    // Nothing is tried before the ping time.
    clock_->Advance(9'000'000);
    Wallpaper_ProcessLink();
    EXPECT_FALSE(companion_.HasWaitingConnection(20));
    clock_->Advance(1'000'000);
    Wallpaper_ProcessLink();
    ASSERT_TRUE(companion_.Accept(2000));
    EXPECT_EQ(companion_.Packets(1, 2000), std::vector<std::string>{"{\"type\": \"ping\"}"});
    // The companion greets the new connection and hears everything again.
    ASSERT_TRUE(companion_.SendPacket(R"({"type":"connected"})"));
    EXPECT_EQ(Answer(2), (std::vector<std::string>{kDefinitionPacket, kConfigPacket}));
}

TEST_F(WallpaperTest, ACompanionThatReadsNothingIsLetGoOnceTheLimitWaits) {
    StartLink();
    const std::string big(1 << 20, 'x');
    int32_t result = 0;
    for (int i = 0; i < 64 && result >= 0; ++i) result = Wallpaper_Link()->Send(big.data(), int32_t(big.size()));
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(Wallpaper_Link()->HasSocket());
}

TEST_F(WallpaperTest, ThePortComesFromTheEnvironmentWhenItNamesOne) {
    const struct {
        const char* value;  // null: unset
        int32_t port;
    } cases[] = {{nullptr, 38183}, {"40000", 40000}, {"1", 1}, {"65535", 65535}, {"0", 38183},
                 {"65536", 38183}, {"12ab", 38183}, {"", 38183},    {"-5", 38183}, {" 80", 38183}};
    for (const auto& c : cases) {
        if (c.value) {
            setenv("KORVANE_WALLPAPER_PORT", c.value, 1);
        } else {
            unsetenv("KORVANE_WALLPAPER_PORT");
        }
        NetworkManager link(nullptr);
        EXPECT_EQ(link.Port(), c.port) << (c.value ? c.value : "unset");
        EXPECT_EQ(link.Send("x", 1), -1);
    }
}

}  // namespace
