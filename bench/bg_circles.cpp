// The background circles: 10 live circles, each frame cleared and drawn
// again into its surface (the circle's Step) and that surface drawn through
// the soft blur shader, added to the scene (its Draw), as the game's compiled
// events do them through the runner; against the same work issued by a plain
// GL loop in a GL context of its own on the same window: for each circle a
// clear and a 24-triangle disc into a target of the circle's surface size,
// then one quad of it through the same shader (compiled from the source the
// runner loaded) with additive blending into an 800 x 608 target, its
// targets sampled with the runner's texture filter; the frame's vertices go
// in one buffer and each circle's uniforms in a buffer of its own, so no
// draw waits for the one before it. The plain loop reads each circle's
// radius, blur, alpha and place every frame, so both draw the same shapes. Each frame the bench's Draw GUI End times the ten
// circles' Step and Draw (performed on them) and the plain loop in
// interleaved pairs, each bracketed by a finish of its context, for 200
// frames after a warm-up, and prints the median ratio and how many circles
// were still alive at the end.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/refs.h"
#include "game/scripts/scripts.h"
#include "kvl/kvl.h"
#include "kvl/link_names.h"
#include "platform/gpu/gpu.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/shader.h"
#include "support/bench_row.h"
#include "support/median.h"
#include "support/program_links.h"
#include "support/run_description.h"

