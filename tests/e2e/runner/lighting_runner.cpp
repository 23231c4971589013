// The runner's own entry linked with the game's compiled code and a test
// program after it, for end-to-end tests of the lighting library: the link
// table is the game's (expanded from game/links.def, so the game's entries
// keep their code indexes) followed by the test's own events. Those call the
// library only through the global methods its binders make, as a script
// would, and print what they find ("> " lines).
#include <cstdio>

#include "kvl/link_names.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/run/main_entry.h"
#include "support/program_links.h"

namespace {

// What the test calls beyond the game's links.
CodeLinkBuiltinRef tb_variable_instance_get = {"variable_instance_get", 0};
CodeLinkBuiltinRef tb_ds_map_exists = {"ds_map_exists", 0};
CodeLinkBuiltinRef tb_ds_list_clear = {"ds_list_clear", 0};
CodeLinkBuiltinRef tb_array_equals = {"array_equals", 0};
CodeLinkBuiltinRef tb_texture_get_uvs = {"texture_get_uvs", 0};
CodeLinkBuiltinRef tb_instance_create_depth = {"instance_create_depth", 0};
CodeLinkBuiltinRef tb_instance_destroy = {"instance_destroy", 0};
CodeLinkBuiltinRef tb_typeof = {"typeof", 0};
CodeLinkBuiltinRef tb_method_call = {"method_call", 0};
CodeLinkBuiltinRef tb_surface_create = {"surface_create", 0};
CodeLinkBuiltinRef tb_surface_set_target = {"surface_set_target", 0};
CodeLinkBuiltinRef tb_surface_reset_target = {"surface_reset_target", 0};
CodeLinkBuiltinRef tb_surface_getpixel_ext = {"surface_getpixel_ext", 0};
CodeLinkBuiltinRef tb_draw_clear_alpha = {"draw_clear_alpha", 0};
CodeLinkBuiltinRef tb_draw_rectangle = {"draw_rectangle", 0};
CodeLinkBuiltinRef tb_shader_set = {"shader_set", 0};
CodeLinkBuiltinRef tb_shader_reset = {"shader_reset", 0};
CodeLinkBuiltinRef tb_instance_exists = {"instance_exists", 0};
// The test's globals: what the Create leaves for the Step, kept where the
// collector sees it.
CodeLinkVarRef tv_light = {"t_light", -1};
CodeLinkVarRef tv_kept = {"t_kept", -1};
CodeLinkVarRef tv_id = {"id", -1};
CodeLinkVarRef tv_message = {"message", -1};

constexpr int32_t kWall = 100002, kSpinner = 100003, kRenderer = 100004, kRendererChild = 100005;
constexpr int32_t kNoInstance = 123456;
constexpr double kWhite = 0xFFFFFF;

// A library script through the global method its binder made.
template <class... A>
kvl::Value Lib(const kvl::Frame& f, CodeLinkVarRef& script, A&&... args) {
    kvl::Value method = kvl::Global(script);
    return f.CallMethod(method, std::forward<A>(args)...);
}

// The message of the error a library script raises, or "no error".
template <class... A>
kvl::Value Attempt(const kvl::Frame& f, CodeLinkVarRef& script, A&&... args) {
    try {
        kvl::TryBlock block;
        Lib(f, script, std::forward<A>(args)...);
        return kvl::String("no error");
    } catch (const kvl::Exception& e) {
        kvl::Value error(e.value);
        return f.Of(error, tv_message);
    }
}

// A light's slots but the lookup texture (slot 8), as one array.
kvl::Value Slots(const kvl::Frame& f, const kvl::Value& light) {
    kvl::Value s[19];
    for (int32_t i = 0, k = 0; i < 20; ++i)
        if (i != 8) s[k++] = f.Call(b_ds_list_find_value, light, i);
    return f.Array(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15],
                   s[16], s[17], s[18]);
}

kvl::Value Slot(const kvl::Frame& f, const kvl::Value& light, int32_t i) {
    return f.Call(b_ds_list_find_value, light, i);
}

kvl::Value Var(const kvl::Frame& f, int32_t instance, const kvl::Value& name) {
    return f.Call(tb_variable_instance_get, instance, name);
}

// ---- the test program

// The extension scripts the records of the test name: each says it ran.
KVL_SCRIPT(kvl_Script_t_ext_a_apply) {
    kvl::Frame f(self, other, result);
    f.Call(b_show_debug_message, "> ext a apply"_k);
    return f.Return();
}
KVL_SCRIPT(kvl_Script_t_ext_a_reset) {
    kvl::Frame f(self, other, result);
    f.Call(b_show_debug_message, "> ext a reset"_k);
    return f.Return();
}
KVL_SCRIPT(kvl_Script_t_ext_b_apply) {
    kvl::Frame f(self, other, result);
    f.Call(b_show_debug_message, "> ext b apply"_k);
    return f.Return();
}
KVL_SCRIPT(kvl_Script_t_ext_b_reset) {
    kvl::Frame f(self, other, result);
    f.Call(b_show_debug_message, "> ext b reset"_k);
    return f.Return();
}

