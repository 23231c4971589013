// The inspection windows: each drawn headless without an error, the audio
// window's range from the extremes of what it plotted, the memory figures as
// relations, the flex-panel window's default description laid out, the
// frame-time window's ring of points plotted in order once it has wrapped,
// the texture-group window's Load and Unload buttons, and the texture
// window's picture: its render states, alpha view and zoom tooltip.
#include <cfloat>

#include "overlay/overlay_fixture.h"
#include "runner/debug/debug_link.h"
#include "runner/flex/flex_node.h"
#include "runner/overlay/inspect_windows.h"
#include "runner/ui/flex_nodes.h"

namespace {

TEST_F(OverlayTest, EveryWindowDrawsHeadless) {
    Open() = 0x40000000u | 0x2 | 0x4 | 0x10 | 0x80 | 0x100 | 0x200 | 0x400 | 0x1000;
    Frames(10);
    EXPECT_GT(Draws(), 0);
    EXPECT_EQ(Open() & 0x16960u, 0x16960u & (0x2 | 0x4 | 0x10 | 0x80 | 0x100 | 0x200 | 0x400 | 0x1000))
        << "every window still open";
    FlexNode_FreeAll();
}

TEST(AudioWindow, TheRangeFollowsTheExtremesOfEverySamplePlotted) {
    AudioWindow_ResetRange();
    double low = 0, high = 0;
    AudioWindow_Range(&low, &high);
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, 1);
    // A signal below zero throughout: its maximum is its own, not a tiny
    // positive start value.
    for (double s : {-0.8, -0.2, -0.5}) AudioWindow_NoteSample(s);
    AudioWindow_Range(&low, &high);
    EXPECT_DOUBLE_EQ(low, -0.8 - 0.3);
    EXPECT_DOUBLE_EQ(high, -0.2 + 0.3);
    // Quiet afterwards: the loud range stays.
    AudioWindow_NoteSample(-0.3);
    AudioWindow_Range(&low, &high);
    EXPECT_DOUBLE_EQ(low, -1.1);
    AudioWindow_ResetRange();
    AudioWindow_NoteSample(0.25);
    AudioWindow_Range(&low, &high);
    EXPECT_DOUBLE_EQ(low, -0.25) << "a flat signal gets a margin of 0.5";
    EXPECT_DOUBLE_EQ(high, 0.75);
}

TEST(MemoryWindow, FiguresHoldTheirRelations) {
    uint64_t inUse = 0, pooled = 0, peak = 0;
    Debug_MemoryFigures(&inUse, &pooled, &peak);
    // (A sanitizer's allocator reports no heap to mallinfo2: only relations hold everywhere.)
    EXPECT_GE(peak, inUse);
    std::vector<char> held(4 << 20, 1);
    uint64_t inUse2 = 0, pooled2 = 0, peak2 = 0;
    Debug_MemoryFigures(&inUse2, &pooled2, &peak2);
    EXPECT_GE(peak2, peak) << "the peak never falls";
    EXPECT_GE(peak2, inUse2);
}

