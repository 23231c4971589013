// Lights: the twenty-slot record and its constructors, the world list,
// disposal, the per-light cache of static arrays, and extensions (pairs of
// scripts run around a light's compositing) with the attenuation extension.
#include "game/lighting/lighting.h"

using namespace lighting;

namespace {

// The lookup sprite of a kind (KVL equality: a real 2 is the kind 2), or -1.
int32_t LutSpriteOf(const kvl::Value& kind) {
    if (kind == kLightTypePoint) return kSpriteLutPoint;
    if (kind == kLightTypeSpot) return kSpriteLutSpot;
    if (kind == kLightTypeArea) return kSpriteLutArea;
    if (kind == kLightTypeLine) return kSpriteLutLine;
    return -1;
}

}  // namespace

// function light_create(x, y, shadow_length, type, colour, range, intensity)
KVL_SCRIPT(kvl_Script_light_create) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 7);
    kvl::Value light = (f.Line(2), f.Call(b_ds_list_create));
    f.Line(3), f.Call(b_ds_list_set, light, kLightX, args[0]);
    f.Call(b_ds_list_set, light, kLightY, args[1]);
    f.Call(b_ds_list_set, light, kLightColor, args[4]);
    f.Call(b_ds_list_set, light, kLightIntensity, args[6]);
    f.Call(b_ds_list_set, light, kLightRange, args[5]);
    f.Call(b_ds_list_set, light, kLightType, args[3]);
    f.Call(b_ds_list_set, light, kLightFlags, kvl::Int64(kLightFlagDirty | kLightFlagCastsShadows));
    f.Call(b_ds_list_set, light, kLightShadowLength, args[2]);
    const int32_t sprite = (f.Line(4), LutSpriteOf(args[3]));
    kvl::Value lut;
    if (sprite >= 0) lut = (f.Line(5), f.Call(b_sprite_get_texture, sprite, 0));
    f.Line(6), f.Call(b_ds_list_set, light, kLightLutTexture, lut);
    f.Line(7), f.Call(b_ds_list_set, light, kLightAngle, 0);
    f.Call(b_ds_list_set, light, kLightDirection, 0);
    f.Call(b_ds_list_set, light, kLightWidth, 0);
    for (int32_t slot = kLightExtensions; slot < kLightRecordSize; ++slot)
        f.Line(8), f.Call(b_ds_list_set, light, slot, kvl::Undefined());
    kvl::Value defaults = (f.Line(9), kvl::Global(v_lightDefaultExtensions));
    if (!defaults.IsUndefined()) {
        kvl::Value n = (f.Line(10), f.Call(b_array_length_1d, defaults));
        for (kvl::Value i = 0; f.Line(11), i < n; ++i) {
            kvl::Value extension = kvl::At(defaults, i);
            f.Call(kvl_Script_light_add_extension, light, extension);
        }
    }
    return f.Line(12), f.Return(light);
}

// The kind-specific constructors: light_create's first six arguments with the
// kind fourth, then their extra slots in this order.
// function light_create_point(x, y, shadow_length, colour, range, intensity)
KVL_SCRIPT(kvl_Script_light_create_point) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 6);
    kvl::Value light = (f.Line(2), f.Call(kvl_Script_light_create, args[0], args[1], args[2],
                                          kvl::Int64(kLightTypePoint), args[3], args[4], args[5]));
    return f.Line(3), f.Return(light);
}

// function light_create_spot(x, y, shadow_length, colour, range, intensity, angle, direction)
KVL_SCRIPT(kvl_Script_light_create_spot) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 8);
    kvl::Value light = (f.Line(2), f.Call(kvl_Script_light_create, args[0], args[1], args[2],
                                          kvl::Int64(kLightTypeSpot), args[3], args[4], args[5]));
    f.Line(3), f.Call(b_ds_list_set, light, kLightAngle, args[6]);
    f.Line(4), f.Call(b_ds_list_set, light, kLightDirection, args[7]);
    return f.Line(5), f.Return(light);
}

// function light_create_area(x, y, shadow_length, colour, range, intensity, width, direction)
KVL_SCRIPT(kvl_Script_light_create_area) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 8);
    kvl::Value light = (f.Line(2), f.Call(kvl_Script_light_create, args[0], args[1], args[2],
                                          kvl::Int64(kLightTypeArea), args[3], args[4], args[5]));
    f.Line(3), f.Call(b_ds_list_set, light, kLightDirection, args[7]);
    f.Line(4), f.Call(b_ds_list_set, light, kLightWidth, args[6]);
    return f.Line(5), f.Return(light);
}

// function light_create_directional(x, y, shadow_length, colour, range, intensity, direction)
KVL_SCRIPT(kvl_Script_light_create_directional) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 7);
    kvl::Value light = (f.Line(2), f.Call(kvl_Script_light_create, args[0], args[1], args[2],
                                          kvl::Int64(kLightTypeDirectional), args[3], args[4], args[5]));
    f.Line(3), f.Call(b_ds_list_set, light, kLightDirection, args[6]);
    return f.Line(4), f.Return(light);
}

