// The rich-text library's font bake on the GL device (llvmpipe on SDL's
// offscreen driver): a font of 95 glyphs (16 x 16 images on a 512 x 512
// surface) baked with a four-direction outline onto a 2048 x 2048 sheet by
// vorozera_font_bake_outline_4dir: the record copied, the glyphs packed into
// one vertex buffer and drawn onto the glyph sheet, the sheet drawn through
// the outline shader onto the second surface, that made a sprite, the
// metrics adjusted. The reference, in turn with it each round, in a GL
// context of its own on the same window: the same passes as plain GL calls
// with the same outline shader (compiled from the sources the runner loaded):
// two 2048 x 2048 targets made, the 95 quads uploaded and drawn from a glyph
// texture of the same pixels, the full-sheet pass through the shader, the
// result copied into a new texture, the targets freed. Both are timed to a
// finish of their context. Medians over the rounds; goal at most 2 x.
#include <SDL.h>
#include <epoxy/gl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "platform/gpu/gpu.h"
#include "runner/code/builtins.h"
#include "runner/data/command_line.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/shader.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"
#include "support/bench_row.h"
#include "support/library_bench.h"
#include "support/median.h"
#include "support/vorozera_bench.h"

namespace {

constexpr int kRounds = 15;
constexpr int kGlyphs = 95;
constexpr int kSheet = 2048;
constexpr int kPage = 512;
constexpr int kCell = 16;

CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;

double Now() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Every shader of the content's library assets (vorozera_assets.wadkit),
// whose sources are read from the content folder.
std::string ShaderLines() {
    std::ifstream in(std::string(KORVANE_SOURCE_CONTENT_DIR) + "/vorozera_assets.wadkit");
    std::string line, lines;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("shader ", 0) == 0) inside = true;
        else if (line.rfind("shader_", 0) != 0) inside = false;
        if (inside) lines += line + "\n";
    }
    return lines;
}

// Where glyph i's image lies on the page, in pixels.
int GlyphX(int i) { return i % (kPage / kCell) * kCell; }
int GlyphY(int i) { return i / (kPage / kCell) * kCell; }

// ---- the plain GL passes

struct Plain {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr, runner = nullptr;
    GLuint copy = 0, outline = 0, block = 0, vao = 0, vbo = 0, page = 0;
};
Plain g_plain;

struct Vertex {
    float x, y;
    uint8_t c[4];
    float u, v;
};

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
    return program;
}

// Sheet pixels to clip space, for both passes (the outline shader's own
// vertex stage wants the runner's matrices; the work per pixel is the same).
const char* const kVertex =
    "#version 330 core\nin vec2 in_Position;\nin vec4 in_Colour;\nin vec2 in_TextureCoord;\nout vec2 v_Tex;\n"
    "void main() { v_Tex = in_TextureCoord; gl_Position = vec4(in_Position / 1024.0 - 1.0, 0.0, 1.0); }\n";
const char* const kCopy =
    "#version 330 core\nin vec2 v_Tex;\nuniform sampler2D kv_BaseTexture;\nout vec4 o;\n"
    "void main() { o = texture(kv_BaseTexture, v_Tex); }\n";

void PlainStart(const std::string& outlinePixel) {
    Plain& g = g_plain;
    g.window = SDL_GL_GetCurrentWindow();
    g.runner = SDL_GL_GetCurrentContext();
    g.context = SDL_GL_CreateContext(g.window);
    g.copy = Link(kVertex, kCopy);
    g.outline = Link(kVertex, outlinePixel);
    if (GLuint b = glGetUniformBlockIndex(g.outline, "Bake"); b != GL_INVALID_INDEX) glUniformBlockBinding(g.outline, b, 1);
    glGenBuffers(1, &g.block);
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, c)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
    // The glyph page: a white square a glyph, as the runner's surface holds.
    std::vector<uint32_t> pixels(size_t(kPage) * kPage, 0);
    for (int i = 0; i < kGlyphs; ++i)
        for (int y = 2; y < kCell - 2; ++y)
            for (int x = 2; x < kCell - 2; ++x) pixels[size_t(GlyphY(i) + y) * kPage + size_t(GlyphX(i) + x)] = 0xFFFFFFFFu;
    glGenTextures(1, &g.page);
    glBindTexture(GL_TEXTURE_2D, g.page);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kPage, kPage, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glFinish();
    SDL_GL_MakeCurrent(g.window, g.runner);
}

