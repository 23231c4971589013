// The runner's own entry linked with the game's compiled code and a test
// program after it, for end-to-end tests of the screen looks: the link table
// is the game's (expanded from game/lists.def) followed by the test's own
// events. With "--record" first the graphics device is the recording one, so
// the test reads the shaders each draw used and the uniform bytes they were
// given; the local time of day is the test's own clock. The tester calls the
// helpers through the global methods their binders make, as a script would,
// runs the objects' events and prints what it finds ("> " lines).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kvl/link_names.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "platform/gpu/record/record_device.h"
#include "runner/builtins/date_functions.h"
#include "runner/data/game_header.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/surface.h"
#include "runner/run/main_entry.h"
#include "support/program_links.h"

namespace {

CodeLinkBuiltinRef tb_variable_instance_get = {"variable_instance_get", 0};
CodeLinkBuiltinRef tb_variable_instance_set = {"variable_instance_set", 0};
CodeLinkBuiltinRef tb_variable_global_set = {"variable_global_set", 0};
CodeLinkBuiltinRef tb_instance_create_depth = {"instance_create_depth", 0};
CodeLinkBuiltinRef tb_event_perform = {"event_perform", 0};
CodeLinkBuiltinRef tb_gpu_get_texfilter = {"gpu_get_texfilter", 0};
CodeLinkBuiltinRef tb_draw_rectangle = {"draw_rectangle", 0};
CodeLinkBuiltinRef tb_draw_set_font = {"draw_set_font", 0};
CodeLinkBuiltinRef tb_app_draw_enabled = {"application_surface_is_draw_enabled", 0};
CodeLinkBuiltinRef tb_keyboard_key_press = {"keyboard_key_press", 0};
CodeLinkBuiltinRef tb_keyboard_key_release = {"keyboard_key_release", 0};
CodeLinkBuiltinRef tb_surface_resize = {"surface_resize", 0};
CodeLinkBuiltinRef tb_room_goto = {"room_goto", 0};
CodeLinkBuiltinRef tb_window_set_size = {"window_set_size", 0};
CodeLinkBuiltinRef tb_screen_save = {"screen_save", 0};
CodeLinkBuiltinRef tb_draw_set_colour = {"draw_set_colour", 0};
CodeLinkVarRef tv_step = {"t_step", -1};
CodeLinkVarRef tv_id = {"id", -1};
CodeLinkVarRef tv_glitch = {"t_glitch", -1};
CodeLinkVarRef tv_crt = {"t_crt", -1};
CodeLinkVarRef tv_mix = {"t_mix", -1};

// Object and room indexes of the test's description (data/looks.wadkit).
constexpr int32_t kTester = 0, kDayAndNight = 1, kCrt = 2, kMix = 3, kGlitch = 4, kPostImage = 5, kTip = 84, kWind = 98;
constexpr int32_t kSprite = 0;
constexpr int32_t kRoomNext = 1;

// ---- the clock: seconds since 1970 the date builtins read
int64_t g_now = 0;
int64_t TestClock() { return g_now; }
// 1 June 2026 00:00:00 in the test's time zone (TZ is "UTC-2": two hours
// ahead of UTC), plus a time of day.
void SetLocalTime(int32_t h, int32_t m, int32_t s) { g_now = 1780272000 - 7200 + h * 3600 + m * 60 + s; }

int32_t g_baselineSurfaces = 0;

// ---- output
std::string Num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", std::fabs(v) < 1e-12 ? 0.0 : v);
    return b;
}
void Print(kvl::Frame& f, const std::string& text) { f.Call(b_show_debug_message, kvl::String(("> " + text).c_str())); }
std::string Nums(const kvl::Value& array, int32_t n) {
    std::string out;
    for (int32_t i = 0; i < n; ++i) {
        out += i ? " " : "";
        out += Num(kvl::At(array, i).AsReal());
    }
    return out;
}