namespace {

constexpr int kRounds = 200;
constexpr int kWarmup = 10;
constexpr int kCircles = 10;
constexpr int kWidth = 800, kHeight = 608;
constexpr int kSegments = 24;  // the runner's default circle precision
constexpr int32_t kCircleObject = 1, kBlurShader = 28;
constexpr int kEvStep = 3, kEvDraw = 8;

CodeLinkBuiltinRef tb_game_end = {"game_end", 0};
CodeLinkBuiltinRef tb_instance_create_depth = {"instance_create_depth", 0};
CodeLinkBuiltinRef tb_instance_exists = {"instance_exists", 0};
CodeLinkBuiltinRef tb_event_perform = {"event_perform", 0};
CodeLinkBuiltinRef tb_variable_instance_get = {"variable_instance_get", 0};
CodeLinkBuiltinRef tb_random_set_seed = {"random_set_seed", 0};
CodeLinkBuiltinRef tb_variable_instance_set = {"variable_instance_set", 0};
CodeLinkBuiltinRef tb_shader_is_compiled = {"shader_is_compiled", 0};
CodeLinkBuiltinRef tb_gpu_get_tex_filter = {"gpu_get_tex_filter", 0};

double Now() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the plain loop needs of a circle, read from the instance each frame.
struct Shape {
    double x = 0, y = 0, radius = 0, middle = 0, blur = 0, alpha = 0, side = 0;
};

// ---- the plain GL loop

struct Target {
    GLuint texture = 0, framebuffer = 0;
    int w = 0, h = 0;
};

struct V {
    float x, y, z;
    uint8_t c[4];
    float u, v;
};

struct Plain {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr, runner = nullptr;
    GLuint disc = 0, blur = 0;  // the disc's colour program, the blur shader's
    GLuint blocks[kCircles] = {}, matrices = 0, vao = 0, vbo = 0;
    Target surfaces[kCircles], scene;
};
Plain g_plain;
bool g_linear = false;  // the runner's texture filter, which the plain loop's targets take

GLuint Compile(GLenum kind, const char* text) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

GLuint Link(const char* vertex, const char* pixel) {
    GLuint program = glCreateProgram();
    GLuint vs = Compile(GL_VERTEX_SHADER, vertex), ps = Compile(GL_FRAGMENT_SHADER, pixel);
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    const char* attributes[] = {"in_Position", "in_Colour", "in_TextureCoord"};
    for (GLuint i = 0; i < 3; ++i) glBindAttribLocation(program, i, attributes[i]);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(ps);
    return program;
}

Target MakeTarget(int w, int h) {
    Target t;
    t.w = w, t.h = h;
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, g_linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, g_linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    return t;
}

void PlainStart(const Shape (&shapes)[kCircles]) {
    Plain& g = g_plain;
    g.window = SDL_GL_GetCurrentWindow();
    g.runner = SDL_GL_GetCurrentContext();
    g.context = SDL_GL_CreateContext(g.window);
    g.disc = Link(
        "#version 330 core\nin vec3 in_Position;\nin vec4 in_Colour;\nout vec4 v_Colour;\n"
        "void main() { v_Colour = in_Colour; gl_Position = vec4(in_Position, 1.0); }\n",
        "#version 330 core\nin vec4 v_Colour;\nout vec4 o;\nvoid main() { o = v_Colour; }\n");
    const ShaderProgram* p = Shader_GetProgram(Shader_Get(kBlurShader));
    g.blur = Link(p->vertex.code.c_str(), p->pixel.code.c_str());
    glUseProgram(g.blur);
    if (GLint at = glGetUniformLocation(g.blur, "kv_BaseTexture"); at >= 0) glUniform1i(at, 0);
    if (GLuint b = glGetUniformBlockIndex(g.blur, "Matrices"); b != GL_INVALID_INDEX) glUniformBlockBinding(g.blur, b, 0);
    if (GLuint b = glGetUniformBlockIndex(g.blur, "Blur"); b != GL_INVALID_INDEX) glUniformBlockBinding(g.blur, b, 1);
    glGenBuffers(kCircles, g.blocks);
    // kv_Matrices[4] the identity: the quads are given in clip space.
    float matrices[5][16] = {};
    for (auto& m : matrices) m[0] = m[5] = m[10] = m[15] = 1;
    glGenBuffers(1, &g.matrices);
    glBindBuffer(GL_UNIFORM_BUFFER, g.matrices);
    glBufferData(GL_UNIFORM_BUFFER, sizeof matrices, matrices, GL_STATIC_DRAW);
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(offsetof(V, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V), reinterpret_cast<void*>(offsetof(V, c)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(offsetof(V, u)));
    for (int i = 0; i < kCircles; ++i) {
        const int side = int(shapes[i].side);
        g.surfaces[i] = MakeTarget(side, side);
    }
    g.scene = MakeTarget(kWidth, kHeight);
    glFinish();
    SDL_GL_MakeCurrent(g.window, g.runner);
}

// The vertices of a frame, written once: each circle's disc, then its quad.
constexpr int kDiscVerts = 3 * kSegments, kCircleVerts = kDiscVerts + 6;

void CircleVertices(const Target& t, const Shape& s, V* v) {
    const auto clipX = [&](double x) { return float(x / t.w * 2 - 1); };
    const auto clipY = [&](double y) { return float(y / t.h * 2 - 1); };
    for (int k = 0; k < kSegments; ++k) {
        const double a0 = 2 * M_PI * k / kSegments, a1 = 2 * M_PI * (k + 1) / kSegments;
        v[3 * k] = {clipX(s.middle), clipY(s.middle), 0, {0x78, 0x78, 0x78, 255}, 0, 0};
        v[3 * k + 1] = {clipX(s.middle + s.radius * std::cos(a0)), clipY(s.middle + s.radius * std::sin(a0)), 0,
                        {0x78, 0x78, 0x78, 255}, 0, 0};
        v[3 * k + 2] = {clipX(s.middle + s.radius * std::cos(a1)), clipY(s.middle + s.radius * std::sin(a1)), 0,
                        {0x78, 0x78, 0x78, 255}, 0, 0};
    }
    const float x0 = float(s.x / kWidth * 2 - 1), x1 = float((s.x + t.w) / kWidth * 2 - 1);
    const float y0 = float(1 - s.y / kHeight * 2), y1 = float(1 - (s.y + t.h) / kHeight * 2);
    const uint8_t a = uint8_t(std::lround(std::clamp(s.alpha, 0.0, 1.0) * 255));
    const V quad[6] = {{x0, y0, 0, {255, 255, 255, a}, 0, 0}, {x1, y0, 0, {255, 255, 255, a}, 1, 0},
                       {x1, y1, 0, {255, 255, 255, a}, 1, 1}, {x0, y0, 0, {255, 255, 255, a}, 0, 0},
                       {x1, y1, 0, {255, 255, 255, a}, 1, 1}, {x0, y1, 0, {255, 255, 255, a}, 0, 1}};
    for (int k = 0; k < 6; ++k) v[kDiscVerts + k] = quad[k];
}

// One circle: its disc into its target, then its target through the blur,
// added to the scene.
void PlainCircle(int i, const Shape& s) {
    Plain& g = g_plain;
    const Target& t = g.surfaces[i];
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glViewport(0, 0, t.w, t.h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(g.disc);
    glDrawArrays(GL_TRIANGLES, i * kCircleVerts, kDiscVerts);

    glBindFramebuffer(GL_FRAMEBUFFER, g.scene.framebuffer);
    glViewport(0, 0, kWidth, kHeight);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    // std140: each float of the array "size" takes 16 bytes.
    const float size[12] = {float(t.w), 0, 0, 0, float(t.h), 0, 0, 0, float(s.blur), 0, 0, 0};
    glBindBuffer(GL_UNIFORM_BUFFER, g.blocks[i]);
    glBufferData(GL_UNIFORM_BUFFER, sizeof size, size, GL_STREAM_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, g.blocks[i]);
    glUseProgram(g.blur);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glDrawArrays(GL_TRIANGLES, i * kCircleVerts + kDiscVerts, 6);
}

double PlainCircles(const Shape (&shapes)[kCircles]) {
    Plain& g = g_plain;
    SDL_GL_MakeCurrent(g.window, g.context);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, g.matrices);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glFinish();
    static V vertices[kCircles * kCircleVerts];
    const double t0 = Now();
    for (int i = 0; i < kCircles; ++i) CircleVertices(g.surfaces[i], shapes[i], vertices + i * kCircleVerts);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
    for (int i = 0; i < kCircles; ++i) PlainCircle(i, shapes[i]);
    glFinish();
    const double t1 = Now();
    SDL_GL_MakeCurrent(g.window, g.runner);
    return t1 - t0;
}

// ---- the rounds

double g_subject[kRounds], g_reference[kRounds], g_ratio[kRounds];
int g_frame = 0;
kvl::Value g_circles[kCircles];

double Get(kvl::Frame& f, const kvl::Value& id, const char* name) {
    return f.Call(tb_variable_instance_get, id, kvl::String(name)).AsReal();
}

void ReadShapes(kvl::Frame& f, Shape (&shapes)[kCircles]) {
    for (int i = 0; i < kCircles; ++i) {
        const kvl::Value& c = g_circles[i];
        Shape& s = shapes[i];
        s.x = Get(f, c, "x"), s.y = Get(f, c, "y"), s.radius = Get(f, c, "radius");
        s.middle = Get(f, c, "mx"), s.blur = Get(f, c, "bradius"), s.alpha = Get(f, c, "alpha");
        s.side = s.middle * 2;
    }
}

__attribute__((noinline)) void Report(int alive) {
    const std::vector<double> subject(g_subject, g_subject + kRounds), reference(g_reference, g_reference + kRounds),
        ratio(g_ratio, g_ratio + kRounds);
    BenchRow("10 background circles a frame (surface redrawn, blur shader)", BenchTime(BenchMedian(subject)),
             BenchTime(BenchMedian(reference)) + " plain GL loop", BenchMedian(ratio), "at most 2x");
    std::printf("bg circles: %d of %d circles alive after %d timed frames\n", alive, kCircles, kRounds);
    std::fflush(stdout);
}

// The bench's Step: the ten circles, at fixed places from a fixed seed.
KVL_EVENT(kvl_Object_obj_bench_Step_0) {
    kvl::Frame f(self, other);
    ++g_frame;
    if (g_frame != 2) return;
    // The circles' own draw must go through the blur, or the pair would not be
    // the same work.
    if (!static_cast<bool>(f.Call(tb_shader_is_compiled, scripts::AssetRef(REFTYPE_SHADER, kBlurShader)))) {
        std::fprintf(stderr, "bg circles: the blur shader did not compile\n");
        f.Call(tb_game_end);
        return;
    }
    g_linear = static_cast<bool>(f.Call(tb_gpu_get_tex_filter));
    f.Call(tb_random_set_seed, 7);
    // Kept from drifting, so that none leaves the room during the rounds.
    for (int i = 0; i < kCircles; ++i) {
        g_circles[i] = f.Call(tb_instance_create_depth, 40 + (i % 5) * 150, 40 + (i / 5) * 260, 0, kCircleObject);
        f.Call(tb_variable_instance_set, g_circles[i], "vspd"_k, 0);
    }
    Shape shapes[kCircles];
    ReadShapes(f, shapes);
    PlainStart(shapes);
}

// The bench's Draw GUI End: one timed pair a frame.
KVL_EVENT(kvl_Object_obj_bench_Draw_75) {
    kvl::Frame f(self, other);
    if (g_frame < 2 + kWarmup) return;
    const int round = g_frame - 2 - kWarmup;
    for (const kvl::Value& c : g_circles)
        if (!static_cast<bool>(f.Call(tb_instance_exists, c))) {
            std::fprintf(stderr, "bg circles: a circle went before the end of the rounds\n");
            f.Call(tb_game_end);
            return;
        }
    Shape shapes[kCircles];
    ReadShapes(f, shapes);
    auto subject = [&] {
        Graphics_Flush();
        GR_D3D_Device->Finish();
        const double t0 = Now();
        for (const kvl::Value& c : g_circles)
            for ([[maybe_unused]] auto line : f.With(c)) {
                f.Call(tb_event_perform, kEvStep, 0);
                f.Call(tb_event_perform, kEvDraw, 0);
            }
        Graphics_Flush();
        GR_D3D_Device->Finish();
        return Now() - t0;
    };
    double s, r;
    if (round % 2) {
        s = subject();
        r = PlainCircles(shapes);
    } else {
        r = PlainCircles(shapes);
        s = subject();
    }
    g_subject[round] = s;
    g_reference[round] = r;
    g_ratio[round] = s / r;
    if (round + 1 < kRounds) return;
    int alive = 0;
    for (const kvl::Value& c : g_circles) alive += static_cast<bool>(f.Call(tb_instance_exists, c));
    Report(alive);
    f.Call(tb_game_end);
}

CLinkTableBuilder g_builder;

// The program's links in game/lists.def's order (their code indexes), then the bench's.
void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    for (CodeLinkBuiltinRef* r : {&tb_game_end, &tb_instance_create_depth, &tb_instance_exists, &tb_event_perform,
                                  &tb_variable_instance_get, &tb_random_set_seed, &tb_variable_instance_set, &tb_shader_is_compiled,
                                  &tb_gpu_get_tex_filter})
        b.Builtin(r);
    b.Code("kvl_Object_obj_bench_Step_0", kvl_Object_obj_bench_Step_0);
    b.Code("kvl_Object_obj_bench_Draw_75", kvl_Object_obj_bench_Draw_75);
    b.Install();
}

// The data file: the game's code entries and the bench's events, the
// lighting library's and the game's shaders (the blur at its index), the
// bench's object and the circle object.
std::string Description() {
    return "header version=17 project=\"bench_bg_circles\" quiet=1 rooms=0 width=800 height=608 last_instance=100100\n"
           "include game_code.wadkit\n"
           "code kvl_Object_obj_bench_Step_0\n"
           "code kvl_Object_obj_bench_Draw_75\n"
           "include lighting_shaders.wadkit\n"
           "include game_shaders.wadkit\n"
           "object obj_bench event=step,0,kvl_Object_obj_bench_Step_0 event=draw,75,kvl_Object_obj_bench_Draw_75\n"
           "object objBgCircle event=create,0,kvl_Object_objBgCircle_Create_0 "
           "event=step,0,kvl_Object_objBgCircle_Step_0 event=other,0,kvl_Object_objBgCircle_Other_0 "
           "event=draw,0,kvl_Object_objBgCircle_Draw_0 event=cleanup,0,kvl_Object_objBgCircle_CleanUp_0\n"
           "room rm_bench width=800 height=608 speed=10000 instance=0,0,obj_bench,100001\n";
}

}  // namespace

int main() {
    BuildTable();
    return RunDescription("bench_bg_circles", Description(), KORVANE_CONTENT_DIR,
                          {KORVANE_CONTENT_DIR, KORVANE_SHADERS_DIR});
}
