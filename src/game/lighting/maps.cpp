// Shadow maps and their compositing: the two camera-size maps (the world map
// every light is added into, and the scratch map shared by lights without
// their own), a light's own square map, drawing a light's shadow triangles
// into a map, adding each light into the world map through the light shader,
// and drawing the world map over the scene as darkness. Also the renderer
// object that composites when due and draws the result.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "game/lighting/lighting.h"

using namespace lighting;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kShadowMapLight = 0;
constexpr int64_t kShadowMapWorld = 1;

// The side of a light's own map: twice the power of two that holds its range.
kvl::Value OwnMapSide(const kvl::Frame& f, const kvl::Value& range) {
    kvl::Value up = f.Call(b_ceil, range);
    kvl::Value pot = f.Call(kvl_Script_get_next_pot, up);
    return pot * 2;
}

// surface_exists(map) and its size is w x h.
bool Fits(const kvl::Frame& f, const kvl::Value& map, const kvl::Value& w, const kvl::Value& h) {
    if (map.IsUndefined()) return false;
    kvl::Value exists = f.Call(b_surface_exists, map);
    if (!exists) return false;
    kvl::Value mw = f.Call(b_surface_get_width, map);
    if (mw != w) return false;
    kvl::Value mh = f.Call(b_surface_get_height, map);
    return mh == h;
}

// A spot light lights nothing beyond its range or outside its cone: there the
// light shader adds black. Drawn into the world map from the shared map (the
// camera's size, at the map's corner), a cone narrower than a half turn is
// drawn as a fan of the shared map's pixels that holds the cone (its apex two
// pixels behind the light, a few degrees and pixels to spare) instead of the
// whole map; every pixel it leaves out would have added nothing.
constexpr int64_t kPrimTriangleFan = 6;
constexpr double kConeSpareDegrees = 3;
constexpr double kConeSparePixels = 4;
constexpr double kConeStepDegrees = 10;

// The values as reals, when each is a number.
bool Numbers(std::initializer_list<kvl::Value> values, double* out) {
    for (const kvl::Value& v : values) {
        const uint32_t kind = v.Kind();
        if (kind != KIND_REAL && kind != KIND_INT32 && kind != KIND_INT64) return false;
        *out++ = v.AsReal();
    }
    return true;
}

bool DrawSpotCone(const kvl::Frame& f, const kvl::Value& map, double lightX, double lightY, double mapW,
                  double mapH, double range, double angle, double direction) {
    const double half = angle * 0.5 + kConeSpareDegrees;
    if (!std::isfinite(half) || !std::isfinite(direction) || !std::isfinite(range) || !std::isfinite(lightX) ||
        !std::isfinite(lightY) || half <= kConeSpareDegrees || half > 90 || mapW <= 0 || mapH <= 0)
        return false;
    const int32_t steps = int32_t(std::ceil(2 * half / kConeStepDegrees));
    const double step = 2 * half / steps;
    const double toRad = kPi / 180;
    const double ax = lightX - 2 * std::cos(direction * toRad), ay = lightY + 2 * std::sin(direction * toRad);
    const double reach = (std::max(range, 1.0) + kConeSparePixels) / std::cos(step * 0.5 * toRad);
    kvl::Value texture = f.Call(b_surface_get_texture, map);
    f.Call(b_draw_primitive_begin_texture, kPrimTriangleFan, texture);
    f.Call(b_draw_vertex_texture, ax, ay, ax / mapW, ay / mapH);
    for (int32_t i = 0; i <= steps; ++i) {
        const double a = (direction - half + step * i) * toRad;
        const double px = ax + reach * std::cos(a), py = ay - reach * std::sin(a);
        f.Call(b_draw_vertex_texture, px, py, px / mapW, py / mapH);
    }
    f.Call(b_draw_primitive_end);
    return true;
}

// surface_free(map) when it is a surface that exists.
void FreeIfExists(const kvl::Frame& f, const kvl::Value& map) {
    if (map.IsUndefined()) return;
    kvl::Value exists = f.Call(b_surface_exists, map);
    if (exists) f.Call(b_surface_free, map);
}

}  // namespace

