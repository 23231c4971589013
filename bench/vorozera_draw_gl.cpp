// Drawing cached rich-text elements on the GL device (llvmpipe on SDL's
// offscreen driver): 100 and 500 elements, each drawn once a frame with
// element.draw(x, y) through the real text shader, the main thread's CPU time
// a draw; the frame ends and the GPU is waited for outside the timed span.
// The reference, frame by frame in turn with it on the same device: a plain
// loop that takes the program, the uniform values (the shader's blocks as
// each submit drew with them, copied on a first frame) and the vertex
// buffers the draws submitted, and issues for each submit: use the program,
// upload the blocks that differ from the submit before and bind them (the
// runner's uniforms are std140 blocks: what glUniform* is to a plain
// program), bind the layout and buffer, draw.
// Medians over the rounds.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "platform/gpu/gpu.h"
#include "runner/code/builtins.h"
#include "runner/core/value_convert.h"
#include "runner/data/command_line.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/gfx/vertex_format.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"
#include "support/bench_row.h"
#include "support/library_bench.h"
#include "support/median.h"
#include "support/vorozera_bench.h"

namespace {

constexpr int kRounds = 31;
constexpr int32_t kWidth = 800, kHeight = 600;

CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;

// What the plain loop issues for one submit: the shader's blocks as the
// submit drew with them, uploaded where they differ from the submit before.
struct PlainDraw {
    GpuBuffer* buffer = nullptr;
    GpuInputLayout* layout = nullptr;
    int32_t stride = 0, count = 0;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<bool> upload;
};

// While recording, each vertex_submit kept as the plain loop issues it
// (the real builtin called first: the blocks are copied as it drew).
BuiltinFunction g_submit = nullptr;
ShaderProgram* g_program = nullptr;
std::vector<PlainDraw>* g_recording = nullptr;
void RecordSubmit(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    g_submit(result, self, other, argc, argv);
    if (!g_recording || argc < 1) return;
    VertexBuffer* vb = VertexBuffer_Get(int32_t(RValue_ToReal(&argv[0])));
    const VertexFormat* format = vb ? VertexFormat_Get(uint32_t(vb->contentFormat)) : nullptr;
    if (!vb || !vb->frozen || !vb->device || !format) return;
    PlainDraw d{vb->device->buffer, ShaderProgram_GetInputLayout(g_program, uint32_t(format->id)),
                int32_t(format->stride), vb->vertexCount, {}, {}};
    for (const ShaderConstantBuffer& block : g_program->buffers) d.blocks.push_back(block.copy);
    g_recording->push_back(std::move(d));
}

// The content's text shader lines (vorozera_assets.wadkit, from its shader
// line to the next shader's), whose sources are read from the content folder.
std::string TextShaderLines() {
    std::ifstream in(std::string(KORVANE_SOURCE_CONTENT_DIR) + "/vorozera_assets.wadkit");
    std::string line, lines;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("shader ", 0) == 0) inside = line.rfind("shader vorozera_text ", 0) == 0;
        if (inside) lines += line + "\n";
    }
    return lines;
}

double ThreadNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

}  // namespace

int Run();

int main() { return VorozeraBench_Main(Run); }

