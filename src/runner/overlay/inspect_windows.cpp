// The inspection windows: the mix and the audio sources, memory and the
// collector, the texture groups, a browser of texture pages, and a test bench
// laying out a flex-panel description.
#include <imgui.h>

#include <json-c/json.h>
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"

#include <strings.h>
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <deque>

#include "runner/audio/audio_interface.h"
#include "runner/core/gc.h"
#include "runner/debug/debug_link.h"
#include "runner/flex/flex_node.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_group.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/json.h"
#include "runner/overlay/inspect_windows.h"
#include "runner/overlay/overlay_windows.h"
#include "runner/overlay/plot.h"
#include "runner/ui/flex_nodes.h"

namespace {

// ---- audio -------------------------------------------------------------------------------

// The running extremes of every sample plotted: they start beyond any sample,
// at the largest double and the most negative one.
double g_signalMin = DBL_MAX, g_signalMax = -DBL_MAX;
bool g_audioDebugOn = false;

class KVAudioWindow final : public KVDebugWindowBase {
public:
    KVAudioWindow() : KVDebugWindowBase("Audio", kWindowAudio) {}
    void Draw() override {
        ImGui::SetNextWindowPos(ImVec2(20, 40), ImGuiCond_Once);
        ImGui::SetNextWindowSize(ImVec2(520, 400), ImGuiCond_Once);
        if (ImGui::Begin("Audio", &open)) {
            ImGui::BeginChild("##Audio", ImVec2(0, 0));
            if (ImGui::CollapsingHeader("Main Mix", ImGuiTreeNodeFlags_DefaultOpen)) {
                if (!g_audioDebugOn) {
                    Audio_EngineSetDebugMode(true);
                    g_audioDebugOn = true;
                }
                const AudioDebugSignal signal = Audio_EngineAcquireDebugSignal();
                std::vector<PlotSeries> lines;
                std::vector<std::vector<ImVec2>> channels(size_t(std::max(signal.channels, 0)));
                for (int32_t c = 0; c < signal.channels; ++c) {
                    char name[16];
                    std::snprintf(name, sizeof name, "ch%d", c);
                    for (int32_t k = 0; k < signal.frames; ++k) {
                        const float v = signal.samples[size_t(k) * size_t(signal.channels) + size_t(c)];
                        AudioWindow_NoteSample(v);
                        channels[size_t(c)].emplace_back(float(k), v);
                    }
                    lines.push_back({name, &channels[size_t(c)], Plot_DefaultColour(c)});
                }
                Audio_EngineReleaseDebugSignal();
                double lo = 0, hi = 0;
                AudioWindow_Range(&lo, &hi);
                Plot_Draw("##MainMix", ImVec2(-1, 200), {0, double(signal.frames), lo, hi}, lines);
            }
            static const uint32_t kStateColours[] = {0, 0xFFFF00FF, 0xFFFFFFFF, 0xFF00FFFF, 0xFFFFFF00, 0xFF0000FF};
            if (ImGui::BeginTable("Sources", 8, ImGuiTableFlags_Borders)) {
                const struct {
                    const char* name;
                    float width;
                } kColumns[] = {{"source", 45}, {"buffer", 45}, {"syncSource", 70}, {"numQueued", 65},
                                {"gain", 40},   {"name", 100},  {"pos", 80}};
                for (const auto& c : kColumns)
                    ImGui::TableSetupColumn(c.name, ImGuiTableColumnFlags_WidthFixed, c.width);
                ImGui::TableHeadersRow();
                for (const AudioSourceDebugInfo& s : Audio_EngineGetDebugInfo()) {
                    if (s.state < 1 || s.state > 5) continue;
                    const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(kStateColours[s.state]);
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextColored(colour, "%d", int32_t(s.source));
                    ImGui::TableNextColumn();
                    ImGui::TextColored(colour, "%d", s.bufferId);
                    ImGui::TableNextColumn();
                    ImGui::TextColored(colour, "%d", s.syncedTo);
                    ImGui::TableNextColumn();
                    ImGui::TextColored(colour, "%d", int32_t(s.buffersQueued));
                    ImGui::TableNextColumn();
                    ImGui::TextColored(colour, "%d", s.gain);
                    ImGui::TableNextColumn();
                    ImGui::TextColored(colour, "%-10s", s.bufferName.c_str());
                    ImGui::TableNextColumn();
                    ImGui::TextColored(colour, "%08x", s.sampleOffset);
                }
                ImGui::EndTable();
            }
            ImGui::EndChild();
        }
        StoreCollapsed();
        ImGui::End();
    }
};

// ---- memory ------------------------------------------------------------------------------------

constexpr size_t kHistory = 999;

template <class T>
void Push(std::deque<T>& history, T value) {
    if (history.size() >= kHistory) history.pop_front();
    history.push_back(value);
}

class KVMemoryView final : public KVDebugWindowBase {
public:
    KVMemoryView() : KVDebugWindowBase("Memory", kWindowMemory) {}
    void Draw() override {
        uint64_t inUse = 0, pooled = 0, peak = 0;
        Debug_MemoryFigures(&inUse, &pooled, &peak);
        const GCStats stats = GC_GetStats();
        Push(allocated_, double(inUse) / 1048576.0);
        Push(free_, double(pooled) / 1048576.0);
        Push(touched_, stats.objectsTouched);
        Push(collected_, stats.objectsCollected);
        ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
        if (ImGui::Begin("Memory", &open)) {
            const int32_t first = std::max(0, frames_ - 1000);
            if (ImGui::CollapsingHeader("Memory##header", ImGuiTreeNodeFlags_DefaultOpen)) {
                ImGui::Columns(2, nullptr, true);
                const struct {
                    const char* label;
                    uint64_t bytes;
                } rows[] = {{"Allocated memory", inUse}, {"Free memory", pooled}};
                for (const auto& r : rows) {
                    ImGui::TextUnformatted(r.label);
                    ImGui::NextColumn();
                    ImGui::Text("%lld (0x%08llx) bytes %.2fMB", static_cast<long long>(r.bytes),
                                static_cast<unsigned long long>(r.bytes), double(r.bytes) / 1048576.0);
                    ImGui::NextColumn();
                }
                ImGui::Columns(1);
                const std::vector<ImVec2> alloc = Points(allocated_, first), free = Points(free_, first);
                Plot_Draw("Memory Graph", ImVec2(-1, 200),
                          {double(first), double(first + 1000), 0, AutoFit(allocated_, free_)},
                          {{"alloc", &alloc, Plot_DefaultColour(0)}, {"free", &free, Plot_DefaultColour(1)}},
                          {ImVec4(0.2f, 0.2f, 0.2f, 1), ImVec4(0.1f, 0.1f, 0.1f, 1), "frames", "MB"});
            }
            if (ImGui::CollapsingHeader("Garbage Collector##header", ImGuiTreeNodeFlags_DefaultOpen)) {
                if (ImGui::Button("Force Collection")) GC_RequestCollect();
                ImGui::SameLine();
                if (ImGui::Button("Toggle GC")) GC_SetEnabled(!GC_IsEnabled());
                ImGui::Columns(2, nullptr, true);
                auto row = [](const char* label, const char* format, long long value) {
                    ImGui::TextUnformatted(label);
                    ImGui::NextColumn();
                    ImGui::Text(format, value);
                    ImGui::NextColumn();
                };
                ImGui::TextUnformatted("GC Enabled");
                ImGui::NextColumn();
                ImGui::TextUnformatted(GC_IsEnabled() ? "true" : "false");
                ImGui::NextColumn();
                row("Objects Touched", "%lld", stats.objectsTouched);
                row("Objects Collected", "%lld", stats.objectsCollected);
                row("Traversal Time", "%lld", stats.traversalTime);
                row("Collection Time", "%lld", stats.collectionTime);
                row("GC Frame", "%lld", stats.gcFrame);
                row("Generation Collected", "%lld", stats.generationCollected);
                for (int32_t g = 0; g < GC_GENERATIONS && g < 5; ++g) {
                    char label[32];
                    std::snprintf(label, sizeof label, "Generation %d", g);
                    row(label, "%lld", stats.numObjectsInGeneration[g]);
                }
                ImGui::Columns(1);
                const std::vector<ImVec2> touched = Points(touched_, first), collected = Points(collected_, first);
                Plot_Draw(
                    "GC graph", ImVec2(-1, 200),
                    {double(first), double(first + 1000), 0, AutoFit(touched_, collected_)},
                    {{"touched", &touched, Plot_DefaultColour(0)}, {"collected", &collected, Plot_DefaultColour(1)}},
                    {ImVec4(0.2f, 0.2f, 0.2f, 1), ImVec4(0.1f, 0.1f, 0.1f, 1), "frames", "num objects"});
            }
        }
        StoreCollapsed();
        ImGui::End();
        ++frames_;
    }