// function shadow_map_ensure_exists(which): the shared light map (0) or the
// world map (1) at the camera's size, made again when missing or resized.
KVL_SCRIPT(kvl_Script_shadow_map_ensure_exists) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    const bool world = (f.Line(2), args[0] == kShadowMapWorld);
    kvl::Value map = world ? kvl::Value(kvl::Global(v_worldShadowMap)) : kvl::Value(kvl::Global(v_lightShadowMap));
    kvl::Value cam = (f.Line(3), f.Call(kvl_Script_lighting_get_active_camera));
    kvl::Value w = kvl::At(cam, 2), h = kvl::At(cam, 3);
    if (f.Line(4), Fits(f, map, w, h)) return f.Return(f.Call(b_surface_exists, map));
    f.Line(5), FreeIfExists(f, map);
    map = (f.Line(6), f.Call(b_surface_create, w, h));
    if (world) kvl::Global(v_worldShadowMap) = map;
    else kvl::Global(v_lightShadowMap) = map;
    return f.Line(7), f.Return(f.Call(b_surface_exists, map));
}

// function light_maintain_shadow_map(light): the light's own square map while
// its own-map bit is set (made, or made again at a new size); freed when the
// bit is clear.
KVL_SCRIPT(kvl_Script_light_maintain_shadow_map) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    const kvl::Value& light = args[0];
    kvl::Value map = (f.Line(2), f.Call(b_ds_list_find_value, light, kLightShadowSurface));
    kvl::Value flags = f.Call(b_ds_list_find_value, light, kLightFlags);
    if (f.Line(3), (flags.AsInt64() & kLightFlagOwnShadowMap) == 0) {
        if (!map.IsUndefined()) {
            f.Line(4), FreeIfExists(f, map);
            f.Line(5), f.Call(b_ds_list_set, light, kLightShadowSurface, kvl::Undefined());
        }
        return f.Line(7), f.Return(false);
    }
    kvl::Value range = (f.Line(9), f.Call(b_ds_list_find_value, light, kLightRange));
    kvl::Value side = OwnMapSide(f, range);
    if (f.Line(10), !Fits(f, map, side, side)) {
        f.Line(11), FreeIfExists(f, map);
        map = (f.Line(12), f.Call(b_surface_create, side, side));
        f.Call(b_ds_list_set, light, kLightShadowSurface, map);
    }
    return f.Line(14), f.Return(f.Call(b_surface_exists, map));
}

// function light_draw_shadow_map(light, surface, update): the light's shadow
// triangles drawn into the map over transparent black, unless the map is the
// light's own and nothing about the light asks for it.
KVL_SCRIPT(kvl_Script_light_draw_shadow_map) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    const kvl::Value& light = args[0];
    kvl::Value exists = (f.Line(2), f.Call(b_surface_exists, args[1]));
    if (!exists) {
        f.Line(3), f.Call(b_show_debug_message, "light_draw(light): shadow map doesn't exist"_k);
        return f.Return();
    }
    kvl::Value flags = (f.Line(5), f.Call(b_ds_list_find_value, light, kLightFlags));
    const int64_t bits = flags.AsInt64();
    if (f.Line(6), (bits & kLightFlagOwnShadowMap) && !(bits & (kLightFlagDirty | kLightFlagCastsShadows)))
        return f.Return();
    kvl::Value vb;
    if (f.Line(8), args[2]) vb = f.Call(kvl_Script_light_update, light);
    else vb = (f.Line(9), f.Call(b_ds_list_find_value, light, kLightVertexBuffer));
    f.Line(10), f.Call(b_surface_set_target, args[1]);
    f.Line(11), f.Call(b_draw_clear_alpha, 0, 0);
    if (f.Line(12), !vb.IsUndefined()) f.Call(b_vertex_submit, vb, 4, -1);
    f.Line(13), f.Call(b_surface_reset_target);
    return f.Return();
}

