// obj_light: a room's light. Its Light_ variables become a light record that
// is released at every Begin Step and built again at every Step, so a change
// of position or variables shows from the next Step. The light's vertex
// buffer and own shadow map outlive the record: the release hands them to the
// instance and the next build gives them to the new record, so a light that
// is rebuilt every frame makes neither again.
#include <cstdint>

#include "game/lighting/lighting.h"

using namespace lighting;

namespace {

constexpr int32_t kSpritePointMarker = 5;
constexpr int32_t kSpriteSpotMarker = 7;
constexpr int32_t kSpriteAreaMarker = 2;
constexpr int32_t kSpriteDirectionalMarker = 3;
constexpr int32_t kSpriteLineMarker = 4;
constexpr int32_t kNoSprite = -4;

// Gives the light back to the world: out of the list and destroyed. With
// keep, its vertex buffer and own map stay with the instance for the next
// build; without, they are freed too.
void Release(kvl::Frame& f, bool keep) {
    kvl::Value cleaned = (f.Line(1), f.Self(v_cleaned));
    if (!cleaned) {
        kvl::Value light = (f.Line(2), f.Self(v_light));
        f.Call(kvl_Script_light_remove_from_world, light);
        if (keep) {
            kvl::Value buffer = (f.Line(3), f.Call(b_ds_list_find_value, light, kLightVertexBuffer));
            f.Self(v_kept_buffer) = buffer;
            kvl::Value surface = f.Call(b_ds_list_find_value, light, kLightShadowSurface);
            f.Self(v_kept_surface) = surface;
            f.Line(4), f.Call(b_ds_list_set, light, kLightVertexBuffer, kvl::Undefined());
            f.Call(b_ds_list_set, light, kLightShadowSurface, kvl::Undefined());
        }
        f.Line(5), f.Call(kvl_Script_light_destroy, light);
        f.Line(6), f.Self(v_cleaned) = true;
    }
    if (keep) return;
    kvl::Value buffer = (f.Line(8), f.Self(v_kept_buffer));
    if (!buffer.IsUndefined()) f.Call(b_vertex_delete_buffer, buffer);
    f.Self(v_kept_buffer) = kvl::Undefined();
    kvl::Value surface = (f.Line(9), f.Self(v_kept_surface));
    if (!surface.IsUndefined()) {
        kvl::Value exists = f.Call(b_surface_exists, surface);
        if (exists) f.Call(b_surface_free, surface);
    }
    f.Self(v_kept_surface) = kvl::Undefined();
}

// Builds a light from the variables and registers it. A Light_Type outside
// the five kinds builds nothing: no record is registered or written. A light
// still held (an instance created after the Begin Step pass of its first
// frame) is released first, so the instance never holds two.
void Build(kvl::Frame& f) {
    kvl::Value cleaned = (f.Line(1), f.Self(v_cleaned));
    if (!cleaned) Release(f, true);
    kvl::Value type = (f.Line(2), f.Self(v_Light_Type));
    kvl::Value x = f.Self(v_x), y = f.Self(v_y);
    kvl::Value length = f.Self(v_Light_Shadow_Length);
    kvl::Value colour = f.Self(v_Light_Color);
    kvl::Value range = f.Self(v_Light_Range);
    kvl::Value intensity = f.Self(v_Light_Intensity);
    kvl::Value light;
    int32_t marker = 0;
    bool turned = false, ownMapKind = false;
    if (type == "Point Light"_k) {
        light = (f.Line(3), f.Call(kvl_Script_light_create_point, x, y, length, colour, range, intensity));
        marker = kSpritePointMarker;
        ownMapKind = true;
    } else if (type == "Spot Light"_k) {
        kvl::Value direction = (f.Line(4), f.Self(v_Light_Direction));
        kvl::Value angle = f.Self(v_Light_Angle);
        light = f.Call(kvl_Script_light_create_spot, x, y, length, colour, range, intensity, angle, direction);
        marker = kSpriteSpotMarker;
        ownMapKind = true;
    } else if (type == "Area Light"_k) {
        kvl::Value direction = (f.Line(5), f.Self(v_Light_Direction));
        kvl::Value width = f.Self(v_Light_Width);
        light = f.Call(kvl_Script_light_create_area, x, y, length, colour, range, intensity, width, direction);
        marker = kSpriteAreaMarker;
        turned = true;
    } else if (type == "Directional Light"_k) {
        kvl::Value direction = (f.Line(6), f.Self(v_Light_Direction));
        light = f.Call(kvl_Script_light_create_directional, x, y, length, colour, range, intensity, direction);
        marker = kSpriteDirectionalMarker;
        turned = true;
    } else if (type == "Line Light"_k) {
        kvl::Value direction = (f.Line(7), f.Self(v_Light_Direction));
        kvl::Value width = f.Self(v_Light_Width);
        light = f.Call(kvl_Script_light_create_line, x, y, length, colour, range, intensity, width, direction);
        marker = kSpriteLineMarker;
        turned = true;
    } else {
        return;
    }
    f.Line(8), f.Self(v_light) = light;
    f.Self(v_sprite_index) = marker;
    if (turned) {
        kvl::Value direction = f.Self(v_Light_Direction);
        f.Self(v_image_angle) = direction;
    }
    kvl::Value lut = (f.Line(9), f.Self(v_LUT_Intensity));
    if (lut != kNoSprite) {
        kvl::Value texture = f.Call(b_sprite_get_texture, lut, 0);
        f.Call(b_ds_list_set, light, kLightLutTexture, texture);
    }
    // What the last record held: the buffer serves any kind, the own map only
    // a kind that may have one.
    kvl::Value buffer = (f.Line(10), f.Self(v_kept_buffer));
    if (!buffer.IsUndefined()) {
        f.Call(b_ds_list_set, light, kLightVertexBuffer, buffer);
        f.Self(v_kept_buffer) = kvl::Undefined();
    }
    kvl::Value surface = (f.Line(11), f.Self(v_kept_surface));
    if (!surface.IsUndefined()) {
        if (ownMapKind) {
            f.Call(b_ds_list_set, light, kLightShadowSurface, surface);
        } else {
            kvl::Value exists = f.Call(b_surface_exists, surface);
            if (exists) f.Call(b_surface_free, surface);
        }
        f.Self(v_kept_surface) = kvl::Undefined();
    }
    f.Line(12), f.Call(kvl_Script_light_add_to_world, light);
    f.Line(13), f.Self(v_cleaned) = false;
}

}  // namespace