GLuint Target(GLuint* framebuffer) {
    GLuint t;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSheet, kSheet, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenFramebuffers(1, framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    return t;
}

// One bake as plain GL calls, timed to the context's finish.
double PlainBake() {
    Plain& g = g_plain;
    SDL_GL_MakeCurrent(g.window, g.context);
    glFinish();
    const double t0 = Now();
    GLuint sheetFb, shadedFb;
    GLuint sheet = Target(&sheetFb);
    GLuint shaded = Target(&shadedFb);
    // The glyph sheet: cells of 16 + 2 + 1 + 1 in rows, a quad a glyph.
    std::vector<Vertex> quads;
    quads.reserve(size_t(kGlyphs) * 6);
    float x = 0, y = 0;
    const float cell = kCell + 4;
    for (int i = 0; i < kGlyphs; ++i) {
        if (x + cell >= kSheet) x = 0, y += cell;
        const float x0 = x + 1, y0 = y + 1, x1 = x0 + kCell, y1 = y0 + kCell;
        const float u0 = float(GlyphX(i)) / kPage, v0 = float(GlyphY(i)) / kPage;
        const float u1 = u0 + float(kCell) / kPage, v1 = v0 + float(kCell) / kPage;
        const Vertex corners[6] = {{x0, y0, {255, 255, 255, 255}, u0, v0}, {x1, y0, {255, 255, 255, 255}, u1, v0},
                                   {x0, y1, {255, 255, 255, 255}, u0, v1}, {x1, y0, {255, 255, 255, 255}, u1, v0},
                                   {x1, y1, {255, 255, 255, 255}, u1, v1}, {x0, y1, {255, 255, 255, 255}, u0, v1}};
        quads.insert(quads.end(), corners, corners + 6);
        x += cell;
    }
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quads.size() * sizeof(Vertex)), quads.data(), GL_STREAM_DRAW);
    glDisable(GL_BLEND);
    glViewport(0, 0, kSheet, kSheet);
    glBindFramebuffer(GL_FRAMEBUFFER, sheetFb);
    glClearColor(1, 1, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(g.copy);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g.page);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(quads.size()));
    // The shader pass over the whole sheet.
    const Vertex full[6] = {{0, 0, {255, 255, 255, 255}, 0, 0},         {kSheet, 0, {255, 255, 255, 255}, 1, 0},
                            {0, kSheet, {255, 255, 255, 255}, 0, 1},    {kSheet, 0, {255, 255, 255, 255}, 1, 0},
                            {kSheet, kSheet, {255, 255, 255, 255}, 1, 1}, {0, kSheet, {255, 255, 255, 255}, 0, 1}};
    glBufferData(GL_ARRAY_BUFFER, sizeof full, full, GL_STREAM_DRAW);
    const float bake[8] = {1.0f / kSheet, 1.0f / kSheet, 0, 0, 1, 0, 0, 0};
    glBindBuffer(GL_UNIFORM_BUFFER, g.block);
    glBufferData(GL_UNIFORM_BUFFER, sizeof bake, bake, GL_STREAM_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, g.block);
    glBindFramebuffer(GL_FRAMEBUFFER, shadedFb);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(g.outline);
    glBindTexture(GL_TEXTURE_2D, sheet);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    // The sprite: a texture of its own with the shaded sheet's pixels.
    GLuint sprite;
    glGenTextures(1, &sprite);
    glBindTexture(GL_TEXTURE_2D, sprite);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, kSheet, kSheet, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &sheetFb);
    glDeleteFramebuffers(1, &shadedFb);
    glDeleteTextures(1, &sheet);
    glDeleteTextures(1, &shaded);
    glFinish();
    const double t1 = Now();
    glDeleteTextures(1, &sprite);
    SDL_GL_MakeCurrent(g.window, g.runner);
    return t1 - t0;
}

}  // namespace