// function composite_shadow_map(lights): every light that is not culled draws
// its shadow map (its own, or the shared one) and is added into the world map
// through the light shader. A light without a lookup texture samples a
// neutral one (the white texture of an unbound stage), so it draws the same
// whichever light came before; a light whose own map could not be made draws
// the shared map where every shared-map light draws it.
KVL_SCRIPT(kvl_Script_composite_shadow_map) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    const kvl::Value& lights = args[0];
    kvl::Value count = (f.Line(2), f.Call(b_ds_list_size, lights));
    f.Line(3), f.Call(kvl_Script_lighting_pre_composite);
    if (f.Line(4), count == 0) {
        f.Call(b_show_debug_message, "composite_shadow_map(lights): ignoring action, there are no lights"_k);
        return f.Return(false);
    }
    kvl::Value casters = (f.Line(7), f.Call(kvl_Script_shadow_casters_exist));
    if (!casters) {
        f.Call(b_show_debug_message, "composite_shadow_map(lights): ignoring action, there are no shadow casters"_k);
        return f.Return();
    }
    kvl::Value world = (f.Line(10), f.Call(kvl_Script_shadow_map_ensure_exists, kvl::Int64(kShadowMapWorld)));
    if (!world) {
        f.Call(b_show_debug_message, "composite_shadow_map(lights): failed to create global shadow map"_k);
        return f.Return(false);
    }
    kvl::Value colors = (f.Line(13), kvl::Global(v_tmp_ColorArray));
    bool sharedPending = true, worldPending = true;
    kvl::Value cam = (f.Line(14), f.Call(kvl_Script_lighting_get_active_camera));
    kvl::Value camX = kvl::At(cam, 0), camY = kvl::At(cam, 1), camW = kvl::At(cam, 2), camH = kvl::At(cam, 3);
    for (kvl::Value i = 0; f.Line(15), i < count; ++i) {
        kvl::Value light = (f.Line(16), f.Call(b_ds_list_find_value, lights, i));
        kvl::Value culled = (f.Line(17), f.Call(kvl_Script_light_cull, light, cam));
        if (culled) continue;
        kvl::Value type = (f.Line(18), f.Call(b_ds_list_find_value, light, kLightType));
        kvl::Value range = f.Call(b_ds_list_find_value, light, kLightRange);
        kvl::Value map, u, v, texelW, texelH;
        bool own = false;
        if (f.Line(19), type != kLightTypeArea && type != kLightTypeDirectional && type != kLightTypeLine) {
            kvl::Value side = OwnMapSide(f, range);
            kvl::Value largest = kvl::Global(v_lightMaxUniqueShadowMapSize);
            const bool fits = side <= largest;
            kvl::Value flags = (f.Line(20), f.Call(b_ds_list_find_value, light, kLightFlags));
            const int64_t bits =
                fits ? flags.AsInt64() | kLightFlagOwnShadowMap : flags.AsInt64() & ~kLightFlagOwnShadowMap;
            f.Call(b_ds_list_set, light, kLightFlags, kvl::Int64(bits));
            kvl::Value kept = (f.Line(21), f.Call(kvl_Script_light_maintain_shadow_map, light));
            if (kept && fits) {
                map = (f.Line(22), f.Call(b_ds_list_find_value, light, kLightShadowSurface));
                u = 0.5;
                v = 0.5;
                kvl::Value mw = f.Call(b_surface_get_width, map);
                kvl::Value mh = f.Call(b_surface_get_height, map);
                texelW = 1 / mw;
                texelH = 1 / mh;
                own = true;
            }
        }
        if (f.Line(24), map.IsUndefined()) {
            if (sharedPending) {
                kvl::Value shared = f.Call(kvl_Script_shadow_map_ensure_exists, kvl::Int64(kShadowMapLight));
                if (!shared) {
                    f.Line(25), f.Call(b_show_debug_message,
                                       "composite_shadow_map(lights): failed to create light shadow map"_k);
                    return f.Return(false);
                }
                sharedPending = false;
            }
            map = (f.Line(27), kvl::Global(v_lightShadowMap));
            kvl::Value lx = f.Call(b_ds_list_find_value, light, kLightX);
            kvl::Value ly = f.Call(b_ds_list_find_value, light, kLightY);
            u = (lx - camX) / camW;
            v = (ly - camY) / camH;
            texelW = 1 / camW;
            texelH = 1 / camH;
        }
        kvl::Value colour = (f.Line(29), f.Call(b_ds_list_find_value, light, kLightColor));
        kvl::Value intensity = f.Call(b_ds_list_find_value, light, kLightIntensity);
        type = f.Call(b_ds_list_find_value, light, kLightType);
        kvl::Value angle = f.Call(b_ds_list_find_value, light, kLightAngle);
        kvl::Value direction = f.Call(b_ds_list_find_value, light, kLightDirection);
        kvl::Value width = f.Call(b_ds_list_find_value, light, kLightWidth);
        kvl::Value lut = f.Call(b_ds_list_find_value, light, kLightLutTexture);
        f.Line(30), f.Call(kvl_Script_light_draw_shadow_map, light, map, true);
        const int64_t c = colour.AsInt64();
        for (int32_t k = 0; k < 4; ++k)
            f.Line(31), f.Call(b_array_set, colors, k, double((c >> (8 * k)) & 255) * (1.0 / 255));
        kvl::Value worldMap = (f.Line(32), kvl::Global(v_worldShadowMap));
        f.Call(b_surface_set_target, worldMap);
        if (worldPending) {
            f.Line(33), f.Call(b_draw_clear_alpha, 0, 0);
            worldPending = false;
        }
        f.Line(35), f.Call(b_gpu_set_blendmode, 1);
        f.Call(b_shader_set, kLightShader);
        kvl::Value sampler = (f.Line(36), kvl::Global(v_u_LutIntensity));
        if (lut.IsUndefined()) f.Call(b_texture_set_stage, sampler, -1);
        else f.Call(b_texture_set_stage, sampler, lut);
        kvl::Value mapW = (f.Line(37), f.Call(b_surface_get_width, map));
        kvl::Value mapH = f.Call(b_surface_get_height, map);
        kvl::Value texel = f.Array(1 / mapW, 1 / mapH);
        f.Call(b_shader_set_uniform_f_array, kvl::Global(v_u_TexelSize), texel);
        kvl::Value position = f.Array(u, v);
        f.Call(b_shader_set_uniform_f_array, kvl::Global(v_u_LightPosition), position);
        f.Call(b_shader_set_uniform_f_array, kvl::Global(v_u_LightColor), colors);
        f.Call(b_shader_set_uniform_f, kvl::Global(v_u_LightRange), range);
        f.Call(b_shader_set_uniform_f, kvl::Global(v_u_LightIntensity), intensity);
        f.Call(b_shader_set_uniform_f, kvl::Global(v_u_LightAngle), angle);
        f.Call(b_shader_set_uniform_f, kvl::Global(v_u_LightDirection), direction);
        f.Call(b_shader_set_uniform_f, kvl::Global(v_u_LightWidth), width);
        f.Call(b_shader_set_uniform_i, kvl::Global(v_u_AttenuationEnabled), 0);
        if (f.Line(38), type == kLightTypeArea || type == kLightTypeLine) {
            const double a = (direction + 90).AsReal() * kPi / 180;
            kvl::Value half = width * 0.5;
            kvl::Value dx = half * std::cos(a) * texelW;
            kvl::Value dy = half * -std::sin(a) * texelH;
            kvl::Value p1 = f.Array(u - dx, v - dy);
            f.Call(b_shader_set_uniform_f_array, kvl::Global(v_u_LineEmitterPoint1), p1);
            kvl::Value p2 = f.Array(u + dx, v + dy);
            f.Call(b_shader_set_uniform_f_array, kvl::Global(v_u_LineEmitterPoint2), p2);
        }
        f.Line(40), f.Call(b_shader_set_uniform_i, kvl::Global(v_u_LightType), type);
        f.Line(41), f.Call(kvl_Script_light_enumerate_extensions, light, 0);
        kvl::Value drawX = 0, drawY = 0;
        if (f.Line(42), own) {
            kvl::Value lx = f.Call(b_ds_list_find_value, light, kLightX);
            kvl::Value ly = f.Call(b_ds_list_find_value, light, kLightY);
            drawX = lx - mapW * 0.5 - camX;
            drawY = ly - mapW * 0.5 - camY;
        }
        f.Line(44);
        double cone[7];
        if (own || type != kLightTypeSpot ||
            !Numbers({u * mapW, v * mapH, mapW, mapH, range, angle, direction}, cone) ||
            !DrawSpotCone(f, map, cone[0], cone[1], cone[2], cone[3], cone[4], cone[5], cone[6]))
            f.Call(b_draw_surface, map, drawX, drawY);
        f.Line(45), f.Call(kvl_Script_light_enumerate_extensions, light, 1);
        f.Line(46), f.Call(b_shader_reset);
        f.Call(b_gpu_set_blendmode, 0);
        f.Call(b_surface_reset_target);
    }
    f.Line(48), f.Call(kvl_Script_lighting_post_composite);
    return f.Return(true);
}

