// The hint overlay: "tips" in the answer box makes an objTip, which blurs and
// darkens a copy of the screen, leaves the current group's objTipBox areas
// sharp (holes cut into its background), writes the current group's
// objTipText texts over it and fades in; Enter shows the next group, and
// after the last one fades the overlay out (the last group stays while it
// fades). Each frame: the overlay's Begin Step clears its two layers, the
// hint instances' Steps draw into them, its End Step eases the animation and
// its Draw GUI composes. on01hint is a hint card drawn in the room itself.
#include "game/story/story.h"

using namespace scripts;

namespace {

constexpr int32_t kBlurShader = 27;   // the two-pass blur: "size" (w, h, radius), "blur_vector"
constexpr double kViewWidth = 800, kViewHeight = 608;
constexpr double bm_normal = 0;
constexpr int32_t kBlendZero = 1, kBlendOne = 2, kBlendDestAlpha = 7;

// The overlay's surface in `name`, made again at w x h when it was lost.
void EnsureSurface(kvl::Frame& f, const CodeLinkVarRef& name, const kvl::Value& w, const kvl::Value& h) {
    kvl::Value s = f.Self(name);
    kvl::Value exists = f.Call(b_surface_exists, s);
    if (!exists) f.Self(name) = f.Call(b_surface_create, w, h);
}

void FreeSurface(kvl::Frame& f, const CodeLinkVarRef& name) {
    kvl::Value s = f.Self(name);
    kvl::Value exists = f.Call(b_surface_exists, s);
    if (exists) f.Call(b_surface_free, s);
}

// Whether an overlay exists and shows this instance's group.
bool Shown(kvl::Frame& f) {
    kvl::Value tip = f.Call(b_instance_exists, objTip);
    if (!tip) return false;
    kvl::Value showing = f.Of(objTip, v_showing);
    kvl::Value group = f.Self(v_group);
    return static_cast<bool>(showing == group);
}

// The position of the view of camera 0.
void ViewOrigin(kvl::Frame& f, kvl::Value& cx, kvl::Value& cy) {
    kvl::Value camera = f.Call(b_view_get_camera, 0);
    cx = f.Call(b_camera_get_view_x, camera);
    cy = f.Call(b_camera_get_view_y, camera);
}

// The group check of both hint objects' Create: a group the room left unset
// ends the game with the thrown text.
void RequireGroup(kvl::Frame& f, const char* message) {
    if (f.Self(v_group) == -1) kvl::Throw(kvl::String(message));
}

}  // namespace

// ---- objTip

// showing = 0; group_number = -1; state = 0; vary_speed = 1 / 30;
// alpha = 0; alpha_fr = 0; alpha_aim = 1; radius = 0; radius_fr = 0; radius_aim = 10;
// darken = 1; darken_fr = 1; darken_aim = 0.6; w = 800; h = 608;
// vw = display_get_gui_width(); vh = display_get_gui_height(); wc = vw / w; hc = vh / h;
// surf_text = surface_create(vw, vh); surf_bg = surface_create(w, h); surf_ping = surface_create(w, h);
// temp_surf = -1;
// u_2pass_size = shader_get_uniform(shd_blur_2pass, "size");
// u_2pass_blur_vector = shader_get_uniform(shd_blur_2pass, "blur_vector");
KVL_EVENT(kvl_Object_objTip_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_showing) = 0;
    f.Line(2), f.Self(v_group_number) = -1;
    f.Line(3), f.Self(v_state) = 0;
    f.Self(v_vary_speed) = 1.0 / 30;
    f.Line(4), f.Self(v_alpha) = 0;
    f.Self(v_alpha_fr) = 0;
    f.Self(v_alpha_aim) = 1;
    f.Line(5), f.Self(v_radius) = 0;
    f.Self(v_radius_fr) = 0;
    f.Self(v_radius_aim) = 10;
    f.Line(6), f.Self(v_darken) = 1;
    f.Self(v_darken_fr) = 1;
    f.Self(v_darken_aim) = 0.6;
    f.Line(7), f.Self(vorozera::v_w) = kViewWidth;
    f.Self(vorozera::v_h) = kViewHeight;
    f.Line(8), f.Self(v_vw) = f.Call(b_display_get_gui_width);
    f.Self(v_vh) = f.Call(b_display_get_gui_height);
    f.Line(9), f.Self(v_wc) = f.Self(v_vw) / f.Self(vorozera::v_w);
    f.Self(v_hc) = f.Self(v_vh) / f.Self(vorozera::v_h);
    f.Line(10), f.Self(v_surf_text) = f.Call(b_surface_create, f.Self(v_vw), f.Self(v_vh));
    f.Line(11), f.Self(v_surf_bg) = f.Call(b_surface_create, f.Self(vorozera::v_w), f.Self(vorozera::v_h));
    f.Line(12), f.Self(v_surf_ping) = f.Call(b_surface_create, f.Self(vorozera::v_w), f.Self(vorozera::v_h));
    f.Line(13), f.Self(v_temp_surf) = -1;
    kvl::Value shader = AssetRef(REFTYPE_SHADER, kBlurShader);
    f.Line(14), f.Self(v_u_2pass_size) = f.Call(b_shader_get_uniform, shader, "size"_k);
    f.Line(15), f.Self(v_u_2pass_blur_vector) = f.Call(b_shader_get_uniform, shader, "blur_vector"_k);
}

