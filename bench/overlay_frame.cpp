// The debug overlay's cost. Two rows:
// - one overlay frame (begin and end, with the frame-time window, the console
//   and a view of 50 controls bound to a global, drawn through the batcher
//   into the recording device) against a bare Dear ImGui frame of windows of
//   the same content (NewFrame, the widgets, Render), without our back-ends;
// - 100 000 log appends from 4 threads against the same appends into a plain
//   std::string under a std::mutex.
// Each pair is timed in turn, many times, and the medians compared.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/record/record_device.h"
#include "runner/base/debug_hooks.h"
#include "runner/base/main_thread.h"
#include "runner/builtins/debug_functions.h"
#include "runner/data/command_line.h"
#include "runner/debug/debug_overlay.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/state_block.h"
#include "runner/gfx/texture.h"
#include "runner/input/input_state.h"
#include "runner/overlay/console.h"
#include "runner/overlay/overlay.h"
#include "support/bench_row.h"
#include "support/runtime_state.h"

namespace {

// The main thread's CPU time: the machine is shared, and the frame is CPU work.
struct Clock {
    using time_point = double;
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    }
};
struct Wall {
    using time_point = std::chrono::steady_clock::time_point;
    static time_point now() { return std::chrono::steady_clock::now(); }
};
double Micros(double a, double b) { return b - a; }
double Micros(Wall::time_point a, Wall::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void OverlayFrame() {
    // The recording device keeps every call: only this frame's, as a device keeps none.
    static_cast<RecordDevice*>(GR_D3D_Device)->ClearLog();
    IO_Update();
    DebugOverlay_BeginFrame();
    { const FrameTimingScope update("Update"); }
    { const FrameTimingScope draw("Draw"); }
    DebugOverlay_EndFrame();
    Graphics_Flush();
    Graphics_EndFrameBatch();
}

// The same windows' content straight in Dear ImGui, in a context of its own.
void BareFrame(ImGuiContext* context, float* value, const std::string& log, const std::vector<ImVec2>& plot) {
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    if (ImGui::BeginMainMenuBar()) {
        for (const char* menu : {"Debug", "Views", "System"})
            if (ImGui::BeginMenu(menu)) ImGui::EndMenu();
        ImGui::Text("Korvane v%d.%d.%d.%d", 0, 1, 0, 0);
        ImGui::EndMainMenuBar();
    }
    ImGui::SetNextWindowSize(ImVec2(512, 0), ImGuiCond_FirstUseEver);
    ImGui::Begin("FPS");
    static bool stacked = false;
    static float history = 10;
    ImGui::Checkbox("Stacked", &stacked);
    ImGui::SameLine();
    ImGui::SliderFloat("History", &history, 1, 30, "%.1f s");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(480, 200));
    std::vector<ImVec2> line = plot;
    for (ImVec2& p : line) p = ImVec2(at.x + p.x * 0.24f, at.y + 200 - p.y * 2000);
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + 480, at.y + 200), IM_COL32(50, 50, 50, 200));
    ImGui::GetWindowDrawList()->AddPolyline(line.data(), int(line.size()), IM_COL32_WHITE, 0, 1.0f);
    ImGui::End();
    ImGui::Begin("console");
    ImGui::TextUnformatted(log.c_str(), log.c_str() + log.size());
    static char input[1024] = {};
    ImGui::InputText("##Console", input, sizeof input);
    ImGui::End();
    ImGui::Begin("Tuning");
    ImGui::Columns(2);
    for (int i = 0; i < 50; ++i) {
        ImGui::PushID(i);
        ImGui::TextUnformatted("hp");
        ImGui::NextColumn();
        if (i % 2) ImGui::SliderFloat("##s", value, 0, 10, "%.3f");
        else ImGui::Text("%g", double(*value));
        ImGui::NextColumn();
        ImGui::PopID();
    }
    ImGui::Columns(1);
    ImGui::End();
    ImGui::Render();
}