template <class... A>
kvl::Value Lib(kvl::Frame& f, CodeLinkVarRef& script, A&&... args) {
    kvl::Value method = kvl::Global(script);
    return f.CallMethod(method, std::forward<A>(args)...);
}
kvl::Value Var(kvl::Frame& f, const kvl::Value& instance, const char* name) {
    return f.Call(tb_variable_instance_get, instance, kvl::String(name));
}
double Real(kvl::Frame& f, const kvl::Value& instance, const char* name) { return Var(f, instance, name).AsReal(); }
void Perform(kvl::Frame& f, const kvl::Value& instance, int32_t type, int32_t subtype) {
    for (auto target : f.With(instance)) f.Call(tb_event_perform, type, subtype);
}
bool DrawEnabled(kvl::Frame& f) { return f.Call(tb_app_draw_enabled).AsReal() != 0; }

// ---- the recording device
RecordDevice& Rec() { return *static_cast<RecordDevice*>(GR_D3D_Device); }
void Forget() {
    Graphics_Flush();
    Rec().ClearLog();
}
// The shader asset a device program belongs to, -1 for the runner's own.
int32_t ShaderOf(const void* program) {
    for (int32_t i = 0; i < Shader_Count(); ++i) {
        CShader* s = Shader_Get(i);
        ShaderProgram* p = s ? Shader_GetProgram(s) : nullptr;
        if (p && p->program == program) return i;
    }
    return -1;
}
struct Drawn {
    int32_t shader;
    std::vector<float> x, y, u;  // per vertex
};
// Every draw since the log was last forgotten.
std::vector<Drawn> Draws() {
    Graphics_Flush();
    std::vector<Drawn> out;
    for (const RecordCall& c : Rec().Log()) {
        if (c.op != kRecord_Draw) continue;
        Drawn d{ShaderOf(c.object[0]), {}, {}, {}};
        const int32_t stride = c.arg[3];
        const std::span<const uint8_t> bytes = Rec().DrawnBytes(c);
        for (size_t at = 0; stride == 24 && at + 24 <= bytes.size(); at += 24) {
            float v[5];
            std::memcpy(&v[0], bytes.data() + at, 8);
            std::memcpy(&v[2], bytes.data() + at + 12, 12);
            d.u.push_back(v[0]);
            d.x.push_back(v[2]);
            d.y.push_back(v[3]);
        }
        out.push_back(std::move(d));
    }
    Rec().ClearLog();
    return out;
}
// The floats a uniform of a shader holds on the device.
std::string UniformText(int32_t shader, const char* name, int32_t count) {
    ShaderProgram* p = Shader_GetProgram(Shader_Get(shader));
    for (const ShaderUniform& u : p->uniforms) {
        if (u.name != name) continue;
        const auto* buffer = static_cast<const RecordBuffer*>(p->buffers[size_t(u.buffer)].device);
        std::string out;
        for (int32_t k = 0; k < count; ++k) {
            float v;
            std::memcpy(&v, buffer->bytes.data() + u.offset + 4 * k, 4);
            out += k ? " " : "";
            out += Num(v);
        }
        return out;
    }
    return "(no uniform)";
}
std::string ShaderText(const std::vector<Drawn>& draws) {
    if (draws.empty()) return "nothing drawn";
    std::string out;
    for (const Drawn& d : draws) {
        out += out.empty() ? "" : ",";
        out += d.shader < 0 ? std::string("none") : Num(d.shader);
    }
    return out;
}
// Surfaces made by the game, the application surface aside.
int32_t LiveSurfaces() { return Surface_Count() - (Surface_Exists(Surface_ApplicationSurface()) ? 1 : 0); }

// ---- the test program

