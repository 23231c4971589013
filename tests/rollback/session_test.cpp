// The rollback session below its frame cycle: input packing and the input
// struct, the two backends, the builtins' errors and a session's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rollback/rollback_fixture.h"
#include "runner/base/memory.h"
#include "runner/base/random.h"
#include "runner/core/object.h"
#include "runner/rollback/rollback_backend.h"
#include "runner/rollback/rollback_functions.h"
#include "runner/rollback/rollback_input.h"
#include "runner/rollback/rollback_session.h"
#include "platform/time/timing.h"
#include "runner/run/frame_loop.h"
#include "runner/world/variable_access.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/values.h"

namespace {

// ---- scripted controls ----

struct Scripted {
    std::vector<int32_t> keys;
    float axis = 0;
    int32_t windowX = 0, roomX = 0;
    bool pad = false;
};
Scripted g_scripted;
bool Held(int32_t k) {
    for (int32_t h : g_scripted.keys)
        if (h == k) return true;
    return false;
}
bool Never(int32_t) { return false; }
bool NeverAtAll() { return false; }
bool PadOn() { return g_scripted.pad; }
float Zero(int32_t) { return 0; }
float Axis(int32_t) { return g_scripted.axis; }
void Window(int32_t* x, int32_t* y) {
    *x = g_scripted.windowX;
    *y = 0;
}
void RoomPoint(int32_t* x, int32_t* y) {
    *x = g_scripted.roomX;
    *y = 0;
}
const Rollback::InputControls kScripted = {Held,   Never, Never, Held,  Never, Never, NeverAtAll, NeverAtAll,
                                           PadOn, Held,  Never, Never, Zero,  Axis,  Window,     RoomPoint};

class RollbackSessionTest : public RollbackRoomTest {
protected:
    void SetUp() override {
        RollbackRoomTest::SetUp();
        Rollback_ResetAll();
        InitRollbackFunctions();
        g_scripted = Scripted();
        Rollback::Input_SetControls(&kScripted);
    }
    void TearDown() override {
        Rollback::Input_SetControls(nullptr);
        Run_SetFrameOverride(nullptr);
        Run_SetDeferDestroy(false);
        Rollback_SetActive(false);
        Rollback_ResetAll();
        RollbackRoomTest::TearDown();
    }
    // A struct of label = code (or codes).
    static ZZObjectBase* Definition(std::vector<std::pair<const char*, std::vector<double>>> labels) {
        HeldValue s = NewStructValue();
        for (auto& [label, codes] : labels) {
            if (codes.size() == 1) {
                s.obj->AddRealByName(label, codes[0]);
                continue;
            }
            RValue list{};
            RValue_CreateRealArray(&list, 0);
            for (size_t k = 0; k < codes.size(); ++k) {
                RValue v = Real(codes[k]);
                Array_StoreElement(&list, &v, nullptr, int32_t(k));
            }
            s.obj->AddRValueByName(label, &list);
            RValue_Release(&list);
        }
        return s.obj;
    }
    static double Read(ZZObjectBase* s, const char* name) {
        const RValue* v = s->FindVarByName(name);
        return v ? RValue_ToReal(v) : -999;
    }
};

// ---- input ----

TEST_F(RollbackSessionTest, PackingAndReadingBackFields) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::vector<double>>> definition;
        Scripted controls;
        int32_t size;
        std::vector<uint8_t> packed;
        const char* label;
        double value;
    };
    const Case cases[] = {
        // The default keys take bits 0 to 11 sorted by code: space (32) first, z (90) last.
        {"defaults", {}, {{32, 90}}, 2, {0x01, 0x08}, "z", 1},
        {"axis at rest", {{"ax", {0x8011}}}, {{}, 0, 0, 0, true}, 2, {0xBE, 0x00}, "ax", 0},  // 250
        {"axis fully negative", {{"ax", {0x8011}}}, {{}, -1, 0, 0, true}, 2, {0x00, 0x00}, "ax", -1},
        {"axis fully positive", {{"ax", {0x8011}}}, {{}, 1, 0, 0, true}, 2, {0x5F, 0x00}, "ax", 1},  // 500
        {"no gamepad leaves its bits 0", {{"ax", {0x8011}}}, {{}, 1, 0, 0, false}, 2, {0x00, 0x00}, "ax", -1},
        {"window x modulo 16384", {{"wx", {0xA002}}}, {{}, 0, 20000, 0, false}, 2, {0x1C, 0x01}, "wx", 20000 % 16384},
        {"room x keeps its sign", {{"rx", {0xA000}}}, {{}, 0, 0, -20, false}, 4, {0xFF, 0xFF, 0xFF, 0x37}, "rx", -20},
        {"axis and room x take 41 bits", {{"ax", {0x8011}}, {"rx", {0xA000}}}, {{}, 0, 0, 0, true}, 6,
         {0xBE, 0, 0, 0, 0, 0}, "ax", 0},
        // jump 32, fire 65 and 0x8001: three bits in code order; fire reads 1 from either.
        {"a label of two codes", {{"jump", {32}}, {"fire", {65, 0x8001}}}, {{0x8001}, 0, 0, 0, true}, 1, {0x04},
         "fire", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rollback_ResetInputs();
        if (c.definition.empty()) Rollback_SetDefaultInput();
        else Rollback_DefineInput(Definition(c.definition));
        g_scripted = c.controls;
        ASSERT_EQ(Rollback::g_Input.inputSize, c.size);
        const std::vector<uint8_t>& local = Rollback_CaptureLocalInput();
        EXPECT_EQ(local, c.packed);
        Rollback_AllocateInputs(1);
        Rollback::g_Input.synced = local;
        Rollback_ApplySyncedInputs();
        EXPECT_DOUBLE_EQ(Read(Rollback_GetInputStruct(0, false), c.label), c.value);
    }
}