    int32_t frames_ = 0;

private:
    template <class T>
    static std::vector<ImVec2> Points(const std::deque<T>& history, int32_t first) {
        std::vector<ImVec2> points;
        for (size_t i = 0; i < history.size(); ++i) points.emplace_back(float(first + int32_t(i)), float(history[i]));
        return points;
    }
    template <class A, class B>
    static double AutoFit(const std::deque<A>& a, const std::deque<B>& b) {
        double most = 1;
        for (A x : a) most = std::max(most, double(x));
        for (B x : b) most = std::max(most, double(x));
        return most * 1.1;
    }
    std::deque<double> allocated_, free_;
    std::deque<int32_t> touched_, collected_;
};

// ---- texture groups -----------------------------------------------------------------------------

class KVTextureGroupView final : public KVDebugWindowBase {
public:
    KVTextureGroupView() : KVDebugWindowBase("Texture Groups", kWindowTextureGroups) {}
    void Draw() override {
        ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
        if (ImGui::Begin("TextureGroup", &open)) TextureGroupWindow_Body(&prefetch_);
        StoreCollapsed();
        ImGui::End();
    }

private:
    std::vector<uint8_t> prefetch_;
};

// ---- texture pages ----------------------------------------------------------------------------

class KVTextureView final : public KVDebugWindowBase {
public:
    KVTextureView() : KVDebugWindowBase("Texture", kWindowTexture) {}
    void Draw() override {
        // Browsing must not load pages.
        const bool implicit = TextureLoadManager::ImplicitLoading();
        TextureLoadManager::SetImplicitLoading(false);
        ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
        if (ImGui::Begin("Textures", &open)) Body();
        StoreCollapsed();
        ImGui::End();
        TextureLoadManager::SetImplicitLoading(implicit);
    }

private:
    void Body() {
        ImGui::Columns(2, nullptr, true);
        ImGui::TextUnformatted("Texture Index");
        ImGui::NextColumn();
        ImGui::SliderInt("##1", &index_, 0, std::max(Texture_Count() - 1, 0), "%d");
        ImGui::NextColumn();
        TexturePage* page = index_ < Texture_Count() ? Texture_GetRecord(index_) : nullptr;
        if (page && page->texture) {
            const TextureGroup* group = TextureGroup_Get(page->textureGroup);
            const struct {
                const char* label;
                long long value;
            } rows[] = {{"width", page->width}, {"height", page->height}};
            for (const auto& r : rows) {
                ImGui::TextUnformatted(r.label);
                ImGui::NextColumn();
                ImGui::Text("%lld", r.value);
                ImGui::NextColumn();
            }
            ImGui::TextUnformatted("group");
            ImGui::NextColumn();
            ImGui::TextUnformatted(group ? group->name.c_str() : "<unknown>");
            ImGui::NextColumn();
            ImGui::TextUnformatted("num mips");
            ImGui::NextColumn();
            ImGui::Text("%u", page->mipLevels);
            ImGui::NextColumn();
        } else {
            ImGui::TextUnformatted("texture is NULL");
        }
        ImGui::Columns(1);
        ImGui::Checkbox("Grid Enable", &grid_);
        ImGui::SameLine();
        ImGui::ColorEdit3("dark", dark_, ImGuiColorEditFlags_NoInputs);
        ImGui::SameLine();
        ImGui::ColorEdit3("light", light_, ImGuiColorEditFlags_NoInputs);
        ImGui::SameLine();
        ImGui::Checkbox("Draw Alpha Enable", &alpha_);
        ImGui::SameLine();
        ImGui::Checkbox("Tooltip Zoom Enable", &tooltip_);
        ImGui::SameLine();
        ImGui::TextUnformatted("zoom");
        ImGui::SameLine();
        ImGui::SliderInt("##2", &zoom_, 1, 5);
        if (!page || !page->texture || page->width <= 0) return;
        // The largest power of two below the width.
        uint32_t w = uint32_t(std::max(ImGui::GetContentRegionAvail().x - 1, 1.0f));
        for (uint32_t s = 1; s < 32; s <<= 1) w |= w >> s;
        const float width = float((w + 1) / 2);
        const float height = width * float(page->height) / float(page->width);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        Picture(ImGui::GetWindowDrawList(), page, at, ImVec2(width, height), ImVec2(0, 0), ImVec2(1, 1), 32);
        ImGui::Dummy(ImVec2(width, height));
        if (!tooltip_ || !ImGui::IsItemHovered()) return;
        // A square of the picture around the mouse, inside the picture,
        // enlarged.
        const float region = std::min(128.0f / float(1 << zoom_), std::min(width, height));
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const float rx = std::clamp(mouse.x - at.x - region / 2, 0.0f, width - region);
        const float ry = std::clamp(mouse.y - at.y - region / 2, 0.0f, height - region);
        const float shown = std::min(64.0f * float(1 << zoom_), 256.0f);
        ImGui::BeginTooltip();
        const ImVec2 tipAt = ImGui::GetCursorScreenPos();
        Picture(ImGui::GetWindowDrawList(), page, tipAt, ImVec2(shown, shown), ImVec2(rx / width, ry / height),
                ImVec2((rx + region) / width, (ry + region) / height), 16);
        ImGui::Dummy(ImVec2(shown, shown));
        ImGui::EndTooltip();
    }