// The scaling helpers: which shader drew and with what it was given, and
// the texture filter afterwards.
void ScalingTable(kvl::Frame& f) {
    struct Case {
        double xs, ys, mode;
        const char* uniform;
        int32_t count;
    };
    const Case sprite[] = {
        {2, 2, 0, nullptr, 0},        {0.5, 0.5, 0, "offset", 2}, {0.5, 0.5, 3, "offset", 2},
        {0.3, 1, 0, "offset", 2},     {0.01, 1, 0, "offset", 2},  {-1, 1, 0, "offset", 2},
        {2, 0.5, 3, "color", 4},      {2, 2, 1, "texel_size", 2}, {2, 2, 2, "texel_size", 2},
        {2, 2, 5, "texture_size", 2}, {2, 2, 7, nullptr, 0},      {0, 1, 0, nullptr, 0},
        {2, 2, -1, nullptr, 0},
    };
    f.Call(b_gpu_set_texfilter, true);
    for (const Case& c : sprite) {
        Forget();
        Lib(f, v_better_scaling_draw_sprite, kSprite, 0, 10, 10, c.xs, c.ys, 0, 0x00FF00, 0.5, c.mode);
        const std::vector<Drawn> d = Draws();
        std::string line = "sprite " + Num(c.xs) + " " + Num(c.ys) + " mode " + Num(c.mode) + ": " + ShaderText(d);
        if (c.uniform && !d.empty() && d[0].shader >= 0)
            line += " " + std::string(c.uniform) + " " + UniformText(d[0].shader, c.uniform, c.count);
        const bool linear = f.Call(tb_gpu_get_texfilter).AsReal() != 0;
        Print(f, line + ", filter after " + (linear ? "linear" : "point"));
        f.Call(b_gpu_set_texfilter, true);
    }
    kvl::Value surface = f.Call(b_surface_create, 64, 32);
    const Case surfaceCases[] = {
        {2, 2, 0, nullptr, 0},
        {0.5, 0.5, 0, "offset", 2},
        {2, 2, 3, "texture_size", 2},
        {0, 2, 3, nullptr, 0},
    };
    for (const Case& c : surfaceCases) {
        Forget();
        Lib(f, v_better_scaling_draw_surface, surface, 10, 10, c.xs, c.ys, 0, 0xFFFFFF, 1, c.mode);
        const std::vector<Drawn> d = Draws();
        std::string line = "surface " + Num(c.xs) + " " + Num(c.ys) + " mode " + Num(c.mode) + ": " + ShaderText(d);
        if (c.uniform && !d.empty() && d[0].shader >= 0)
            line += " " + std::string(c.uniform) + " " + UniformText(d[0].shader, c.uniform, c.count);
        const bool linear = f.Call(tb_gpu_get_texfilter).AsReal() != 0;
        Print(f, line + ", filter after " + (linear ? "linear" : "point"));
        f.Call(b_gpu_set_texfilter, true);
    }
    const double stretches[][2] = {{128, 64}, {32, 64}, {32, 16}};
    for (const auto& s : stretches) {
        Forget();
        Lib(f, v_better_scaling_draw_surface_normal, surface, 0, 0, s[0], s[1], 0xFFFFFF, 1);
        const std::vector<Drawn> d = Draws();
        const bool linear = f.Call(tb_gpu_get_texfilter).AsReal() != 0;
        Print(f, "surface_normal 64x32 into " + Num(s[0]) + "x" + Num(s[1]) + ": " + ShaderText(d) + ", filter after " +
                     (linear ? "linear" : "point"));
    }
    f.Call(b_surface_free, surface);
}