TEST(FlexPanelWindow, LaysOutItsDefaultDescriptionAndKeepsItAfterBadText) {
    FlexNode* node = nullptr;
    std::string error;
    ASSERT_TRUE(FlexPanelWindow_Parse(kFlexPanelDefaultSource, &node, &error)) << error;
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(error.empty());
    ASSERT_TRUE(node->CalculateLayout(1920, 1080, FlexLayoutDirection::LTR));
    EXPECT_EQ(node->LayoutWidth(), 250);
    EXPECT_EQ(node->LayoutHeight(), 475);
    ASSERT_EQ(node->ChildCount(), 1u);
    const FlexNode* column = node->Child(0);
    ASSERT_EQ(column->ChildCount(), 4u);
    EXPECT_EQ(column->Child(0)->LayoutHeight(), 60);
    const FlexNode* bar = column->Child(3);
    EXPECT_EQ(bar->LayoutHeight(), 64);
    EXPECT_EQ(bar->LayoutTop() + bar->LayoutHeight(), column->LayoutHeight()) << "at the bottom";
    ASSERT_EQ(bar->ChildCount(), 4u);

    FlexNode* before = node;
    EXPECT_FALSE(FlexPanelWindow_Parse("{", &node, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(node, before) << "the last good node stays";
    EXPECT_EQ(node->ChildCount(), 1u);
    EXPECT_FALSE(FlexPanelWindow_Parse("{\"nonsense_key\": 1}", &node, &error));
    EXPECT_FALSE(error.empty());
    FlexNode_FreeAll();
}

}  // namespace

#include "runner/overlay/plot.h"

namespace {

// The frame-time window's ring: the last 2000 points are kept, and a plot of
// the ring once it has wrapped draws them left to right, with no line back
// from the newest point to the oldest.
TEST_F(OverlayTest, APlotRingKeepsItsLastPointsAndPlotsThemInOrder) {
    PlotRing ring(2000);
    for (int i = 0; i < 2500; ++i) ring.Add(float(i), float(i % 7));
    ASSERT_EQ(ring.points.size(), 2000u);
    for (int k = 0; k < 2000; ++k) ASSERT_EQ(ring.points[size_t((ring.offset + k) % 2000)].x, float(500 + k)) << k;

    Open() = 0x40000000u;
    Frame();
    // The ring's oldest point found by the plot, and given by the caller.
    for (const int32_t first : {-1, ring.offset}) {
        SCOPED_TRACE(first);
        DebugOverlay_BeginFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 300));
        ImGui::Begin("plot test");
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const int before = draw->VtxBuffer.Size;
        // The last 400 points (x 2100 to 2499) over the plot's 500 pixels, in
        // a colour nothing else draws with (the legend, nameless, draws only
        // its small square in it, at the right end).
        const ImU32 colour = IM_COL32(1, 2, 3, 255);
        Plot_Draw("##ring", ImVec2(500, 200), {2100, 2499, 0, 7}, {{"", &ring.points, colour, first}});
        std::vector<float> xs;
        for (int v = before; v < draw->VtxBuffer.Size; ++v)
            if ((draw->VtxBuffer[v].col & 0x00FFFFFFu) == (colour & 0x00FFFFFFu)) xs.push_back(draw->VtxBuffer[v].pos.x);
        ImGui::End();
        DebugOverlay_EndFrame();
        Graphics_Flush();
        Graphics_EndFrameBatch();
        ASSERT_GT(xs.size(), 400u);
        float most = xs.front(), backward = 0;
        for (float x : xs) {
            backward = std::max(backward, most - x);
            most = std::max(most, x);
        }
        EXPECT_LT(xs.front(), 20.0f) << "the line starts at the plot's left";
        EXPECT_GT(most, 480.0f) << "and reaches its right";
        EXPECT_LT(backward, 40.0f) << "no line drawn back across the plot";
    }
}

}  // namespace

#include <cstring>

#include <imgui_internal.h>

#include "runner/draw/texture_functions.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_group.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/io/buffer_table.h"
#include "support/builtin_call.h"