// A caster whose polygon is its collision box, made once.
KVL_EVENT(kvl_Object_obj_wall_Create_0) {
    kvl::Frame f(self, other);
    f.Call(b_event_inherited);
    kvl::Value me = f.Self(tv_id);
    f.Self(v_polygon) = Lib(f, v_polygon_from_instance, me);
}

// A rotated caster whose polygon follows it every step.
KVL_EVENT(kvl_Object_obj_spinner_Create_0) {
    kvl::Frame f(self, other);
    f.Call(b_event_inherited);
    f.Self(v_image_angle) = 90;
    kvl::Value me = f.Self(tv_id);
    f.Self(v_polygon) = Lib(f, v_polygon_from_instance, me);
}
KVL_EVENT(kvl_Object_obj_spinner_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value me = f.Self(tv_id);
    f.Self(v_polygon) = Lib(f, v_polygon_from_instance, me);
}

void Records(const kvl::Frame& f) {
    struct Row {
        const kvl::Value& text;
        CodeLinkVarRef* script;
        int32_t extra;  // arguments past the first six (light_create: its seventh)
        double a7, a8;
        bool lut;
    };
    // One row per constructor, with its arguments in its own order: x 1, y 2,
    // shadow length 3, colour white, range 5, intensity 6, then its own.
    const Row rows[] = {
        {"light_create(1, 2, 3, 0, c, 5, 6)"_k, &v_light_create, -1, 0, 0, true},
        {"light_create_point(1, 2, 3, c, 5, 6)"_k, &v_light_create_point, 0, 0, 0, true},
        {"light_create_spot(1, 2, 3, c, 5, 6, 45, 90)"_k, &v_light_create_spot, 2, 45, 90, true},
        {"light_create_area(1, 2, 3, c, 5, 6, 8, 270)"_k, &v_light_create_area, 2, 8, 270, true},
        {"light_create_directional(1, 2, 3, c, 5, 6, 180)"_k, &v_light_create_directional, 1, 180, 0, false},
        {"light_create_line(1, 2, 3, c, 5, 6, 16, 135)"_k, &v_light_create_line, 2, 16, 135, true},
        {"light_create(1, 2, 3, 2.0, c, 5, 6)"_k, &v_light_create, -1, 2.0, 0, true},
        {"light_create(1, 2, 3, 7, c, 5, 6)"_k, &v_light_create, -1, 7, 0, false},
    };
    for (const Row& r : rows) {
        kvl::Value light;
        if (r.extra < 0) light = Lib(f, *r.script, 1, 2, 3, r.a7, kWhite, 5, 6);
        else if (r.extra == 0) light = Lib(f, *r.script, 1, 2, 3, kWhite, 5, 6);
        else if (r.extra == 1) light = Lib(f, *r.script, 1, 2, 3, kWhite, 5, 6, r.a7);
        else light = Lib(f, *r.script, 1, 2, 3, kWhite, 5, 6, r.a7, r.a8);
        kvl::Value lut = Slot(f, light, 8);
        if (r.lut) lut = f.Call(tb_texture_get_uvs, lut);
        kvl::Value flags = f.Call(tb_typeof, Slot(f, light, 6));
        kvl::Value kind = f.Call(tb_typeof, Slot(f, light, 5));
        kvl::Value slots = Slots(f, light);
        kvl::Value size = f.Call(b_ds_list_size, light);
        f.Call(b_show_debug_message, "> {0}: size {1}, slots {2}, kind {3}, flags {4}, lut {5}"_k, r.text, size, slots,
               kind, flags, lut);
    }
    kvl::Value bare = Lib(f, v_light_create);
    kvl::Value bareLut = Slot(f, bare, 8);
    kvl::Value bareSlots = Slots(f, bare);
    kvl::Value bareSize = f.Call(b_ds_list_size, bare);
    f.Call(b_show_debug_message, "> light_create(): size {0}, slots {1}, lut {2}"_k, bareSize, bareSlots, bareLut);
    kvl::Value list = Slot(f, bare, 12);
    kvl::Value record = f.Call(b_ds_list_find_value, list, 0);
    kvl::Value shared = kvl::At(kvl::Global(v_lightDefaultExtensions), 0);
    f.Call(b_show_debug_message, "> the default extension: {0} record, the very array of lightDefaultExtensions {1}"_k,
           f.Call(b_ds_list_size, list), record == shared);
}