// function light_create_line(x, y, shadow_length, colour, range, intensity, width, direction)
KVL_SCRIPT(kvl_Script_light_create_line) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 8);
    kvl::Value light = (f.Line(2), f.Call(kvl_Script_light_create, args[0], args[1], args[2],
                                          kvl::Int64(kLightTypeLine), args[3], args[4], args[5]));
    f.Line(3), f.Call(b_ds_list_set, light, kLightDirection, args[7]);
    f.Line(4), f.Call(b_ds_list_set, light, kLightWidth, args[6]);
    return f.Line(5), f.Return(light);
}

// function light_add_extension(light, extension): appended, even when listed.
KVL_SCRIPT(kvl_Script_light_add_extension) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value list = (f.Line(2), f.Call(b_ds_list_find_value, args[0], kLightExtensions));
    if (f.Line(3), list.IsUndefined()) {
        list = (f.Line(4), f.Call(b_ds_list_create));
        f.Line(5), f.Call(b_ds_list_set, args[0], kLightExtensions, list);
    }
    f.Line(7), f.Call(b_ds_list_add, list, args[1]);
    return f.Return();
}

// ---- the world list

// function light_add_to_world(light): listed once however often it is added,
// since the world's disposal destroys every entry.
KVL_SCRIPT(kvl_Script_light_add_to_world) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value lights = (f.Line(2), kvl::Global(v_worldLights));
    kvl::Value at = (f.Line(2), f.Call(b_ds_list_find_index, lights, args[0]));
    if (f.Line(3), at == -1) f.Call(b_ds_list_add, lights, args[0]);
    return f.Return();
}

// function light_remove_from_world(light)
KVL_SCRIPT(kvl_Script_light_remove_from_world) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value lights = (f.Line(2), kvl::Global(v_worldLights));
    kvl::Value at = (f.Line(2), f.Call(b_ds_list_find_index, lights, args[0]));
    if (f.Line(3), at != -1) f.Call(b_ds_list_delete, lights, at);
    return f.Return();
}

// function light_destroy(light): frees what slots 12 to 18 hold, then the
// list. A destroyed light's ids are free for the next lists and maps, so it
// leaves the world list first: an entry left there would name whatever list
// takes its id next.
KVL_SCRIPT(kvl_Script_light_destroy) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    const kvl::Value& light = args[0];
    kvl::Value lights = (f.Line(2), kvl::Global(v_worldLights));
    if (!lights.IsUndefined()) {
        kvl::Value live = (f.Line(3), f.Call(b_ds_exists, lights, kDsTypeList));
        if (live) {
            kvl::Value at = (f.Line(4), f.Call(b_ds_list_find_index, lights, light));
            while (f.Line(5), at != -1) {
                f.Line(6), f.Call(b_ds_list_delete, lights, at);
                at = (f.Line(7), f.Call(b_ds_list_find_index, lights, light));
            }
        }
    }
    kvl::Value buffer = (f.Line(10), f.Call(b_ds_list_find_value, light, kLightVertexBuffer));
    if (!buffer.IsUndefined()) f.Call(b_vertex_delete_buffer, buffer);
    kvl::Value surface = (f.Line(11), f.Call(b_ds_list_find_value, light, kLightShadowSurface));
    if (!surface.IsUndefined()) {
        kvl::Value exists = (f.Line(12), f.Call(b_surface_exists, surface));
        if (exists) f.Call(b_surface_free, surface);
    }
    for (int32_t slot : {kLightStaticArrays, kLightOutOfRangeCasters, kLightBehindCasters}) {
        kvl::Value map = (f.Line(14), f.Call(b_ds_list_find_value, light, slot));
        if (!map.IsUndefined()) f.Call(b_ds_map_destroy, map);
    }
    kvl::Value extensions = (f.Line(16), f.Call(b_ds_list_find_value, light, kLightExtensions));
    if (!extensions.IsUndefined()) f.Call(b_ds_list_destroy, extensions);
    kvl::Value ignored = (f.Line(17), f.Call(b_ds_list_find_value, light, kLightIgnoredCasters));
    if (!ignored.IsUndefined()) f.Call(b_ds_map_destroy, ignored);
    f.Line(18), f.Call(b_ds_list_destroy, light);
    return f.Return();
}

// function light_static_set_array(light, key, array)
KVL_SCRIPT(kvl_Script_light_static_set_array) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value map = (f.Line(2), f.Call(b_ds_list_find_value, args[0], kLightStaticArrays));
    if (f.Line(3), map.IsUndefined()) {
        map = (f.Line(4), f.Call(b_ds_map_create));
        f.Line(5), f.Call(b_ds_list_set, args[0], kLightStaticArrays, map);
    }
    f.Line(7), f.Call(b_ds_map_set, map, args[1], args[2]);
    return f.Return();
}

