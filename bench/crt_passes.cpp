// The CRT object's passes at 1280 x 720: the downscale and its three shader
// passes, as the object's Draw GUI End issues them through the runner, against
// the same four full-screen draws issued by a plain GL loop with the same
// shaders (compiled from the same sources) into targets of the same sizes,
// in a GL context of its own on the same window. The runner runs a data file
// that includes the game's code entries, with this program's events after
// them; each frame the bench's Draw GUI End times the object's pass (the
// event performed on it) and the plain loop in interleaved pairs, each
// bracketed by a finish of its context, for 200 frames, and prints the median
// ratio and how many frames made a surface of the object's anew.
#include <SDL.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "game/refs.h"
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
constexpr int kWarmup = 5;
constexpr int kWidth = 1280, kHeight = 720;
constexpr int32_t kCrtObject = 1;

CodeLinkBuiltinRef tb_game_end = {"game_end", 0};
CodeLinkBuiltinRef tb_window_set_size = {"window_set_size", 0};
CodeLinkBuiltinRef tb_instance_create_depth = {"instance_create_depth", 0};
CodeLinkBuiltinRef tb_event_perform = {"event_perform", 0};
CodeLinkBuiltinRef tb_variable_instance_get = {"variable_instance_get", 0};
CodeLinkVarRef tv_crt = {"b_crt", -1};

double Now() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- the plain GL loop

struct Target {
    GLuint texture = 0, framebuffer = 0;
    int w = 0, h = 0;
};

struct Plain {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr, runner = nullptr;
    GLuint programs[4] = {};  // downscale (pass-through), colour, screen, glow
    GLuint blocks[4] = {};
    GLuint vao = 0, vbo = 0, matrices = 0;
    GLuint source = 0, noise = 0, mask = 0;
    Target downscaled, temp1, temp2;
};
Plain g_plain;

GLuint Compile(GLenum kind, const std::string& source) {
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// The program of a shader asset from the sources the runner loaded for it.
GLuint Program(int32_t shader) {
    const ShaderProgram* p = Shader_GetProgram(Shader_Get(shader));
    GLuint program = glCreateProgram();
    GLuint vs = Compile(GL_VERTEX_SHADER, p->vertex.code), ps = Compile(GL_FRAGMENT_SHADER, p->pixel.code);
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    const char* attributes[] = {"in_Position", "in_Colour", "in_TextureCoord"};
    for (GLuint i = 0; i < 3; ++i) glBindAttribLocation(program, i, attributes[i]);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(ps);
    glUseProgram(program);
    const char* samplers[] = {"kv_BaseTexture", "uTexNoise", "uTexShadowmask", "uTexRainbow"};
    const int units[] = {0, 1, 2, 2};
    for (int i = 0; i < 4; ++i)
        if (GLint at = glGetUniformLocation(program, samplers[i]); at >= 0) glUniform1i(at, units[i]);
    if (GLuint b = glGetUniformBlockIndex(program, "Matrices"); b != GL_INVALID_INDEX)
        glUniformBlockBinding(program, b, 0);
    if (GLuint b = glGetUniformBlockIndex(program, "Params"); b != GL_INVALID_INDEX)
        glUniformBlockBinding(program, b, 1);
    return program;
}

GLuint Texture(int w, int h, uint32_t fill) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), fill);
    GLuint t;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return t;
}

Target MakeTarget(int w, int h) {
    Target t;
    t.w = w, t.h = h;
    t.texture = Texture(w, h, 0);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    return t;
}

