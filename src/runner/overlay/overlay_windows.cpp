#include "runner/overlay/overlay_windows.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/builtins/debug_functions.h"
#include "runner/data/command_line.h"
#include "runner/debug/debug_overlay.h"
#include "runner/gfx/batch.h"
#include "runner/overlay/overlay.h"
#include "runner/overlay/plot.h"
#include "runner/overlay/view_controls.h"

namespace {

std::vector<std::unique_ptr<KVDebugWindowBase>> g_windows;

uint32_t& OpenMask() { return g_RunSettings.debugOverlayFlags; }
uint32_t& CollapsedMask() { return g_RunSettings.debugOverlayCollapsed; }

ImU32 FromEngineColour(uint32_t c) {
    // Both put red in the low byte and alpha in the top one.
    return ImU32(c);
}

// ---- the frame-time window ------------------------------------------------------------------

constexpr int32_t kFpsPoints = 2000;

class KVFPSWindow final : public KVDebugWindowBase {
public:
    KVFPSWindow() : KVDebugWindowBase("FPS", kWindowFps) {}
    void Draw() override;

    std::vector<PlotRing> series;
    float yMaximum = 0;
    float totalTime = 0;
    float history = 10;
    bool stacked = false;
    int32_t skip = 5;
};

void KVFPSWindow::Draw() {
    if (skip > 0) {
        --skip;
        return;
    }
    const int32_t count = FrameTiming_Count();
    if (series.empty() || int32_t(series.size()) != count) series.assign(size_t(std::max(count, 0)), PlotRing(kFpsPoints));
    totalTime += ImGui::GetIO().DeltaTime;
    double sum = 0;
    if (count > 0) {
        const FrameTimingSection& total = FrameTiming_Section(0);
        series[0].Add(totalTime, float(double(total.end - total.begin) / 1e6));
        for (int32_t i = 1; i < count; ++i) {
            const FrameTimingSection& s = FrameTiming_Section(i);
            sum += double(s.end - s.begin) / 1e6;
            series[size_t(i)].Add(totalTime, float(sum));
        }
    }
    if (count > 1 && sum < 1.0 / 30.0 && sum > 0)
        yMaximum = std::max(yMaximum, float(std::pow(10.0, std::ceil(std::log10(sum)))));

    ImGui::SetNextWindowSize(ImVec2(ImGui::GetIO().DisplaySize.x * 0.8f, -1), ImGuiCond_FirstUseEver);
    char name[160];
    std::snprintf(name, sizeof name, "FPS - tswaps=%d, vbatches=%d, %dfps###%s", 0, Graphics_BatchesThisFrame(),
                  int32_t(DebugOverlay_FpsReal()), title.c_str());
    // It shows only after its first calls: appearing then must not take the
    // keyboard from a console opened at start.
    const bool visible = ImGui::Begin(name, &open, ImGuiWindowFlags_NoFocusOnAppearing);
    // The frame's sections along the title bar, 1/15 s wide.
    {
        const ImVec2 pos = ImGui::GetWindowPos();
        const float width = ImGui::GetWindowWidth();
        const float textWidth = ImGui::CalcTextSize(name).x;
        const float left = pos.x + float((int32_t(textWidth) + 75) / 75 * 75);
        const float right = pos.x + width - 75;
        const float top = pos.y + ImGui::GetStyle().FramePadding.y;
        const float height = ImGui::GetTextLineHeight();
        if (right > left) {
            ImDrawList* draw = ImGui::GetWindowDrawList();
            draw->PushClipRect(pos, ImVec2(pos.x + width, pos.y + ImGui::GetWindowHeight()));
            const float barWidth = right - left;
            const int64_t start = FrameTiming_FrameStart();
            for (int32_t i = 1; i < count; ++i) {
                const FrameTimingSection& s = FrameTiming_Section(i);
                const float x0 = left + float(double(s.begin - start) / 66666.664) * barWidth;
                const float x1 = left + float(double(s.end - start) / 66666.664) * barWidth;
                draw->AddRectFilled(ImVec2(x0, top), ImVec2(x1, top + height), FromEngineColour(s.colour));
            }
            for (int q = 0; q <= 4; ++q) {
                const float x = left + barWidth * float(q) / 4;
                draw->AddLine(ImVec2(x, top), ImVec2(x, top + height), IM_COL32_WHITE, 1.0f);
            }
            draw->PopClipRect();
        }
    }
    if (visible) {
        ImGui::BeginGroup();
        ImGui::Checkbox("Stacked", &stacked);
        ImGui::SameLine();
        ImGui::TextUnformatted("       ");
        ImGui::SameLine();
        ImGui::SliderFloat("History", &history, 1, 30, "%.1f s");
        ImGui::EndGroup();
        std::vector<PlotSeries> lines;
        if (stacked) {
            for (int32_t i = 1; i < count; ++i) {
                const FrameTimingSection& s = FrameTiming_Section(i);
                lines.push_back({s.name ? s.name : "", &series[size_t(i)].points, FromEngineColour(s.colour),
                                 series[size_t(i)].offset});
            }
        }
        if (count > 0) lines.push_back({"FrameTime", &series[0].points, IM_COL32_WHITE, series[0].offset});
        PlotStyle style;
        style.frameBackground = ImVec4(0.2f, 0.2f, 0.2f, DebugOverlay_Alpha());
        style.plotBackground = style.frameBackground;
        Plot_Draw("##Scrolling", ImVec2(-1, 200), {totalTime - history, totalTime, 0, yMaximum}, lines, style);
    }
    StoreCollapsed();
    ImGui::End();
}

// ---- the host of the script views ----------------------------------------------------------

class KVDebugViewControl final : public KVDebugWindowBase {
public:
    KVDebugViewControl() : KVDebugWindowBase("DebugView", kWindowViews) {}
    void Draw() override {
        for (DBGView* view : DebugOverlay_ListViews()) DebugView_Draw(view);
    }
};

}  // namespace