void Outlines(kvl::Frame& f) {
    Lib(f, v_outline_init);
    Forget();
    Lib(f, v_outline_start, 2, 255);
    f.Call(tb_draw_rectangle, 0, 0, 4, 4, false);
    Lib(f, v_outline_end);
    const std::vector<Drawn> d = Draws();
    std::string line = "outline_start(2, red): " + ShaderText(d);
    const char* names[] = {"size", "thick", "oColor", "accuracy", "tol", "uvs"};
    const int32_t counts[] = {2, 1, 3, 1, 1, 4};
    for (int32_t i = 0; i < 6; ++i) line += std::string(" ") + names[i] + " " + UniformText(21, names[i], counts[i]);
    Print(f, line);
    Forget();
    Lib(f, v_outline_start, 3, 0xFF0000, kSprite, 4, 0.5);
    f.Call(tb_draw_rectangle, 0, 0, 4, 4, false);
    Lib(f, v_outline_end);
    Print(f, "outline_start(3, blue, sprite, 4, 0.5): " + ShaderText(Draws()) + " accuracy " +
                 UniformText(21, "accuracy", 1) + " tol " + UniformText(21, "tol", 1) + " oColor " +
                 UniformText(21, "oColor", 3));
}

// The lines draw_text_warp drew: each glyph quad's top and its letter
// (glyphs 4 pixels apart from "a" on a 64-pixel page).
std::string TextLines(const std::vector<Drawn>& draws) {
    std::vector<std::pair<float, std::string>> lines;
    for (const Drawn& d : draws)
        for (size_t q = 0; q + 6 <= d.x.size(); q += 6) {
            float top = d.y[q], u = d.u[q];
            for (size_t k = 1; k < 6; ++k) top = std::min(top, d.y[q + k]), u = std::min(u, d.u[q + k]);
            const char letter = char('a' + std::lround(u * 64 / 4));
            if (lines.empty() || lines.back().first != top) lines.push_back({top, ""});
            lines.back().second += letter;
        }
    std::string out;
    for (const auto& l : lines) {
        out += out.empty() ? "" : " ";
        out += l.second + "@" + Num(l.first);
    }
    return out.empty() ? "no glyphs" : out;
}

void TextTable(kvl::Frame& f) {
    f.Call(tb_draw_set_font, 0);
    struct Case {
        const char* text;
        double width;
    };
    const Case cases[] = {{"abcdef", 8}, {"abc", 4}, {"abcd", 0}, {"abcd", -5}, {"", 8}, {"abc", 100}};
    for (const Case& c : cases) {
        Forget();
        kvl::Value text = kvl::String(c.text);
        kvl::Value yoff = Lib(f, v_draw_text_warp, 0, 20, text, 10, c.width);
        const std::string drawn = TextLines(Draws());
        kvl::Value height = Lib(f, v_string_height_warp, text, 10, c.width);
        Print(f, "warp \"" + std::string(c.text) + "\" width " + Num(c.width) + ": " + drawn + ", returns " +
                     Num(yoff.AsReal()) + ", height " + Num(height.AsReal()));
    }
}

// The alpha begin script with two mix instances (the last one's alpha goes
// to the shader), then the end script.
void LayerScripts(kvl::Frame& f, const kvl::Value& mixA, const kvl::Value& mixB) {
    f.Call(tb_variable_instance_set, mixA, "alpha"_k, 0.25);
    f.Call(tb_variable_instance_set, mixB, "alpha"_k, 0.5);
    Forget();
    Lib(f, v_scr_set_alpha_shader);
    f.Call(tb_draw_rectangle, 0, 0, 4, 4, false);
    Lib(f, v_scr_reset_shader);
    f.Call(tb_draw_rectangle, 0, 0, 4, 4, false);
    Print(f, "alpha layer script, then reset: " + ShaderText(Draws()) + " alpha " + UniformText(24, "alpha", 1));
    kvl::Value wind = f.Call(tb_instance_create_depth, 0, 0, 0, kWind);
    f.Call(tb_variable_instance_set, wind, "time"_k, 0.75);
    kvl::Value handle = f.Call(b_shader_get_uniform, 35, "time"_k);
    f.Call(tb_variable_instance_set, wind, "u_time"_k, handle);
    Forget();
    Lib(f, v_scr_set_wind_shader);
    f.Call(tb_draw_rectangle, 0, 0, 4, 4, false);
    Lib(f, v_scr_reset_shader);
    Print(f, "wind layer script: " + ShaderText(Draws()) + " time " + UniformText(35, "time", 1));
    f.Call(b_instance_destroy, wind);
}