int Run() {
    // The game window on the offscreen driver and the device on it first:
    // the data file's shaders are compiled as it loads.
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
    Window_Create(kWidth, kHeight);
    Display_SetBackend(kGfxBackend_GL);
    if (!Window_Exists() || !GR_D3D_Init(kWidth, kHeight, 0) || !GR_D3D_Device) {
        std::fprintf(stderr, "no GL device on the offscreen driver\n");
        return 1;
    }
    GpuDevice* device = GR_D3D_Device;
    const std::string shaderLines = TextShaderLines();
    if (shaderLines.empty()) {
        std::fprintf(stderr, "no text shader in the content's assets\n");
        return 1;
    }
    std::string desc = VorozeraBench_Link(g_builder, shaderLines) + "room r0\n";
    // The shader's sources are named from the content folder.
    if (chdir(KORVANE_SOURCE_CONTENT_DIR) != 0) return 1;
    ZZObjectBase* global = LibraryBench_Load(desc, g_image);
    if (!global) return 1;
    Function_GetByIndex(Function_FindBuiltin("vertex_submit"), nullptr, &g_submit, nullptr);
    Function_Replace("vertex_submit", RecordSubmit);
    if (!Script_Prepare()) return 1;
    CShader* shader = Shader_Get(Shader_FindByName(vorozera::kTextShaderName));
    ShaderProgram* program = shader ? Shader_GetProgram(shader) : nullptr;
    if (!program || !program->program) {
        std::fprintf(stderr, "the text shader did not compile: %s\n", shader ? shader->errorText.c_str() : "none");
        return 1;
    }
    g_program = program;

    kvl::Frame f(global, global, "bench");
    VorozeraBench_DrawFont(f, -1);
    kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
    kvl::Value state = f.Of(system, vorozera::v___state);

    for (int count : {100, 500}) {
        const std::vector<kvl::Value> elements = VorozeraBench_CachedElements(f, count);
        auto draw = [&](int i) { f.CallMember(elements[size_t(i)], vorozera::v_draw, 16, 16 + i); };
        auto frame = [&](auto&& body) {
            Start_Frame();
            f.Of(state, vorozera::v___frames) += 1;
            const double a = ThreadNanos();
            body();
            const double b = ThreadNanos();
            End_Frame(false);
            device->Finish();
            return b - a;
        };
        frame([&] {
            for (int i = 0; i < count; ++i) draw(i);
        });  // the matrices made, the neutral uniforms sent
        // A frame that keeps what the draws submitted, in order.
        std::vector<PlainDraw> plainDraws;
        g_recording = &plainDraws;
        frame([&] {
            for (int i = 0; i < count; ++i) draw(i);
        });
        g_recording = nullptr;
        if (plainDraws.size() < size_t(count)) {
            std::fprintf(stderr, "a draw submitted no frozen buffer\n");
            return 1;
        }
        for (size_t k = 0; k < plainDraws.size(); ++k) {
            const PlainDraw& before = plainDraws[(k + plainDraws.size() - 1) % plainDraws.size()];
            for (size_t b = 0; b < plainDraws[k].blocks.size(); ++b)
                plainDraws[k].upload.push_back(plainDraws[k].blocks[b] != before.blocks[b]);
        }
        const double submitsPerDraw = double(plainDraws.size()) / count;
        auto plain = [&] {
            for (const PlainDraw& d : plainDraws) {
                device->SetProgram(program->program);
                for (size_t b = 0; b < program->buffers.size(); ++b) {
                    const ShaderConstantBuffer& block = program->buffers[b];
                    if (!block.device) continue;
                    if (d.upload[b]) device->UpdateBuffer(block.device, 0, d.blocks[b].data(), block.size, kGpuWrite_Update);
                    device->SetUniformBuffer(block.stage, block.slot, block.device);
                }
                device->SetInputLayout(d.layout);
                device->SetVertexBuffer(d.buffer, d.stride, 0);
                device->Draw(kGpuTopology_Triangles, d.count, 0);
            }
        };
        int uploads = 0;
        for (const PlainDraw& d : plainDraws)
            for (bool u : d.upload) uploads += u;
        // Both forms into a cleared screen must leave the same pixels: a
        // reference that drew other pixels would not be measuring the same work.
        auto pixels = [&](auto&& body) {
            frame([&] {
                Graphics_Clear(0xFF000000u, 1, 0, 7);
                body();
            });
            uint8_t* read = Graphics_ReadScreenPixels(0, 0, kWidth, kHeight, nullptr);
            std::vector<uint8_t> out(read, read ? read + size_t(kWidth) * kHeight * 4 : read);
            KV_FREE(read);
            return out;
        };
        const std::vector<uint8_t> drawnPixels = pixels([&] {
            for (int i = 0; i < count; ++i) draw(i);
        });
        const std::vector<uint8_t> plainPixels = pixels(plain);
        if (drawnPixels.empty() || drawnPixels != plainPixels ||
            drawnPixels == std::vector<uint8_t>(drawnPixels.size(), drawnPixels[0])) {
            std::fprintf(stderr, "the draws and the plain loop left different pixels, or none\n");
            return 1;
        }
        std::vector<double> drawn, reference, ratios;
        for (int round = 0; round < kRounds; ++round) {
            const double d = frame([&] {
                for (int i = 0; i < count; ++i) draw(i);
            });
            const double p = frame(plain);
            drawn.push_back(d / count);
            reference.push_back(p / count);
            ratios.push_back(d / p);
        }
        BenchRow("vorozera draw, " + std::to_string(count) + " cached elements, llvmpipe (a draw, CPU)",
                 BenchTime(BenchMedian(drawn)), BenchTime(BenchMedian(reference)), BenchMedian(ratios), "<= 3");
        std::printf("draw of %d cached elements on llvmpipe: %s a draw (%.1f submits each); the plain GL loop over the "
                    "same program, blocks (%.1f uploads a submit) and buffers %s: %.2f x\n",
                    count, BenchTime(BenchMedian(drawn)).c_str(), submitsPerDraw, double(uploads) / double(plainDraws.size()),
                    BenchTime(BenchMedian(reference)).c_str(), BenchMedian(ratios));
    }
    return 0;
}