void KVDebugWindowBase::LoadOpenFlag() {
    if (maskBit) open = (maskBit & OpenMask() & ~kOverlayShownBit) != 0;
}
void KVDebugWindowBase::PrepareWindow() {
    ImGui::SetNextWindowCollapsed((maskBit & CollapsedMask() & ~kOverlayShownBit) != 0, ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(DebugOverlay_Alpha());
}
void KVDebugWindowBase::StoreCollapsed() {
    if (ImGui::IsWindowCollapsed()) CollapsedMask() |= maskBit & ~kOverlayShownBit;
    else CollapsedMask() &= ~(maskBit & ~kOverlayShownBit);
}
void KVDebugWindowBase::StoreOpenFlag() {
    if (!maskBit) return;
    if (open) OpenMask() |= maskBit & ~kOverlayShownBit;
    else OpenMask() &= ~(maskBit & ~kOverlayShownBit);
}

std::vector<std::unique_ptr<KVDebugWindowBase>>& DebugOverlay_Windows() {
    KV_ASSERT(Thread_IsMain());
    return g_windows;
}
void DebugOverlay_MakeWindows() {
    KV_ASSERT(Thread_IsMain());
    g_windows.clear();
    g_windows.push_back(MakeFpsWindow());
    g_windows.push_back(MakeLogWindow());
    g_windows.push_back(MakeAudioWindow());
    g_windows.push_back(MakeMemoryView());
    g_windows.push_back(MakeTextureGroupView());
    g_windows.push_back(MakeTextureView());
    g_windows.push_back(MakeFlexPanelView());
    g_windows.push_back(MakeDebugViewControl());
}

std::unique_ptr<KVDebugWindowBase> MakeFpsWindow() { return std::make_unique<KVFPSWindow>(); }
std::unique_ptr<KVDebugWindowBase> MakeDebugViewControl() { return std::make_unique<KVDebugViewControl>(); }

float DebugOverlay_Alpha() {
    KV_ASSERT(Thread_IsMain());
    return std::clamp(g_DebugOverlay.alpha, 0.0f, 1.0f);
}
float DebugOverlay_Scale() {
    KV_ASSERT(Thread_IsMain());
    return std::clamp(g_DebugOverlay.scale, 0.5f, 4.0f);
}
// ---- the plot helper ----------------------------------------------------------------------------

ImVec2 Plot_ToScreen(ImVec2 point, ImVec2 min, ImVec2 max, double x0, double x1, double y0, double y1) {
    KV_ASSERT(Thread_IsMain());
    const double dx = x1 - x0, dy = y1 - y0;
    const double fx = dx != 0 ? (double(point.x) - x0) / dx : 0.0;
    const double fy = dy != 0 ? (double(point.y) - y0) / dy : 0.0;
    return ImVec2(min.x + float(fx) * (max.x - min.x), max.y - float(fy) * (max.y - min.y));
}

ImU32 Plot_DefaultColour(int32_t i) {
    KV_ASSERT(Thread_IsMain());
    static const ImU32 kColours[] = {IM_COL32(0, 114, 189, 255),  IM_COL32(217, 83, 25, 255),
                                     IM_COL32(237, 177, 32, 255), IM_COL32(126, 47, 142, 255),
                                     IM_COL32(119, 172, 48, 255), IM_COL32(77, 190, 238, 255),
                                     IM_COL32(162, 20, 47, 255)};
    return kColours[size_t(i) % std::size(kColours)];
}

void Plot_Draw(const char* id, ImVec2 size, PlotRange range, const PlotLines& series, const PlotStyle& style) {
    KV_ASSERT(Thread_IsMain());
    const double x0 = range.x0, x1 = range.x1, y0 = range.y0, y1 = range.y1;
    ImGui::PushID(id);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = size.x < 0 ? ImGui::GetContentRegionAvail().x : size.x;
    const ImVec2 end(at.x + width, at.y + size.y);
    ImGui::Dummy(ImVec2(width, size.y));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, end, ImGui::ColorConvertFloat4ToU32(style.frameBackground));
    const ImVec2 min(at.x + 4, at.y + 4), max(end.x - 4, end.y - 4);
    draw->AddRectFilled(min, max, ImGui::ColorConvertFloat4ToU32(style.plotBackground));
    draw->PushClipRect(min, max, true);
    static std::vector<ImVec2> points;  // reused: the plots draw every frame
    for (const PlotSeries& series1 : series) {
        if (!series1.points) continue;
        const std::vector<ImVec2>& source = *series1.points;
        const PlotSeries& s = series1;
        points.clear();
        // In x order (a ring's points come in two runs), those in the range
        // and one beyond each end.
        const size_t n = source.size();
        size_t first = 0;
        if (s.first >= 0 && size_t(s.first) < n) {
            first = size_t(s.first);
        } else {
            for (size_t i = 1; i < n; ++i)
                if (source[i].x < source[i - 1].x) first = i;
        }
        auto at = [&](size_t k) -> const ImVec2& { return source[(first + k) % n]; };
        // The first point whose next one is in the range, by halving: the x
        // values rise along the ring.
        size_t lo = 0, hi = n;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (mid + 1 < n && double(at(mid + 1).x) < x0) lo = mid + 1;
            else hi = mid;
        }
        const double kx = x1 != x0 ? double(max.x - min.x) / (x1 - x0) : 0.0;
        const double ky = y1 != y0 ? double(max.y - min.y) / (y1 - y0) : 0.0;
        for (size_t k = lo; k < n; ++k) {
            const ImVec2& p = at(k);
            points.emplace_back(min.x + float((double(p.x) - x0) * kx), max.y - float((double(p.y) - y0) * ky));
            if (double(p.x) > x1) break;
        }
        if (points.size() >= 2) draw->AddPolyline(points.data(), int(points.size()), s.colour, 0, 1.0f);
    }
    draw->PopClipRect();
    // The legend, north-east, in one row.
    float x = max.x - 4;
    for (auto it = series.rbegin(); it != series.rend(); ++it) {
        const float w = ImGui::CalcTextSize(it->name.c_str()).x;
        x -= w;
        draw->AddText(ImVec2(x, min.y + 2), it->colour, it->name.c_str());
        x -= 12;
        draw->AddRectFilled(ImVec2(x, min.y + 5), ImVec2(x + 8, min.y + 13), it->colour);
        x -= 8;
    }
    if (style.xLabel)
        draw->AddText(ImVec2(min.x + 2, max.y - ImGui::GetTextLineHeight()), IM_COL32_WHITE, style.xLabel);
    if (style.yLabel) draw->AddText(ImVec2(min.x + 2, min.y + 2), IM_COL32_WHITE, style.yLabel);
    ImGui::PopID();
}