void Extensions(const kvl::Frame& f) {
    kvl::Value resetA = kvl::Method(kvl_Script_t_ext_a_reset);
    kvl::Value applyA = kvl::Method(kvl_Script_t_ext_a_apply);
    kvl::Value a = Lib(f, v_light_create_extension, applyA, resetA);
    kvl::Value resetB = kvl::Method(kvl_Script_t_ext_b_reset);
    kvl::Value applyB = kvl::Method(kvl_Script_t_ext_b_apply);
    kvl::Value b = Lib(f, v_light_create_extension, applyB, resetB);
    kvl::Value light = Lib(f, v_light_create_point, 1, 2, 3, kWhite, 5, 6);
    f.Call(tb_ds_list_clear, Slot(f, light, 12));
    Lib(f, v_light_add_extension, light, a);
    Lib(f, v_light_add_extension, light, b);
    Lib(f, v_light_add_extension, light, a);
    f.Call(b_show_debug_message, "> enumerate 0:"_k);
    Lib(f, v_light_enumerate_extensions, light, 0);
    f.Call(b_show_debug_message, "> enumerate 1.0:"_k);
    Lib(f, v_light_enumerate_extensions, light, 1.0);
    kvl::Value none = Lib(f, v_light_create_point, 1, 2, 3, kWhite, 5, 6);
    f.Call(b_ds_list_set, none, 12, kvl::Undefined());
    Lib(f, v_light_enumerate_extensions, none, 0);
    f.Call(b_show_debug_message, "> enumerate on a light without extensions: nothing"_k);
    f.Call(b_show_debug_message, "> attenuation: alpha {0}, beta {1}, uniforms {2}"_k,
           kvl::Global(v_EXT_attenuation_alpha), kvl::Global(v_EXT_attenuation_beta),
           f.Array(kvl::Global(v_u_AttenuationEnabled), kvl::Global(v_u_AttenuationAlpha),
                   kvl::Global(v_u_AttenuationBeta)));
    Lib(f, v_light_destroy, light);
    Lib(f, v_light_destroy, none);
}

void Registry(const kvl::Frame& f) {
    kvl::Value light = Lib(f, v_light_create_point, 1, 2, 3, kWhite, 5, 6);
    Lib(f, v_light_add_to_world, light);
    Lib(f, v_light_add_to_world, light);
    f.Call(b_show_debug_message, "> light_add_to_world twice: {0} entry"_k,
           f.Call(b_ds_list_size, kvl::Global(v_worldLights)));
    Lib(f, v_light_remove_from_world, light);
    Lib(f, v_light_remove_from_world, light);
    f.Call(b_show_debug_message, "> light_remove_from_world twice: {0} entries"_k,
           f.Call(b_ds_list_size, kvl::Global(v_worldLights)));
    // Every resource slot filled: light_destroy frees 12 to 18, not 19.
    Lib(f, v_light_add_to_world, light);
    for (int32_t slot : {13, 16, 17, 18}) f.Call(b_ds_list_set, light, slot, f.Call(b_ds_map_create));
    kvl::Value surface = f.Call(tb_surface_create, 8, 8);
    f.Call(b_ds_list_set, light, 15, surface);
    kvl::Value camera = f.Array(1, 2, 3, 4);
    f.Call(b_ds_list_set, light, 19, camera);
    kvl::Value held18 = Slot(f, light, 18);
    kvl::Value held17 = Slot(f, light, 17);
    kvl::Value held16 = Slot(f, light, 16);
    kvl::Value held13 = Slot(f, light, 13);
    kvl::Value held12 = Slot(f, light, 12);
    kvl::Value held = f.Array(held12, held13, held16, held17, held18);
    Lib(f, v_light_destroy, light);
    kvl::Value surfaceLeft = f.Call(b_surface_exists, surface);
    kvl::Value heldLeft[5];
    for (int32_t i = 4; i >= 0; --i) {
        kvl::Value one = kvl::At(held, i);
        heldLeft[i] = f.Call(b_ds_exists, one, i == 0 ? 2 : 1);
    }
    kvl::Value lightLeft = f.Call(b_ds_exists, light, 2);
    kvl::Value worldSize = f.Call(b_ds_list_size, kvl::Global(v_worldLights));
    f.Call(
        b_show_debug_message,
        "> light_destroy of a listed light: world list {0} entries, the light {1}, its lists and maps {2} {3} {4} {5} {6}, surface {7}, camera {8}"_k,
        worldSize, lightLeft, heldLeft[0], heldLeft[1], heldLeft[2], heldLeft[3], heldLeft[4], surfaceLeft, camera);
    kvl::Value fresh = f.Call(b_ds_list_create);
    f.Call(b_show_debug_message, "> a new list takes the light's id {0}, and is no light of the world: {1}"_k,
           fresh == light, f.Call(b_ds_list_find_index, kvl::Global(v_worldLights), fresh));
    f.Call(b_ds_list_destroy, fresh);
    // A lost surface is passed over.
    kvl::Value lost = Lib(f, v_light_create_point, 1, 2, 3, kWhite, 5, 6);
    kvl::Value gone = f.Call(tb_surface_create, 8, 8);
    f.Call(b_surface_free, gone);
    f.Call(b_ds_list_set, lost, 15, gone);
    f.Call(b_show_debug_message, "> light_destroy with a lost surface: {0}"_k, Attempt(f, v_light_destroy, lost));

    kvl::Value keyed = Lib(f, v_light_create_point, 1, 2, 3, kWhite, 5, 6);
    kvl::Value first = f.Array(1), second = f.Array(2);
    kvl::Value slot16 = Slot(f, keyed, 16);
    kvl::Value unset = Lib(f, v_light_static_get_array, keyed, 7);
    f.Call(b_show_debug_message, "> light_static_get_array before a set: {0}, slot 16 {1}"_k, unset, slot16);
    Lib(f, v_light_static_set_array, keyed, 7, first);
    Lib(f, v_light_static_set_array, keyed, 7, second);
    kvl::Value got = Lib(f, v_light_static_get_array, keyed, 7);
    f.Call(b_show_debug_message, "> two arrays under one key: {0}, the very array {1}, another key {2}"_k, got,
           got == second, Lib(f, v_light_static_get_array, keyed, 8));
    Lib(f, v_light_destroy, keyed);
}

