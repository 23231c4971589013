// The particle builtins called through the builtin table: the registration
// order and counts, the argument readers' errors and quiet answers, the
// builtins that do more than one call, and the description structs of
// particle_add, particle_get_info and part_system_get_info.
#include "runner/particle/particle_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "particle_fixture.h"
#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/particle/builtin_effects.h"
#include "runner/particle/particle_layers.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/values.h"
#include "world/world_fixture.h"

namespace {

struct Outcome {
    HeldValue result;
    std::string error;
    std::string printed;
    double Number() const { return result.real; }
    int32_t Index() const { return RefValue_Index(result.i64); }
};

Outcome Call(const char* name, std::vector<RValue> args) {
    Outcome o;
    ConsoleCapture capture;
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    o.result = CallBuiltinReportingArgs(name, &o.error, pointers);
    o.printed = capture.all();
    for (RValue& a : args) RValue_Release(&a);
    return o;
}

RValue Ref(int32_t type, int32_t index) {
    RValue v{};
    RValue_InitRef(&v, type, index);
    return v;
}
RValue Undefined() { return Kind(KIND_UNDEFINED); }
RValue Sys(int32_t id) { return Ref(REFTYPE_PARTICLE_SYSTEM_INSTANCE, id); }
RValue Type(int32_t id) { return Ref(REFTYPE_PARTICLE_TYPE, id); }
RValue Emitter(int32_t id) { return Ref(REFTYPE_PARTICLE_EMITTER, id); }

class ParticleBuiltins : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ParticleFixture::Reset();
        LayerManager_Reset();
        LayerPools_Init();
        int32_t id = -1;
        if (!Function_Find("part_type_create", &id)) ParticleFunctions_Register();
        layer_ = LayerManager_AddLayer(room_, 50, "Main", LAYER_SPACE_ROOM);
    }
    void TearDown() override {
        ParticleFixture::Reset();
        LayerManager_ClearLayers(room_);
        LayerManager_Reset();
        WorldTest::TearDown();
    }
    int32_t NewSystem() { return Call("part_system_create", {}).Index(); }
    int32_t NewType() { return Call("part_type_create", {}).Index(); }

    CLayer* layer_ = nullptr;
};

// ---- registration ----

TEST_F(ParticleBuiltins, RegisteredInTheirOrderWithTheirCounts) {
    constexpr const char* kOrder =
        "part_type_create 0,part_type_destroy 1,part_type_exists 1,part_type_clear 1,part_type_shape 2,"
        "part_type_sprite 5,part_type_subimage 2,part_type_size 5,part_type_size_x 5,part_type_size_y 5,"
        "part_type_scale 3,part_type_life 3,part_type_step 3,part_type_death 3,part_type_speed 5,"
        "part_type_direction 5,part_type_orientation 6,part_type_gravity 3,part_type_color_mix 3,"
        "part_type_color_rgb 7,part_type_color_hsv 7,part_type_color1 2,part_type_color2 3,part_type_color3 4,"
        "part_type_colour_mix 3,part_type_colour_rgb 7,part_type_colour_hsv 7,part_type_colour1 2,"
        "part_type_colour2 3,part_type_colour3 4,part_type_alpha1 2,part_type_alpha2 3,part_type_alpha3 4,"
        "part_type_blend 2,particle_add 1,particle_delete 1,particle_exists 1,particle_get_info 1,"
        "part_system_create -1,part_system_destroy 1,part_system_exists 1,part_system_clear 1,"
        "part_system_draw_order 2,part_system_depth 2,part_system_color 3,part_system_colour 3,"
        "part_system_position 3,part_system_angle 2,part_system_automatic_update 2,part_system_automatic_draw 2,"
        "part_system_update 1,part_system_drawit 1,part_system_create_layer -1,part_system_get_layer 1,"
        "part_system_layer 2,part_system_global_space 2,part_system_get_info 1,part_particles_create 5,"
        "part_particles_create_color 6,part_particles_create_colour 6,part_particles_burst 4,"
        "part_particles_clear 1,part_particles_count 1,part_emitter_create 1,part_emitter_destroy 2,"
        "part_emitter_destroy_all 1,part_emitter_enable 3,part_emitter_exists 2,part_emitter_clear 2,"
        "part_emitter_region 8,part_emitter_burst 4,part_emitter_stream 4,part_emitter_delay 5,"
        "part_emitter_interval 5,part_emitter_relative 3";
    std::string all = kOrder;
    int32_t previous = -1, rows = 0;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find(',', at);
        if (end == std::string::npos) end = all.size();
        const std::string row = all.substr(at, end - at);
        at = end + 1;
        const std::string name = row.substr(0, row.find(' '));
        const int32_t count = std::stoi(row.substr(row.find(' ') + 1));
        int32_t id = -1;
        ASSERT_TRUE(Function_Find(name.c_str(), &id)) << name;
        if (previous >= 0) { EXPECT_EQ(id, previous + 1) << name; }
        previous = id;
        int32_t registered = -2;
        Function_GetByIndex(id, nullptr, nullptr, &registered);
        EXPECT_EQ(registered, count) << name;
        ++rows;
    }
    EXPECT_EQ(rows, 75);  // with the five effect_* builtins of the built-in effects, 80
    // "color" and "colour" share one implementation.
    for (const auto& [a, b] : {std::pair{"part_type_color_rgb", "part_type_colour_rgb"},
                               std::pair{"part_system_color", "part_system_colour"},
                               std::pair{"part_particles_create_color", "part_particles_create_colour"}}) {
        int32_t ia = -1, ib = -1;
        Function_Find(a, &ia);
        Function_Find(b, &ib);
        BuiltinFunction fa = nullptr, fb = nullptr;
        Function_GetByIndex(ia, nullptr, &fa, nullptr);
        Function_GetByIndex(ib, nullptr, &fb, nullptr);
        EXPECT_EQ(fa, fb) << a;
    }
}

