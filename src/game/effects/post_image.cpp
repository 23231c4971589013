// The glitch pixel sort and the post-image copy: both draw the application
// surface through a shader at the start of the GUI drawing, in place of the
// runner's own drawing of it, and while a hint overlay exists hand it a copy
// of the shaded picture in its temp_surf. Both step aside when the reduced
// effects option is set.
#include "game/effects/effects.h"

using namespace effects;

namespace {

// Whether reduced effects were chosen; the option is read only once the
// settings have made it.
bool ReducedEffects(kvl::Frame& f) {
    kvl::Value known = f.Call(b_variable_global_exists, "low_vfx"_k);
    if (!known) return false;
    return static_cast<bool>(kvl::Global(v_low_vfx));
}

// Create shared by both: with reduced effects the instance goes at once,
// leaving the runner's drawing of the application surface on; else it is
// switched off and the overlay's surface made. False when the instance went.
bool StartPostImage(kvl::Frame& f, int32_t shader) {
    if (f.Line(2), ReducedEffects(f)) {
        // Its CleanUp runs at once and finds no surface to free.
        f.Self(v_temp_surf) = -1;
        f.Call(b_instance_destroy);
        return false;
    }
    f.Line(1), f.Call(b_application_surface_draw_enable, false);
    f.Line(3), f.Self(v_shader) = shader;
    return true;
}

void MakeOverlaySurface(kvl::Frame& f) {
    kvl::Value surface = (f.Line(5), f.Call(b_surface_create, kOverlayWidth, kOverlayHeight));
    f.Self(v_temp_surf) = surface;
}

// Draw GUI Begin of both: the application surface through the shader set
// (with the glitch's time), and the same into the overlay's surface.
void DrawPostImage(kvl::Frame& f, bool glitch) {
    kvl::Value shader = (f.Line(1), f.Self(v_shader));
    f.Call(b_shader_set, shader);
    if (glitch) {
        kvl::Value handle = (f.Line(2), f.Self(v_uTime));
        kvl::Value time = f.Self(v_time);
        f.Call(b_shader_set_uniform_f, handle, time);
    }
    kvl::Value app = (f.Line(3), f.Self(v_application_surface));
    f.Call(b_draw_surface, app, 0, 0);
    kvl::Value tip = (f.Line(4), f.Call(b_instance_exists, kObjectTip));
    if (tip) {
        kvl::Value surface = f.Self(v_temp_surf);
        f.Call(b_surface_set_target, surface);
        f.Of(kObjectTip, v_temp_surf) = surface;
        f.Call(b_draw_surface, app, 0, 0);
        f.Call(b_surface_reset_target);
    }
    f.Line(5), f.Call(b_shader_reset);
}

void FreeOverlaySurface(kvl::Frame& f) {
    kvl::Value surface = (f.Line(1), f.Self(v_temp_surf));
    kvl::Value exists = f.Call(b_surface_exists, surface);
    if (exists) f.Call(b_surface_free, surface);
}

}  // namespace

// ---- obj_glitch_pixel_sort

KVL_EVENT(kvl_Object_obj_glitch_pixel_sort_Create_0) {
    kvl::Frame f(self, other);
    if (!StartPostImage(f, kShaderGlitch)) return;
    kvl::Value handle = (f.Line(4), f.Call(b_shader_get_uniform, kShaderGlitch, "iTime"_k));
    f.Self(v_uTime) = handle;
    MakeOverlaySurface(f);
    f.Line(6), f.Self(v_time) = 0;
}

KVL_EVENT(kvl_Object_obj_glitch_pixel_sort_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value speed = (f.Line(1), f.Self(v_room_speed));
    f.Self(v_time) += 1 / speed;
}

KVL_EVENT(kvl_Object_obj_glitch_pixel_sort_Other_5) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_application_surface_draw_enable, true);
}

KVL_EVENT(kvl_Object_obj_glitch_pixel_sort_Draw_74) {
    kvl::Frame f(self, other);
    DrawPostImage(f, true);
}

KVL_EVENT(kvl_Object_obj_glitch_pixel_sort_CleanUp_0) {
    kvl::Frame f(self, other);
    FreeOverlaySurface(f);
}

// ---- obj_post_image_temp

KVL_EVENT(kvl_Object_obj_post_image_temp_Create_0) {
    kvl::Frame f(self, other);
    if (!StartPostImage(f, kShaderPassThrough)) return;
    MakeOverlaySurface(f);
}

KVL_EVENT(kvl_Object_obj_post_image_temp_Other_5) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_application_surface_draw_enable, true);
}

KVL_EVENT(kvl_Object_obj_post_image_temp_Draw_74) {
    kvl::Frame f(self, other);
    DrawPostImage(f, false);
}

KVL_EVENT(kvl_Object_obj_post_image_temp_CleanUp_0) {
    kvl::Frame f(self, other);
    FreeOverlaySurface(f);
}
