// The tree room's side panel: a pulsing button at the top left whose click
// opens or closes a panel of the tree's six values as bars, the computer's
// clock and the tree's speed factor. It only reads.
#include "game/levels/levels.h"
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr int32_t kBar = 61, kPanel = 62, kButton = 44;
constexpr int32_t kPanelFont = 10;
constexpr double kShadowShift = 7829367;  // 0x777777 darker than the text
constexpr double kPi = 3.141592653589793;
constexpr double mb_left = 1;

}  // namespace

// time = 0; T = room_speed * 4; on = false; depth = -100000;
// px = 30; py = 30; bw = 30; bh = 30; bc = 2;
// col_w = [120, 100]; col_bw = 10; line_bh = 5; line_h = 30; box_b = 10; col_c = 2; line_c = 8;
// text = [...]; line_col = [...]; border_col = ...; text_col = ...; text_shift = 3;
// line_max_val = [100, 400, 50, 4, 100, 100];
// width = 0; for (var i = 0; i < col_c; i++) width += col_w[i]; width += col_bw * (col_c - 1);
// height = line_h * line_c + line_bh * (line_c - 1);
// width += box_b * 2; height += box_b * 2;
KVL_EVENT(kvl_Object_objTreeUI_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_time) = 0;
    f.Line(2), f.Self(v_T) = f.Self(v_room_speed) * 4;
    f.Line(3), f.Self(v_on) = false;
    f.Line(4), f.Self(v_depth) = -100000;
    f.Line(5), f.Self(v_px) = 30;
    f.Self(v_py) = 30;
    f.Line(6), f.Self(v_bw) = 30;
    f.Self(v_bh) = 30;
    f.Line(7), f.Self(v_bc) = 2;
    f.Line(8), f.Self(v_col_w) = f.Array(120, 100);
    f.Line(9), f.Self(v_col_bw) = 10;
    f.Line(10), f.Self(v_line_bh) = 5;
    f.Line(11), f.Self(v_line_h) = 30;
    f.Line(12), f.Self(v_box_b) = 10;
    f.Line(13), f.Self(v_col_c) = 2;
    f.Line(14), f.Self(v_line_c) = 8;
    f.Line(15), f.Self(v_text) = f.Array("Health"_k, "Water"_k, "Temperature"_k, "Elements"_k, "Nutrition"_k,
                                         "Sunlight"_k, "Time"_k, "Speed"_k);
    f.Line(16), f.Self(v_line_col) = f.Array(10025880, 16436871, 12180223, 16443110, 11788021, 14741230);
    f.Line(17), f.Self(v_border_col) = 1262987;
    f.Line(18), f.Self(v_text_col) = 8894686;
    f.Line(19), f.Self(v_text_shift) = 3;
    f.Line(20), f.Self(v_line_max_val) = f.Array(100, 400, 50, 4, 100, 100);
    f.Line(21), f.Self(v_width) = 0;
    for (kvl::Value i = 0; i < f.Self(v_col_c); i += 1) f.Self(v_width) += f.SelfAt(v_col_w, i);
    f.Line(22), f.Self(v_width) += f.Self(v_col_bw) * (f.Self(v_col_c) - 1);
    f.Line(23), f.Self(v_height) = f.Self(v_line_h) * f.Self(v_line_c) + f.Self(v_line_bh) * (f.Self(v_line_c) - 1);
    f.Line(24), f.Self(v_width) += f.Self(v_box_b) * 2;
    f.Line(25), f.Self(v_height) += f.Self(v_box_b) * 2;
}

// A press of the left button inside the button's box (its edges included)
// opens or closes the panel.
KVL_EVENT(kvl_Object_objTreeUI_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_time) += 1;
    if (f.Line(2), !f.Call(b_mouse_check_button_pressed, mb_left)) return;
    kvl::Value mx = f.Self(v_mouse_x), my = f.Self(v_mouse_y);
    kvl::Value hw = f.Self(v_bw) / 2, hh = f.Self(v_bh) / 2;
    kvl::Value px = f.Self(v_px), py = f.Self(v_py);
    if (px - hw <= mx && mx <= px + hw && py - hh <= my && my <= py + hh) f.Line(3), f.Self(v_on) = !f.Self(v_on);
}

// _draw_text_sd(x, y, str): the text over its shadow.
KVL_SCRIPT(kvl_Script__draw_text_sd) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value shift = (f.Line(1), f.Self(v_text_shift));
    f.Call(b_draw_set_colour, f.Self(v_text_col) - kShadowShift);
    f.Line(2), f.Call(b_draw_text, args[0] + shift, args[1] + shift, args[2]);
    f.Line(3), f.Call(b_draw_set_colour, f.Self(v_text_col));
    f.Line(4), f.Call(b_draw_text, args[0], args[1], args[2]);
    return f.Return();
}