// ---- argument readers ----

TEST_F(ParticleBuiltins, ArgumentErrorsAndQuietAnswers) {
    const int32_t ps = NewSystem();
    const int32_t gone = NewSystem();
    Call("part_system_destroy", {Sys(gone)});
    const int32_t em = Call("part_emitter_create", {Sys(ps)}).Index();
    const int32_t dead = Call("part_emitter_create", {Sys(ps)}).Index();
    Call("part_emitter_destroy", {Sys(ps), Emitter(dead)});
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
        double number;  // the answer of a quiet reader, -1 when not asked
    };
    std::vector<Case> cases;
    cases.push_back({"part_system_position", {Sys(gone), Real(0), Real(0)},
                     "part_system_position argument 1 invalid reference to (particle_system_instance) - requested 1",
                     -1});
    cases.push_back({"part_system_position", {Undefined(), Real(0), Real(0)},
                     "part_system_position argument 1 incorrect type (undefined) expecting a particle_system_instance",
                     -1});
    cases.push_back({"part_system_angle", {Emitter(0), Real(0)},
                     "part_system_angle argument 1 incorrect type (particle_emitter) expecting a "
                     "particle_system_instance",
                     -1});
    cases.push_back({"part_emitter_region", {Sys(ps), Emitter(5), Real(0), Real(1), Real(0), Real(1), Real(0), Real(0)},
                     "part_emitter_region argument 2 invalid reference to (particle_emitter) - requested 5 max is 2", -1});
    cases.push_back({"part_type_shape", {Type(9), Real(1)},
                     "part_type_shape argument 1 invalid reference to (particle_type) - requested 9 max is 0", -1});
    cases.push_back({"part_system_exists", {Sys(gone)}, "", 0});
    cases.push_back({"part_system_exists", {Undefined()}, "", 0});
    cases.push_back({"part_system_exists", {Emitter(0)}, "", 0});
    cases.push_back({"part_system_exists", {Sys(ps)}, "", 1});
    cases.push_back({"part_emitter_exists", {Sys(ps), Emitter(em)}, "", 1});
    cases.push_back({"part_emitter_exists", {Sys(ps), Emitter(7)}, "", 0});
    cases.push_back({"part_emitter_exists", {Sys(ps), Emitter(dead)}, "", 0});
    cases.push_back({"part_emitter_exists", {Undefined(), Emitter(0)}, "", 0});
    cases.push_back({"part_type_exists", {Undefined()}, "", 0});
    cases.push_back({"part_type_exists", {Type(3)}, "", 0});
    cases.push_back({"part_emitter_delay", {Sys(ps), Emitter(em), Real(1), Real(2), Real(2)},
                     "part_emitter_delay invalid argument 5 expecting a time source unit", -1});
    cases.push_back({"part_system_create_layer", {Str("nothing")},
                     "part_system_create_layer invalid argument 1 layer name (nothing) does not exist", -1});
    cases.push_back({"part_system_layer", {Sys(ps), Real(999)},
                     "part_system_layer invalid argument 2 layer ID (999) does not exist", -1});
    cases.push_back({"part_system_create", {Ref(REFTYPE_PARTICLE_SYSTEM_RESOURCE, 4)},
                     "part_system_create particle system resource 4 does not exist", -1});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As a game runs them: the first error raised ends the builtin.
        EXPECT_EQ(RaisedBy(c.name, c.args), c.error);
        const Outcome o = Call(c.name, std::move(c.args));
        if (c.number >= 0) { EXPECT_EQ(o.Number(), c.number); }
    }
}