int Run();

int main() { return VorozeraBench_Main(Run); }

int Run() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    g_RunSettings.noErrorForms = true;
    LibraryBench_StartProcess();
    StructRuntime_Init();
    BuiltinVar_InstallFamilies();
    BuiltinVar_Init();
    Window_Reset();
    DisplayState_Reset();
    Window_Create(640, 480);
    Display_SetBackend(kGfxBackend_GL);
    if (!Window_Exists() || !GR_D3D_Init(640, 480, 0) || !GR_D3D_Device) {
        std::fprintf(stderr, "no GL device on the offscreen driver\n");
        return 1;
    }
    GpuDevice* device = GR_D3D_Device;
    std::string lines = ShaderLines();
    const size_t bakeAt = lines.find("shader __vorozera_bake");
    if (bakeAt == std::string::npos) {
        std::fprintf(stderr, "no bake shaders in the content's assets\n");
        return 1;
    }
    std::string desc = VorozeraBench_Link(g_builder, lines) + "room r0\n";
    if (chdir(KORVANE_SOURCE_CONTENT_DIR) != 0) return 1;
    ZZObjectBase* global = LibraryBench_Load(desc, g_image);
    if (!global || !Script_Prepare()) return 1;
    CShader* shader = Shader_Get(Shader_FindByName("__vorozera_bake_outline_4dir"));
    ShaderProgram* program = shader ? Shader_GetProgram(shader) : nullptr;
    if (!program || !program->program) {
        std::fprintf(stderr, "the outline shader did not compile\n");
        return 1;
    }

    // The glyph page on a surface, and a font of 95 glyphs on it.
    kvl::Frame f(global, global, "bench");
    Start_Frame();
    kvl::Value surface = f.Call(vorozera::b_surface_create, kPage, kPage);
    f.Call(vorozera::b_surface_set_target, surface);
    f.Call(vorozera::b_draw_clear_alpha, 0, 0);
    for (int i = 0; i < kGlyphs; ++i)
        f.Call(vorozera::b_draw_rectangle, GlyphX(i) + 2, GlyphY(i) + 2, GlyphX(i) + kCell - 3, GlyphY(i) + kCell - 3,
               false);
    f.Call(vorozera::b_surface_reset_target);
    const double page = f.Call(vorozera::b_surface_get_texture, surface).AsReal();
    FontRecordBuilder source("src");
    for (int i = 0; i < kGlyphs; ++i)
        source.Glyph(32 + i, {.width = kCell, .height = kCell, .separation = kCell, .texture = page,
                              .u_left = double(GlyphX(i)) / kPage, .u_right = double(GlyphX(i) + kCell) / kPage,
                              .v_top = double(GlyphY(i)) / kPage, .v_bottom = double(GlyphY(i) + kCell) / kPage});
    source.Build();
    End_Frame(false);
    device->Finish();

    PlainStart(program->pixel.code);
    std::vector<double> baked, plain, ratios;
    for (int round = 0; round < kRounds + 1; ++round) {
        Start_Frame();
        device->Finish();
        const double a = Now();
        f.Call(kvl_Script_vorozera_font_bake_outline_4dir, "src"_k, "baked"_k, 255, false, kSheet);
        Graphics_Flush();
        device->Finish();
        const double b = Now();
        End_Frame(false);
        f.Call(kvl_Script_vorozera_font_delete, "baked"_k);
        const double p = PlainBake();
        if (round == 0) continue;  // the first bake makes the vertex format and warms the driver
        baked.push_back(b - a);
        plain.push_back(p);
        ratios.push_back((b - a) / p);
    }
    BenchRow("vorozera font bake, 95 glyphs onto 2048 x 2048, outline pass, llvmpipe", BenchTime(BenchMedian(baked)),
             BenchTime(BenchMedian(plain)), BenchMedian(ratios), "<= 2 x");
    std::printf("bake of 95 glyphs on a 2048 sheet: %s; the same passes as plain GL %s: %.2f x\n",
                BenchTime(BenchMedian(baked)).c_str(), BenchTime(BenchMedian(plain)).c_str(), BenchMedian(ratios));
    return 0;
}
