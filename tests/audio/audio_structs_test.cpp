// Bus and effect structs, the emitter, listener, bus and sync-group builtins
// and the one ordered registration of the audio builtins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "platform/audio_device/audio_device.h"
#include "code/struct_support.h"
#include "runner/audio/audio_interface.h"
#include "runner/audio/audio_places.h"
#include "runner/audio/audio_structs.h"
#include "runner/code/error.h"
#include "runner/code/js_object.h"
#include "runner/core/gc.h"
#include "runner/core/value_objects.h"
#include "runner/data/command_line.h"
#include "support/builtin_call.h"
#include "support/values.h"
#include "wadkit.h"
#include "zzal/zzal.h"
#include "zzal/zzal_effects.h"
#include "zzal/zzal_routing.h"

namespace {

RValue Undefined() {
    RValue v;
    v.kind = KIND_UNDEFINED;
    v.flags = 0;
    v.i64 = 0;
    return v;
}

// The runner's audio started on a manual device with an empty default group.
void StartAudio() {
    AudioDevice_SetFactory([](const AudioDeviceFormat& s, void*) -> AudioDevice* { return new ManualAudioDevice(s); },
                           nullptr);
    g_RunSettings.audioOn = true;
    Error_SetThrowing(false);
    Error_ClearPending();
    int32_t group = -1;
    ASSERT_EQ(ZZAL_GroupCreate("audiogroup_default", "", &group), ZZAL_OK);
    Audio_Init();
    Audio_SetThrowOnError(false);
}
void StopAudio() {
    Audio_Reset();
    g_RunSettings.audioOn = true;
    AudioDevice_SetFactory(nullptr, nullptr);
    Error_ClearPending();
}

class AudioStructsTest : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t id = -1;
        if (!Function_Find("audio_emitter_create", &id)) AudioFunctions_Register();
        StartAudio();
    }
    void TearDown() override { StopAudio(); }
    std::shared_ptr<zzal::AudioEffect> Instance(int32_t handle) { return zzal::g_busGraph->FindEffect(handle); }
};

TEST(AudioRegistration, OneOrderOfAllTheNames) {
    const auto order = AudioFunctions_Order();
    ASSERT_EQ(order.size(), 117u);
    std::set<std::string> names(order.begin(), order.end());
    EXPECT_EQ(names.size(), 117u);
    // Every implemented builtin is named by the order, and every name in the
    // order is implemented.
    std::set<std::string> implemented;
    for (auto family : {AudioPlaceFunctions_Builtins(), AudioSoundFunctions_Builtins()})
        for (const BuiltinFunctionEntry& b : family) {
            EXPECT_TRUE(names.count(b.name)) << b.name;
            implemented.insert(b.name);
        }
    std::set<std::string> missing;
    for (const char* n : order)
        if (!implemented.count(n)) missing.insert(n);
    EXPECT_EQ(missing, std::set<std::string>{});
    // Registered in the order: ids grow along it.
    int32_t id = -1;
    if (!Function_Find("audio_listener_position", &id)) AudioFunctions_Register();
    int32_t last = -1;
    for (const char* n : order) {
        if (!implemented.count(n)) continue;
        ASSERT_TRUE(Function_Find(n, &id)) << n;
        EXPECT_GT(id, last) << n;
        last = id;
    }
}