// Begin Step: lost surfaces made again; the texts' layer cleared to
// transparent, the background to opaque black (the boxes cut into it next).
KVL_EVENT(kvl_Object_objTip_Step_1) {
    kvl::Frame f(self, other);
    f.Line(1), EnsureSurface(f, v_surf_text, f.Self(v_vw), f.Self(v_vh));
    f.Line(2), EnsureSurface(f, v_surf_bg, f.Self(vorozera::v_w), f.Self(vorozera::v_h));
    f.Line(3), f.Call(kvl_Script_surface_clear, f.Self(v_surf_text), 0, 0);
    f.Line(4), f.Call(kvl_Script_surface_clear, f.Self(v_surf_bg), 0, 1);
}

// End Step: the animation eased by state; gone once faded out.
// state = min(1, state + vary_speed);
// alpha = lerp_sin(alpha_fr, alpha_aim, state); (radius, darken the same)
// if (alpha == 0) instance_destroy();
KVL_EVENT(kvl_Object_objTip_Step_2) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_state) = f.Call(b_min, 1, f.Self(v_state) + f.Self(v_vary_speed));
    kvl::Value t = f.Self(v_state);
    f.Line(2), f.Self(v_alpha) = f.Call(kvl_Script_lerp_sin, f.Self(v_alpha_fr), f.Self(v_alpha_aim), t);
    f.Line(3), f.Self(v_radius) = f.Call(kvl_Script_lerp_sin, f.Self(v_radius_fr), f.Self(v_radius_aim), t);
    f.Line(4), f.Self(v_darken) = f.Call(kvl_Script_lerp_sin, f.Self(v_darken_fr), f.Self(v_darken_aim), t);
    if (f.Line(5), f.Self(v_alpha) == 0) f.Call(b_instance_destroy);
}

// Enter: the next group, or, past the highest, the fade out from where the
// animation is, the last group kept on screen.
KVL_EVENT(kvl_Object_objTip_KeyPress_13) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_showing) += 1;
    f.Call(b_keyboard_clear, 13);
    if (f.Line(2), f.Self(v_showing) > f.Self(v_group_number)) {
        f.Line(3), f.Self(v_alpha_fr) = f.Self(v_alpha);
        f.Self(v_alpha_aim) = 0;
        f.Line(4), f.Self(v_radius_fr) = f.Self(v_radius);
        f.Self(v_radius_aim) = 0;
        f.Line(5), f.Self(v_darken_fr) = f.Self(v_darken);
        f.Self(v_darken_aim) = 1;
        f.Line(6), f.Self(v_state) = 0;
        f.Line(7), f.Self(v_showing) -= 1;
    }
}