// A preset whose sum with the overlay's step of 0.001 is exactly t.
double Before(double t) {
    double p = t - 0.001;
    while (p + 0.001 < t) p = std::nextafter(p, 2.0);
    while (p + 0.001 > t) p = std::nextafter(p, -2.0);
    return p;
}

void KeyTable(kvl::Frame& f, const kvl::Value& day) {
    kvl::Value colours = Var(f, day, "color");
    kvl::Value args = Var(f, day, "arg");
    kvl::Value sun = Var(f, day, "sun");
    Print(f, "keys: numb " + Num(Real(f, day, "numb")) + ", key 0 colour " + Nums(kvl::At(colours, 0), 3) +
                 ", key 11 args " + Nums(kvl::At(args, 11), 5) + ", key 5 colour " + Nums(kvl::At(colours, 5), 3) +
                 ", sun " + (sun.IsUndefined() ? "undefined" : "set"));
    for (double t : {0.0, 0.25, 0.5, 0.96, 1.0, 1.000005, 1.02}) {
        f.Call(tb_variable_instance_set, day, "time"_k, Before(t));
        Perform(f, day, 3, 0);
        kvl::Value mix = Var(f, day, "color_mix");
        kvl::Value argMix = Var(f, day, "arg_mix");
        Print(f, "time " + Num(t) + ": now " + Num(Real(f, day, "time")) + ", keys " + Num(Real(f, day, "key_prev")) +
                     " " + Num(Real(f, day, "key_next")) + ", colour " + Nums(mix, 3) + ", args " + Nums(argMix, 5));
    }
}

void MixAt(kvl::Frame& f, const kvl::Value& mix, int32_t h, int32_t m, int32_t s) {
    SetLocalTime(h, m, s);
    Perform(f, mix, 3, 0);
    Print(f, "mix at " + Num(h) + ":" + Num(m) + ":" + Num(s) + ": time " + Num(Real(f, mix, "time")) + ", keys " +
                 Num(Real(f, mix, "key_prev")) + " " + Num(Real(f, mix, "key_next")) + ", alpha " +
                 Num(Real(f, mix, "alpha")) + ", colour " + Nums(Var(f, mix, "color_mix"), 3) + ", args " +
                 Nums(Var(f, mix, "arg_mix"), 5) + ", sunlight " + Num(Real(f, mix, "sunlight")));
}

void MixClock(kvl::Frame& f, const kvl::Value& mix) {
    MixAt(f, mix, 0, 0, 0);
    MixAt(f, mix, 12, 0, 0);
    f.Call(tb_variable_instance_set, mix, "fog_brt"_k, 0.2);
    MixAt(f, mix, 12, 0, 0);
    f.Call(tb_variable_instance_set, mix, "fog_brt"_k, 0);
    MixAt(f, mix, 6, 0, 0);
    MixAt(f, mix, 23, 59, 59);
    // The alpha curve's turns.
    MixAt(f, mix, 3, 6, 0);
    MixAt(f, mix, 5, 46, 0);
    MixAt(f, mix, 18, 14, 0);
    MixAt(f, mix, 20, 54, 0);
    MixAt(f, mix, 4, 30, 0);
    // F1 is pressed for the next frame (the input of a frame is read at its start).
    SetLocalTime(12, 0, 0);
    f.Call(tb_keyboard_key_press, 112);
}