// The panel when open (its frame, the labels, the bars, the clock and the
// speed), then the button, pulsing and turning.
KVL_EVENT(kvl_Object_objTreeUI_Draw_73) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v__draw_text_sd) = f.Method(kvl_Script__draw_text_sd);
    if (f.Line(2), f.Self(v_on)) {
        kvl::Value lineC = (f.Line(3), f.Self(v_line_c));
        // vals = array_create(line_c, 0), the tree's six values when it exists,
        // each then divided by its full bar's value (not limited)
        kvl::Value vals[6] = {0, 0, 0, 0, 0, 0};
        kvl::Value tree = (f.Line(4), f.Call(b_instance_exists, objTree));
        if (tree) {
            const CodeLinkVarRef* read[] = {&v_heal, &v_water, &v_temperature, &v_elements, &v_nutrition, &v_sunlight};
            for (int i = 0; i < 6; ++i) vals[i] = f.Of(objTree, *read[i]);
        }
        for (int i = 0; i < 6; ++i) {
            kvl::Value full = (f.Line(5), f.SelfAt(v_line_max_val, i));
            vals[i] = vals[i] / full;
        }
        kvl::Value x0 = (f.Line(6), f.Self(v_px)), y0 = f.Self(v_py);
        kvl::Value panel = AssetRef(REFTYPE_SPRITE, kPanel);
        kvl::Value pw = (f.Line(7), f.Self(v_width)), ph = f.Self(v_height), border = f.Self(v_border_col);
        f.Call(b_draw_sprite_stretched_ext, panel, 0, x0, y0, pw, ph, border, 1);
        f.Line(8), f.Call(b_draw_set_font, AssetRef(REFTYPE_FONT, kPanelFont));
        f.Call(b_draw_set_alpha, 1);
        f.Call(b_draw_set_halign, 0);
        f.Call(b_draw_set_valign, 1);
        kvl::Value step = f.Self(v_line_h) + f.Self(v_line_bh);
        kvl::Value cx = (f.Line(9), x0 + f.Self(v_box_b));
        kvl::Value cy = y0 + f.Self(v_box_b) + f.Self(v_line_h) / 2;
        for (kvl::Value i = 0; i < lineC; i += 1) {
            f.Line(10), f.Call(b_draw_set_colour, f.Self(v_text_col) - kShadowShift);
            f.Call(b_draw_text, cx + 3, cy + 3, f.SelfAt(v_text, i));
            f.Line(11), f.Call(b_draw_set_colour, f.Self(v_text_col));
            f.Call(b_draw_text, cx, cy, f.SelfAt(v_text, i));
            f.Line(12), cy += step;
        }
        cx = (f.Line(13), x0 + f.Self(v_box_b) + f.SelfAt(v_col_w, 0) + f.Self(v_col_bw));
        cy = y0 + f.Self(v_box_b) + f.Self(v_line_h) / 2;
        kvl::Value bar = AssetRef(REFTYPE_SPRITE, kBar);
        for (int i = 0; i < 6; ++i) {
            kvl::Value colour = (f.Line(14), f.SelfAt(v_line_col, i));
            kvl::Value barW = f.SelfAt(v_col_w, 1);
            f.Call(b_draw_sprite_stretched_ext, bar, 0, cx, cy, barW, 16, colour, 0.5);
            kvl::Value filled = (f.Line(15), barW * vals[i]);
            f.Call(b_draw_sprite_stretched_ext, bar, 0, cx, cy, filled, 16, colour, 1);
            f.Line(16), cy += step;
        }
        kvl::Value h = (f.Line(17), f.Call(b_string_format, f.Self(v_current_hour), 2, 0));
        h = f.Call(b_string_replace, h, " "_k, "0"_k);
        kvl::Value m = (f.Line(18), f.Call(b_string_format, f.Self(v_current_minute), 2, 0));
        m = f.Call(b_string_replace, m, " "_k, "0"_k);
        f.Line(19), f.CallMethod(f.Self(v__draw_text_sd), cx, cy, h + ":"_k + m);
        f.Line(20), cy += step;
        if (f.Line(21), f.Call(b_instance_exists, objTree)) {
            kvl::Value speed = "x"_k + f.Call(b_string, f.Of(objTree, v_k));
            f.CallMethod(f.Self(v__draw_text_sd), cx, cy, speed);
        }
    }
    kvl::Value wave = (f.Line(23), f.Call(b_sin, 2 * kPi * f.Self(v_time) / f.Self(v_T)));
    kvl::Value pulse = f.Self(v_bc) * wave;
    kvl::Value xs = (f.Self(v_bw) + pulse) / 60;
    kvl::Value ys = (f.Self(v_bh) + pulse) / 60;
    kvl::Value turn = 360 * f.Self(v_time) / f.Self(v_T) / 10;
    kvl::Value button = AssetRef(REFTYPE_SPRITE, kButton);
    kvl::Value px = f.Self(v_px), py = f.Self(v_py);
    f.Line(24), f.Call(kvl_Script_better_scaling_draw_sprite, button, 0, px, py, xs, ys, turn, kWhite, 1, 0);
}