// Each builtin is registered with the argument count of its signature (-1:
// any number, the builtin checks the least itself). A call with fewer
// arguments is padded up to that count with undefined, so a count that is
// too small lets a builtin read past the arguments it was given.
TEST(AudioRegistration, EveryBuiltinTakesTheArgumentCountOfItsSignature) {
    struct Signature {
        const char* name;
        int32_t count;
    };
    const Signature signatures[] = {
        {"audio_play_sound", -1},
        {"audio_play_sound_at", -1},
        {"audio_play_sound_on", -1},
        {"audio_play_sound_ext", 1},
        {"audio_stop_sound", 1},
        {"audio_pause_sound", 1},
        {"audio_resume_sound", 1},
        {"audio_pause_all", 0},
        {"audio_resume_all", 0},
        {"audio_stop_all", 0},
        {"audio_is_playing", 1},
        {"audio_is_paused", 1},
        {"audio_exists", 1},
        {"audio_sound_is_playable", 1},
        {"audio_get_type", 1},
        {"audio_get_name", 1},
        {"audio_sound_length", 1},
        {"audio_sound_get_asset", 1},
        {"audio_sound_get_audio_group", 1},
        {"audio_sound_gain", 2},
        {"audio_sound_get_gain", 1},
        {"audio_sound_pitch", 2},
        {"audio_sound_get_pitch", 1},
        {"audio_sound_set_track_position", 2},
        {"audio_sound_get_track_position", 1},
        {"audio_sound_loop", 2},
        {"audio_sound_get_loop", 1},
        {"audio_sound_loop_start", 2},
        {"audio_sound_get_loop_start", 1},
        {"audio_sound_loop_end", 2},
        {"audio_sound_get_loop_end", 1},
        {"audio_sound_set_listener_mask", 2},
        {"audio_sound_get_listener_mask", 1},
        {"audio_group_load", 1},
        {"audio_group_unload", 1},
        {"audio_group_is_loaded", 1},
        {"audio_group_load_progress", 1},
        {"audio_group_name", 1},
        {"audio_group_stop_all", 1},
        {"audio_group_set_gain", 2},
        {"audio_group_get_gain", 1},
        {"audio_group_get_assets", 1},
        {"audio_create_stream", 1},
        {"audio_destroy_stream", 1},
        {"audio_create_buffer_sound", 6},
        {"audio_free_buffer_sound", 1},
        {"audio_create_play_queue", 3},
        {"audio_free_play_queue", 1},
        {"audio_queue_sound", 4},
        {"audio_get_recorder_count", 0},
        {"audio_get_recorder_info", 1},
        {"audio_start_recording", 1},
        {"audio_stop_recording", 1},
        {"audio_emitter_create", 0},
        {"audio_emitter_free", 1},
        {"audio_emitter_exists", 1},
        {"audio_emitter_position", 4},
        {"audio_emitter_get_x", 1},
        {"audio_emitter_get_y", 1},
        {"audio_emitter_get_z", 1},
        {"audio_emitter_velocity", 4},
        {"audio_emitter_get_vx", 1},
        {"audio_emitter_get_vy", 1},
        {"audio_emitter_get_vz", 1},
        {"audio_emitter_falloff", 4},
        {"audio_emitter_gain", 2},
        {"audio_emitter_get_gain", 1},
        {"audio_emitter_pitch", 2},
        {"audio_emitter_get_pitch", 1},
        {"audio_emitter_set_listener_mask", 2},
        {"audio_emitter_get_listener_mask", 1},
        {"audio_emitter_bus", 2},
        {"audio_emitter_get_bus", 1},
        {"audio_listener_position", 3},
        {"audio_listener_velocity", 3},
        {"audio_listener_orientation", 6},
        {"audio_listener_set_position", 4},
        {"audio_listener_set_velocity", 4},
        {"audio_listener_set_orientation", 7},
        {"audio_listener_get_data", 1},
        {"audio_master_gain", 1},
        {"audio_set_master_gain", 2},
        {"audio_get_master_gain", 1},
        {"audio_set_listener_mask", 1},
        {"audio_get_listener_mask", 0},
        {"audio_get_listener_count", 0},
        {"audio_get_listener_info", 1},
        {"audio_falloff_set_model", 1},
        {"audio_bus_create", 0},
        {"audio_effect_create", -1},
        {"audio_bus_get_emitters", 1},
        {"audio_bus_clear_emitters", 1},
        {"audio_create_sync_group", 1},
        {"audio_destroy_sync_group", 1},
        {"audio_play_in_sync_group", 4},
        {"audio_start_sync_group", 1},
        {"audio_pause_sync_group", 1},
        {"audio_resume_sync_group", 1},
        {"audio_stop_sync_group", 1},
        {"audio_sync_group_get_track_pos", 1},
        {"audio_sync_group_is_playing", 1},
        {"audio_sync_group_is_paused", 1},
        {"audio_sync_group_debug", 1},
        {"audio_system", 0},
        {"audio_system_is_available", 0},
        {"audio_system_is_initialised", 0},
        {"audio_channel_num", 1},
        {"audio_debug", 1},
        {"audio_throw_on_error", 1},
        {"lin_to_db", 1},
        {"db_to_lin", 1},
        {"audio_play_music", 2},
        {"audio_stop_music", 0},
        {"audio_pause_music", 0},
        {"audio_resume_music", 0},
        {"audio_music_gain", 2},
        {"audio_music_is_playing", 0},
    };
    int32_t id = -1;
    if (!Function_Find("audio_listener_position", &id)) AudioFunctions_Register();
    std::set<std::string> named;
    for (const Signature& s : signatures) {
        EXPECT_TRUE(named.insert(s.name).second) << s.name << " twice in the table";
        ASSERT_TRUE(Function_Find(s.name, &id)) << s.name;
        int32_t count = -2;
        Function_GetByIndex(id, nullptr, nullptr, &count);
        EXPECT_EQ(count, s.count) << s.name;
    }
    const auto order = AudioFunctions_Order();
    EXPECT_EQ(named, std::set<std::string>(order.begin(), order.end()));  // every audio builtin, nothing else
}