void PlainStart() {
    Plain& g = g_plain;
    g.window = SDL_GL_GetCurrentWindow();
    g.runner = SDL_GL_GetCurrentContext();
    g.context = SDL_GL_CreateContext(g.window);
    const int32_t shaders[4] = {33, 32, 30, 31};
    for (int i = 0; i < 4; ++i) {
        g.programs[i] = Program(shaders[i]);
        GLint size = 16;
        if (GLuint b = glGetUniformBlockIndex(g.programs[i], "Params"); b != GL_INVALID_INDEX)
            glGetActiveUniformBlockiv(g.programs[i], b, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        std::vector<float> zero(size_t(size) / 4 + 4, 0.0f);
        glGenBuffers(1, &g.blocks[i]);
        glBindBuffer(GL_UNIFORM_BUFFER, g.blocks[i]);
        glBufferData(GL_UNIFORM_BUFFER, size, zero.data(), GL_STATIC_DRAW);
    }
    // kv_Matrices[4] the identity: the quad is given in clip space.
    float matrices[5][16] = {};
    for (auto& m : matrices) m[0] = m[5] = m[10] = m[15] = 1;
    glGenBuffers(1, &g.matrices);
    glBindBuffer(GL_UNIFORM_BUFFER, g.matrices);
    glBufferData(GL_UNIFORM_BUFFER, sizeof matrices, matrices, GL_STATIC_DRAW);
    // One quad of two triangles: position, colour, texture coordinate.
    struct V {
        float x, y, z;
        uint8_t c[4];
        float u, v;
    };
    const V quad[6] = {{-1, -1, 0, {255, 255, 255, 255}, 0, 0}, {1, -1, 0, {255, 255, 255, 255}, 1, 0},
                       {1, 1, 0, {255, 255, 255, 255}, 1, 1},   {-1, -1, 0, {255, 255, 255, 255}, 0, 0},
                       {1, 1, 0, {255, 255, 255, 255}, 1, 1},   {-1, 1, 0, {255, 255, 255, 255}, 0, 1}};
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(offsetof(V, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V), reinterpret_cast<void*>(offsetof(V, c)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(offsetof(V, u)));
    g.source = Texture(kWidth, kHeight, 0xFF8040C0u);
    g.noise = Texture(8, 8, 0xFF808080u);
    g.mask = Texture(8, 8, 0xFFFFFFFFu);
    g.downscaled = MakeTarget(kWidth / 2, kHeight / 2);
    g.temp1 = MakeTarget(kWidth, kWidth);
    g.temp2 = MakeTarget(kWidth, kHeight);
    glFinish();
    SDL_GL_MakeCurrent(g.window, g.runner);
}

void Pass(int program, GLuint framebuffer, int w, int h, GLuint source) {
    Plain& g = g_plain;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, w, h);
    glUseProgram(g.programs[program]);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, g.blocks[program]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// The four draws of the object's pass, timed in the plain context.
double PlainPasses() {
    Plain& g = g_plain;
    SDL_GL_MakeCurrent(g.window, g.context);
    glBindVertexArray(g.vao);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, g.matrices);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, g.noise);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, g.mask);
    glFinish();
    const double t0 = Now();
    Pass(0, g.downscaled.framebuffer, g.downscaled.w, g.downscaled.h, g.source);
    Pass(1, g.temp1.framebuffer, g.temp1.w, g.temp1.h, g.downscaled.texture);
    Pass(2, g.temp2.framebuffer, g.temp2.w, g.temp2.h, g.temp1.texture);
    Pass(3, 0, kWidth, kHeight, g.temp2.texture);
    glFinish();
    const double t1 = Now();
    SDL_GL_MakeCurrent(g.window, g.runner);
    return t1 - t0;
}

// ---- the rounds

double g_subject[kRounds], g_reference[kRounds], g_ratio[kRounds];
int g_frame = 0, g_remade = 0;
double g_ids[3] = {-1, -1, -1};

__attribute__((noinline)) void Report() {
    const std::vector<double> subject(g_subject, g_subject + kRounds), reference(g_reference, g_reference + kRounds),
        ratio(g_ratio, g_ratio + kRounds);
    BenchRow("CRT object's passes at 1280x720 (downscale and three shaders)", BenchTime(BenchMedian(subject)),
             BenchTime(BenchMedian(reference)) + " plain GL loop", BenchMedian(ratio), "at most 1.3x");
    std::printf("crt passes: %d of %d timed frames made a surface of the object anew\n", g_remade, kRounds);
    std::fflush(stdout);
}

// The bench's Step: the window at 1280 x 720 first, then the CRT object.
KVL_EVENT(kvl_Object_obj_bench_Step_0) {
    kvl::Frame f(self, other);
    ++g_frame;
    if (g_frame == 1) f.Call(tb_window_set_size, kWidth, kHeight);
    if (g_frame == 3) {
        kvl::Value crt = f.Call(tb_instance_create_depth, 0, 0, 0, kCrtObject);
        f.Self(tv_crt) = crt;
        PlainStart();
    }
}

