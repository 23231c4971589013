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
constexpr int kWidth = 800, kHeight = 608;
constexpr int32_t kTipObject = 1, kBlurShader = 27;

CodeLinkBuiltinRef tb_game_end = {"game_end", 0};
CodeLinkBuiltinRef tb_window_set_size = {"window_set_size", 0};
CodeLinkBuiltinRef tb_instance_create_depth = {"instance_create_depth", 0};
CodeLinkBuiltinRef tb_event_perform = {"event_perform", 0};
CodeLinkVarRef tv_tip = {"b_tip", -1};

double Now() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- the plain GL loop

struct Target {
    GLuint texture = 0, framebuffer = 0;
};

struct Plain {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr, runner = nullptr;
    GLuint blur = 0, copy = 0;  // the blur shader; a plain textured draw
    GLuint block = 0, vao = 0, vbo = 0, matrices = 0;
    GLint sizeAt = 0, vectorAt = 0;
    GLuint source = 0, text = 0;
    Target ping, bg;
};
Plain g_plain;

GLuint Compile(GLenum kind, const std::string& source) {
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

GLuint Link(const std::string& vertex, const std::string& pixel) {
    GLuint program = glCreateProgram();
    GLuint vs = Compile(GL_VERTEX_SHADER, vertex), ps = Compile(GL_FRAGMENT_SHADER, pixel);
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    const char* attributes[] = {"in_Position", "in_Colour", "in_TextureCoord"};
    for (GLuint i = 0; i < 3; ++i) glBindAttribLocation(program, i, attributes[i]);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(ps);
    glUseProgram(program);
    if (GLint at = glGetUniformLocation(program, "kv_BaseTexture"); at >= 0) glUniform1i(at, 0);
    if (GLuint b = glGetUniformBlockIndex(program, "Matrices"); b != GL_INVALID_INDEX)
        glUniformBlockBinding(program, b, 0);
    if (GLuint b = glGetUniformBlockIndex(program, "Blur"); b != GL_INVALID_INDEX)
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
    const ShaderProgram* p = Shader_GetProgram(Shader_Get(kBlurShader));
    g.blur = Link(p->vertex.code, p->pixel.code);
    GLint size = 32;
    if (GLuint b = glGetUniformBlockIndex(g.blur, "Blur"); b != GL_INVALID_INDEX)
        glGetActiveUniformBlockiv(g.blur, b, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    const GLchar* names[2] = {"size", "blur_vector"};
    GLuint indices[2];
    glGetUniformIndices(g.blur, 2, names, indices);
    GLint offsets[2];
    glGetActiveUniformsiv(g.blur, 2, indices, GL_UNIFORM_OFFSET, offsets);
    g.sizeAt = offsets[0], g.vectorAt = offsets[1];
    glGenBuffers(1, &g.block);
    glBindBuffer(GL_UNIFORM_BUFFER, g.block);
    glBufferData(GL_UNIFORM_BUFFER, size, nullptr, GL_DYNAMIC_DRAW);
    g.copy = Link(p->vertex.code,
                  "#version 330 core\nin vec2 v_Tex;\nin vec4 v_Colour;\nuniform sampler2D kv_BaseTexture;\n"
                  "out vec4 o;\nvoid main() { o = texture(kv_BaseTexture, v_Tex) * v_Colour; }\n");
    // kv_Matrices[4] the identity: the quad is given in clip space.
    float matrices[5][16] = {};
    for (auto& m : matrices) m[0] = m[5] = m[10] = m[15] = 1;
    glGenBuffers(1, &g.matrices);
    glBindBuffer(GL_UNIFORM_BUFFER, g.matrices);
    glBufferData(GL_UNIFORM_BUFFER, sizeof matrices, matrices, GL_STATIC_DRAW);
    struct V {
        float x, y, z;
        uint8_t c[4];
        float u, v;
    };
    const V quad[6] = {{-1, -1, 0, {153, 153, 153, 255}, 0, 0}, {1, -1, 0, {153, 153, 153, 255}, 1, 0},
                       {1, 1, 0, {153, 153, 153, 255}, 1, 1},   {-1, -1, 0, {153, 153, 153, 255}, 0, 0},
                       {1, 1, 0, {153, 153, 153, 255}, 1, 1},   {-1, 1, 0, {153, 153, 153, 255}, 0, 1}};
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
    g.text = Texture(kWidth, kHeight, 0u);
    g.ping = MakeTarget(kWidth, kHeight);
    g.bg = MakeTarget(kWidth, kHeight);
    glFinish();
    SDL_GL_MakeCurrent(g.window, g.runner);
}

void Draw(GLuint program, GLuint framebuffer, GLuint source) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kWidth, kHeight);
    glUseProgram(program);
    glBindTexture(GL_TEXTURE_2D, source);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void Uniforms(float vx, float vy) {
    Plain& g = g_plain;
    const float size[3] = {float(kWidth), float(kHeight), 10};
    const float vector[2] = {vx, vy};
    glBindBuffer(GL_UNIFORM_BUFFER, g.block);
    glBufferSubData(GL_UNIFORM_BUFFER, g.sizeAt, sizeof size, size);
    glBufferSubData(GL_UNIFORM_BUFFER, g.vectorAt, sizeof vector, vector);
}

// The overlay's four draws, timed in the plain context: the two passes (the
// second multiplied by the destination's alpha), then the background and the
// texts blended onto the window.
double PlainPasses() {
    Plain& g = g_plain;
    SDL_GL_MakeCurrent(g.window, g.context);
    glBindVertexArray(g.vao);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, g.matrices);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, g.block);
    glActiveTexture(GL_TEXTURE0);
    glFinish();
    const double t0 = Now();
    glDisable(GL_BLEND);
    Uniforms(0, 1);
    Draw(g.blur, g.ping.framebuffer, g.source);
    Uniforms(1, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_ALPHA, GL_ZERO);
    Draw(g.blur, g.bg.framebuffer, g.ping.texture);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Draw(g.copy, 0, g.bg.texture);
    Draw(g.copy, 0, g.text);
    glFinish();
    const double t1 = Now();
    SDL_GL_MakeCurrent(g.window, g.runner);
    return t1 - t0;
}