void World(const kvl::Frame& f) {
    f.Call(b_show_debug_message,
           "> settings: ambient {0}, cull {1}, max map {2}, delay {3}, debug {4}, counters {5} {6}"_k,
           kvl::Global(v_ambientShadowIntensity), kvl::Global(v_shadowCastersCullByCollisionMask),
           kvl::Global(v_lightMaxUniqueShadowMapSize), kvl::Global(v_lightUpdateFrameDelay),
           kvl::Global(v_debugShadowCasters), kvl::Global(v_worldRebuiltLights),
           kvl::Global(v_worldActiveShadowCasters));
    kvl::Value defaults = f.Call(b_array_length_1d, kvl::Global(v_lightDefaultExtensions));
    kvl::Value vertexArrays = f.Call(b_ds_exists, kvl::Global(v_lightVertexArrayMap), 1);
    kvl::Value culled = f.Call(b_ds_exists, kvl::Global(v_worldCulledShadowCastersRTree), 2);
    kvl::Value dirty = f.Call(b_ds_exists, kvl::Global(v_worldDirtyShadowCasters), 2);
    kvl::Value lights = f.Call(b_ds_list_size, kvl::Global(v_worldLights));
    f.Call(b_show_debug_message,
           "> containers: maps {0} {1}, lists {2} {3} {4}, camera {5}, vertex arrays {6}, colour {7}, defaults {8}"_k,
           kvl::Global(v_worldShadowMap), kvl::Global(v_lightShadowMap), lights, dirty, culled,
           kvl::Global(v_worldCustomCamera), vertexArrays, kvl::Global(v_tmp_ColorArray), defaults);
    f.Call(b_show_debug_message, "> uniforms: {0}"_k,
           f.Array(kvl::Global(v_u_AmbientShadow), kvl::Global(v_u_LutIntensity), kvl::Global(v_u_TexelSize),
                   kvl::Global(v_u_TexelSize_ShadowMap), kvl::Global(v_u_LightPosition), kvl::Global(v_u_LightColor),
                   kvl::Global(v_u_LightRange), kvl::Global(v_u_LightIntensity), kvl::Global(v_u_LightAngle),
                   kvl::Global(v_u_LightDirection), kvl::Global(v_u_LightWidth), kvl::Global(v_u_LightType),
                   kvl::Global(v_u_LineEmitterPoint1), kvl::Global(v_u_LineEmitterPoint2)));
    const double pots[] = {0, 0.5, 1, 2, 3, 1000, 1000.5, 1024, 1025, -1, -5};
    for (double n : pots) {
        kvl::Value pot = Lib(f, v_get_next_pot, n);
        f.Call(b_show_debug_message, "> get_next_pot({0}) {1} {2}"_k, n, pot, f.Call(tb_typeof, pot));
    }

    // lighting_free with two lights listed, one of them a second time by
    // hand, and a fresh world after it.
    kvl::Value a = Lib(f, v_light_create_point, 1, 2, 3, kWhite, 5, 6);
    kvl::Value b = Lib(f, v_light_create_point, 1, 2, 3, kWhite, 5, 6);
    kvl::Value c = Lib(f, v_light_create_point, 1, 2, 3, kWhite, 5, 6);
    Lib(f, v_light_add_to_world, a);
    Lib(f, v_light_add_to_world, b);
    Lib(f, v_light_add_to_world, c);
    f.Call(b_ds_list_add, kvl::Global(v_worldLights), b);
    kvl::Value list = kvl::Global(v_worldLights);
    kvl::Value map = kvl::Global(v_worldShadowMap);
    kvl::Value freed = Attempt(f, v_lighting_free);
    kvl::Value listLeft = f.Call(b_ds_exists, list, 2);
    kvl::Value cLeft = f.Call(b_ds_exists, c, 2);
    kvl::Value bLeft = f.Call(b_ds_exists, b, 2);
    kvl::Value aLeft = f.Call(b_ds_exists, a, 2);
    f.Call(b_show_debug_message, "> lighting_free: {0}; lights {1} {2} {3}, world list {4}, shadow map {5}"_k, freed,
           aLeft, bLeft, cLeft, listLeft, kvl::Global(v_worldShadowMap));
    Lib(f, v_lighting_global);
    kvl::Value after = Lib(f, v_light_create_point, 1, 2, 3, kWhite, 5, 6);
    Lib(f, v_light_add_to_world, after);
    kvl::Value listed = f.Call(b_ds_list_find_value, kvl::Global(v_worldLights), 0);
    kvl::Value afterSize = f.Call(b_ds_list_size, kvl::Global(v_worldLights));
    f.Call(b_show_debug_message, "> lighting_global again: world list {0} entry, the light in it {1}"_k, afterSize,
           listed == after);
    Lib(f, v_light_destroy, after);
    (void)map;

    Lib(f, v_lighting_set_dirty, true);
    kvl::Value childDirty = Var(f, kRendererChild, "dirty"_k);
    kvl::Value rendererDirty = Var(f, kRenderer, "dirty"_k);
    f.Call(b_show_debug_message, "> lighting_set_dirty(true): {0} {1}"_k, rendererDirty, childDirty);
    Lib(f, v_lighting_set_dirty);
    childDirty = Var(f, kRendererChild, "dirty"_k);
    rendererDirty = Var(f, kRenderer, "dirty"_k);
    f.Call(b_show_debug_message, "> lighting_set_dirty(): {0} {1}"_k, rendererDirty, childDirty);
}

