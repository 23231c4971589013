// Shadow casters: instances of obj_shadow_caster and its descendants, each
// with a polygon in room coordinates. The library finds them by iterating over
// the object; a light keeps the casters it ignores in a map in its record.
#include "game/lighting/lighting.h"

using namespace lighting;

namespace {

// ds_list_set(light, flags slot, flags | LIGHT_FLAG_DIRTY), as a 64-bit integer.
void MarkDirty(const kvl::Frame& f, const kvl::Value& light) {
    kvl::Value flags = f.Call(b_ds_list_find_value, light, kLightFlags);
    f.Call(b_ds_list_set, light, kLightFlags, kvl::Int64(flags.AsInt64() | kLightFlagDirty));
}

}  // namespace

KVL_EVENT(kvl_Object_obj_shadow_caster_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_shadow_length) = 32000;
}

// The caster's own code sets polygon before the first composite that sees it.
KVL_EVENT(kvl_Object_obj_shadow_caster_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_polygon) = kvl::Undefined();
    f.Line(2), f.Self(v_flags) = kvl::Int64(0);
    f.Line(3), f.Self(v_cached_polygon_area) = kvl::Undefined();
    f.Line(4), f.Self(v_outside_active_camera) = false;
    f.Line(5), f.Self(v_last_camera) = kvl::Undefined();
}

// function light_ignore_shadow_caster(light, casters...)
KVL_SCRIPT(kvl_Script_light_ignore_shadow_caster) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    const kvl::Value& light = args[0];
    kvl::Value map = (f.Line(2), f.Call(b_ds_list_find_value, light, kLightIgnoredCasters));
    if (f.Line(3), map.IsUndefined()) {
        map = (f.Line(4), f.Call(b_ds_map_create));
        f.Line(5), f.Call(b_ds_list_set, light, kLightIgnoredCasters, map);
    }
    for (int32_t i = 1; f.Line(7), i < args.count(); ++i) f.Line(8), f.Call(b_ds_map_add, map, args[i], 0);
    f.Line(10), MarkDirty(f, light);
    return f.Return();
}

// function light_acknowledge_shadow_caster(light, casters...): the set goes
// when it is empty.
KVL_SCRIPT(kvl_Script_light_acknowledge_shadow_caster) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    const kvl::Value& light = args[0];
    kvl::Value map = (f.Line(2), f.Call(b_ds_list_find_value, light, kLightIgnoredCasters));
    if (f.Line(3), map.IsUndefined()) return f.Return();
    for (int32_t i = 1; f.Line(4), i < args.count(); ++i) f.Line(5), f.Call(b_ds_map_delete, map, args[i]);
    kvl::Value size = (f.Line(7), f.Call(b_ds_map_size, map));
    if (size == 0) {
        f.Line(8), f.Call(b_ds_map_destroy, map);
        f.Line(9), f.Call(b_ds_list_set, light, kLightIgnoredCasters, kvl::Undefined());
    }
    f.Line(11), MarkDirty(f, light);
    return f.Return();
}

// function shadow_casters_exist()
KVL_SCRIPT(kvl_Script_shadow_casters_exist) {
    kvl::Frame f(self, other, result);
    kvl::Value n = (f.Line(2), f.Call(b_instance_number, obj_shadow_caster));
    return f.Return(n > 0);
}

// function lighting_debug_shadow_casters(colour): every caster's outline, the
// closing edge last. The draw colour and alpha are the caller's again
// afterwards, also when a caster's polygon cannot be read.
KVL_SCRIPT(kvl_Script_lighting_debug_shadow_casters) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value colour = (f.Line(2), f.Call(b_draw_get_colour));
    kvl::Value alpha = (f.Line(3), f.Call(b_draw_get_alpha));
    f.Line(4), f.Call(b_draw_set_colour, args[0]);
    f.Line(5), f.Call(b_draw_set_alpha, 1);
    try {
        kvl::TryBlock block;
        for (auto caster : f.With(obj_shadow_caster)) {
            kvl::Value polygon = (f.Line(7), f.Self(v_polygon));
            kvl::Value n = kvl::At(polygon, 0);
            for (kvl::Value i = 1; f.Line(8), i <= n; ++i) {
                kvl::Value a = (f.Line(9), kvl::At(polygon, i));
                kvl::Value b = (f.Line(10), kvl::At(polygon, i % n + 1));
                kvl::Value ax = kvl::At(a, 0), ay = kvl::At(a, 1);
                kvl::Value bx = kvl::At(b, 0), by = kvl::At(b, 1);
                f.Line(11), f.Call(b_draw_line, ax, ay, bx, by);
            }
        }
    } catch (const kvl::Exception&) {
        f.Line(14), f.Call(b_draw_set_alpha, alpha);
        f.Call(b_draw_set_colour, colour);
        throw;
    }
    f.Line(14), f.Call(b_draw_set_alpha, alpha);
    f.Call(b_draw_set_colour, colour);
    return f.Return();
}

LIGHTING_BINDER(light_ignore_shadow_caster)
LIGHTING_BINDER(light_acknowledge_shadow_caster)
LIGHTING_BINDER(shadow_casters_exist)
LIGHTING_BINDER(lighting_debug_shadow_casters)