// F1 held: without debug mode nothing; in debug mode 0.05 of a day a step,
// from the clock's noon; released for the next frame.
void MixFastForward(kvl::Frame& f, const kvl::Value& mix) {
    Perform(f, mix, 3, 0);
    Print(f, "F1 without debug mode: time " + Num(Real(f, mix, "time")));
    g_GameHeader.quiet &= ~1u;
    for (int32_t i = 0; i < 10; ++i) Perform(f, mix, 3, 0);
    Print(f, "F1 held ten steps from noon: time " + Num(Real(f, mix, "time")) + ", colour " +
                 Nums(Var(f, mix, "color_mix"), 3));
    Perform(f, mix, 3, 0);
    Print(f, "an eleventh: time " + Num(Real(f, mix, "time")));
    f.Call(tb_keyboard_key_release, 112);
}

std::string SurfaceSize(kvl::Frame& f, const kvl::Value& surface) {
    kvl::Value exists = f.Call(b_surface_exists, surface);
    if (!exists) return "gone";
    kvl::Value w = f.Call(b_surface_get_width, surface);
    kvl::Value h = f.Call(b_surface_get_height, surface);
    return Num(w.AsReal()) + "x" + Num(h.AsReal());
}
std::string CrtSurfaces(kvl::Frame& f, const kvl::Value& crt) {
    return SurfaceSize(f, Var(f, crt, "surfacePPDownscaled")) + " " + SurfaceSize(f, Var(f, crt, "surfacePPTemp1")) +
           " " + SurfaceSize(f, Var(f, crt, "surfacePPTemp2"));
}

KVL_EVENT(kvl_Object_obj_tester_Create_0) {
    kvl::Frame f(self, other);
    f.Self(tv_step) = 0;
    g_GameHeader.quiet |= 1;  // debug mode off but where a case turns it on
}

