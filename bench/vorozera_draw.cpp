// Drawing cached rich-text elements with the device stubbed: 100 and 500
// elements, each drawn once a frame with element.draw(x, y) (model cached,
// matrix kept, uniforms neutral), CPU time a draw. The device's calls
// (shader_set and _reset, the uniform setters, vertex_submit, the filter)
// go to stand-ins that only count, so the figure is the runtime's and the
// library's share of a draw. The reference, in the same run: a plain loop
// that makes the same device calls a draw made (as many of each, counted on a
// first frame) straight through the stand-ins, as a hand-written GL loop of
// glUseProgram, glUniform*, glBindVertexArray and glDrawArrays would.
// Medians over the rounds.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "runner/code/builtins.h"
#include "runner/code/js_object.h"
#include "runner/code/scripts.h"
#include "runner/core/builtin_vars.h"
#include "runner/run/builtin_vars_global.h"
#include "support/bench_row.h"
#include "support/font_record_builder.h"
#include "support/library_bench.h"
#include "support/median.h"
#include "support/vorozera_bench.h"

namespace {

constexpr int kRounds = 31;

CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;
ZZObjectBase* g_global = nullptr;

// The device's calls, by kind.
enum Kind { kShader, kUniform, kSubmit, kFilter, kKinds };
uint64_t g_calls[kKinds];
template <Kind kind>
void Count(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ++g_calls[kind];
    Builtin_SetReal(result, 0);
}
void Handle(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(result, 1); }

}  // namespace

int Run();

int main() { return VorozeraBench_Main(Run); }

int Run() {
    g_global = VorozeraBench_Start(g_builder, g_image, [] {
        for (const char* name : {"shader_set", "shader_reset"}) Function_Replace(name, Count<kShader>);
        for (const char* name : {"shader_set_uniform_f", "shader_set_uniform_i", "shader_set_uniform_f_array"})
            Function_Replace(name, Count<kUniform>);
        Function_Replace("vertex_submit", Count<kSubmit>);
        Function_Replace("gpu_set_tex_filter", Count<kFilter>);
        Function_Replace("gpu_get_tex_filter", Count<kFilter>);
        Function_Replace("shader_get_uniform", Handle);
    });
    if (!g_global) return 1;
    FontRecordBuilder font("f");
    font.Glyph(' ', {.width = 4, .height = 12, .separation = 4, .font_height = 12, .texture = 3});
    for (int32_t c = 'a'; c <= 'z'; ++c)
        font.Glyph(c, {.width = 8, .height = 12, .separation = 8, .font_height = 12, .texture = 3});
    for (int32_t c = '0'; c <= '9'; ++c)
        font.Glyph(c, {.width = 8, .height = 12, .separation = 8, .font_height = 12, .texture = 3});
    font.Build();
    kvl::Frame f(g_global, g_global, "bench");
    f.Call(kvl_Script_vorozera_font_set_default, "f"_k);
    kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
    kvl::Value state = f.Of(system, vorozera::v___state);

    for (int count : {100, 500}) {
        std::vector<kvl::Value> elements;
        for (int i = 0; i < count; ++i) {
            kvl::Value text = kvl::String(("caption " + std::to_string(count) + " number " + std::to_string(i)).c_str());
            elements.push_back(f.Call(kvl_Script_vorozera, text));
            f.CallMember(elements.back(), vorozera::v_build, true);
        }
        auto frame = [&] {
            f.Of(state, vorozera::v___frames) += 1;
            for (int i = 0; i < count; ++i) {
                const kvl::Value y = 16 + i;
                f.CallMember(elements[size_t(i)], vorozera::v_draw, 16, y);
            }
        };
        frame();  // the matrices made, the neutral uniforms sent
        for (uint64_t& c : g_calls) c = 0;
        frame();
        uint64_t perDraw[kKinds];
        for (int k = 0; k < kKinds; ++k) perDraw[k] = g_calls[k] / uint64_t(count);
        if (perDraw[kSubmit] == 0) {
            std::fprintf(stderr, "a draw submitted nothing\n");
            return 1;
        }
        RValue result{};
        std::vector<double> drawn, plain, ratios;
        for (int round = 0; round < kRounds; ++round) {
            const auto a = std::chrono::steady_clock::now();
            frame();
            const auto b = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                for (uint64_t k = 0; k < perDraw[kShader]; ++k) Count<kShader>(result, nullptr, nullptr, 0, nullptr);
                for (uint64_t k = 0; k < perDraw[kUniform]; ++k) Count<kUniform>(result, nullptr, nullptr, 0, nullptr);
                for (uint64_t k = 0; k < perDraw[kFilter]; ++k) Count<kFilter>(result, nullptr, nullptr, 0, nullptr);
                for (uint64_t k = 0; k < perDraw[kSubmit]; ++k) Count<kSubmit>(result, nullptr, nullptr, 0, nullptr);
            }
            const auto c = std::chrono::steady_clock::now();
            drawn.push_back(LibraryBench_Nanos(a, b) / count);
            plain.push_back(LibraryBench_Nanos(b, c) / count);
            ratios.push_back(LibraryBench_Nanos(a, b) / LibraryBench_Nanos(b, c));
        }
        BenchRow("vorozera draw, " + std::to_string(count) + " cached elements, device stubbed (a draw)",
                 BenchTime(BenchMedian(drawn)), BenchTime(BenchMedian(plain)), BenchMedian(ratios), "report");
        std::printf("draw of %d cached elements: %s a draw (%llu shader, %llu uniform, %llu filter, %llu submit calls; "
                    "the same calls straight %s): %.1f x\n",
                    count, BenchTime(BenchMedian(drawn)).c_str(), (unsigned long long)perDraw[kShader],
                    (unsigned long long)perDraw[kUniform], (unsigned long long)perDraw[kFilter],
                    (unsigned long long)perDraw[kSubmit], BenchTime(BenchMedian(plain)).c_str(), BenchMedian(ratios));
    }
    return 0;
}