// ---- builtins of more than one call ----

TEST_F(ParticleBuiltins, StreamsTypesAndParticles) {
    const int32_t ps = NewSystem();
    const int32_t pt = NewType();
    // part_particles_create with no emitter makes one.
    Outcome o = Call("part_particles_create", {Sys(ps), Real(4), Real(5), Type(pt), Real(3)});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(Call("part_emitter_exists", {Sys(ps), Emitter(0)}).Number(), 1);
    EXPECT_EQ(Call("part_particles_count", {Sys(ps)}).Number(), 3);
    // A stream of 2.9 emits 2 each step.
    const int32_t em = Call("part_emitter_create", {Sys(ps)}).Index();
    Call("part_emitter_stream", {Sys(ps), Emitter(em), Type(pt), Real(2.9)});
    Call("part_system_update", {Sys(ps)});
    EXPECT_EQ(ParticleSystem_Find(ps)->emitters[size_t(em)]->particleCount, 2);
    o = Call("part_emitter_stream", {Sys(ps), Emitter(9), Type(pt), Real(1)});
    EXPECT_NE(o.printed.find("part_emitter_stream :: specified emitter does not exist"), std::string::npos);
    // part_type_alpha2 (0, 1) is 0.5 at half the life.
    Call("part_type_alpha2", {Type(pt), Real(0), Real(1)});
    Call("part_type_life", {Type(pt), Real(10), Real(10)});
    Call("part_particles_clear", {Sys(ps)});
    Call("part_emitter_stream", {Sys(ps), Emitter(em), Type(pt), Real(0)});
    Call("part_particles_create", {Sys(ps), Real(0), Real(0), Type(pt), Real(1)});
    for (int n = 0; n < 5; ++n) Call("part_system_update", {Sys(ps)});
    EXPECT_FLOAT_EQ(ParticleSystem_Find(ps)->emitters[0]->particles[0].alpha, 0.5f);
    // part_type_shape after part_type_sprite turns the type back to its shape.
    ParticleType_Get(pt)->sprite = 3;
    Call("part_type_shape", {Type(pt), Real(4)});
    EXPECT_EQ(ParticleType_Get(pt)->sprite, -1);
    EXPECT_EQ(ParticleType_Get(pt)->shape, 4);
}