    // The page over the chequerboard (cells of `cell` pixels) when the grid is
    // on, or as its alpha channel in grey levels over white when the alpha
    // view is on, point-sampled; the device's blend and filter states are
    // saved before and given back after, by callbacks the overlay's renderer
    // runs where the draw list reaches them.
    void Picture(ImDrawList* draw, const TexturePage* page, ImVec2 at, ImVec2 size, ImVec2 uv0, ImVec2 uv1, float cell) {
        draw->AddCallback(SaveBlend, &saved_);
        draw->AddCallback(SaveFilters, &saved_);
        if (grid_) {
            const ImU32 dark = ImGui::ColorConvertFloat4ToU32(ImVec4(dark_[0], dark_[1], dark_[2], 1));
            const ImU32 light = ImGui::ColorConvertFloat4ToU32(ImVec4(light_[0], light_[1], light_[2], 1));
            for (float y = 0; y < size.y; y += cell)
                for (float x = 0; x < size.x; x += cell)
                    draw->AddRectFilled(ImVec2(at.x + x, at.y + y),
                                        ImVec2(at.x + std::min(x + cell, size.x), at.y + std::min(y + cell, size.y)),
                                        (int32_t(x / cell) + int32_t(y / cell)) % 2 ? light : dark);
        }
        if (alpha_) {
            draw->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32_WHITE);
            draw->AddCallback(AlphaView, &saved_);
        }
        draw->AddImage(reinterpret_cast<ImTextureID>(page->texture), at, ImVec2(at.x + size.x, at.y + size.y), uv0, uv1);
        draw->AddCallback(RestoreBlend, &saved_);
        draw->AddCallback(RestoreFilters, &saved_);
    }

public:
    struct SavedStates {
        uint32_t blend[4] = {};
        uint32_t filters[2] = {};
    };
    // Each flushes first: what the draw list gave before it is drawn with the
    // states it was given with.
    static SavedStates& Saved(const ImDrawCmd* cmd) { return *static_cast<SavedStates*>(cmd->UserCallbackData); }
    static void SaveBlend(const ImDrawList*, const ImDrawCmd* cmd) {
        Graphics_Flush();
        for (int i = 0; i < 4; ++i) Saved(cmd).blend[i] = g_RenderStateManager.GetRenderState(kBlendStates[i]);
    }
    static void SaveFilters(const ImDrawList*, const ImDrawCmd* cmd) {
        Graphics_Flush();
        for (int i = 0; i < 2; ++i) {
            Saved(cmd).filters[i] = g_RenderStateManager.GetSamplerState(0, i);
            g_RenderStateManager.SetSamplerState(0, i, 0);
        }
    }
    static void AlphaView(const ImDrawList*, const ImDrawCmd*) {
        Graphics_Flush();
        // Source zero, destination the source's alpha, for the colour; the
        // destination's alpha kept.
        const uint32_t values[4] = {1, 5, 1, 2};
        for (int i = 0; i < 4; ++i) g_RenderStateManager.SetRenderState(kBlendStates[i], values[i]);
    }
    static void RestoreBlend(const ImDrawList*, const ImDrawCmd* cmd) {
        Graphics_Flush();
        for (int i = 0; i < 4; ++i) g_RenderStateManager.SetRenderState(kBlendStates[i], Saved(cmd).blend[i]);
    }
    static void RestoreFilters(const ImDrawList*, const ImDrawCmd* cmd) {
        Graphics_Flush();
        for (int i = 0; i < 2; ++i) g_RenderStateManager.SetSamplerState(0, i, Saved(cmd).filters[i]);
    }
    // Source and destination colour, source and destination alpha factors.
    static constexpr int32_t kBlendStates[4] = {6, 7, 34, 35};

private:
    SavedStates saved_;
    int index_ = 0;
    bool grid_ = true, alpha_ = false, tooltip_ = true;
    float dark_[3] = {0.125f, 0.125f, 0.125f}, light_[3] = {0.5f, 0.5f, 0.5f};
    int zoom_ = 1;
};