void Camera(const kvl::Frame& f) {
    kvl::Value c1 = Lib(f, v_lighting_get_active_camera);
    kvl::Value c2 = Lib(f, v_lighting_get_active_camera);
    kvl::Value equal = f.Call(tb_array_equals, c1, c2);
    f.Call(b_show_debug_message, "> no override: {0}, equal {1}, the same array {2}"_k, c1, equal, c1 == c2);
    kvl::Value overrideBefore = kvl::Global(v_worldCustomCamera);
    kvl::Value refused = Attempt(f, v_lighting_update_camera, 1, 2);
    f.Call(b_show_debug_message, "> lighting_update_camera(1, 2) with no override: {0}; the override {1}"_k, refused,
           overrideBefore);
    Lib(f, v_lighting_update_camera, 1, 2, 3, 4);
    kvl::Value kept = Lib(f, v_lighting_get_active_camera);
    kvl::Global(tv_kept) = kept;
    kvl::Value again = Lib(f, v_lighting_get_active_camera);
    f.Call(b_show_debug_message, "> override: {0}, the same array {1}"_k, kept, kept == again);
    kvl::Value overrideAfter = Lib(f, v_lighting_get_active_camera);
    kvl::Value refusedAgain = Attempt(f, v_lighting_update_camera, 1, 2);
    f.Call(b_show_debug_message, "> lighting_update_camera(1, 2) then: {0}; the override {1}"_k, refusedAgain,
           overrideAfter);
}