TEST_F(ParticleBuiltins, SystemsOnLayers) {
    const int32_t ps = Call("part_system_create_layer", {Str("main")}).Index();
    ASSERT_GE(ps, 0);
    EXPECT_EQ(Call("part_system_get_layer", {Sys(ps)}).Number(), layer_->id);
    EXPECT_EQ(ParticleSystem_Find(ps)->depth, 50);
    EXPECT_TRUE(ParticleSystem_Find(ps)->destroyAtRoomEnd);
    // Two depth changes in one stage move it once, to the last depth.
    Call("part_system_depth", {Sys(ps), Real(70)});
    Call("part_system_depth", {Sys(ps), Real(80)});
    EXPECT_EQ(ParticleSystem_PendingDepthIds().size(), 1u);
    ParticleSystem_UpdatePendingLayers();
    CLayer* moved = LayerManager_GetLayerById(room_, int32_t(Call("part_system_get_layer", {Sys(ps)}).Number()));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->depth, 80);
    EXPECT_TRUE(moved->dynamic);
    // Clearing puts it back on an automatic layer of depth 0.
    Call("part_system_clear", {Sys(ps)});
    moved = LayerManager_GetLayerById(room_, int32_t(Call("part_system_get_layer", {Sys(ps)}).Number()));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->depth, 0);
    // A move to a layer that is not there leaves it drawn on an automatic
    // layer of its depth rather than on none.
    ParticleSystem_SetDepth(ps, 30);
    ParticleSystem_UpdatePendingLayers();
    ParticleSystem_SetLayer(ps, 999);
    moved = LayerManager_GetLayerById(room_, ParticleSystem_GetLayer(ps));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->depth, 30);
    // Destroying it removes its element.
    Call("part_system_destroy", {Sys(ps)});
    EXPECT_EQ(Call("part_system_get_layer", {Sys(ps)}).error.empty(), false);
}

TEST_F(ParticleBuiltins, RoomChangesKeepPersistentSystemsOnTheirLayers) {
    const int32_t named = Call("part_system_create_layer", {Str("Main"), Bool(true)}).Index();
    const int32_t automatic = NewSystem();
    ParticleSystem_SetDepth(automatic, 40);
    ParticleSystem_UpdatePendingLayers();
    const int32_t doomed = Call("part_system_create_layer", {Str("Main")}).Index();
    const int32_t doomedElement = ParticleSystem_Find(doomed)->element;
    ParticleSystem_RoomEnd();
    EXPECT_EQ(ParticleSystem_Find(doomed), nullptr);
    // The room layer keeps the element of the system it no longer has.
    CLayerElement* kept = LayerManager_GetElementById(room_, doomedElement);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(static_cast<CLayerParticleElement*>(kept)->systemInstance, -1);
    EXPECT_EQ(ParticleSystem_Find(named)->element, -1);
    EXPECT_EQ(ParticleSystem_Find(automatic)->element, -1);

    CRoom next;
    Room_SetCurrent(&next, 1);
    ParticleSystem_RoomStart();
    CLayer* layer = LayerManager_GetLayerById(&next, ParticleSystem_GetLayer(named));
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name, "Main");
    EXPECT_EQ(layer->depth, 50);  // made at the system's depth
    layer = LayerManager_GetLayerById(&next, ParticleSystem_GetLayer(automatic));
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->dynamic);
    EXPECT_EQ(layer->depth, 40);
    ParticleSystem_FreeAll();
    LayerManager_ClearLayers(&next);
    Room_SetCurrent(room_, 0);
}

// ---- description structs ----

// {key: value...} as a struct value.
HeldValue StructOf(std::initializer_list<std::pair<const char*, RValue>> members) {
    HeldValue s = NewStructValue();
    for (const auto& [key, value] : members) {
        RValue v = value;
        s.obj->AddRValueByName(key, &v);
        RValue_Release(&v);
    }
    return s;
}
RValue ArrayOf(std::vector<RValue> items) {
    RValue a{};
    RValue_InitUnset(&a);
    ArrayRecord* record = RValue_NewOwnedArray(&a);
    for (RValue& v : items) {
        ArrayRecord_Append(record, &v);
        RValue_Release(&v);
    }
    return a;
}
RValue Copy(const RValue& v) {
    RValue c;
    RValue_Copy(&c, &v);
    return c;
}
const RValue* Member(const RValue& s, const char* key) { return s.obj->FindVarByName(key); }