// Draw GUI: the screen (or the picture a post-image object handed over this
// frame) blurred down into surf_ping, then across into surf_bg, multiplied by
// the alpha the boxes left there (0 in their holes), in the grey of darken;
// then the background stretched over the GUI and the texts over it.
KVL_EVENT(kvl_Object_objTip_Draw_64) {
    kvl::Frame f(self, other);
    kvl::Value w = f.Self(vorozera::v_w), h = f.Self(vorozera::v_h);
    f.Line(1), EnsureSurface(f, v_surf_ping, w, h);
    kvl::Value source = (f.Line(2), f.Self(v_application_surface));
    kvl::Value temp = f.Self(v_temp_surf);
    kvl::Value handed = f.Call(b_surface_exists, temp);
    if (handed) {
        source = temp;
        f.Self(v_temp_surf) = -1;
    }
    f.Line(3), f.Call(b_shader_set, AssetRef(REFTYPE_SHADER, kBlurShader));
    f.Call(b_shader_set_uniform_f, f.Self(v_u_2pass_size), w, h, f.Self(v_radius));
    f.Line(4), f.Call(b_shader_set_uniform_f, f.Self(v_u_2pass_blur_vector), 0, 1);
    f.Call(b_surface_set_target, f.Self(v_surf_ping));
    f.Call(b_draw_surface, source, 0, 0);
    f.Call(b_surface_reset_target);
    f.Line(5), f.Call(b_shader_set_uniform_f, f.Self(v_u_2pass_blur_vector), 1, 0);
    f.Call(b_surface_set_target, f.Self(v_surf_bg));
    f.Call(b_gpu_set_blendmode_ext, kBlendDestAlpha, kBlendZero);
    kvl::Value grey = f.Self(v_darken) * 255;
    kvl::Value tint = f.Call(b_make_colour_rgb, grey, grey, grey);
    f.Call(b_draw_surface_ext, f.Self(v_surf_ping), 0, 0, 1, 1, 0, tint, 1);
    f.Call(b_gpu_set_blendmode, bm_normal);
    f.Call(b_surface_reset_target);
    f.Line(6), f.Call(b_shader_reset);
    kvl::Value a = f.Self(v_alpha);
    f.Line(7), f.Call(b_draw_surface_stretched_ext, f.Self(v_surf_bg), 0, 0, f.Self(v_vw), f.Self(v_vh), kWhite, a);
    f.Line(8), f.Call(b_draw_surface_ext, f.Self(v_surf_text), 0, 0, 1, 1, 0, kWhite, a);
}

KVL_EVENT(kvl_Object_objTip_CleanUp_0) {
    kvl::Frame f(self, other);
    f.Line(1), FreeSurface(f, v_surf_text);
    f.Line(2), FreeSurface(f, v_surf_bg);
    f.Line(3), FreeSurface(f, v_surf_ping);
}

// ---- objTipBox: an area the overlay leaves sharp

// event_inherited(); group = 0;
KVL_EVENT(kvl_Object_objTipBox_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_group) = 0;
}

// if (group == -1) throw "Group isn't set";
KVL_EVENT(kvl_Object_objTipBox_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), RequireGroup(f, "Group isn't set");
}

// A transparent hole of 64 x 64 times the scales, written over the
// background's pixels alpha included (blend one, zero).
KVL_EVENT(kvl_Object_objTipBox_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), !Shown(f)) return;
    f.Line(2), f.Call(b_surface_set_target, f.Of(objTip, v_surf_bg));
    kvl::Value cx, cy;
    ViewOrigin(f, cx, cy);
    f.Line(3), f.Call(b_draw_set_alpha, 0);
    f.Call(b_draw_set_colour, 0);
    f.Call(b_gpu_set_blendmode_ext, kBlendOne, kBlendZero);
    kvl::Value x = f.Self(v_x) - cx, y = f.Self(v_y) - cy;
    kvl::Value x2 = x + f.Self(v_image_xscale) * 64;
    kvl::Value y2 = y + f.Self(v_image_yscale) * 64;
    f.Line(4), f.Call(b_draw_rectangle, x, y, x2, y2, false);
    f.Line(5), f.Call(b_gpu_set_blendmode, bm_normal);
    f.Call(b_surface_reset_target);
    f.Call(b_draw_set_alpha, 1);
}

// ---- objTipText: a hint text of its group

