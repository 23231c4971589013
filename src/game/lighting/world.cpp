// The lighting world: the library's globals, made by lighting_global and
// released by lighting_free (obj_lighting_init runs the two), the renderers'
// dirty mark, the power of two that sizes a light's own map, and the camera
// rectangle every screen measure of the library is taken against.
#include <cstdint>

#include "game/lighting/lighting.h"
#include "runner/base/error_raise.h"

using namespace lighting;

namespace {

// The uniform handles, fetched last, in this order.
struct UniformLink {
    CodeLinkVarRef* global;
    int32_t shader;
    const kvl::Value& name;
    bool sampler;
};

}  // namespace

// function lighting_global()
KVL_SCRIPT(kvl_Script_lighting_global) {
    kvl::Frame f(self, other, result);
    f.Line(2), kvl::Global(v_ambientShadowIntensity) = 0.85;
    f.Line(3), kvl::Global(v_shadowCastersCullByCollisionMask) = true;
    f.Line(4), kvl::Global(v_lightMaxUniqueShadowMapSize) = 1024;
    f.Line(5), kvl::Global(v_lightUpdateFrameDelay) = 1;
    f.Line(6), kvl::Global(v_debugShadowCasters) = false;
    kvl::Value apply = (f.Line(7), kvl::Method(kvl_Script_ext_light_attenuation_apply));
    kvl::Value reset = kvl::Method(kvl_Script_ext_light_attenuation_reset);
    kvl::Value attenuation = f.Call(kvl_Script_light_create_extension, apply, reset);
    kvl::Value defaults = f.Array(attenuation);
    kvl::Global(v_lightDefaultExtensions) = defaults;
    f.Line(8), f.Call(kvl_Script_ext_light_attenuation_init);
    f.Line(9), kvl::Global(v_worldRebuiltLights) = 0;
    f.Line(10), kvl::Global(v_worldActiveShadowCasters) = 0;
    f.Line(11), f.Call(b_vertex_format_begin);
    f.Line(12), f.Call(b_vertex_format_add_position);
    f.Line(13), f.Call(b_vertex_format_add_color);
    kvl::Value format = (f.Line(14), f.Call(b_vertex_format_end));
    kvl::Global(v_lightVertexFormat) = format;
    f.Line(15), kvl::Global(v_worldShadowMap) = kvl::Undefined();
    f.Line(16), kvl::Global(v_lightShadowMap) = kvl::Undefined();
    kvl::Value lights = (f.Line(17), f.Call(b_ds_list_create));
    kvl::Global(v_worldLights) = lights;
    kvl::Value dirty = (f.Line(18), f.Call(b_ds_list_create));
    kvl::Global(v_worldDirtyShadowCasters) = dirty;
    kvl::Value culled = (f.Line(19), f.Call(b_ds_list_create));
    kvl::Global(v_worldCulledShadowCastersRTree) = culled;
    f.Line(20), kvl::Global(v_worldCustomCamera) = kvl::Undefined();
    kvl::Value vertexArrays = (f.Line(21), f.Call(b_ds_map_create));
    kvl::Global(v_lightVertexArrayMap) = vertexArrays;
    kvl::Value colour = (f.Line(22), f.Call(b_array_create, 4));
    kvl::Global(v_tmp_ColorArray) = colour;
    const UniformLink uniforms[] = {
        {&v_u_AmbientShadow, kShadowMapShader, "u_AmbientShadow"_k, false},
        {&v_u_LutIntensity, kLightShader, "u_LutIntensity"_k, true},
        {&v_u_TexelSize, kLightShader, "u_TexelSize"_k, false},
        {&v_u_TexelSize_ShadowMap, kShadowMapShader, "u_TexelSize"_k, false},
        {&v_u_LightPosition, kLightShader, "u_LightPosition"_k, false},
        {&v_u_LightColor, kLightShader, "u_LightColor"_k, false},
        {&v_u_LightRange, kLightShader, "u_LightRange"_k, false},
        {&v_u_LightIntensity, kLightShader, "u_LightIntensity"_k, false},
        {&v_u_LightAngle, kLightShader, "u_LightAngle"_k, false},
        {&v_u_LightDirection, kLightShader, "u_LightDirection"_k, false},
        {&v_u_LightWidth, kLightShader, "u_LightWidth"_k, false},
        {&v_u_LightType, kLightShader, "u_LightType"_k, false},
        {&v_u_LineEmitterPoint1, kLightShader, "u_LineEmitterPoint1"_k, false},
        {&v_u_LineEmitterPoint2, kLightShader, "u_LineEmitterPoint2"_k, false},
    };
    for (const UniformLink& u : uniforms) {
        kvl::Value handle = (f.Line(23), u.sampler ? f.Call(b_shader_get_sampler_index, u.shader, u.name)
                                                   : f.Call(b_shader_get_uniform, u.shader, u.name));
        kvl::Global(*u.global) = handle;
    }
    return f.Return();
}