TEST_F(ParticleBuiltins, ParticleAddMakesAssetsAndUndoesFailures) {
    // {} gives an empty asset with the defaults.
    HeldValue empty = NewStructValue();
    Outcome o = Call("particle_add", {Copy(empty)});
    ASSERT_EQ(o.error, "");
    const CParticleSystemResource* a = ParticleResource_Get(o.Index());
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->emitters.empty());
    EXPECT_EQ(a->drawOrder, 0);
    EXPECT_FALSE(a->globalSpace);
    EXPECT_EQ(a->xorigin, 0);

    // Mode 2 raises, leaves an empty slot and undoes the type it made.
    const int32_t typesBefore = ParticleType_LiveCount();
    HeldValue bad = StructOf({{"emitters", ArrayOf({Copy(StructOf({{"parttype", Copy(NewStructValue())}})),
                                                    Copy(StructOf({{"parttype", Copy(NewStructValue())},
                                                                   {"mode", Real(2)}}))})}});
    const int32_t slot = ParticleResource_Count();
    o = Call("particle_add", {Copy(bad)});
    EXPECT_EQ(o.error,
              "particle_add emitters[1].mode invalid value (2) needs to be a valid particle emitter mode constant");
    EXPECT_EQ(ParticleResource_Count(), slot + 1);
    EXPECT_EQ(ParticleResource_Get(slot), nullptr);
    EXPECT_EQ(ParticleType_LiveCount(), typesBefore);

    for (const auto& [what, value, error] :
         {std::tuple{"xorigin", Str("x"), "particle_add xorigin invalid type (string) needs to be a number"},
          std::tuple{"emitters", Real(1), "particle_add emitters invalid type (number) needs to be an array"}}) {
        HeldValue s = StructOf({{what, value}});
        EXPECT_EQ(Call("particle_add", {Copy(s)}).error, error);
    }
    HeldValue shape = StructOf({{"emitters", ArrayOf({Copy(StructOf({{"parttype", Copy(StructOf({{"shape", Real(14)}}))}}))})}});
    EXPECT_EQ(Call("particle_add", {Copy(shape)}).error,
              "particle_add emitters[0].parttype.shape invalid value (14) needs to be a valid particle shape constant");
    EXPECT_EQ(Call("particle_add", {Real(1)}).error, "particle_add argument 0 invalid type (number) needs to be a struct");
}

TEST_F(ParticleBuiltins, ParticleTypesOfAssetsAndTheirDescriptions) {
    const int32_t shared = NewType();
    HeldValue desc = StructOf(
        {{"oldtonew", Bool(false)},
         {"emitters",
          ArrayOf({Copy(StructOf({{"name", Str("first")},
                                  {"parttype", Copy(StructOf({{"life_min", Real(10)}, {"life_max", Real(20)}}))}})),
                   Copy(StructOf({{"name", Str("second")}, {"parttype", Type(shared)}, {"mode", Real(1)}}))})}});
    Outcome o = Call("particle_add", {Copy(desc)});
    ASSERT_EQ(o.error, "");
    const int32_t asset = o.Index();
    const CParticleSystemResource* a = ParticleResource_Get(asset);
    ASSERT_EQ(a->emitters.size(), 2u);
    EXPECT_EQ(a->drawOrder, 1);
    ASSERT_EQ(a->ownedTypes.size(), 1u);
    const int32_t made = a->ownedTypes[0];
    EXPECT_EQ(ParticleType_Get(made)->colourMode, 2);
    EXPECT_EQ(ParticleType_Get(made)->lifeMin, 10);
    EXPECT_EQ(ParticleType_Get(made)->lifeMax, 20);

    // The description gives the emitters from the last, "ind" 0 for it.
    o = Call("particle_get_info", {Ref(REFTYPE_PARTICLE_SYSTEM_RESOURCE, asset)});
    ASSERT_EQ(o.error, "");
    const RValue* list = Member(o.result, "emitters");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(Array_GetLength(list->arr), 2);
    const RValue* e0 = Array_ElementPtr(list->arr, 0);
    EXPECT_EQ(StringText(Member(*e0, "name")), "second");
    EXPECT_EQ(RefValue_Index(Member(*e0, "ind")->i64), 0);
    EXPECT_EQ(RefValue_Index(Member(*Member(*e0, "parttype"), "ind")->i64), shared);
    EXPECT_EQ(Member(*Array_ElementPtr(list->arr, 1), "name") != nullptr, true);
    EXPECT_EQ(Member(o.result, "oldtonew")->kind, uint32_t(KIND_BOOL));
    EXPECT_EQ(Member(o.result, "oldtonew")->real, 0);

    // A running system of it, described: emitters by slot, the asset's name.
    const int32_t ps = Call("part_system_create", {Ref(REFTYPE_PARTICLE_SYSTEM_RESOURCE, asset)}).Index();
    o = Call("part_system_get_info", {Sys(ps)});
    EXPECT_EQ(StringText(Member(o.result, "name")), "");
    EXPECT_EQ(Array_GetLength(Member(o.result, "emitters")->arr), 2);
    EXPECT_EQ(StringText(Member(*Array_ElementPtr(Member(o.result, "emitters")->arr, 0), "name")), "second");

    // particle_delete frees the type it made, not the one it was given.
    EXPECT_EQ(Call("particle_exists", {Ref(REFTYPE_PARTICLE_SYSTEM_RESOURCE, asset)}).result.real, 1);
    Call("particle_delete", {Ref(REFTYPE_PARTICLE_SYSTEM_RESOURCE, asset)});
    EXPECT_EQ(Call("particle_exists", {Ref(REFTYPE_PARTICLE_SYSTEM_RESOURCE, asset)}).result.real, 0);
    EXPECT_FALSE(ParticleType_Exists(made));
    EXPECT_TRUE(ParticleType_Exists(shared));
    // Its template slots (0 and 1) are reused by the next asset.
    HeldValue again = StructOf({{"emitters", ArrayOf({Copy(NewStructValue())})}});
    o = Call("particle_add", {Copy(again)});
    EXPECT_EQ(ParticleResource_Get(o.Index())->emitters[0], 0);
}

}  // namespace