KVL_EVENT(kvl_Object_obj_tester_Step_0) {
    kvl::Frame f(self, other);
    f.Self(tv_step) += 1;
    kvl::Value stepValue = f.Self(tv_step);
    const int64_t step = stepValue.AsInt64();
    if (step == 1) {
        g_baselineSurfaces = LiveSurfaces();
        // The CRT's frame: a window of 1280 x 720 (the display-less driver's
        // screen is smaller than the game asks for at start).
        f.Call(tb_window_set_size, 1280, 720);
        ScalingTable(f);
        Outlines(f);
        TextTable(f);
        kvl::Value mixA = f.Call(tb_instance_create_depth, 0, 0, 0, kMix);
        kvl::Value mixB = f.Call(tb_instance_create_depth, 0, 0, 0, kMix);
        LayerScripts(f, mixA, mixB);
        f.Call(b_instance_destroy, mixB);
        Print(f,
              "mix: depth " + Num(Real(f, mixA, "depth")) + ", surf_ping " + SurfaceSize(f, Var(f, mixA, "surf_ping")));
        MixClock(f, mixA);
        f.Self(tv_mix) = mixA;
        // Glitch and post-image with reduced effects: gone at once, the
        // runner's drawing left on.
        f.Call(tb_variable_global_set, "low_vfx"_k, true);
        for (int32_t object : {kGlitch, kPostImage}) {
            kvl::Value made = f.Call(tb_instance_create_depth, 0, 0, 0, object);
            kvl::Value exists = f.Call(b_instance_exists, made);
            Print(f, "with low_vfx object " + Num(object) + ": exists " + (exists ? "yes" : "no") + ", drawing " +
                         (DrawEnabled(f) ? "on" : "off"));
        }
        f.Call(tb_variable_global_set, "low_vfx"_k, false);
        const bool before = DrawEnabled(f);
        kvl::Value day = f.Call(tb_instance_create_depth, 0, 0, 0, kDayAndNight);
        Print(f, std::string("obj_day_and_night: drawing of the application surface ") + (before ? "on" : "off") +
                     " before, " + (DrawEnabled(f) ? "on" : "off") + " after its Create");
        KeyTable(f, day);
        f.Call(tb_variable_instance_set, day, "time"_k, 0.499);
        Forget();
    } else if (step == 2) {
        MixFastForward(f, f.Self(tv_mix));
    } else if (step == 3) {
        kvl::Value mix = f.Self(tv_mix);
        Perform(f, mix, 3, 0);
        Print(f, "released: time " + Num(Real(f, mix, "time")));
        g_GameHeader.quiet |= 1;
        SetLocalTime(0, 0, 0);
        Perform(f, mix, 3, 0);
        Forget();
    } else if (step == 4) {
        // The frame before: the mix object tinted the application surface
        // through the tint shader at Draw 77, the overlay drew it tinted at
        // Draw 64 (the overlay last, with its own colour).
        const std::vector<Drawn> d = Draws();
        int32_t tints = 0;
        for (const Drawn& x : d) tints += x.shader == 26;
        Print(f, "frame: " + Num(tints) + " draws through the tint shader, the last with col " +
                     UniformText(26, "col", 3) + " arg " + UniformText(26, "arg", 5));
        f.Call(tb_instance_create_depth, 0, 0, 0, kTip);
        kvl::Value glitch = f.Call(tb_instance_create_depth, 0, 0, 0, kGlitch);
        f.Self(tv_glitch) = glitch;
        kvl::Value post = f.Call(tb_instance_create_depth, 0, 0, 0, kPostImage);
        Print(f, "glitch: shader " + Num(Real(f, glitch, "shader")) + ", post-image: shader " +
                     Num(Real(f, post, "shader")) + ", drawing " + (DrawEnabled(f) ? "on" : "off"));
        Forget();
    } else if (step == 5) {
        const std::vector<Drawn> d = Draws();
        std::string shaders;
        for (const Drawn& x : d) {
            if (!(x.shader == 33 || x.shader == 34)) continue;
            shaders += shaders.empty() ? "" : ",";
            shaders += Num(x.shader);
        }
        kvl::Value glitch = f.Self(tv_glitch);
        kvl::Value tip = Var(f, kTip, "temp_surf");
        kvl::Value mine = Var(f, glitch, "temp_surf");
        Print(f, "frame: post-image draws " + shaders + ", iTime " + UniformText(34, "iTime", 1) + ", glitch time " +
                     Num(Real(f, glitch, "time")) + ", the tip holds the glitch's surface " +
                     (tip.AsReal() == mine.AsReal() ? "yes" : "no") + " (" + SurfaceSize(f, mine) + ")");
        kvl::Value crt = f.Call(tb_instance_create_depth, 0, 0, 0, kCrt);
        f.Self(tv_crt) = crt;
        Print(f, "CRT at Create: " + CrtSurfaces(f, crt) + ", downscaled " + Num(Real(f, crt, "surfaceDownscaledWid")) +
                     "x" + Num(Real(f, crt, "surfaceDownscaledHei")));
        Forget();
    } else if (step == 6) {
        std::string passes;
        for (const Drawn& x : Draws()) {
            if (!(x.shader >= 30 && x.shader <= 32)) continue;
            passes += passes.empty() ? "" : ",";
            passes += Num(x.shader);
        }
        kvl::Value crt = f.Self(tv_crt);
        Print(f, "CRT after a frame: " + CrtSurfaces(f, crt) + ", passes " + passes + ", distortion " +
                     UniformText(30, "uScreenDistortIntensity", 1) + ", drawing " + (DrawEnabled(f) ? "on" : "off") +
                     ", glitch time " + Num(Real(f, f.Self(tv_glitch), "time")));
        kvl::Value downscaled = Var(f, crt, "surfacePPDownscaled");
        kvl::Value temp1 = Var(f, crt, "surfacePPTemp1");
        kvl::Value temp2 = Var(f, crt, "surfacePPTemp2");
        f.Call(b_instance_destroy, crt);
        Print(f, "CRT destroyed: " + SurfaceSize(f, downscaled) + " " + SurfaceSize(f, temp1) + " " +
                     SurfaceSize(f, temp2) + ", drawing " + (DrawEnabled(f) ? "on" : "off"));
        // The mix object's copy follows the application surface's size.
        kvl::Value app = f.Self(v_application_surface);
        f.Call(tb_surface_resize, app, 200, 100);
    } else if (step == 7) {
        kvl::Value ping = Var(f, kMix, "surf_ping");
        Print(f, "after the application surface became 200x100: surf_ping " + SurfaceSize(f, ping));
        f.Call(b_surface_free, ping);
    } else if (step == 8) {
        kvl::Value ping = Var(f, kMix, "surf_ping");
        Print(f, "surf_ping lost, a frame later: " + SurfaceSize(f, ping));
        f.Call(tb_room_goto, kRoomNext);
    }
}