namespace {

// A group "Levels" of one 4 x 2 page added from a buffer, as
// texturegroup_add makes it, not loaded yet; its index.
int32_t AddGroupOfOnePage() {
    Texture_ResetTable();
    TextureFunctions_Register();
    std::string bytes = "RAW ";
    for (uint32_t v : {4u, 2u, 0u})
        for (int i = 0; i < 4; ++i) bytes.push_back(char(v >> (8 * i)));
    bytes += std::string(4 * 2 * 4, '\x40');
    const int32_t buffer = Buffer_Create(int32_t(bytes.size()), 1, 1);
    std::memcpy(Buffer_Get(buffer)->data, bytes.data(), bytes.size());
    std::vector<RValue> args = {Str("Levels"), Kind(KIND_UNDEFINED), Str("{}")};
    RValue_InitRef(&args[1], REFTYPE_BUFFER, buffer);
    CallBuiltin("texturegroup_add", args);
    for (RValue& a : args) RValue_Release(&a);
    int32_t index = -1;
    EXPECT_NE(TextureGroup_Find("Levels", &index), nullptr);
    TextureLoadManager::SetAsynchronous(false);
    return index;
}

void FreeGroups() {
    TextureLoadManager::SetAsynchronous(true);
    TextureLoadManager::Reset();
    TextureGroup_FreeAll();
    Texture_ResetTable();
}

// The texture-group window's buttons: Load on an unloaded group loads it,
// Unload on a loaded one unloads it, and the status shown follows.
TEST_F(OverlayTest, TextureGroupButtonsLoadAndUnloadTheGroup) {
    const int32_t index = AddGroupOfOnePage();
    ASSERT_GE(index, 0);

    std::vector<uint8_t> prefetch;
    // A frame with the window's body in a window of the test's own; the table
    // is its last item, and the group's row its bottom row.
    ImVec2 tableMin, tableMax;
    auto frame = [&] {
        IO_Update();
        DebugOverlay_BeginFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 300));
        ImGui::Begin("groups test");
        TextureGroupWindow_Body(&prefetch);
        tableMin = ImGui::GetItemRectMin();
        tableMax = ImGui::GetItemRectMax();
        ImGui::End();
        DebugOverlay_EndFrame();
        Graphics_Flush();
        Graphics_EndFrameBatch();
    };
    // Clicks along the middle of the group's row, left to right, until the
    // group's status changes; false when no place along it changes it.
    auto clickAlongRow = [&] {
        const int32_t was = TextureGroup_GetStatus(index);
        const int32_t y = int32_t(tableMax.y - ImGui::GetFrameHeight() / 2);
        for (int32_t x = int32_t(tableMin.x) + 2; x < int32_t(tableMax.x); x += 4) {
            IO_OnMouseMove(x, y);
            frame();
            IO_OnMouseButtonDown(1, x, y);
            frame();
            IO_OnMouseButtonUp(1, x, y);
            frame();
            if (TextureGroup_GetStatus(index) != was) return true;
        }
        return false;
    };
    Open() = 0x40000000u;
    Frame();
    frame();
    ASSERT_EQ(TextureGroup_GetStatus(index), kTextureGroupStatus_Unloaded);
    ASSERT_TRUE(clickAlongRow()) << "a Load button in the row";
    EXPECT_GE(TextureGroup_GetStatus(index), kTextureGroupStatus_Loaded);
    EXPECT_EQ(Texture_GetRecord(TextureGroup_Get(index)->textures[0])->width, 4);
    frame();
    ASSERT_TRUE(clickAlongRow()) << "an Unload button in the row";
    EXPECT_EQ(TextureGroup_GetStatus(index), kTextureGroupStatus_Unloaded);
    FreeGroups();
}