// ---- the built-in effects ----

namespace {

int32_t g_fps = 0;
double g_speed = 30;

class BuiltinEffects : public ParticleBuiltins {
protected:
    void SetUp() override {
        ParticleBuiltins::SetUp();
        g_fps = 0;
        g_speed = 30;
        Particle_SetGameSpeedSource([] { return g_speed; });
        EffectCreate_SetFrameRateSource([] { return g_fps; });
        EffectCreate_SetRoomSizeSource([](int32_t* w, int32_t* h) { return *w = 640, *h = 480, true; });
    }
    void TearDown() override {
        Particle_SetGameSpeedSource(nullptr);
        EffectCreate_SetFrameRateSource(nullptr);
        EffectCreate_SetRoomSizeSource(nullptr);
        ParticleBuiltins::TearDown();
    }
    // Every live particle of a system.
    static std::vector<CParticle> Particles(int32_t system) {
        std::vector<CParticle> out;
        if (CParticleSystem* s = ParticleSystem_Find(system))
            for (CParticleEmitter* e : s->emitters)
                for (int32_t i = 0; i < e->particleCount; ++i) out.push_back(e->particles[i]);
        return out;
    }
};

TEST_F(BuiltinEffects, TheSpeedFactorFollowsTheGameSpeedAndTheMeasuredRate) {
    struct Case {
        double speed;
        int32_t fps;
        float factor;
    };
    for (const Case& c : {Case{30, 30, 1}, Case{60, 60, 0.5f}, Case{60, 45, 30.0f / 45}, Case{60, 25, 1},
                          Case{25, 60, 1}, Case{60, 55, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << c.speed << " " << c.fps);
        g_speed = c.speed;
        g_fps = c.fps;
        EXPECT_FLOAT_EQ(EffectCreate_SpeedFactor(), c.factor);
    }
    // A small burst at half the reference: speed 1, life 20 to 30.
    g_speed = 60;
    g_fps = 60;
    Call("effect_create_below", {Real(0), Real(10), Real(10), Real(0), Real(0xFFFFFF)});
    const std::vector<CParticle> p = Particles(EffectCreate_BelowSystem());
    ASSERT_FALSE(p.empty());
    EXPECT_FLOAT_EQ(p[0].speed, 1);
    EXPECT_GE(p[0].life, 20);
    EXPECT_LE(p[0].life, 30);
}

TEST_F(BuiltinEffects, AnExplosionIsTwentyParticlesInItsColourAndABlackCore) {
    Call("effect_create_below", {Real(0), Real(10), Real(20), Real(0), Real(0xFFFFFF)});
    const int32_t below = EffectCreate_BelowSystem();
    ASSERT_NE(ParticleSystem_Find(below), nullptr);
    EXPECT_EQ(ParticleSystem_Find(below)->depth, 50);
    EXPECT_EQ(ParticleSystem_Find(EffectCreate_AboveSystem())->depth, -15000);
    const std::vector<CParticle> p = Particles(below);
    ASSERT_EQ(p.size(), 21u);
    EXPECT_EQ(std::count_if(p.begin(), p.end(), [](const CParticle& q) { return q.colour == 0xFFFFFF; }), 20);
    EXPECT_EQ(p.back().colour, 0u);
    // Sizes other than 0 and 2 are medium: an explosion's burst starts at size 0.3.
    for (const int size : {1, 3, -1, 7}) {
        SCOPED_TRACE(size);
        Call("effect_clear", {});
        Call("effect_create_above", {Real(0), Real(0), Real(0), Real(size), Real(0xFF)});
        const std::vector<CParticle> q = Particles(EffectCreate_AboveSystem());
        ASSERT_EQ(q.size(), 21u);
        EXPECT_FLOAT_EQ(q[0].xsize, 0.3f);
    }
    // A kind outside the twelve makes nothing.
    Call("effect_clear", {});
    Call("effect_create_above", {Real(12), Real(0), Real(0), Real(0), Real(0xFF)});
    EXPECT_TRUE(Particles(EffectCreate_AboveSystem()).empty());
}

TEST_F(BuiltinEffects, RainAndSnowCoverTheRoomWhateverThePosition) {
    Call("effect_create_below", {Real(10), Real(-500), Real(9999), Real(2), Real(0xFF)});
    for (const CParticle& p : Particles(EffectCreate_BelowSystem())) {
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, 768);
        EXPECT_GE(p.y, -30);
        EXPECT_LT(p.y, -10);
    }
    EXPECT_EQ(Particles(EffectCreate_BelowSystem()).size(), 9u);
    Call("effect_clear", {});
    Call("effect_create_below", {Real(11), Real(0), Real(0), Real(2), Real(0xFF)});
    const std::vector<CParticle> snow = Particles(EffectCreate_BelowSystem());
    EXPECT_EQ(snow.size(), 7u);
    for (const CParticle& p : snow) {
        EXPECT_GE(p.x, -60);
        EXPECT_LT(p.x, 708);
    }
}

TEST_F(BuiltinEffects, DepthEffectsShareAnAutomaticLayerAndClearLeavesThem) {
    // The room's own layer at depth 50 is never used.
    Call("effect_create_depth", {Real(50), Real(6), Real(0), Real(0), Real(0), Real(0xFF)});
    Call("effect_create_depth", {Real(50), Real(6), Real(5), Real(5), Real(0), Real(0xFF)});
    EXPECT_EQ(layer_->effectSystem, -1);
    CLayer* automatic = LayerManager_FindLayerAtDepth(room_, 50, true);
    ASSERT_NE(automatic, nullptr);
    EXPECT_NE(automatic, layer_);
    EXPECT_EQ(Particles(automatic->effectSystem).size(), 2u);
    Call("effect_create_layer", {Str("Main"), Real(6), Real(0), Real(0), Real(0), Real(0xFF)});
    EXPECT_EQ(Particles(layer_->effectSystem).size(), 1u);
    Call("effect_create_below", {Real(6), Real(0), Real(0), Real(0), Real(0xFF)});
    Call("effect_clear", {});
    EXPECT_TRUE(Particles(EffectCreate_BelowSystem()).empty());
    EXPECT_EQ(Particles(automatic->effectSystem).size(), 2u);
    EXPECT_EQ(Particles(layer_->effectSystem).size(), 1u);
    // A missing layer makes nothing and says so.
    const Outcome missing = Call("effect_create_layer", {Str("Nowhere"), Real(6), Real(0), Real(0), Real(0), Real(0xFF)});
    EXPECT_EQ(missing.error, "Specified layer does not exist");
    EXPECT_NE(missing.printed.find("layer name (Nowhere) does not exist"), std::string::npos);
}

}  // namespace