void lighting::ReleaseLight(kvl::Frame& f) { Release(f, false); }

KVL_EVENT(kvl_Object_obj_light_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_Light_Type) = "Point Light"_k;
    f.Line(3), f.Self(v_Light_Color) = kvl::Int64(4294967295);
    f.Line(4), f.Self(v_Light_Range) = 768;
    f.Line(5), f.Self(v_Light_Intensity) = 1.3;
    f.Line(6), f.Self(v_Light_Shadow_Length) = 32000;
    f.Line(7), f.Self(v_Light_Angle) = 0;
    f.Line(8), f.Self(v_Light_Direction) = 0;
    f.Line(9), f.Self(v_Light_Width) = 256;
    f.Line(10), f.Self(v_LUT_Intensity) = kNoSprite;
}

// Create starts with nothing held and nothing kept.
KVL_EVENT(kvl_Object_obj_light_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_cleaned) = true;
    f.Self(v_light) = kvl::Undefined();
    f.Self(v_kept_buffer) = kvl::Undefined();
    f.Self(v_kept_surface) = kvl::Undefined();
    Build(f);
}

KVL_EVENT(kvl_Object_obj_light_Step_1) {
    kvl::Frame f(self, other);
    Release(f, true);
}

KVL_EVENT(kvl_Object_obj_light_Step_0) {
    kvl::Frame f(self, other);
    Build(f);
}

KVL_EVENT(kvl_Object_obj_light_CleanUp_0) {
    kvl::Frame f(self, other);
    Release(f, false);
}