TEST_F(AudioStructsTest, ParameterWritesOfEveryClass) {
    struct Case {
        int32_t type, index;
        double written, stored;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {0, 2, 20.7, 20},  {0, 2, 500, 100},      {0, 2, nan, 1},  {0, 1, -2, 0},
        {1, 1, 0.1, 0.1}, {1, 1, 9, 5},   {2, 1, nan, 0},  {3, 2, 0.5, 1},
        {4, 2, 101, 100},  {5, 3, 2, 1},          {6, 4, 3.9, 3},  {6, 1, 25, 20},
        {7, 3, 0, 0.000001}, {8, 2, 0, 1},        {9, 3, 4, 4},    {10, 0, 0.5, 0},
        {11, 4, 1, 0.1},   {11, 2, 0, 0.001},
    };
    for (const Case& c : cases) {
        AudioEffectStruct* e = AudioEffectStruct_Make(c.type, nullptr);
        ASSERT_NE(e, nullptr);
        e->SetParameter(c.index, c.written);
        EXPECT_EQ(e->values[size_t(c.index)], c.stored) << c.type << " " << c.index << " " << c.written;
    }
    // The filters' frequency: up to 0.45 of the output rate (48 kHz here), not the table's maximum.
    AudioEffectStruct* lp = AudioEffectStruct_Make(4, nullptr);
    lp->SetFrequency(30000);
    EXPECT_EQ(lp->values[1], 21600.0);
    lp->SetFrequency(nan);
    EXPECT_EQ(lp->values[1], 10.0);
    EXPECT_EQ(AudioEffectStruct_Make(12, nullptr), nullptr);
    // The bus: bypass is an integer row, gain has no upper limit.
    AudioBusStruct* bus = Audio_BusCreate();
    ASSERT_NE(bus, nullptr);
    bus->SetParameter(0, 0.7);
    EXPECT_EQ(bus->values[0], 0.0);
    bus->SetParameter(1, -1);
    EXPECT_EQ(Audio_BusGetParameter(bus->handle, 1), 0.0);
}