// event_inherited(); group = 0; text = ""; color = int64(4294967295); alpha = 1;
KVL_EVENT(kvl_Object_objTipText_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_group) = 0;
    f.Line(3), f.Self(v_text) = ""_k;
    f.Line(4), f.Self(v_color) = kvl::Int64(4294967295);
    f.Line(5), f.Self(v_alpha) = 1;
}

// if (group == -1) throw "Group isnt set";
KVL_EVENT(kvl_Object_objTipText_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), RequireGroup(f, "Group isnt set");
}

// The answer box learns the room's highest group; while the overlay shows
// this group the text is drawn into its texts' layer, in GUI coordinates.
KVL_EVENT(kvl_Object_objTipText_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value box = (f.Line(1), f.Call(b_instance_exists, objInput));
    if (box) {
        kvl::Value highest = f.Call(b_max, f.Of(objInput, v_group_number), f.Self(v_group));
        f.Of(objInput, v_group_number) = highest;
    }
    if (f.Line(2), !Shown(f)) return;
    f.Line(3), f.Call(b_surface_set_target, f.Of(objTip, v_surf_text));
    kvl::Value cx, cy;
    ViewOrigin(f, cx, cy);
    kvl::Value element = (f.Line(4), f.Call(kvl_Script_vorozera, f.Self(v_text), kvl::Undefined()));
    f.CallMember(element, vorozera::v_starting_format, "fSYH14b"_k, kvl::Undefined());
    f.CallMember(element, vorozera::v_align, 0, 0);
    f.CallMember(element, vorozera::v_blend, f.Self(v_color), f.Self(v_alpha));
    f.CallMember(element, vorozera::v_transform, f.Self(v_image_xscale), f.Self(v_image_yscale),
                 f.Self(v_image_angle));
    kvl::Value x = (f.Self(v_x) - cx) * f.Of(objTip, v_wc);
    kvl::Value y = (f.Self(v_y) - cy) * f.Of(objTip, v_hc);
    f.Line(5), f.CallMember(element, vorozera::v_draw, x, y);
    f.Line(6), f.Call(b_surface_reset_target);
}

// ---- on01hint: the hint card of a level room

// draw_set_colour(c_white); draw_rectangle(x, y, x + 300, y + 300, false);
// draw_set_colour(c_black); draw_set_font(font 7);
// draw_text_transformed(x, y, "<Object> should touch the door. Do not touch\nthe flag.", 1.1, 1.1, 0);
// draw_set_font(font 2); draw_text_transformed(x, y + 60, "...", 1.1, 1.1, 0);
KVL_EVENT(kvl_Object_on01hint_Draw_0) {
    kvl::Frame f(self, other);
    kvl::Value x = f.Self(v_x), y = f.Self(v_y);
    f.Line(1), f.Call(b_draw_set_colour, kWhite);
    f.Call(b_draw_rectangle, x, y, x + 300, y + 300, false);
    f.Line(2), f.Call(b_draw_set_colour, 0);
    f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, 7));
    f.Line(3), f.Call(b_draw_text_transformed, x, y, "<Object> should touch the door. Do not touch\nthe flag."_k, 1.1,
                      1.1, 0);
    f.Line(4), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, 2));
    f.Line(5), f.Call(b_draw_text_transformed, x, y + 60, "请<object>触碰门框___(((不要触碰旗帜。"_k, 1.1, 1.1, 0);
}

// ---- the rooms' hint texts, one group each until their levels are built
// (the instances' creation code)

// text = "小刀可以被拖动？";
KVL_EVENT(kvl_RoomCC_rBomb_hint_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_text) = "小刀可以被拖动？"_k;
}

// text = "Tips:\n\nHangman game. ...";
KVL_EVENT(kvl_RoomCC_rHangman_hint_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_text) =
        "Tips:\n\nHangman game.\nGuess the word, you only have limited chances.\nUse \"restart\" to reset the room."_k;
}

// text = "提示：\n使用鼠标。\n使用暴力强闯阻碍的话会使这一关强制重启。";
KVL_EVENT(kvl_RoomCC_rMouse_hint_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_text) = "提示：\n使用鼠标。\n使用暴力强闯阻碍的话会使这一关强制重启。"_k;
}