// ---- flex panels ---------------------------------------------------------------------------------

class KVFlexPanelView final : public KVDebugWindowBase {
public:
    KVFlexPanelView() : KVDebugWindowBase("FlexPanel", kWindowFlexPanel) {
        source_.assign(kFlexPanelDefaultSource);
        source_.resize(16384, '\0');
    }
    void Draw() override {
        ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
        if (ImGui::Begin("FlexPanel", &open)) {
            ImGui::Columns(2, nullptr, true);
            ImGui::BeginGroup();
            if (!pending_ &&
                ImGui::InputTextMultiline("##flexpanelsource", source_.data(), source_.size(),
                                          ImVec2(ImGui::GetColumnWidth(), ImGui::GetContentRegionAvail().y -
                                                                              ImGui::GetTextLineHeightWithSpacing()),
                                          ImGuiInputTextFlags_AllowTabInput))
                pending_ = true;
            if (pending_) {
                FlexPanelWindow_Parse(source_.c_str(), &node_, &error_);
                pending_ = false;
            }
            ImGui::Text("%s", error_.empty() ? "ok" : error_.c_str());
            ImGui::EndGroup();
            ImGui::NextColumn();
            if (node_) {
                node_->CalculateLayout(1920, 1080, FlexLayoutDirection::LTR);
                float extentW = 0, extentH = 0;
                Extent(node_, 0, 0, true, &extentW, &extentH);
                const ImVec2 avail = ImGui::GetContentRegionAvail();
                const float sx = extentW > avail.x && extentW > 0 ? avail.x / extentW : 1;
                const float sy = extentH > avail.y && extentH > 0 ? avail.y / extentH : 1;
                int32_t counter = 0;
                DrawNode(node_, ImGui::GetCursorScreenPos(), 0, 0, sx * sy, &counter);
            }
            ImGui::Columns(1);
        }
        StoreCollapsed();
        ImGui::End();
    }

private:
    static void Extent(const FlexNode* node, float x, float y, bool root, float* w, float* h) {
        if (!root) {
            *w = std::max(*w, x + node->LayoutLeft() + node->LayoutWidth());
            *h = std::max(*h, y + node->LayoutTop() + node->LayoutHeight());
        }
        const float cx = root ? 0 : x + node->LayoutLeft(), cy = root ? 0 : y + node->LayoutTop();
        for (size_t i = 0; i < node->ChildCount(); ++i) Extent(node->Child(i), cx, cy, false, w, h);
    }
    static void DrawNode(const FlexNode* node, ImVec2 origin, float x, float y, float scale, int32_t* counter) {
        static const uint32_t kPalette[] = {0xff808080, 0xff000080, 0xff008000, 0xff800000, 0xff008080,
                                            0xff808000, 0xff800080, 0xffc0c0c0, 0xff0000c0, 0xff00c000,
                                            0xffc00000, 0xff00c0c0, 0xffc0c000, 0xffc000c0};
        const float nx = x + node->LayoutLeft(), ny = y + node->LayoutTop();
        const ImVec2 a(origin.x + nx * scale, origin.y + ny * scale);
        const ImVec2 b(a.x + node->LayoutWidth() * scale, a.y + node->LayoutHeight() * scale);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(a, b, kPalette[size_t(*counter) % std::size(kPalette)]);
        draw->AddRect(a, b, IM_COL32(0, 0, 0, 255), 0, 0, 1);
        ++*counter;
        for (size_t i = 0; i < node->ChildCount(); ++i) DrawNode(node->Child(i), origin, nx, ny, scale, counter);
    }