TEST_F(AudioStructsTest, OneEffectInTwoSlotsOfTwoBusesHasFourInstances) {
    AudioBusStruct* a = Audio_BusCreate();
    AudioBusStruct* b = Audio_BusCreate();
    AudioEffectStruct* delay = AudioEffectStruct_Make(1, nullptr);
    for (AudioBusStruct* bus : {a, b})
        for (int32_t slot : {0, 1}) bus->SetEffect(slot, delay);
    ASSERT_EQ(delay->instances.size(), 4u);
    delay->SetParameter(3, 0.9);
    for (int32_t h : delay->instances)
        EXPECT_FLOAT_EQ(static_cast<zzal::DelayEffect&>(*Instance(h)).mix.target, 0.9f) << h;
    // Putting it back into a slot it holds replaces that instance; emptying a slot destroys it.
    const int32_t first = delay->instances[0];
    a->SetEffect(0, delay);
    EXPECT_EQ(delay->instances.size(), 4u);
    EXPECT_EQ(Instance(first), nullptr);
    b->SetEffect(1, nullptr);
    EXPECT_EQ(delay->instances.size(), 3u);
    EXPECT_EQ(b->GetEffect(1), nullptr);
    EXPECT_EQ(b->GetEffect(8), nullptr);
}

TEST_F(AudioStructsTest, EqBandsTakeTheirDefaults) {
    AudioEffectStruct* none = AudioEffectStruct_Make(10, nullptr);
    auto* eq = static_cast<EQEffectStruct*>(none);
    EXPECT_DOUBLE_EQ(eq->bands[1]->values[3], Audio_DbToLin(12));
    EXPECT_DOUBLE_EQ(eq->bands[2]->values[3], Audio_DbToLin(-24));
    EXPECT_EQ(eq->bands[7]->values[1], 21600.0);
    HeldValue empty = NewStructValue();
    auto* flat = static_cast<EQEffectStruct*>(AudioEffectStruct_Make(10, &empty));
    for (int32_t i = 1; i < 7; ++i) EXPECT_DOUBLE_EQ(flat->bands[i]->values[3], 1.0) << i;
    // In a slot, the EQ's instance holds its bands' instances.
    AudioBusStruct* bus = Audio_BusCreate();
    bus->SetEffect(0, eq);
    ASSERT_EQ(eq->instances.size(), 1u);
    EXPECT_EQ(eq->bands[0]->instances.size(), 1u);
    bus->SetEffect(0, nullptr);
    EXPECT_EQ(eq->bands[0]->instances.size(), 0u);
}

TEST_F(AudioStructsTest, BusesReleasedOffTheMainThreadAreDestroyedOnIt) {
    AudioBusStruct* main = AudioBus_GetMain();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->handle, 0);
    EXPECT_EQ(AudioBus_FromHandle(0), main);
    AudioBusStruct* bus = Audio_BusCreate();
    const int32_t h = bus->handle;
    EXPECT_EQ(AudioBus_FromHandle(h), bus);
    std::thread collector([bus] { delete bus; });
    collector.join();
    EXPECT_EQ(AudioBus_FromHandle(h), nullptr);  // out of the map at once
    EXPECT_EQ(AudioStructs_PendingReleases(), 1u);
    double v = 0;
    EXPECT_EQ(ZZAL_BusGetParameter(h, 1, &v), ZZAL_OK);  // the library bus waits for the main thread
    Audio_Tick();
    EXPECT_EQ(AudioStructs_PendingReleases(), 0u);
    EXPECT_EQ(ZZAL_BusGetParameter(h, 1, &v), ZZAL_NO_OBJECT);
}

