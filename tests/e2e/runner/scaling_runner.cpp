// The runner's own entry linked with the game's compiled code and a test
// program after it, for the pixel-art scalers end to end on the GL device:
// the link table is the program's followed by the tester's events, which
// data/scaling_frame.wadkit lists after `include game_code.wadkit`. The
// tester prints, for each of the scalers' shader slots, whether its program
// was made and which of the helpers' uniforms it has ("> " lines), then draws
// through the helpers' global methods as a game's Draw event would: the ball
// four times larger in each of the five modes, in mode 3 tinted and half
// clear, through the mode-3 shader with its clear colour set to the ball's
// magenta, plainly, and the pattern at 0.5, 0.4 and 0.25 (the three
// downscalers) beside a plain draw at 0.25. It saves the screen in the first
// room, goes to the second, draws the same there and ends the game.
#include <string>
#include <utility>
#include <vector>

#include "game/refs.h"
#include "game/scripts/scripts.h"
#include "kvl/kvl.h"
#include "kvl/link_names.h"
#include "runner/run/main_entry.h"
#include "support/program_links.h"

using scripts::AssetRef;

namespace {

CodeLinkBuiltinRef sb_shader_is_compiled = {"shader_is_compiled", 0};
CodeLinkBuiltinRef sb_shader_get_name = {"shader_get_name", 0};
CodeLinkBuiltinRef sb_shader_get_uniform = {"shader_get_uniform", 0};
CodeLinkBuiltinRef sb_shader_set = {"shader_set", 0};
CodeLinkBuiltinRef sb_shader_set_uniform_f = {"shader_set_uniform_f", 0};
CodeLinkBuiltinRef sb_shader_reset = {"shader_reset", 0};
CodeLinkBuiltinRef sb_gpu_set_texfilter = {"gpu_set_texfilter", 0};
CodeLinkBuiltinRef sb_draw_sprite_ext = {"draw_sprite_ext", 0};
CodeLinkBuiltinRef sb_screen_save = {"screen_save", 0};
CodeLinkBuiltinRef sb_room_goto = {"room_goto", 0};
CodeLinkBuiltinRef sb_game_end = {"game_end", 0};
CodeLinkBuiltinRef sb_show_debug_message = {"show_debug_message", 0};
CodeLinkBuiltinRef sb_string = {"string", 0};
CodeLinkVarRef sv_step = {"t_step", -1};

constexpr int32_t kBall = 0, kPattern = 1;
constexpr int32_t kWhite = 0xFFFFFF;
int32_t g_room = 0;

template <class... A>
kvl::Value Lib(const kvl::Frame& f, CodeLinkVarRef& script, A&&... args) {
    kvl::Value method = kvl::Global(script);
    return f.CallMethod(method, std::forward<A>(args)...);
}

void Print(const kvl::Frame& f, const std::string& text) {
    std::string line = "> ";
    line.append(text);
    f.Call(sb_show_debug_message, kvl::String(line.c_str()));
}

std::string Text(const kvl::Frame& f, const kvl::Value& v) {
    kvl::Value s = f.Call(sb_string, v);
    const char* text = s.Text();
    return text ? text : "";
}

// Each slot the helpers pick by index, with the uniforms they set on it.
void ShaderTable(const kvl::Frame& f) {
    struct Slot {
        int32_t index;
        std::vector<const char*> uniforms;
    };
    const std::vector<const char*> edge = {"texel_size", "texture_size", "color", "color_to_make_transparent"};
    const Slot slots[] = {{12, edge},           {13, edge},           {14, edge},       {15, {"texel_size"}},
                          {16, {"texel_size"}}, {17, {"offset"}},     {18, {"offset"}}, {19, {"offset"}}};
    for (const Slot& s : slots) {
        const kvl::Value shader = AssetRef(REFTYPE_SHADER, s.index);
        std::string line = "shader ";
        line.append(std::to_string(s.index)).append(" ").append(Text(f, f.Call(sb_shader_get_name, shader)));
        line.append(": compiled ").append(Text(f, f.Call(sb_shader_is_compiled, shader)));
        for (const char* name : s.uniforms) {
            const kvl::Value handle = f.Call(sb_shader_get_uniform, shader, kvl::String(name));
            line.append(", ").append(name).append(handle.AsReal() >= 0 ? " found" : " missing");
        }
        Print(f, line);
    }
}

}  // namespace