// The texture window's picture: the draw list saves the blend and filter
// states, samples the page by points, and with the alpha view on draws the
// page over white with source zero and destination source alpha; then it
// gives the saved states back. The callbacks are run here in the list's
// order, as the overlay's renderer runs them, to read the states each draw
// is made with. Over the picture, the zoom tooltip shows part of it enlarged.
TEST_F(OverlayTest, TheTexturePictureDrawsWithItsStatesGivesThemBackAndZooms) {
    const int32_t index = AddGroupOfOnePage();
    ASSERT_TRUE(TextureLoadManager::LoadGroup(index, true, false));
    const int32_t page = TextureGroup_Get(index)->textures[0];
    Open() = 0x40000000u | 0x400;
    Frames(3);
    ImGuiWindow* window = ImGui::FindWindowByName("Textures");
    ASSERT_NE(window, nullptr);
    // The alpha view's check box, found by moving the mouse over the window
    // until it is the item under it, then clicked.
    const ImGuiID alpha = ImHashStr("Draw Alpha Enable", 0, window->ID);
    bool clicked = false;
    for (int32_t y = int32_t(window->Pos.y); y < int32_t(window->Pos.y + window->Size.y) && !clicked; y += 4)
        for (int32_t x = int32_t(window->Pos.x); x < int32_t(window->Pos.x + window->Size.x) && !clicked; x += 8) {
            MouseAt(x, y);
            Frame();
            if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == alpha) {
                Click(x, y);
                clicked = true;
            }
        }
    ASSERT_TRUE(clicked) << "the alpha view's check box";
    MouseAt(639, 479);  // off the picture: no zoom tooltip
    Frames(2);
    const GR_Texture* texture = Texture_GetRecord(page)->texture;
    ASSERT_NE(texture, nullptr);

    constexpr int32_t kBlend[4] = {6, 7, 34, 35};
    g_RenderStateManager.SetSamplerState(0, 0, 1);
    g_RenderStateManager.SetSamplerState(0, 1, 1);
    uint32_t before[4];
    for (int i = 0; i < 4; ++i) before[i] = g_RenderStateManager.GetRenderState(kBlend[i]);
    int images = 0;
    for (const ImDrawCmd& cmd : window->DrawList->CmdBuffer) {
        if (cmd.UserCallback) {
            if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(window->DrawList, &cmd);
            continue;
        }
        if (cmd.TextureId != static_cast<ImTextureID>(const_cast<GR_Texture*>(texture))) continue;
        ++images;
        EXPECT_EQ(g_RenderStateManager.GetSamplerState(0, 0), 0u) << "point sampling";
        EXPECT_EQ(g_RenderStateManager.GetSamplerState(0, 1), 0u);
        const uint32_t alphaView[4] = {1, 5, 1, 2};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g_RenderStateManager.GetRenderState(kBlend[i]), alphaView[i]) << i;
    }
    EXPECT_EQ(images, 1) << "the page drawn once";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_RenderStateManager.GetRenderState(kBlend[i]), before[i]) << "given back";
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(0, 0), 1u);
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(0, 1), 1u);

    // The zoom tooltip: with the mouse over the picture, a square of 128 / 2
    // of its pixels around the mouse, shown 128 pixels wide.
    auto extent = [&](const ImDrawList* list, ImVec2* lo, ImVec2* hi, ImVec2* uvLo, ImVec2* uvHi) {
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.TextureId != static_cast<ImTextureID>(const_cast<GR_Texture*>(texture))) continue;
            *lo = *uvLo = ImVec2(1e9f, 1e9f);
            *hi = *uvHi = ImVec2(-1e9f, -1e9f);
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const ImDrawVert& v = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)])];
                *lo = ImVec2(std::min(lo->x, v.pos.x), std::min(lo->y, v.pos.y));
                *hi = ImVec2(std::max(hi->x, v.pos.x), std::max(hi->y, v.pos.y));
                *uvLo = ImVec2(std::min(uvLo->x, v.uv.x), std::min(uvLo->y, v.uv.y));
                *uvHi = ImVec2(std::max(uvHi->x, v.uv.x), std::max(uvHi->y, v.uv.y));
            }
            return true;
        }
        return false;
    };
    ImVec2 lo, hi, uvLo, uvHi;
    ASSERT_TRUE(extent(window->DrawList, &lo, &hi, &uvLo, &uvHi));
    EXPECT_EQ(hi.x - lo.x, 2 * (hi.y - lo.y)) << "the page's shape";
    MouseAt(int32_t((lo.x + hi.x) / 2), int32_t((lo.y + hi.y) / 2));
    Frames(3);
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_TRUE(tip && tip->Active) << "a tooltip over the picture";
    ASSERT_TRUE(extent(tip->DrawList, &lo, &hi, &uvLo, &uvHi));
    EXPECT_EQ(hi.x - lo.x, 128.0f);
    EXPECT_EQ(hi.y - lo.y, 128.0f);
    EXPECT_NEAR((uvHi.x - uvLo.x) * 2, uvHi.y - uvLo.y, 1e-5) << "a square of a page twice as wide as high";
    EXPECT_NEAR(uvLo.x + uvHi.x, 1.0f, 1e-5) << "centred on the mouse";
    FreeGroups();
}

}  // namespace