// function lighting_free(): destroys the lights, then the containers, the
// vertex format and the surfaces. light_destroy takes each light out of the
// list, so the list is emptied from the front; an entry that is no longer a
// live list (added past light_add_to_world, then destroyed) is dropped unseen.
KVL_SCRIPT(kvl_Script_lighting_free) {
    kvl::Frame f(self, other, result);
    kvl::Value format = (f.Line(2), kvl::Global(v_lightVertexFormat));
    f.Call(b_vertex_format_delete, format);
    kvl::Value lights = (f.Line(3), kvl::Global(v_worldLights));
    for (;;) {
        kvl::Value size = (f.Line(4), f.Call(b_ds_list_size, lights));
        if (!(size > 0)) break;
        kvl::Value light = (f.Line(5), f.Call(b_ds_list_find_value, lights, 0));
        kvl::Value live = (f.Line(6), f.Call(b_ds_exists, light, kDsTypeList));
        if (live) {
            f.Line(7), f.Call(kvl_Script_light_destroy, light);
            // A light that light_destroy could not take out (the list was
            // replaced meanwhile) is not visited twice.
            kvl::Value first = (f.Line(8), f.Call(b_ds_list_find_value, lights, 0));
            if (first == light) f.Call(b_ds_list_delete, lights, 0);
        } else {
            f.Line(10), f.Call(b_ds_list_delete, lights, 0);
        }
    }
    f.Line(12), f.Call(b_ds_list_destroy, lights);
    kvl::Value vertexArrays = (f.Line(13), kvl::Global(v_lightVertexArrayMap));
    f.Call(b_ds_map_destroy, vertexArrays);
    for (CodeLinkVarRef* ref : {&v_worldShadowMap, &v_lightShadowMap}) {
        kvl::Value surface = (f.Line(14), kvl::Global(*ref));
        if (surface.IsUndefined()) continue;
        kvl::Value exists = (f.Line(15), f.Call(b_surface_exists, surface));
        if (exists) f.Call(b_surface_free, surface);
    }
    kvl::Value dirty = (f.Line(17), kvl::Global(v_worldDirtyShadowCasters));
    f.Call(b_ds_list_destroy, dirty);
    kvl::Value culled = (f.Line(18), kvl::Global(v_worldCulledShadowCastersRTree));
    f.Call(b_ds_list_destroy, culled);
    return f.Return();
}

// function lighting_set_dirty(value)
KVL_SCRIPT(kvl_Script_lighting_set_dirty) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    for (auto renderer : f.With(obj_light_renderer)) f.Line(2), f.Self(v_dirty) = args[0];
    return f.Return();
}

// function get_next_pot(n): the smallest power of two not below n, for n from
// 1 to 2^32, by filling the bits below the highest one (64-bit integers; a
// real truncates toward zero, as the runtime's OR does).
KVL_SCRIPT(kvl_Script_get_next_pot) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value less = (f.Line(2), args[0] - 1);
    int64_t v = less.AsInt64();
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    // Wraps as the runtime's 64-bit sum does (n beyond 2^63 is no power of two anyway).
    return f.Line(4), f.Return(kvl::Int64(static_cast<int64_t>(static_cast<uint64_t>(v) + 1)));
}