// The bench's Draw GUI End (after the object's own): one timed pair a frame.
KVL_EVENT(kvl_Object_obj_bench_Draw_75) {
    kvl::Frame f(self, other);
    if (g_frame < 3 + kWarmup) return;
    const int round = g_frame - 3 - kWarmup;
    kvl::Value crt = f.Self(tv_crt);
    const char* names[3] = {"surfacePPDownscaled", "surfacePPTemp1", "surfacePPTemp2"};
    bool remade = false;
    for (int i = 0; i < 3; ++i) {
        const double id = f.Call(tb_variable_instance_get, crt, kvl::String(names[i])).AsReal();
        remade |= round > 0 && id != g_ids[i];
        g_ids[i] = id;
    }
    g_remade += remade;
    auto subject = [&] {
        Graphics_Flush();
        GR_D3D_Device->Finish();
        const double t0 = Now();
        for (auto target : f.With(crt)) f.Call(tb_event_perform, 8, 75);
        Graphics_Flush();
        GR_D3D_Device->Finish();
        return Now() - t0;
    };
    double s, r;
    if (round % 2) {
        s = subject();
        r = PlainPasses();
    } else {
        r = PlainPasses();
        s = subject();
    }
    g_subject[round] = s;
    g_reference[round] = r;
    g_ratio[round] = s / r;
    if (round + 1 < kRounds) return;
    Report();
    f.Call(tb_game_end);
}

CLinkTableBuilder g_builder;

// The program's links in game/lists.def's order (their code indexes), then the bench's.
void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    b.Variable(&tv_crt);
    for (CodeLinkBuiltinRef* r :
         {&tb_game_end, &tb_window_set_size, &tb_instance_create_depth, &tb_event_perform, &tb_variable_instance_get})
        b.Builtin(r);
    b.Code("kvl_Object_obj_bench_Step_0", kvl_Object_obj_bench_Step_0);
    b.Code("kvl_Object_obj_bench_Draw_75", kvl_Object_obj_bench_Draw_75);
    b.Install();
}

// The data file: the game's code entries and the bench's events, the looks'
// shaders and the CRT's sprites from the end-to-end tests' descriptions, the
// bench's object and the CRT object (made by the bench once the window has
// its size).
std::string Description() {
    std::string d =
        "header version=17 project=\"bench_crt_passes\" quiet=1 rooms=0 width=1280 height=720 last_instance=100100\n"
        "include game_code.wadkit\n"
        "code kvl_Object_obj_bench_Step_0\n"
        "code kvl_Object_obj_bench_Draw_75\n"
        "glob kvl_GlobalScript_texture_set_interpolation\n"
        "texture_page file=looks.page.png width=64 height=32\n"
        "page_entry 0 source=16,0,8,8 target=0,0,8,8 size=8,8\n"
        "page_entry 0 source=24,0,8,8 target=0,0,8,8 size=8,8\n"
        "page_entry 0 source=32,0,8,8 target=0,0,8,8 size=8,8\n";
    for (int i = 0; i < 71; ++i) d += "sprite -\n";
    d += "sprite spr_crt_noise size=8,8 frames=0\nsprite spr_crt_rainbow size=8,8 frames=1\n"
         "sprite spr_crt_mask size=8,8 frames=2\n"
         "include looks_shaders.wadkit\n"
         "object obj_bench event=step,0,kvl_Object_obj_bench_Step_0 event=draw,75,kvl_Object_obj_bench_Draw_75\n"
         "object oBJORTFX event=create,0,kvl_Object_oBJORTFX_Create_0 event=step,2,kvl_Object_oBJORTFX_Step_2 "
         "event=draw,75,kvl_Object_oBJORTFX_Draw_75 event=cleanup,0,kvl_Object_oBJORTFX_CleanUp_0\n"
         "room rm_bench width=1280 height=720 speed=10000 instance=0,0,obj_bench,100001\n";
    return d;
}

}  // namespace

int main() {
    BuildTable();
    return RunDescription("bench_crt_passes", Description(), KORVANE_LOOKS_DIR,
                          {KORVANE_CONTENT_DIR, KORVANE_LOOKS_DIR});
}