void Polygons(const kvl::Frame& f) {
    kvl::Value p1 = f.Array(1, 2), p2 = f.Array(3, 4), p3 = f.Array(5, 6);
    kvl::Value polygon = Lib(f, v_polygon_create, f.Array(p1, p2, p3));
    f.Call(b_array_set, p1, 0, 99);
    f.Call(b_show_debug_message, "> polygon_create: of [] {0}, of three points after a change to the first {1}"_k,
           Lib(f, v_polygon_create, f.Array()), polygon);
    f.Call(b_show_debug_message, "> polygon_create of a number: {0}"_k, Attempt(f, v_polygon_create, 5));
    f.Call(b_show_debug_message, "> polygon_from_instance: the unrotated caster {0}"_k,
           Lib(f, v_polygon_from_instance, kWall));
    struct Turn {
        const kvl::Value& text;
        double angle;
    };
    for (const Turn& t : {Turn{"90"_k, 90}, Turn{"0.000005"_k, 0.000005}, Turn{"360"_k, 360}, Turn{"-90"_k, -90}})
        f.Call(b_show_debug_message, "> polygon_from_instance: the 32 x 16 caster at (100, 100), angle {0}: {1}"_k,
               t.text, Lib(f, v_polygon_from_instance, kSpinner, t.angle));
    f.Call(b_show_debug_message, "> polygon_from_instance: no such instance {0}"_k,
           Lib(f, v_polygon_from_instance, kNoInstance, 0));
    f.Call(b_show_debug_message, "> polygon_from_instance: the caller's own angle (0) {0}"_k,
           Lib(f, v_polygon_from_instance, kSpinner));
    kvl::Value areas[4];
    {
        kvl::Value b = f.Array(2, -8), a = f.Array(-3, -4);
        areas[3] = Lib(f, v_polygon_get_area, f.Array(2, a, b));
    }
    {
        kvl::Value d = f.Array(5, 4), c = f.Array(0, 3), b = f.Array(5, 2), a = f.Array(10, 1);
        areas[2] = Lib(f, v_polygon_get_area, f.Array(4, a, b, c, d));
    }
    areas[1] = Lib(f, v_polygon_get_area, f.Array(0));
    {
        kvl::Value a = f.Array(5, 7);
        areas[0] = Lib(f, v_polygon_get_area, f.Array(1, a));
    }
    f.Call(b_show_debug_message, "> polygon_get_area: {0} {1} {2} {3}"_k, areas[0], areas[1], areas[2], areas[3]);
    kvl::Value emptyPath = Lib(f, v_path_get_area, 1);
    kvl::Value pathArea = Lib(f, v_path_get_area, 0);
    f.Call(b_show_debug_message, "> path_get_area: {0}, of a path with no points {1}"_k, pathArea, emptyPath);
    kvl::Value noPoints = Lib(f, v_polygon_from_path, 1, 0, 0);
    kvl::Value offset = Lib(f, v_polygon_from_path, 0, 100, 0);
    kvl::Value plain = Lib(f, v_polygon_from_path, 0, 0, 0);
    f.Call(b_show_debug_message, "> polygon_from_path: offsets 0 {0}, offset x 100 {1}, no points {2}"_k, plain, offset,
           noPoints);
    kvl::Value c = f.Array(2, 0), b = f.Array(1, 0), a = f.Array(0, 0);
    kvl::Value direction = Lib(f, v_tri_direction, a, b, c);
    kvl::Value directionType = f.Call(tb_typeof, direction);
    kvl::Value y = f.Array(0, 1), x = f.Array(1, 0);
    kvl::Value cross = Lib(f, v_cross_product, x, y);
    f.Call(b_show_debug_message, "> cross_product([1, 0], [0, 1]) {0}, tri_direction([0, 0], [1, 0], [2, 0]) {1} {2}"_k,
           cross, direction, directionType);
    // A square in each winding: the reference side decides whether an edge is in.
    kvl::Value corners[4] = {f.Array(0, 0), f.Array(10, 0), f.Array(10, 10), f.Array(0, 10)};
    kvl::Value square = f.Array(4, corners[0], corners[1], corners[2], corners[3]);
    kvl::Value other = f.Array(4, corners[0], corners[3], corners[2], corners[1]);
    struct Probe {
        double x, y;
    };
    for (Probe p : {Probe{5, 5}, Probe{10, 5}, Probe{11, 5}, Probe{5, 0}}) {
        kvl::Value inOther = Lib(f, v_point_in_polygon, other, f.Array(p.x, p.y));
        kvl::Value inSquare = Lib(f, v_point_in_polygon, square, f.Array(p.x, p.y));
        f.Call(b_show_debug_message, "> point_in_polygon at ({0}, {1}): {2} {3}"_k, p.x, p.y, inSquare, inOther);
    }
    kvl::Value origin = f.Array(0, 0);
    kvl::Value second = f.Array(1, 1), first = f.Array(0, 0);
    kvl::Value line = f.Array(2, first, second);
    kvl::Value twoPoints = Lib(f, v_point_in_polygon, line, origin);
    f.Call(b_show_debug_message, "> point_in_polygon of two points: {0}"_k, twoPoints);
}