TEST_F(RollbackSessionTest, PressedAndReleasedFollowThePreviousFrame) {
    Rollback_SetDefaultInput();
    Rollback_AllocateInputs(1);
    const std::vector<std::vector<int32_t>> frames = {{32}, {32}, {}};
    const double expected[][3] = {{1, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (size_t f = 0; f < frames.size(); ++f) {
        g_scripted.keys = frames[f];
        Rollback::g_Input.synced = Rollback_CaptureLocalInput();
        Rollback_ApplySyncedInputs();
        ZZObjectBase* in = Rollback_GetInputStruct(0, false);
        EXPECT_EQ(Read(in, "space"), expected[f][0]) << f;
        EXPECT_EQ(Read(in, "space_pressed"), expected[f][1]) << f;
        EXPECT_EQ(Read(in, "space_released"), expected[f][2]) << f;
    }
}

TEST_F(RollbackSessionTest, DefinitionErrorsAndTheThirtyByteLimit) {
    EXPECT_EQ(RaisedMessage([&] { Rollback_DefineInput(Definition({{"x", {0xA000}}, {"y", {0xA000}}})); }),
              "Input definition contains constant 40960 twice which is not allowed.");
    HeldValue text = NewStructValue();
    RValue s = Str("k");
    text.obj->AddRValueByName("bad", &s);
    RValue_Release(&s);
    EXPECT_EQ(RaisedMessage([&] { Rollback_DefineInput(text.obj); }),
              "Input definition with label bad is not a real value or array of reals.");
    // Both pointers in both spaces, the four axes: 128 bits, 16 bytes.
    ZZObjectBase* fits = Definition({{"a", {0xA000, 0xA001, 0x8011, 0x8012, 0x8013, 0x8014, 0xA002, 0xA003}}});
    EXPECT_EQ(RaisedMessage([&] { Rollback_DefineInput(fits); }), "");
    EXPECT_EQ(Rollback::g_Input.inputSize, 16);
    // With 120 keys more: 248 bits, past a player's 30 bytes; refused whole.
    HeldValue over = NewStructValue();
    over.obj->AddRValueByName("a", fits->FindVarByName("a"));
    for (int32_t k = 0; k < 120; ++k) over.obj->AddRealByName(("k" + std::to_string(k)).c_str(), 2000 + k);
    EXPECT_EQ(RaisedMessage([&] { Rollback_DefineInput(over.obj); }),
              "Input definition takes 248 bits, more than the 240 bits of one player's input.");
    EXPECT_EQ(Rollback::g_Input.inputSize, 16) << "the refused definition leaves the last one";
}

TEST_F(RollbackSessionTest, MocksOverrideTheSyncedLabelsInASyncTest) {
    Rollback_SetDefaultInput();
    Rollback_DefineMockInput(1, Definition({{"right", {68}}}));
    Rollback_AllocateInputs(2);
    g_scripted.keys = {68};
    ZZObjectBase* mocked = Rollback_GetInputStruct(1, true);
    EXPECT_EQ(Read(mocked, "right"), 1);
    EXPECT_EQ(Read(Rollback_GetInputStruct(1, false), "right"), 0);
    EXPECT_EQ(RaisedMessage([] { Rollback_GetInputStruct(2, true); }), "Input player_id 2 is out of range.");
}

// ---- backends ----

class EventListener : public SessionListener {
public:
    bool SaveState(uint8_t** state, int32_t* length, int32_t** ids, int32_t* idsLength) override {
        *state = static_cast<uint8_t*>(KV_ALLOC(4, true));
        std::memcpy(*state, &value, 4);
        *length = 4;
        *ids = nullptr;
        *idsLength = 0;
        return true;
    }
    bool LoadState(const uint8_t*, int32_t, const int32_t*, int32_t) override { return true; }
    bool CompressState(const uint8_t*, int32_t, uint8_t**, int32_t*) override { return false; }
    bool DecompressState(const uint8_t*, int32_t, uint8_t**, int32_t*) override { return false; }
    bool LogState(const char* label, const uint8_t*, int32_t) override {
        logged.push_back(label);
        return false;
    }
    bool CompareStates(const uint8_t*, int32_t, const uint8_t*, int32_t) override {
        ++compared;
        return true;
    }
    void* AllocateBlock(int32_t size) override { return KV_ALLOC(size_t(size), true); }
    void FreeBlock(void* block) override { KV_FREE(block); }
    bool AdvanceFrame() override {
        int32_t flags = 0;
        uint8_t out[60] = {};
        backend->GatherInputs(out, 60, &flags);
        ++advanced;
        backend->FrameDone();
        return true;
    }
    bool OnEvent(RollbackEvent* event) override {
        events.push_back(event->code);
        return true;
    }
    bool AvatarsReady() override { return true; }
    Backend* backend = nullptr;
    int32_t value = 0;
    int32_t advanced = 0;
    int32_t compared = 0;
    std::vector<int32_t> events;
    std::vector<std::string> logged;
};

TEST(RollbackBackend, StartConditionsPreferencesAndPushedInputs) {
    EventListener listener;
    SinglePlayerBackend manual(&listener, true, true);
    manual.Poll();
    EXPECT_TRUE(listener.events.empty()) << "manual start waits";
    EXPECT_EQ(manual.RequestStart(), ROLLBACK_NOT_ALLOWED) << "preferences first";
    uint8_t prefs[801] = {};
    EXPECT_EQ(manual.SetLocalPrefs(prefs, 801), ROLLBACK_PREFS_TOO_LONG);
    EXPECT_EQ(manual.SetLocalPrefs(prefs, 800), ROLLBACK_OK);
    EXPECT_EQ(manual.RequestStart(), ROLLBACK_OK);
    uint8_t one = 0x01, two = 0x02;
    EXPECT_EQ(manual.PushLocalInput(0, &one, 1), ROLLBACK_NOT_RUNNING);
    manual.Poll();
    manual.Poll();
    EXPECT_EQ(listener.events, (std::vector<int32_t>{ROLLBACK_EVENT_PREFERENCES, ROLLBACK_EVENT_RUNNING}));
    EXPECT_EQ(manual.SetLocalPrefs(prefs, 4), ROLLBACK_NOT_ALLOWED) << "the game runs";
    manual.PushLocalInput(0, &one, 1);
    manual.PushLocalInput(0, &two, 1);
    uint8_t out = 0;
    int32_t flags = 7;
    manual.GatherInputs(&out, 1, &flags);
    EXPECT_EQ(out, 0x03);
    EXPECT_EQ(flags, 0);
    int32_t handle = -1;
    EXPECT_EQ(manual.AddPlayer({0, 2}, &handle), ROLLBACK_PLAYER_OUT_OF_RANGE);
    EXPECT_EQ(manual.AddPlayer({0, 1}, &handle), ROLLBACK_OK);
    SinglePlayerBackend plain(&listener, false, false);
    EXPECT_EQ(plain.SetLocalPrefs(prefs, 4), ROLLBACK_NOT_ALLOWED) << "preferences not in use";
}

TEST(RollbackBackend, SyncTestVerifiesEachFrameAndReportsAMismatch) {
    EventListener listener;
    SyncTestBackend sync(&listener, "game", 2, 1, false, false);
    listener.backend = &sync;
    sync.SetRandomInputs(false);
    sync.Poll();
    std::vector<int32_t> confirmed;
    for (int32_t frame = 0; frame < 4; ++frame) {
        confirmed.push_back(sync.ConfirmedFrame());
        listener.value = frame;  // the same state again: no mismatch
        listener.AdvanceFrame();
    }
    EXPECT_EQ(confirmed, (std::vector<int32_t>{0, 0, 1, 2}));
    EXPECT_EQ(listener.advanced, 4 + 3) << "every frame but the first simulated twice";
    EXPECT_EQ(listener.compared, 0);
    // A state that differs on the second run of a frame.
    struct Drifting : EventListener {
        bool SaveState(uint8_t** s, int32_t* l, int32_t** i, int32_t* il) override {
            ++value;
            return EventListener::SaveState(s, l, i, il);
        }
    } drifting;
    SyncTestBackend second(&drifting, "game", 1, 1, false, false);
    drifting.backend = &second;
    second.Poll();
    drifting.AdvanceFrame();
    drifting.AdvanceFrame();
    EXPECT_EQ(drifting.logged, (std::vector<std::string>{"state-original.log", "state-rollback.log"}));
    EXPECT_EQ(drifting.compared, 1);
}

// ---- the builtins ----

TEST_F(RollbackSessionTest, BuiltinErrors) {
    CInstance* self = room_->CreateInstance(0, 0, 0);
    struct Case {
        const char* what;
        bool afterCreate;
        const char* name;
        std::vector<RValue> args;
        const char* raised;
    };
    const Case cases[] = {
        {"input before start", false, "rollback_get_input", {},
         "Do not read player input before the game has started. Call to rollback_get_input()."},
        {"info before start", false, "rollback_get_info", {Real(0)},
         "Do not read player info before the game has started. Call to rollback_get_info()."},
        {"prefs unused", false, "rollback_set_player_prefs", {Real(1)},
         "rollback_use_player_prefs must be called before rollback_set_player_prefs."},
        {"get prefs unused", false, "rollback_get_player_prefs", {Real(0)},
         "rollback_use_player_prefs must be called before rollback_get_player_prefs."},
        {"players out of range", false, "rollback_create_game", {Real(0)},
         "rollback_create_game, number of players set to 0 but must be in the range 1 to 4."},
        {"online", false, "rollback_create_game", {Real(2), Bool(false)},
         "Multiplayer rollback is only supported in the veltrix target."},
        {"join", false, "rollback_join_game", {},
         "rollback_join_game made no session: online games cannot be joined by this program."},
        {"manual start late", true, "rollback_use_manual_start", {},
         "rollback_use_manual_start must be called before rollback_create_game and rollback_join_game."},
        {"late join late", true, "rollback_use_late_join", {},
         "rollback_use_late_join must be called before rollback_create_game and rollback_join_game."},
        {"prefs late", true, "rollback_use_player_prefs", {},
         "rollback_use_player_prefs must be called before rollback_create_game and rollback_join_game."},
        {"input late", true, "rollback_define_input", {Real(0)},
         "rollback_define_input must be called before rollback_create_game and rollback_join_game."},
        {"mock late", true, "rollback_define_mock_input", {Real(1), Real(0)},
         "rollback_define_mock_input must be called before rollback_create_game and rollback_join_game."},
        {"another player object", true, "rollback_define_player", {Real(1)},
         "rollback_define_player must be called before rollback_create_game and rollback_join_game."},
        {"the same player object", true, "rollback_define_player", {Real(0)}, ""},
        {"frame delay is always open", true, "rollback_define_input_frame_delay", {Real(3)}, ""},
        {"info out of range", true, "rollback_get_info", {Real(7)}, "Info player_id 7 is out of range."},
        {"input out of range", true, "rollback_get_input", {Real(2)}, "Input player_id 2 is out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rollback_ResetAll();
        Run_SetFrameOverride(nullptr);
        if (c.afterCreate) {
            EXPECT_EQ(RaisedBy("rollback_define_player", {Real(0)}), "");
            EXPECT_EQ(RaisedBy("rollback_use_random_input", {Bool(false)}), "");
            EXPECT_EQ(RaisedBy("rollback_create_game", {Real(2)}, self), "");
            g_Rollback.session->backend->Poll();  // the running event: inputs sized for two
            ASSERT_TRUE(g_Rollback.gameRunning);
        }
        EXPECT_EQ(RaisedBy(c.name, c.args, self), c.raised);
    }
}

TEST_F(RollbackSessionTest, CreatingJoiningAndLeaving) {
    // A failed create keeps its flags; a failed join takes them back.
    EXPECT_NE(RaisedBy("rollback_create_game", {Real(5)}), "");
    EXPECT_TRUE(g_Rollback.createOrJoinCalled);
    EXPECT_TRUE(g_ManagedObjectGuard.rollbackInUse);
    Rollback_ResetAll();
    Rollback_SetActive(false);
    EXPECT_NE(RaisedBy("rollback_join_game", {}), "");
    EXPECT_FALSE(g_Rollback.createOrJoinCalled);
    EXPECT_FALSE(g_ManagedObjectGuard.rollbackInUse);
    EXPECT_FALSE(Random_IsSeedLocked());

    // A sync test of two, then left: the next frame only resets.
    EXPECT_EQ(RaisedBy("rollback_create_game", {Real(2)}), "");
    EXPECT_EQ(g_Rollback.kind, ROLLBACK_KIND_SYNC_TEST);
    EXPECT_EQ(g_Rollback.info.size(), 2u);
    EXPECT_EQ(g_Rollback.info[1].guest, true);
    std::vector<RValue> none;
    HeldValue synced = CallBuiltin("rollback_sync_on_frame", none);
    EXPECT_EQ(synced.kind, uint32_t(KIND_BOOL));
    EXPECT_EQ(synced.real, 1.0);
    EXPECT_EQ(RaisedBy("rollback_leave_game", {}), "");
    ConsoleCapture capture;
    Rollback_FrameOverride(nullptr);
    EXPECT_TRUE(capture.contains("Resetting the game state"));
    EXPECT_EQ(g_Rollback.kind, ROLLBACK_KIND_NONE);
    EXPECT_FALSE(g_Rollback.session);
    EXPECT_FALSE(g_Rollback.createOrJoinCalled);
    EXPECT_EQ(g_Rollback.playerObject, -1) << "kept: it was never set";
    HeldValue after = CallBuiltin("rollback_sync_on_frame", none);
    EXPECT_EQ(after.real, 0.0) << "no session";
}

TEST_F(RollbackSessionTest, PreferencesPackedAndRefusedPastTheRecord) {
    PlayerPrefsRecord record;
    RValue small = Real(42);
    ASSERT_TRUE(Rollback_PackPrefs(&small, &record));
    HeldValue back;
    Rollback_UnpackPrefs(record, &back);
    EXPECT_EQ(RealOf(back), 42);
    std::string big(900, 'x');
    RValue text = Str(big.c_str());
    std::string raised = RaisedMessage([&] { Rollback_PackPrefs(&text, &record); });
    EXPECT_NE(raised.find("more than the 800"), std::string::npos) << raised;
    EXPECT_FALSE(record.present);
    RValue_Release(&text);
}

TEST_F(RollbackSessionTest, EventPayloadsAreReadWithinTheirRecord) {
    RollbackEvent e;
    auto fresh = [&](int32_t code, int32_t player, int32_t value) {
        std::memset(&e, 0, sizeof e);
        e.code = code;
        e.player = player;
        e.value = value;
    };
    ConsoleCapture capture;
    // A total of 0 shows 0% rather than dividing by it.
    fresh(ROLLBACK_EVENT_SYNCHRONISING, 1, 1);
    Rollback::Listener()->OnEvent(&e);
    EXPECT_TRUE(capture.contains("Synchronizing with player 1, progress: 0%")) << capture.all();
    fresh(ROLLBACK_EVENT_SYNCHRONISING, 1, 1);
    e.payload[0] = 4;
    Rollback::Listener()->OnEvent(&e);
    EXPECT_TRUE(capture.contains("progress: 25%"));
    EXPECT_EQ(g_Rollback.lastEventCode, ROLLBACK_EVENT_SYNCHRONISING);
    // Preferences claiming more than the payload are cut to it.
    fresh(ROLLBACK_EVENT_PREFERENCES, 2, 100000);
    Rollback::Listener()->OnEvent(&e);
    EXPECT_EQ(g_Rollback.prefs[2].size, 800u);
    // An error text filling the whole payload ends with it.
    fresh(ROLLBACK_EVENT_GAME_ENDED, 0, 0);
    std::memset(e.payload, 'x', sizeof e.payload);
    Rollback::Listener()->OnEvent(&e);
    EXPECT_TRUE(capture.contains("The game has ended. Error: " + std::string(800, 'x') + "\n") ||
                capture.contains("The game has ended. Error: " + std::string(800, 'x')));
    EXPECT_TRUE(g_Rollback.sessionEnded);
    // Frames to wait times a million passes 32 bits: the wait is not negative.
    fresh(ROLLBACK_EVENT_TIME_SYNC, 5000, 0);
    Rollback::Listener()->OnEvent(&e);
    EXPECT_GT(g_Rollback.wakeTime, Timing_GetMicros() + int64_t(5000) * 1000000 / 120);
}

}  // namespace