// ---- the rounds

double g_subject[kRounds], g_reference[kRounds], g_ratio[kRounds];
int g_frame = 0;

__attribute__((noinline)) void Report() {
    const std::vector<double> subject(g_subject, g_subject + kRounds), reference(g_reference, g_reference + kRounds),
        ratio(g_ratio, g_ratio + kRounds);
    BenchRow("hint overlay's compose at 800x608 (two blur passes, two surface draws)",
             BenchTime(BenchMedian(subject)), BenchTime(BenchMedian(reference)) + " plain GL loop", BenchMedian(ratio),
             "at most 1.5x");
    std::fflush(stdout);
}

// The bench's Step: the overlay, once the window is up.
KVL_EVENT(kvl_Object_obj_bench_Step_0) {
    kvl::Frame f(self, other);
    ++g_frame;
    if (g_frame == 3) {
        kvl::Value tip = f.Call(tb_instance_create_depth, 0, 0, 0, kTipObject);
        f.Self(tv_tip) = tip;
        f.Of(tip, v_radius) = 10;
        f.Of(tip, v_alpha) = 1;
        PlainStart();
    }
}

// The bench's Draw GUI End (after the overlay's own): one timed pair a frame.
KVL_EVENT(kvl_Object_obj_bench_Draw_75) {
    kvl::Frame f(self, other);
    if (g_frame < 3 + kWarmup) return;
    const int round = g_frame - 3 - kWarmup;
    kvl::Value tip = f.Self(tv_tip);
    auto subject = [&] {
        Graphics_Flush();
        GR_D3D_Device->Finish();
        const double t0 = Now();
        for (auto target : f.With(tip)) f.Call(tb_event_perform, 8, 64);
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
    b.Variable(&tv_tip);
    for (CodeLinkBuiltinRef* r : {&tb_game_end, &tb_window_set_size, &tb_instance_create_depth, &tb_event_perform})
        b.Builtin(r);
    b.Code("kvl_Object_obj_bench_Step_0", kvl_Object_obj_bench_Step_0);
    b.Code("kvl_Object_obj_bench_Draw_75", kvl_Object_obj_bench_Draw_75);
    b.Install();
}

// The data file: the game's code entries and the bench's events, the game's
// shaders by index (27 the blur), the bench's object and the overlay (made by
// the bench once the window is up; its End Step, which would fade it, is left
// out, so it stays as the bench sets it: fully shown, radius 10).
std::string Description() {
    return "header version=17 project=\"bench_hint_compose\" quiet=1 rooms=0 width=800 height=608 "
           "last_instance=100100\n"
           "include game_code.wadkit\n"
           "code kvl_Object_obj_bench_Step_0\n"
           "code kvl_Object_obj_bench_Draw_75\n"
           "include lighting_shaders.wadkit\n"
           "include game_shaders.wadkit\n"
           "object obj_bench event=step,0,kvl_Object_obj_bench_Step_0 event=draw,75,kvl_Object_obj_bench_Draw_75\n"
           "object objTip event=create,0,kvl_Object_objTip_Create_0 event=step,1,kvl_Object_objTip_Step_1 "
           "event=draw,64,kvl_Object_objTip_Draw_64 "
           "event=cleanup,0,kvl_Object_objTip_CleanUp_0\n"
           "room rm_bench width=800 height=608 speed=10000 instance=0,0,obj_bench,100001\n";
}

}  // namespace

int main() {
    BuildTable();
    return RunDescription("bench_hint_compose", Description(), KORVANE_CONTENT_DIR,
                          {KORVANE_CONTENT_DIR, KORVANE_SOURCE_CONTENT_DIR});
}