void Casters(const kvl::Frame& f) {
    kvl::Value exist = Lib(f, v_shadow_casters_exist);
    kvl::Value lastCamera = Var(f, kWall, "last_camera"_k);
    kvl::Value outside = Var(f, kWall, "outside_active_camera"_k);
    kvl::Value area = Var(f, kWall, "cached_polygon_area"_k);
    kvl::Value flags = Var(f, kWall, "flags"_k);
    kvl::Value flagsType = f.Call(tb_typeof, flags);
    kvl::Value shadowLength = Var(f, kWall, "shadow_length"_k);
    f.Call(b_show_debug_message,
           "> the wall: shadow_length {0}, flags {1} {2}, area {3}, outside {4}, last camera {5}; casters exist {6}"_k,
           shadowLength, flags, flagsType, area, outside, lastCamera, exist);
    kvl::Value light = Lib(f, v_light_create_point, 100, 100, 3, kWhite, 5, 6);
    f.Call(b_ds_list_set, light, 6, kvl::Int64(2));
    Lib(f, v_light_acknowledge_shadow_caster, light, kWall);
    kvl::Value set = Slot(f, light, 13);
    flags = Slot(f, light, 6);
    f.Call(b_show_debug_message, "> acknowledge with nothing ignored: flags {0}, set {1}"_k, flags, set);
    Lib(f, v_light_ignore_shadow_caster, light);
    set = Slot(f, light, 13);
    kvl::Value setSize = f.Call(b_ds_map_size, set);
    flags = Slot(f, light, 6);
    flagsType = f.Call(tb_typeof, flags);
    f.Call(b_show_debug_message, "> ignore with the light alone: flags {0} {1}, set size {2}"_k, flags, flagsType,
           setSize);
    f.Call(b_ds_list_set, light, 6, kvl::Int64(2));
    Lib(f, v_light_acknowledge_shadow_caster, light);
    set = Slot(f, light, 13);
    flags = Slot(f, light, 6);
    f.Call(b_show_debug_message, "> acknowledge of the empty set: flags {0}, set {1}"_k, flags, set);
    Lib(f, v_light_ignore_shadow_caster, light, kWall, kWall, kSpinner);
    Lib(f, v_light_add_to_world, light);
    kvl::Global(tv_light) = light;
}

// The test's Create: the library through its global methods, as tables.
KVL_EVENT(kvl_Object_obj_tester_Create_0) {
    kvl::Frame f(self, other);
    World(f);
    Records(f);
    Extensions(f);
    Registry(f);
    Camera(f);
    Polygons(f);
    Casters(f);
}

// Another instance writes the override: with copy-on-write the global gets
// its own copy, and what the tester kept stays as it was.
KVL_EVENT(kvl_Object_obj_probe_Create_0) {
    kvl::Frame f(self, other);
    Lib(f, v_lighting_update_camera, 5, 6, 7, 8);
    kvl::Value active = Lib(f, v_lighting_get_active_camera);
    f.Call(b_show_debug_message,
           "> another instance's lighting_update_camera(5, 6, 7, 8): the kept array {0}, the override {1}"_k,
           kvl::Global(tv_kept), active);
}