    std::string source_;
    FlexNode* node_ = nullptr;
    std::string error_;
    bool pending_ = true;
};

}  // namespace

const char* const kFlexPanelDefaultSource =
    "{\r\n"
    "  \"width\": 250,\r\n"
    "  \"height\": 475,\r\n"
    "  \"padding\": 10,\r\n"
    "  \"nodes\": [\r\n"
    "    {\r\n"
    "      \"flex\": 1,\r\n"
    "      \"rowGap\": 10,\r\n"
    "      \"nodes\": [\r\n"
    "        { \"height\": 60 },\r\n"
    "        { \"flex\": 1, \"marginInline\": 10 },\r\n"
    "        { \"flex\": 2, \"marginInline\": 10 },\r\n"
    "        {\r\n"
    "          \"position\": \"absolute\",\r\n"
    "          \"width\": \"100%\",\r\n"
    "          \"bottom\": 0,\r\n"
    "          \"height\": 64,\r\n"
    "          \"flexDirection\": \"row\",\r\n"
    "          \"alignItems\": \"center\",\r\n"
    "          \"justifyContent\": \"space-around\",\r\n"
    "          \"nodes\": [\r\n"
    "            { \"width\": 40, \"height\": 40 },\r\n"
    "            { \"width\": 40, \"height\": 40 },\r\n"
    "            { \"width\": 40, \"height\": 40 },\r\n"
    "            { \"width\": 40, \"height\": 40 }\r\n"
    "          ]\r\n"
    "        }\r\n"
    "      ]\r\n"
    "    }\r\n"
    "  ]\r\n"
    "}\r\n";