TEST_F(AudioStructsTest, BuiltinsOfEmittersListenersAndBuses) {
    const int32_t em = int32_t(RealOf(CallBuiltinReportingValues("audio_emitter_create", {})));
    EXPECT_EQ(em, 0);
    // A bus argument of the wrong kind is the argument error.
    std::string error;
    CallBuiltinReportingValues("audio_emitter_bus", {Real(em), Real(5)}, &error);
    EXPECT_NE(error.find("incorrect type"), std::string::npos) << error;
    HeldValue bus = CallBuiltinReportingValues("audio_bus_create", {});
    ASSERT_EQ(bus.kind, KIND_OBJECT);
    CallBuiltinReportingValues("audio_emitter_bus", {Real(em), bus}, &error);
    EXPECT_EQ(error, "");
    HeldValue got = CallBuiltinReportingValues("audio_emitter_get_bus", {Real(em)});
    EXPECT_EQ(got.obj, bus.obj);
    // Gain at once with no time or an undefined one.
    CallBuiltinReportingValues("audio_emitter_gain", {Real(em), Real(0.5)});
    EXPECT_EQ(RealOf(CallBuiltinReportingValues("audio_emitter_get_gain", {Real(em)})), 0.5);
    CallBuiltinReportingValues("audio_emitter_gain", {Real(em), Real(0.25), Undefined()});
    EXPECT_EQ(RealOf(CallBuiltinReportingValues("audio_emitter_get_gain", {Real(em)})), 0.25);
    // Listener 1 is refused with code 5's message, raised while throw-on-error is on.
    Audio_SetThrowOnError(true);
    CallBuiltinReportingValues("audio_listener_set_position", {Real(1), Real(0), Real(0), Real(0)}, &error);
    EXPECT_NE(error.find("Index did not map to an existing audio listener"), std::string::npos) << error;
    Audio_SetThrowOnError(false);
    HeldValue info = CallBuiltinReportingValues("audio_get_listener_info", {Real(0)});
    EXPECT_EQ(info.kind, KIND_REAL);
    HeldValue data = CallBuiltinReportingValues("audio_listener_get_data", {Real(0)});
    EXPECT_EQ(data.kind, KIND_INT32);
    // audio_debug(false) clears the whole overlay.
    g_RunSettings.debugOverlayFlags = 0x40000002;
    CallBuiltinReportingValues("audio_debug", {Bool(false)});
    EXPECT_EQ(g_RunSettings.debugOverlayFlags, 0u);
    CallBuiltinReportingValues("audio_effect_create", {}, &error);
    EXPECT_EQ(error, "audio_effect_create requires at least 1 argument");
    HeldValue bad = CallBuiltinReportingValues("audio_effect_create", {Real(12)});
    EXPECT_EQ(bad.kind, KIND_UNDEFINED);
}