// obj_lighting_init: sets the library up in its Create event and frees it in
// its Destroy event. The game's rooms take its Clean Up instead, which also
// runs when the room ends (no Destroy does): a room with lights entered and
// left again would otherwise leave the world's lists, its vertex-array map,
// its vertex format and its two shadow maps behind every time. The room's
// lights may be cleaned up after it and still take their records out of the
// world's list, so it gives them back first, as their own Clean Up would (a
// light given back does nothing more there). An instance destroyed frees
// the world once: its Clean Up follows the Destroy that freed it.
KVL_EVENT(kvl_Object_obj_lighting_init_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(kvl_Script_lighting_global);
    f.Self(v_world_freed) = false;
}

KVL_EVENT(kvl_Object_obj_lighting_init_Destroy_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(kvl_Script_lighting_free);
    f.Self(v_world_freed) = true;
}

KVL_EVENT(kvl_Object_obj_lighting_init_CleanUp_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_world_freed)) return;
    for ([[maybe_unused]] auto light : f.With(obj_light)) f.Line(2), ReleaseLight(f);
    f.Line(3), f.Call(kvl_Script_lighting_free);
    f.Self(v_world_freed) = true;
}

// ---- the camera

// function lighting_get_active_camera(): the override itself (not a copy)
// once there is one, else a new [x, y, width, height] of the active camera.
KVL_SCRIPT(kvl_Script_lighting_get_active_camera) {
    kvl::Frame f(self, other, result);
    kvl::Value custom = (f.Line(2), kvl::Global(v_worldCustomCamera));
    if (!custom.IsUndefined()) return f.Return(custom);
    kvl::Value cam = (f.Line(3), f.Call(b_camera_get_active));
    kvl::Value x = (f.Line(4), f.Call(b_camera_get_view_x, cam));
    kvl::Value y = f.Call(b_camera_get_view_y, cam);
    kvl::Value w = f.Call(b_camera_get_view_width, cam);
    kvl::Value h = f.Call(b_camera_get_view_height, cam);
    return f.Return(f.Array(x, y, w, h));
}

// function lighting_update_camera(x, y, width, height): the override's four
// elements, written as ordinary element writes of the global. A rectangle
// with a part that is no number would make every later composite fail, so it
// is refused here, at the call that gives it, and the override keeps its
// values.
KVL_SCRIPT(kvl_Script_lighting_update_camera) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    for (int32_t i = 0; i < 4; ++i) {
        const uint32_t kind = args[i].Kind();
        if (kind != KIND_REAL && kind != KIND_INT32 && kind != KIND_INT64 && kind != KIND_BOOL)
            Error_Raise("lighting_update_camera argument %d incorrect type (%s) expecting a Number", i + 1,
                        kind == KIND_UNDEFINED ? "undefined" : "not a number");
    }
    kvl::Value custom = (f.Line(2), kvl::Global(v_worldCustomCamera));
    if (custom.IsUndefined()) {
        kvl::Value made = (f.Line(3), f.Call(b_array_create, 4));
        kvl::Global(v_worldCustomCamera) = made;
    }
    // Elements of a global: the same writes as a variable of self whose self
    // is the global object, with this script's array owner.
    kvl::Frame global(GC_GetGlobalObject(), f.other(), f.name());
    global.ArrayOwnerKey(reinterpret_cast<uintptr_t>(f.self()));
    global.Line(4), global.SelfAt(v_worldCustomCamera, 0) = args[0];
    global.Line(5), global.SelfAt(v_worldCustomCamera, 1) = args[1];
    global.Line(6), global.SelfAt(v_worldCustomCamera, 2) = args[2];
    global.Line(7), global.SelfAt(v_worldCustomCamera, 3) = args[3];
    return f.Return();
}

LIGHTING_BINDER(lighting_global)
LIGHTING_BINDER(lighting_free)
LIGHTING_BINDER(lighting_set_dirty)
LIGHTING_BINDER(get_next_pot)
LIGHTING_BINDER(lighting_get_active_camera)
LIGHTING_BINDER(lighting_update_camera)