// function light_static_get_array(light, key)
KVL_SCRIPT(kvl_Script_light_static_get_array) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value map = (f.Line(2), f.Call(b_ds_list_find_value, args[0], kLightStaticArrays));
    if (f.Line(3), map.IsUndefined()) return f.Return();
    kvl::Value array = (f.Line(4), f.Call(b_ds_map_find_value, map, args[1]));
    return f.Return(array);
}

// ---- extensions

// function light_create_extension(apply, reset)
KVL_SCRIPT(kvl_Script_light_create_extension) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value record = (f.Line(2), f.Call(b_array_create, 2));
    f.Line(3), f.Call(b_array_set, record, kLightExtensionApply, args[0]);
    f.Call(b_array_set, record, kLightExtensionReset, args[1]);
    return f.Line(4), f.Return(record);
}

// function light_enumerate_extensions(light, index): script `index` of every
// record, in the order they were added; records added meanwhile wait for the
// next time.
KVL_SCRIPT(kvl_Script_light_enumerate_extensions) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value list = (f.Line(2), f.Call(b_ds_list_find_value, args[0], kLightExtensions));
    if (f.Line(3), list.IsUndefined()) return f.Return();
    kvl::Value n = (f.Line(4), f.Call(b_ds_list_size, list));
    for (kvl::Value i = 0; f.Line(5), i < n; ++i) {
        kvl::Value record = (f.Line(6), f.Call(b_ds_list_find_value, list, i));
        kvl::Value script = kvl::At(record, args[1]);
        f.Line(7), f.Call(b_script_execute, script, args[0]);
    }
    return f.Return();
}

// function ext_light_attenuation_init()
KVL_SCRIPT(kvl_Script_ext_light_attenuation_init) {
    kvl::Frame f(self, other, result);
    f.Line(2), kvl::Global(v_EXT_attenuation_alpha) = 0.2;
    f.Line(3), kvl::Global(v_EXT_attenuation_beta) = 0.4;
    kvl::Value enabled = (f.Line(4), f.Call(b_shader_get_uniform, kLightShader, "u_AttenuationEnabled"_k));
    kvl::Global(v_u_AttenuationEnabled) = enabled;
    kvl::Value alpha = (f.Line(5), f.Call(b_shader_get_uniform, kLightShader, "u_AttenuationAlpha"_k));
    kvl::Global(v_u_AttenuationAlpha) = alpha;
    kvl::Value beta = (f.Line(6), f.Call(b_shader_get_uniform, kLightShader, "u_AttenuationBeta"_k));
    kvl::Global(v_u_AttenuationBeta) = beta;
    return f.Return();
}

// function ext_light_attenuation_apply(light): the same coefficients for every light.
KVL_SCRIPT(kvl_Script_ext_light_attenuation_apply) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value enabled = (f.Line(2), kvl::Global(v_u_AttenuationEnabled));
    f.Call(b_shader_set_uniform_i, enabled, 1);
    kvl::Value alpha = (f.Line(3), kvl::Global(v_u_AttenuationAlpha));
    kvl::Value alphaValue = kvl::Global(v_EXT_attenuation_alpha);
    f.Call(b_shader_set_uniform_f, alpha, alphaValue);
    kvl::Value beta = (f.Line(4), kvl::Global(v_u_AttenuationBeta));
    kvl::Value betaValue = kvl::Global(v_EXT_attenuation_beta);
    f.Call(b_shader_set_uniform_f, beta, betaValue);
    return f.Return();
}

// function ext_light_attenuation_reset(light)
KVL_SCRIPT(kvl_Script_ext_light_attenuation_reset) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value enabled = (f.Line(2), kvl::Global(v_u_AttenuationEnabled));
    f.Call(b_shader_set_uniform_i, enabled, 0);
    return f.Return();
}

LIGHTING_BINDER(light_create)
LIGHTING_BINDER(light_create_point)
LIGHTING_BINDER(light_create_spot)
LIGHTING_BINDER(light_create_area)
LIGHTING_BINDER(light_create_directional)
LIGHTING_BINDER(light_create_line)
LIGHTING_BINDER(light_add_extension)
LIGHTING_BINDER(light_add_to_world)
LIGHTING_BINDER(light_remove_from_world)
LIGHTING_BINDER(light_destroy)
LIGHTING_BINDER(light_static_set_array)
LIGHTING_BINDER(light_static_get_array)
LIGHTING_BINDER(light_create_extension)
LIGHTING_BINDER(light_enumerate_extensions)
LIGHTING_BINDER(ext_light_attenuation_init)
LIGHTING_BINDER(ext_light_attenuation_apply)
LIGHTING_BINDER(ext_light_attenuation_reset)