void AudioWindow_NoteSample(double sample) {
    KV_ASSERT(Thread_IsMain());
    g_signalMin = std::min(g_signalMin, sample);
    g_signalMax = std::max(g_signalMax, sample);
}
void AudioWindow_Range(double* low, double* high) {
    KV_ASSERT(Thread_IsMain());
    const double span = g_signalMax - g_signalMin;
    const double margin = span > 1e-6 ? span * 0.5 : 0.5;
    if (g_signalMax < g_signalMin) {  // nothing plotted yet
        *low = -1;
        *high = 1;
        return;
    }
    *low = g_signalMin - margin;
    *high = g_signalMax + margin;
}
void AudioWindow_ResetRange() {
    KV_ASSERT(Thread_IsMain());
    g_signalMin = DBL_MAX;
    g_signalMax = -DBL_MAX;
}

bool FlexPanelWindow_Parse(const char* text, FlexNode** node, std::string* error) {
    KV_ASSERT(Thread_IsMain());
    json_tokener* tokener = json_tokener_new_ex(128);
    json_object* tree = json_tokener_parse_ex(tokener, text, int(std::strlen(text)));
    const json_tokener_error status = json_tokener_get_error(tokener);
    bool ok = false;
    if (status != json_tokener_success || !tree) {
        *error = json_tokener_error_desc(status == json_tokener_success ? json_tokener_continue : status);
    } else {
        if (!*node) *node = FlexNode_Create(nullptr);
        RValue value;
        RValue_InitUnset(&value);
        Json_ToValue(tree, &value);
        ok = FlexNode_ApplyStruct(*node, &value);
        *error = ok ? std::string() : FlexNode_LastError();
        RValue_Release(&value);
    }
    if (tree) json_object_put(tree);
    json_tokener_free(tokener);
    return ok;
}