// function draw_shadow_map(x, y): the world map over the scene; blend mode 3
// can only darken what lies below.
KVL_SCRIPT(kvl_Script_draw_shadow_map) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value map = (f.Line(2), kvl::Global(v_worldShadowMap));
    f.Line(3), f.Call(b_gpu_set_blendmode, 3);
    f.Line(4), f.Call(b_shader_set, kShadowMapShader);
    kvl::Value ambient = (f.Line(5), kvl::Global(v_ambientShadowIntensity));
    f.Call(b_shader_set_uniform_f, kvl::Global(v_u_AmbientShadow), ambient);
    kvl::Value mw = (f.Line(6), f.Call(b_surface_get_width, map));
    kvl::Value mh = f.Call(b_surface_get_height, map);
    kvl::Value texel = f.Array(1 / mw, 1 / mh);
    f.Call(b_shader_set_uniform_f_array, kvl::Global(v_u_TexelSize_ShadowMap), texel);
    f.Line(7), f.Call(b_draw_surface, map, args[0], args[1]);
    f.Line(8), f.Call(b_shader_reset);
    f.Call(b_gpu_set_blendmode, 0);
    return f.Return();
}

// ---- obj_light_renderer

KVL_EVENT(kvl_Object_obj_light_renderer_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_tick) = 0;
    f.Line(2), f.Self(v_dirty) = false;
}