TEST_F(AudioStructsTest, DefaultsWithAudioOff) {
    Audio_Reset();
    g_RunSettings.audioOn = false;
    Audio_Init();
    struct Case {
        const char* name;
        std::vector<RValue> args;
        double expected;
    };
    const Case cases[] = {
        {"audio_emitter_create", {}, -1},
        {"audio_emitter_get_pitch", {Real(0)}, 1},
        {"audio_get_listener_count", {}, 0},
        {"audio_system_is_initialised", {}, 1},
        {"audio_system", {}, 1},
        {"audio_create_sync_group", {Real(1)}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(RealOf(CallBuiltinReportingValues(c.name, c.args)), c.expected) << c.name;
    EXPECT_EQ(CallBuiltinReportingValues("audio_bus_create", {}).kind, KIND_UNDEFINED);
}

// ---- the properties scripts see ------------------------------------------------------------------

class AudioAccessorTest : public StructRuntimeTest {
protected:
    void SetUp() override {
        StructRuntimeTest::SetUp();
        StartAudio();
    }
    void TearDown() override {
        StopAudio();
        StructRuntimeTest::TearDown();
    }
    static RValue* Accessor(ZZObjectBase* o, const char* property) {
        RValue* cell = o->prototype ? o->prototype->FindVarByName(property) : nullptr;
        EXPECT_NE(cell, nullptr) << property;
        return cell;
    }
    static RValue Read(ZZObjectBase* o, const char* property, int32_t index = ARRAY_WHOLE_VALUE_INDEX) {
        RValue out;
        RValue_InitUnset(&out);
        RValue_LoadOrGet(&out, Accessor(o, property), o, index);
        return out;
    }
    static std::string Write(ZZObjectBase* o, const char* property, const RValue& value,
                             int32_t index = ARRAY_WHOLE_VALUE_INDEX) {
        Error_ClearPending();
        RValue_StoreOrSet(Accessor(o, property), &value, o, index);
        const std::string e = LastError();
        Error_ClearPending();
        return e;
    }
};

TEST_F(AudioAccessorTest, TheEffectsPropertyAndItsMisuse) {
    AudioBusStruct* bus = Audio_BusCreate();
    GC_GetGlobalObject()->AddObjectByName("bus", bus);
    AudioEffectStruct* lpf = AudioEffectStruct_Make(4, nullptr);
    GC_GetGlobalObject()->AddObjectByName("lpf", lpf);
    RValue e;
    RValue_InitObject(&e, lpf);
    EXPECT_EQ(Write(bus, "effects", e, 0), "");
    EXPECT_EQ(bus->GetEffect(0), lpf);
    EXPECT_EQ(Write(bus, "effects", e, -1), "");
    EXPECT_EQ(lpf->instances.size(), 1u);
    EXPECT_NE(Write(bus, "effects", Real(5), 1).find("Elements in AudioBus.effects must be either of type "
                                                     "Struct.AudioEffect or undefined."),
              std::string::npos);
    EXPECT_NE(Write(bus, "effects", e, 8).find("Invalid index 8 for array of size 8."), std::string::npos);
    EXPECT_NE(Write(bus, "effects", e).find("Cannot overwrite Struct.AudioBus.effects - access elements by index."),
              std::string::npos);
    RValue whole = Read(bus, "effects");
    ASSERT_EQ(RValue_ArrayLength(&whole), 8);
    EXPECT_EQ(RValue_ArrayElementPtr(&whole, 0)->obj, lpf);
    EXPECT_EQ(RValue_GetKind(RValue_ArrayElementPtr(&whole, 1)), KIND_UNDEFINED);
    RValue_Free(&whole);
    RValue undefined;
    undefined.kind = KIND_UNDEFINED;
    undefined.flags = 0;
    EXPECT_EQ(Write(bus, "effects", undefined, 0), "");
    EXPECT_EQ(lpf->instances.size(), 0u);
    // Effect properties: a written value passes through single precision; type is read only.
    AudioEffectStruct* delay = AudioEffectStruct_Make(1, nullptr);
    GC_GetGlobalObject()->AddObjectByName("delay", delay);
    Write(delay, "time", Real(0.1));
    EXPECT_EQ(Read(delay, "time").real, 0.10000000149011612);
    EXPECT_EQ(Read(delay, "type").i32, 1);
    Write(bus, "gain", Real(0.5));
    EXPECT_EQ(Read(bus, "gain").real, 0.5);
    Write(bus, "bypass", Real(3));
    EXPECT_EQ(Read(bus, "bypass").kind, KIND_BOOL);
    EXPECT_EQ(Read(bus, "bypass").real, 1.0);
}

TEST_F(AudioAccessorTest, ACollectedBusLeavesTheMapAndTheMainBusStays) {
    AudioBusStruct* main = AudioBus_GetMain();
    ASSERT_NE(main, nullptr);
    const int32_t h = Audio_BusCreate()->handle;  // nothing keeps it
    GC_CollectFull();
    AudioStructs_ProcessReleases();
    EXPECT_EQ(AudioBus_FromHandle(h), nullptr);
    double v = 0;
    EXPECT_EQ(ZZAL_BusGetParameter(h, 1, &v), ZZAL_NO_OBJECT);
    EXPECT_EQ(AudioBus_GetMain(), main);
    EXPECT_EQ(AudioBus_FromHandle(0), main);
}

}  // namespace