void TextureGroupWindow_Body(std::vector<uint8_t>* prefetch) {
    KV_ASSERT(Thread_IsMain());
    bool implicit = TextureLoadManager::ImplicitLoading(), async = TextureLoadManager::Asynchronous();
    if (ImGui::Checkbox("Autoload textures", &implicit)) TextureLoadManager::SetImplicitLoading(implicit);
    if (ImGui::Checkbox("Async textures", &async)) TextureLoadManager::SetAsynchronous(async);
    ImGui::Text("Default Sprite : %d", -1);
    const int32_t count = TextureGroup_Count();
    if (int32_t(prefetch->size()) < count) prefetch->resize(size_t(count), 1);
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable |
                                  ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersV |
                                  ImGuiTableFlags_SizingFixedFit;
    if (!ImGui::BeginTable("Texture Groups", 4, flags)) return;
    ImGui::TableSetupColumn("Name  ");
    ImGui::TableSetupColumn("Status");
    ImGui::TableSetupColumn("");
    ImGui::TableSetupColumn("");
    ImGui::TableHeadersRow();
    for (int32_t i = 0; i < count; ++i) {
        const TextureGroup* group = TextureGroup_Get(i);
        if (!group || strncasecmp(group->name.c_str(), "__ZZ__", 6) == 0) continue;
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::Text("%s", group->name.c_str());
        ImGui::TableNextColumn();
        const int32_t status = TextureGroup_GetStatus(i);
        static const char* const kStatus[] = {"Unloaded", "Loading", "Loaded", "Fetched"};
        ImGui::TextUnformatted(status >= 0 && status <= 3 ? kStatus[status] : "Unknown");
        ImGui::TableNextColumn();
        bool p = (*prefetch)[size_t(i)] != 0;
        if (ImGui::Checkbox("prefetch", &p)) (*prefetch)[size_t(i)] = p;
        ImGui::TableNextColumn();
        if (status == 0 && ImGui::Button("Load")) TextureGroupWindow_Load(i, p);
        else if ((status == 2 || status == 3) && ImGui::Button("Unload")) TextureGroupWindow_Unload(i);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

bool TextureGroupWindow_Load(int32_t group, bool prefetch) {
    KV_ASSERT(Thread_IsMain());
    return TextureLoadManager::LoadGroup(group, prefetch, TextureLoadManager::Asynchronous());
}
bool TextureGroupWindow_Unload(int32_t group) {
    KV_ASSERT(Thread_IsMain());
    return TextureLoadManager::UnloadGroup(group);
}
std::unique_ptr<KVDebugWindowBase> MakeAudioWindow() { return std::make_unique<KVAudioWindow>(); }
std::unique_ptr<KVDebugWindowBase> MakeMemoryView() { return std::make_unique<KVMemoryView>(); }
std::unique_ptr<KVDebugWindowBase> MakeTextureGroupView() { return std::make_unique<KVTextureGroupView>(); }
std::unique_ptr<KVDebugWindowBase> MakeTextureView() { return std::make_unique<KVTextureView>(); }
std::unique_ptr<KVDebugWindowBase> MakeFlexPanelView() { return std::make_unique<KVFlexPanelView>(); }