KVL_EVENT(kvl_Object_obj_scaler_Create_0) {
    kvl::Frame f(self, other);
    f.Self(sv_step) = 0;
    if (g_room == 0) ShaderTable(f);
}

KVL_EVENT(kvl_Object_obj_scaler_Step_0) {
    kvl::Frame f(self, other);
    f.Self(sv_step) += 1;
    if (f.Self(sv_step) != 3) return;
    if (g_room++ == 0) {
        f.Call(sb_screen_save, "first.png"_k);
        f.Call(sb_room_goto, 1);
    } else {
        Print(f, "second room drawn");
        f.Call(sb_game_end);
    }
}

KVL_EVENT(kvl_Object_obj_scaler_Draw_0) {
    kvl::Frame f(self, other);
    const kvl::Value ball = AssetRef(REFTYPE_SPRITE, kBall);
    const kvl::Value pattern = AssetRef(REFTYPE_SPRITE, kPattern);
    // Row one: modes 1 to 5, four times larger.
    for (int32_t mode = 1; mode <= 5; ++mode)
        Lib(f, v_better_scaling_draw_sprite, ball, 0, 8 + 78 * (mode - 1), 8, 4, 4, 0, kWhite, 1, mode);
    // Row two: mode 3 tinted green and half clear; the mode-3 shader with
    // magenta as the clear colour; the ball drawn plainly.
    Lib(f, v_better_scaling_draw_sprite, ball, 0, 8, 90, 4, 4, 0, 0x80FF80, 0.5, 3);
    const kvl::Value keyed = AssetRef(REFTYPE_SHADER, 12);
    f.Call(sb_shader_set, keyed);
    f.Call(sb_shader_set_uniform_f, f.Call(sb_shader_get_uniform, keyed, "texel_size"_k), 1.0 / 64, 1.0 / 32);
    f.Call(sb_shader_set_uniform_f, f.Call(sb_shader_get_uniform, keyed, "texture_size"_k), 64, 32);
    f.Call(sb_shader_set_uniform_f, f.Call(sb_shader_get_uniform, keyed, "color"_k), 1, 1, 1, 1);
    f.Call(sb_shader_set_uniform_f, f.Call(sb_shader_get_uniform, keyed, "color_to_make_transparent"_k), 1, 0, 1);
    f.Call(sb_gpu_set_texfilter, false);
    f.Call(sb_draw_sprite_ext, ball, 0, 86, 90, 4, 4, 0, kWhite, 1);
    f.Call(sb_shader_reset);
    f.Call(sb_draw_sprite_ext, ball, 0, 164, 90, 4, 4, 0, kWhite, 1);
    // Row three: the pattern through the three downscalers, then plainly.
    Lib(f, v_better_scaling_draw_sprite, pattern, 0, 8, 170, 0.5, 0.5, 0, kWhite, 1, 0);
    Lib(f, v_better_scaling_draw_sprite, pattern, 0, 40, 170, 0.4, 0.4, 0, kWhite, 1, 0);
    Lib(f, v_better_scaling_draw_sprite, pattern, 0, 72, 170, 0.25, 0.25, 0, kWhite, 1, 1);
    f.Call(sb_draw_sprite_ext, pattern, 0, 104, 170, 0.25, 0.25, 0, kWhite, 1);
}

namespace {

CLinkTableBuilder g_builder;

void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    b.Variable(&sv_step);
    for (CodeLinkBuiltinRef* r :
         {&sb_shader_is_compiled, &sb_shader_get_name, &sb_shader_get_uniform, &sb_shader_set,
          &sb_shader_set_uniform_f, &sb_shader_reset, &sb_gpu_set_texfilter, &sb_draw_sprite_ext, &sb_screen_save,
          &sb_room_goto, &sb_game_end, &sb_show_debug_message, &sb_string})
        b.Builtin(r);
    // The description lists these after `include game_code.wadkit`, in this order.
    b.Code("kvl_Object_obj_scaler_Create_0", kvl_Object_obj_scaler_Create_0);
    b.Code("kvl_Object_obj_scaler_Step_0", kvl_Object_obj_scaler_Step_0);
    b.Code("kvl_Object_obj_scaler_Draw_0", kvl_Object_obj_scaler_Draw_0);
    b.Install();
}

}  // namespace

int main(int argc, char** argv) {
    BuildTable();
    return Runner_Main(argc, argv);
}