void SetUpOverlay() {
    Thread_SetMainThread();
    RuntimeState_Reset();
    RuntimeState_MakeGlobals();
    DebugOverlayFunctions_Register();
    GR_D3D_Device = GpuDevice_CreateRecord(640, 480);
    // A device copies nothing of what it draws: the recorder's copies for tests are left out.
    static_cast<RecordDevice*>(GR_D3D_Device)->KeepDrawnBytes(false);
    GR_UpdateMaxTextureSize();
    g_RenderStateManager.Reset();
    GR_D3D_SetDefaultStates();
    Graphics_ResetMatrices();
    Graphics_CreateBuiltinShaders();
    GR_ResetRenderTargets();
    GR_ResetStageTextures();
    GR_D3D_SetViewport(0, 0, 640, 480);
    IO_Clear();
    IO_ResetKeyMap();
    DebugOverlay_Install(false);
    DebugOverlay_SetDisplaySize(640, 480);
    ZZObjectBase* globals = GC_GetGlobalObject();
    globals->AddRealByName("hp", 5);
    const int32_t hp = DebugRef_Create("hp", globals, Variable_FindOrAddId("hp"), kDebugNoIndex);
    DebugOverlay_AddView("Tuning", true, 100, 100, 300, 300);
    for (int i = 0; i < 50; ++i) {
        auto c = std::make_unique<DBGControl>();
        c->kind = i % 2 ? DebugControlKind::Slider : DebugControlKind::Watch;
        c->label = "hp";
        c->ref = hp;
        c->numbers[1] = 10;
        c->numbers[2] = -1;
        DebugOverlay_AddControl(std::move(c));
    }
    g_RunSettings.debugOverlayFlags = 0x40000106u;
    for (int i = 0; i < 10; ++i) OverlayFrame();
}

void AppendFromThreads(void (*append)(const char*), int total) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([=] {
            char line[32];
            for (int i = 0; i < total / 4; ++i) {
                std::snprintf(line, sizeof line, "t%d-%06d\n", t, i);
                append(line);
            }
        });
    for (auto& t : threads) t.join();
}

std::mutex g_plainLock;
std::string g_plain;
void PlainAppend(const char* text) {
    std::lock_guard<std::mutex> lock(g_plainLock);
    g_plain += text;
}

}  // namespace

int main() {
    SetUpOverlay();
    ImGuiContext* overlay = ImGui::GetCurrentContext();
    ImGuiContext* bare = ImGui::CreateContext();
    ImGui::SetCurrentContext(bare);
    ImGui::GetIO().IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    float value = 5;
    // The frame-time window's plot holds 2000 points once it has run that long.
    ImGui::SetCurrentContext(overlay);
    for (int i = 0; i < 2000; ++i) OverlayFrame();
    const std::string logText = DebugLog_Text();
    std::vector<ImVec2> plot;
    for (int i = 0; i < 2000; ++i) plot.emplace_back(float(i), 0.001f * float(i % 7));
    for (int i = 0; i < 10; ++i) BareFrame(bare, &value, logText, plot);

    std::vector<double> ours, theirs;
    for (int round = 0; round < 400; ++round) {
        ImGui::SetCurrentContext(overlay);
        auto a = Clock::now();
        OverlayFrame();
        auto b = Clock::now();
        ours.push_back(Micros(a, b));
        a = Clock::now();
        BareFrame(bare, &value, logText, plot);
        b = Clock::now();
        theirs.push_back(Micros(a, b));
    }
    const double frame = Median(ours), reference = Median(theirs);
    BenchRow("overlay frame (FPS, console, 50 controls) / bare Dear ImGui frame", BenchTime(frame * 1e3),
             BenchTime(reference * 1e3), frame / reference, "<= 2, under 1 ms");

    std::vector<double> log, plain;
    for (int round = 0; round < 7; ++round) {
        DebugLog_Clear();
        auto a = Wall::now();
        AppendFromThreads(DebugLog_Append, 100000);
        auto b = Wall::now();
        log.push_back(Micros(a, b));
        g_plain.clear();
        a = Wall::now();
        AppendFromThreads(PlainAppend, 100000);
        b = Wall::now();
        plain.push_back(Micros(a, b));
    }
    const double appends = Median(log), locked = Median(plain);
    BenchRow("100 000 log appends from 4 threads / locked std::string", BenchTime(appends * 1e3),
             BenchTime(locked * 1e3), appends / locked, "<= 3");

    ImGui::DestroyContext(bare);
    ImGui::SetCurrentContext(overlay);
    DebugOverlay_Uninstall();
    return 0;
}