// In the next room: nothing of the objects is left.
KVL_EVENT(kvl_Object_obj_after_Create_0) {
    kvl::Frame f(self, other);
    Print(f, "next room: live surfaces " + Num(LiveSurfaces()) +
                 " (as many as before the objects: " + (LiveSurfaces() == g_baselineSurfaces ? "yes" : "no") +
                 "), drawing " + (DrawEnabled(f) ? "on" : "off"));
    f.Call(b_game_end);
}

// A GUI panel drawn at the end of the GUI pass, after the CRT's frame: it is
// drawn into the window, past the tint of the application surface. A few
// frames on the screen is saved, then the room changes.
KVL_EVENT(kvl_Object_obj_gui_Draw_75) {
    kvl::Frame f(self, other);
    f.Call(tb_draw_set_colour, 0xFFFFFF);
    f.Call(tb_draw_rectangle, 8, 8, 40, 24, false);
}

KVL_EVENT(kvl_Object_obj_gui_Step_0) {
    kvl::Frame f(self, other);
    static int32_t steps = 0;
    if (++steps == 10) f.Call(tb_screen_save, "gui.png"_k);
    if (steps == 11) f.Call(tb_room_goto, kRoomNext);
}

CLinkTableBuilder g_builder;

// The program's links first, in game/lists.def's order (the libraries',
// then the game's: their code indexes), then the test's.
void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    b.Variable(&tv_step).Variable(&tv_id).Variable(&tv_glitch).Variable(&tv_crt).Variable(&tv_mix);
    for (CodeLinkBuiltinRef* r :
         {&tb_variable_instance_get, &tb_variable_instance_set, &tb_variable_global_set, &tb_instance_create_depth,
          &tb_event_perform, &tb_gpu_get_texfilter, &tb_draw_rectangle, &tb_draw_set_font, &tb_app_draw_enabled,
          &tb_keyboard_key_press, &tb_keyboard_key_release, &tb_surface_resize, &tb_room_goto, &tb_window_set_size,
          &tb_screen_save, &tb_draw_set_colour})
        b.Builtin(r);
    // The description lists these after `include game_code.wadkit`, in this order.
    b.Code("kvl_Object_obj_tester_Create_0", kvl_Object_obj_tester_Create_0);
    b.Code("kvl_Object_obj_tester_Step_0", kvl_Object_obj_tester_Step_0);
    b.Code("kvl_Object_obj_after_Create_0", kvl_Object_obj_after_Create_0);
    b.Code("kvl_Object_obj_gui_Draw_75", kvl_Object_obj_gui_Draw_75);
    b.Code("kvl_Object_obj_gui_Step_0", kvl_Object_obj_gui_Step_0);
    b.Install();
}

}  // namespace

int main(int argc, char** argv) {
    BuildTable();
    Date_SetClock(TestClock);
    SetLocalTime(0, 0, 0);
    if (argc > 1 && std::strcmp(argv[1], "--record") == 0) {
        Display_SetBackend(kGfxBackend_Record);
        argv[1] = argv[0];
        return Runner_Main(argc - 1, argv + 1);
    }
    return Runner_Main(argc, argv);
}