// The first frame's Step: the light, the casters' polygons and a containment
// test, the ignored casters a frame later, the outlines, then the light goes.
KVL_EVENT(kvl_Object_obj_tester_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value light = kvl::Global(tv_light);
    kvl::Value slots = Slots(f, light);
    f.Call(b_show_debug_message, "> step: the light's slots {0}"_k, slots);
    kvl::Value spun = Var(f, kSpinner, "polygon"_k);
    kvl::Value wall = Var(f, kWall, "polygon"_k);
    f.Call(b_show_debug_message, "> step: the casters' polygons {0} {1}"_k, wall, spun);
    kvl::Value atOrigin = Lib(f, v_point_in_polygon, spun, f.Array(0, 0));
    kvl::Value atCentre = Lib(f, v_point_in_polygon, spun, f.Array(100, 100));
    f.Call(b_show_debug_message, "> step: point_in_polygon of the rotated caster at (100, 100) {0}, at (0, 0) {1}"_k,
           atCentre, atOrigin);
    kvl::Value ignored = Slot(f, light, 13);
    kvl::Value spinnerIgnored = f.Call(tb_ds_map_exists, ignored, kSpinner);
    kvl::Value wallIgnored = f.Call(tb_ds_map_exists, ignored, kWall);
    f.Call(b_show_debug_message, "> step: still ignored {0} {1}"_k, wallIgnored, spinnerIgnored);
    Lib(f, v_light_acknowledge_shadow_caster, light, kWall);
    kvl::Value setSize = f.Call(b_ds_map_size, ignored);
    f.Call(b_show_debug_message, "> step: one acknowledged: set size {0}"_k, setSize);
    Lib(f, v_light_acknowledge_shadow_caster, light, kSpinner);
    kvl::Value flags = Slot(f, light, 6);
    kvl::Value mapLeft = f.Call(b_ds_exists, ignored, 1);
    kvl::Value set = Slot(f, light, 13);
    f.Call(b_show_debug_message, "> step: both acknowledged: set {0}, the map {1}, flags {2}"_k, set, mapLeft, flags);

    f.Call(b_draw_set_colour, 255);
    f.Call(b_draw_set_alpha, 0.5);
    Lib(f, v_lighting_debug_shadow_casters, 65535);
    kvl::Value alpha = f.Call(b_draw_get_alpha);
    kvl::Value colour = f.Call(b_draw_get_colour);
    f.Call(b_show_debug_message, "> step: after the outlines: colour {0}, alpha {1}"_k, colour, alpha);
    kvl::Value bare = f.Call(tb_instance_create_depth, 0, 0, 0, obj_shadow_caster);
    kvl::Value raised = Attempt(f, v_lighting_debug_shadow_casters, 65535);
    f.Call(b_show_debug_message, "> step: outlines with a caster without a polygon: {0}"_k, raised);
    alpha = f.Call(b_draw_get_alpha);
    colour = f.Call(b_draw_get_colour);
    f.Call(b_show_debug_message, "> step: then colour {0}, alpha {1}"_k, colour, alpha);
    f.Call(tb_instance_destroy, bare);

    // The attenuation extension around a light drawn with the light shader,
    // which shows its uniforms: red the switch, green alpha, blue beta.
    kvl::Value lit = Lib(f, v_light_create_point, 1, 2, 3, kWhite, 5, 6);
    kvl::Value pixels[2];
    for (int32_t index = 0; index < 2; ++index) {
        kvl::Value surface = f.Call(tb_surface_create, 4, 4);
        f.Call(tb_surface_set_target, surface);
        f.Call(tb_draw_clear_alpha, 0, 0);
        f.Call(tb_shader_set, 20);
        Lib(f, v_light_enumerate_extensions, lit, index);
        f.Call(tb_draw_rectangle, 0, 0, 4, 4, false);
        f.Call(tb_shader_reset);
        f.Call(tb_surface_reset_target);
        pixels[index] = f.Call(tb_surface_getpixel_ext, surface, 2, 2);
        f.Call(b_surface_free, surface);
    }
    f.Call(b_show_debug_message, "> step: the light shader after the attenuation's apply {0}, after its reset {1}"_k,
           pixels[0], pixels[1]);
    Lib(f, v_light_destroy, lit);

    Lib(f, v_light_destroy, light);
    kvl::Value listSize = f.Call(b_ds_list_size, kvl::Global(v_worldLights));
    f.Call(b_show_debug_message, "> step: after light_destroy the world list holds {0}"_k, listSize);
    // The world's keeper goes: its Destroy event frees the world.
    kvl::Value lights = kvl::Global(v_worldLights);
    f.Call(tb_instance_destroy, 100001);
    kvl::Value listLeft = f.Call(b_ds_exists, lights, 2);
    f.Call(b_show_debug_message, "> step: obj_lighting_init destroyed: the world list {0}"_k, listLeft);
    f.Call(b_game_end);
}

CLinkTableBuilder g_builder;

// The program's links first, in game/lists.def's order (the libraries',
// then the game's: their code indexes), then the test's.
void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    b.Global(&tv_light).Global(&tv_kept).Variable(&tv_id).Variable(&tv_message);
    for (CodeLinkBuiltinRef* r :
         {&tb_variable_instance_get, &tb_ds_map_exists, &tb_ds_list_clear, &tb_array_equals, &tb_texture_get_uvs,
          &tb_instance_create_depth, &tb_instance_destroy, &tb_typeof, &tb_method_call, &tb_surface_create,
          &tb_surface_set_target, &tb_surface_reset_target, &tb_surface_getpixel_ext, &tb_draw_clear_alpha,
          &tb_draw_rectangle, &tb_shader_set, &tb_shader_reset, &tb_instance_exists})
        b.Builtin(r);
    // The description lists these after `include game_code.wadkit`, in this order.
    b.Code("kvl_Script_t_ext_a_apply", kvl_Script_t_ext_a_apply);
    b.Code("kvl_Script_t_ext_a_reset", kvl_Script_t_ext_a_reset);
    b.Code("kvl_Script_t_ext_b_apply", kvl_Script_t_ext_b_apply);
    b.Code("kvl_Script_t_ext_b_reset", kvl_Script_t_ext_b_reset);
    b.Code("kvl_Object_obj_wall_Create_0", kvl_Object_obj_wall_Create_0);
    b.Code("kvl_Object_obj_spinner_Create_0", kvl_Object_obj_spinner_Create_0);
    b.Code("kvl_Object_obj_spinner_Step_0", kvl_Object_obj_spinner_Step_0);
    b.Code("kvl_Object_obj_tester_Create_0", kvl_Object_obj_tester_Create_0);
    b.Code("kvl_Object_obj_tester_Step_0", kvl_Object_obj_tester_Step_0);
    b.Code("kvl_Object_obj_probe_Create_0", kvl_Object_obj_probe_Create_0);
    b.Install();
}

}  // namespace

int main(int argc, char** argv) {
    BuildTable();
    return Runner_Main(argc, argv);
}