KVL_EVENT(kvl_Object_obj_light_renderer_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_tick) += 1;
}

// Composites when asked to, when the delay has run out or when the world map
// is gone; else the last world map is drawn again.
KVL_EVENT(kvl_Object_obj_light_renderer_Draw_0) {
    kvl::Frame f(self, other);
    bool reuse = false;
    kvl::Value dirty = (f.Line(1), f.Self(v_dirty));
    kvl::Value tick = f.Self(v_tick);
    kvl::Value delay = kvl::Global(v_lightUpdateFrameDelay);
    kvl::Value map = kvl::Global(v_worldShadowMap);
    // lighting_set_dirty() with no argument leaves undefined: not dirty.
    if (!(dirty == true) && tick < delay && !map.IsUndefined()) {
        kvl::Value exists = f.Call(b_surface_exists, map);
        reuse = bool(exists);
    }
    kvl::Value ok;
    if (reuse) {
        ok = (f.Line(2), f.Call(b_surface_exists, map));
    } else {
        kvl::Value lights = (f.Line(4), kvl::Global(v_worldLights));
        ok = f.Call(kvl_Script_composite_shadow_map, lights);
        f.Line(5), f.Self(v_dirty) = false;
        f.Line(6), f.Self(v_tick) = 0;
    }
    if (f.Line(8), ok == true) {
        kvl::Value cam = (f.Line(9), f.Call(kvl_Script_lighting_get_active_camera));
        kvl::Value cx = kvl::At(cam, 0), cy = kvl::At(cam, 1);
        f.Line(10), f.Call(kvl_Script_draw_shadow_map, cx, cy);
    }
}

KVL_EVENT(kvl_Object_obj_light_renderer_Draw_73) {
    kvl::Frame f(self, other);
    kvl::Value debug = (f.Line(1), kvl::Global(v_debugShadowCasters));
    if (debug) f.Line(2), f.Call(kvl_Script_lighting_debug_shadow_casters, 65535);
}

LIGHTING_BINDER(shadow_map_ensure_exists)
LIGHTING_BINDER(light_maintain_shadow_map)
LIGHTING_BINDER(light_draw_shadow_map)
LIGHTING_BINDER(composite_shadow_map)
LIGHTING_BINDER(draw_shadow_map)
