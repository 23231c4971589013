#include "runner/overlay/overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/time/timing.h"
#include "platform/window/window.h"
#include "runner/base/console.h"
#include "runner/base/debug_hooks.h"
#include "runner/base/game_clock.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/builtins/debug_functions.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/data/version.h"
#include "runner/data/wad.h"
#include "runner/debug/debug_overlay.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/input/gamepad_device.h"
#include "runner/input/input_state.h"
#include "runner/io/file_sandbox.h"
#include "runner/overlay/console.h"
#include "runner/overlay/overlay_services.h"
#include "runner/overlay/overlay_windows.h"
#include "runner/window/window.h"

namespace {

// Render-state ids the overlay saves around its drawing.
constexpr int32_t kStateZTest = 1, kStateCull = 8, kStateBlend = 12, kStateFog = 13, kStateLighting = 21;

struct FrameTimingState {
    FrameTimingSection sections[kFrameTimingSections];
    int32_t count = 0;
    int32_t stack[64] = {};
    int32_t depth = 0;
    int64_t frameStart = 0;
};

struct OverlayState {
    bool installed = false;
    bool inGame = false;
    bool contextCreated = false;
    bool everShown = false;  // windows made: Dear ImGui has settings worth keeping
    bool frameBegun = false;
    int32_t newFrameDone = 0;
    float fpsReal = 0;
    uint32_t frameCounter = 0;
    int64_t lastClock = -1;
    GR_Texture* fontTexture = nullptr;
    GR_Texture* whiteTexture = nullptr;
    std::string iniFile;
    std::string clipboard;  // what GetClipboardText hands Dear ImGui
    // Saved around the overlay's drawing.
    uint32_t saved[4] = {};
    float view[16] = {}, projection[16] = {};
    int32_t viewport[4] = {};
};

FrameTimingState g_timing;
int32_t g_testWidth = 0, g_testHeight = 0;

int32_t WindowWidth() { return g_testWidth > 0 ? g_testWidth : Window_GetClientWidth(); }
int32_t WindowHeight() { return g_testHeight > 0 ? g_testHeight : Window_GetClientHeight(); }
OverlayState g_overlay;
OverlayServices g_services;

int64_t Now() { return Timing_GetMicros(); }

uint32_t ColourOf(const char* name) {
    struct Entry {
        const char* name;
        uint32_t colour;
    } static const kColours[] = {{"Garbage Collector", 0xffff0000},
                                 {"IO&Zuzo", 0xff00ff00},
                                 {"Draw", 0xff00ffff},
                                 {"Update", 0xff0000ff},
                                 {"TimingWait", 0xff804040}};
    for (const Entry& e : kColours)
        if (std::strcmp(e.name, name) == 0) return e.colour;
    return 0xffc0c0c0;
}

void HookTimingBegin(const char* name) { FrameTiming_BeginSection(ColourOf(name), name); }
bool HookWantsKeyboard() { return DebugOverlay_WantsKeyboardNow(); }
bool HookWantsMouse() { return DebugOverlay_WantsMouseNow(); }

const char* GetClipboard(void*) {
    g_overlay.clipboard = PlatformClipboard_GetText();
    return g_overlay.clipboard.c_str();
}
void SetClipboard(void*, const char* text) { PlatformClipboard_SetText(text ? text : ""); }

// The overlay shown: bit 30 of the open mask.
bool Shown() { return (g_RunSettings.debugOverlayFlags & kOverlayShownBit) != 0; }

// The bytes of every merged font, kept for the whole run: the atlas reads
// them again whenever it is rebuilt.
std::vector<std::vector<uint8_t>>& KeptFonts() {
    static std::vector<std::vector<uint8_t>> fonts;
    return fonts;
}

const ImWchar* RangesOf(int32_t kind) {
    // Dear ImGui 1.86 has no Greek table.
    static const ImWchar kGreek[] = {0x20, 0xFF, 0x370, 0x3FF, 0};
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    switch (kind) {
        case 0: return kGreek;
        case 1: return atlas->GetGlyphRangesKorean();
        case 2: return atlas->GetGlyphRangesJapanese();
        case 3: return atlas->GetGlyphRangesChineseFull();
        case 4: return atlas->GetGlyphRangesChineseSimplifiedCommon();
        case 5: return atlas->GetGlyphRangesCyrillic();
        case 6: return atlas->GetGlyphRangesThai();
        case 7: return atlas->GetGlyphRangesVietnamese();
        default: return atlas->GetGlyphRangesDefault();
    }
}

// Merges the queued fonts into the atlas; true when the atlas changed.
bool DebugOverlay_TakeQueuedFonts() {
    std::vector<DebugFontRequest> requests = DebugOverlay_TakeFontRequests();
    if (requests.empty()) return false;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas->Fonts.empty()) atlas->AddFontDefault();
    for (DebugFontRequest& r : requests) {
        KeptFonts().push_back(std::move(r.bytes));
        std::vector<uint8_t>& bytes = KeptFonts().back();
        ImFontConfig config;
        config.MergeMode = true;
        config.FontDataOwnedByAtlas = false;
        atlas->AddFontFromMemoryTTF(bytes.data(), int(bytes.size()), float(std::max(r.pixelSize, 1)), &config,
                                    RangesOf(r.rangeKind));
    }
    atlas->Build();
    return true;
}

void CreateFontTexture() {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    GR_TextureInfo info;
    g_overlay.fontTexture = GR_Texture_CreateFromPixelData(pixels, uint32_t(width) * uint32_t(height) * 4, width,
                                                           height, &info, 6, kTextureCreate_CopyAsIs);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(g_overlay.fontTexture));
}

void ForgetFontTexture() {
    if (!g_overlay.fontTexture) return;
    Graphics_ForgetTexture(g_overlay.fontTexture);
    GR_Texture_Free(g_overlay.fontTexture);
    g_overlay.fontTexture = nullptr;
    ImGui::GetIO().Fonts->SetTexID(nullptr);
}

void CreateContext() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformName = "imgui_impl_KV";
    io.BackendRendererName = "imgui_impl_kv_gfx";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    // The settings live in the save area (none in tests), read and written
    // through the file sandbox: Dear ImGui's own file access is left off.
    io.IniFilename = nullptr;
    if (g_overlay.inGame) {
        g_overlay.iniFile = "imgui.ini";
        uint32_t size = 0;
        if (char* text = LoadSave_ReadFile(g_overlay.iniFile.c_str(), 1u << 20, &size)) {
            ImGui::LoadIniSettingsFromMemory(text, size);
            KV_FREE(text);
        }
    }
    io.GetClipboardTextFn = GetClipboard;
    io.SetClipboardTextFn = SetClipboard;
    // Virtual-key codes index KeysDown; the map names the keys Dear ImGui reads.
    const struct {
        int key, vk;
    } kMap[] = {
        {ImGuiKey_Tab, 9},        {ImGuiKey_LeftArrow, 37}, {ImGuiKey_RightArrow, 39}, {ImGuiKey_UpArrow, 38},
        {ImGuiKey_DownArrow, 40}, {ImGuiKey_PageUp, 33},    {ImGuiKey_PageDown, 34},   {ImGuiKey_Home, 36},
        {ImGuiKey_End, 35},       {ImGuiKey_Insert, 45},    {ImGuiKey_Delete, 46},     {ImGuiKey_Backspace, 8},
        {ImGuiKey_Space, 32},     {ImGuiKey_Enter, 13},     {ImGuiKey_Escape, 27},     {ImGuiKey_KeyPadEnter, 13},
        {ImGuiKey_A, 65},         {ImGuiKey_C, 67},         {ImGuiKey_V, 86},          {ImGuiKey_X, 88},
        {ImGuiKey_Y, 89},         {ImGuiKey_Z, 90}};
    for (const auto& m : kMap) io.KeyMap[m.key] = m.vk;
    g_overlay.contextCreated = true;
    g_ConsoleSettings.outputHook = DebugLog_Append;
}

void FeedGamepad(ImGuiIO& io) {
    std::fill(std::begin(io.NavInputs), std::end(io.NavInputs), 0.0f);
    io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
    if (!g_DebugOverlay.gamepadInput) return;
    for (int32_t slot = 0; slot < Gamepad_DeviceCount(); ++slot) {
        if (g_DebugOverlay.gamepadIndex != -1 && slot != g_DebugOverlay.gamepadIndex) continue;
        GamepadDevice* pad = Gamepad_Device(slot);
        if (!pad) continue;
        // Buttons Dear ImGui 1.86 navigates by; it has none for Start, Back,
        // the stick clicks or the right stick.
        const struct {
            int32_t button;
            int nav;
        } kButtons[] = {
            {32769, ImGuiNavInput_Activate},  {32770, ImGuiNavInput_Cancel},    {32772, ImGuiNavInput_Input},
            {32771, ImGuiNavInput_Menu},      {32783, ImGuiNavInput_DpadLeft},  {32784, ImGuiNavInput_DpadRight},
            {32781, ImGuiNavInput_DpadUp},    {32782, ImGuiNavInput_DpadDown},  {32773, ImGuiNavInput_FocusPrev},
            {32774, ImGuiNavInput_FocusNext}, {32775, ImGuiNavInput_TweakSlow}, {32776, ImGuiNavInput_TweakFast}};
        for (const auto& b : kButtons)
            if (pad->IsButtonDown(Gamepad_MapButtonConstant(slot, b.button))) io.NavInputs[b.nav] = 1.0f;
        const auto axis = [&](int32_t code) {
            const float v = pad->GetAxisValue(Gamepad_MapAxisConstant(slot, code));
            return std::fabs(v) <= 0.1f ? 0.0f : v;
        };
        const float lh = axis(32785), lv = axis(32786);
        io.NavInputs[ImGuiNavInput_LStickLeft] = std::max(-lh, 0.0f);
        io.NavInputs[ImGuiNavInput_LStickRight] = std::max(lh, 0.0f);
        io.NavInputs[ImGuiNavInput_LStickUp] = std::max(-lv, 0.0f);
        io.NavInputs[ImGuiNavInput_LStickDown] = std::max(lv, 0.0f);
        io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
        return;
    }
}

// Dear ImGui's settings into the save area when they changed.
void SaveSettings(bool force) {
    ImGuiIO& io = ImGui::GetIO();
    if (g_overlay.iniFile.empty() || (!io.WantSaveIniSettings && !force)) return;
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    LoadSave_WriteFile(g_overlay.iniFile.c_str(), text, size);
    io.WantSaveIniSettings = false;
}

void UpdateInput() {
    ImGuiIO& io = ImGui::GetIO();
    const float scale = DebugOverlay_Scale();
    io.DisplaySize = ImVec2(float(WindowWidth()) / scale, float(WindowHeight()) / scale);
    const int64_t clock = GameClock_Micros();
    const int64_t delta = g_overlay.lastClock >= 0 ? clock - g_overlay.lastClock : 0;
    g_overlay.lastClock = clock;
    io.DeltaTime = delta > 0 ? float(double(delta) / 1000000.0) : 1.0f / 60.0f;
    int32_t mx = 0, my = 0;
    IO_GetDevicePosition(0, &mx, &my);
    io.MousePos = ImVec2(float(mx) / scale, float(my) / scale);
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = IO_MouseButtonDown(b + 1, 0);
    io.MouseWheel = IO_GetWheelDeltaY(0);
    io.MouseWheelH = IO_GetWheelDeltaX(0);
    for (int vk = 0; vk < 256; ++vk) io.KeysDown[vk] = IO_KeyIsDown(vk);
    // The modifiers every frame, not only while a key is held.
    io.KeyCtrl = IO_KeyIsDown(17);
    io.KeyShift = IO_KeyIsDown(16);
    io.KeyAlt = IO_KeyIsDown(18);
    io.KeySuper = IO_KeyIsDown(91) || IO_KeyIsDown(92);
    FeedGamepad(io);
}

void SetupRenderState(int32_t width, int32_t height) {
    // Window pixels, y down, depth in the middle of the range.
    float projection[16], view[16];
    Matrix_BuildOrtho(projection, float(width), -float(height), 1.0f, 32000.0f);
    Matrix_Identity(view);
    view[12] = -float(width / 2);
    view[13] = -float(height / 2);
    view[14] = 16000.0f;
    Graphics_SetViewProjection(nullptr, view, projection);
    RenderStateManager& s = g_RenderStateManager;
    s.SetRenderState(kStateCull, 0);
    s.SetRenderState(kStateZTest, 0);
    s.SetRenderState(kStateLighting, 0);
    s.SetRenderState(kStateFog, 0);
    s.SetRenderState(kStateBlend, 1);
}

void SaveRenderState() {
    RenderStateManager& s = g_RenderStateManager;
    s.SaveStates();
    g_overlay.saved[0] = s.GetRenderState(kStateCull);
    g_overlay.saved[1] = s.GetRenderState(kStateZTest);
    g_overlay.saved[2] = s.GetRenderState(kStateLighting);
    g_overlay.saved[3] = s.GetRenderState(kStateFog);
    Graphics_GetMatrix(kMatrixView, g_overlay.view);
    Graphics_GetMatrix(kMatrixProjection, g_overlay.projection);
    Graphics_GetViewport(&g_overlay.viewport[0], &g_overlay.viewport[1], &g_overlay.viewport[2],
                         &g_overlay.viewport[3]);
}

void RestoreRenderState() {
    RenderStateManager& s = g_RenderStateManager;
    s.SetRenderState(kStateCull, g_overlay.saved[0]);
    s.SetRenderState(kStateZTest, g_overlay.saved[1]);
    s.SetRenderState(kStateLighting, g_overlay.saved[2]);
    s.SetRenderState(kStateFog, g_overlay.saved[3]);
    s.SetRenderState(kStateBlend, 1);
    Graphics_SetViewProjection(nullptr, g_overlay.view, g_overlay.projection);
    s.RestoreStates(true);
}

void MainMenu() {
    if (!ImGui::BeginMainMenuBar()) return;
    if (ImGui::BeginMenu("Debug")) {
        for (auto& w : DebugOverlay_Windows()) ImGui::MenuItem(w->title.c_str(), nullptr, &w->open);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Views")) {
        for (DBGView* v : DebugOverlay_ListViews()) ImGui::MenuItem(v->name.c_str(), nullptr, &v->visible);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("System")) {
        if (ImGui::BeginMenu("Scale")) {
            static const float kScales[] = {0.5f, 1, 2, 3, 4};
            static const char* const kNames[] = {"x0.5", "x1", "x2", "x3", "x4"};
            bool chosen = false;
            for (int i = 0; i < 5; ++i) {
                const float scale = g_DebugOverlay.scale;
                const bool selected = !chosen && (i == 0 ? scale <= 0.5f : scale == kScales[i]);
                if (ImGui::MenuItem(kNames[i], nullptr, selected)) {
                    g_DebugOverlay.scale = kScales[i];
                    chosen = true;
                }
            }
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Alpha")) {
            static const float kAlphas[] = {0.5f, 0.8f, 1.0f};
            static const char* const kNames[] = {"0.5", "0.8", "1.0"};
            bool chosen = false;
            for (int i = 0; i < 3; ++i) {
                const float alpha = g_DebugOverlay.alpha;
                const bool selected = !chosen && (i == 0 ? alpha <= 0.5f : alpha == kAlphas[i]);
                if (ImGui::MenuItem(kNames[i], nullptr, selected)) {
                    g_DebugOverlay.alpha = kAlphas[i];
                    chosen = true;
                }
            }
            ImGui::EndMenu();
        }
        ImGui::EndMenu();
    }
    // 400 pixels from the right edge, but never over the menus in a narrow window.
    ImGui::SameLine(std::max(ImGui::GetIO().DisplaySize.x - 400, ImGui::GetCursorPosX()));
    ImGui::Text("Korvane v%d.%d.%d.%d", kRunnerVersionMajor, kRunnerVersionMinor, kRunnerVersionRevision,
                kRunnerVersionBuild);
    if (g_Wad.image) {
        const GameOptions& o = g_GameOptions;
        ImGui::SameLine();
        ImGui::Text(" - v%d.%d.%d.%d %s", o.versionMajor, o.versionMinor, o.versionRevision, o.versionBuild,
                    g_GameHeader.displayName ? g_GameHeader.displayName : "");
    }
    ImGui::EndMainMenuBar();
}

}  // namespace

// ---- frame timing -----------------------------------------------------------------------------

void FrameTiming_BeginSection(uint32_t colour, const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!g_overlay.frameBegun) DebugOverlay_BeginFrameNow();
    FrameTimingState& t = g_timing;
    if (t.count >= kFrameTimingSections) return;
    const int32_t index = t.count++;
    if (t.depth < int32_t(std::size(t.stack))) t.stack[t.depth++] = index;
    FrameTimingSection& s = t.sections[index];
    s.begin = Now();
    s.end = s.begin;
    s.colour = colour;
    s.name = name;
}

void FrameTiming_EndSection() {
    KV_ASSERT(Thread_IsMain());
    FrameTimingState& t = g_timing;
    if (t.depth <= 0) return;
    t.sections[t.stack[--t.depth]].end = Now();
}

int32_t FrameTiming_Count() {
    KV_ASSERT(Thread_IsMain());
    return g_timing.count;
}
const FrameTimingSection& FrameTiming_Section(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return g_timing.sections[std::clamp(index, 0, kFrameTimingSections - 1)];
}
int64_t FrameTiming_FrameStart() {
    KV_ASSERT(Thread_IsMain());
    return g_timing.frameStart;
}
uint32_t DebugOverlay_FrameCounter() {
    KV_ASSERT(Thread_IsMain());
    return g_overlay.frameCounter;
}
float DebugOverlay_FpsReal() {
    KV_ASSERT(Thread_IsMain());
    return g_overlay.fpsReal;
}

// ---- the frame ----------------------------------------------------------------------------------

void DebugOverlay_Init() {
    KV_ASSERT(Thread_IsMain());
    g_timing.depth = 0;
    g_overlay.frameBegun = false;
}

bool DebugOverlay_ContextCreated() {
    KV_ASSERT(Thread_IsMain());
    return g_overlay.contextCreated;
}

void DebugOverlay_BeginFrameNow() {
    KV_ASSERT(Thread_IsMain());
    FrameTimingState& t = g_timing;
    t.depth = 0;
    t.count = 0;
    g_overlay.frameBegun = true;
    t.frameStart = Now();
    Graphics_ResetBatchCount();
    if (DebugOverlay_Windows().empty()) {
        if (!g_overlay.contextCreated) CreateContext();
        DebugOverlay_MakeWindows();
    }
    if (g_overlay.contextCreated && g_overlay.newFrameDone == 0) {
        if (DebugOverlay_TakeQueuedFonts()) ForgetFontTexture();
        UpdateInput();
        if (!g_overlay.fontTexture) CreateFontTexture();
        ImGui::NewFrame();
        g_overlay.newFrameDone = 1;
    }
    FrameTiming_BeginSection(0xff000080, "Total");
}

void DebugOverlay_EndFrameNow() {
    KV_ASSERT(Thread_IsMain());
    if (!g_overlay.frameBegun) DebugOverlay_BeginFrameNow();
    FrameTiming_EndSection();
    const FrameTimingSection& total = g_timing.sections[0];
    const int64_t micros = total.end - total.begin;
    g_overlay.fpsReal = micros > 0 ? float(1000000.0 / double(micros)) : g_overlay.fpsReal;
    g_timing.depth = 0;
    ++g_overlay.frameCounter;
    const bool drawEnabled = !g_services.drawEventsEnabled || g_services.drawEventsEnabled();
    if (g_overlay.contextCreated && Shown() && drawEnabled && g_overlay.newFrameDone) {
        g_overlay.everShown = true;
        const float scale = DebugOverlay_Scale();
        ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
        for (auto& w : DebugOverlay_Windows()) w->LoadOpenFlag();
        MainMenu();
        for (auto& w : DebugOverlay_Windows()) {
            if (!w->open) continue;
            w->PrepareWindow();
            w->Draw();
            w->FinishWindow();
        }
        ImGui::Render();
        DebugOverlay_RenderDrawData(ImGui::GetDrawData());
        g_overlay.newFrameDone = 0;
        for (auto& w : DebugOverlay_Windows()) w->StoreOpenFlag();
        SaveSettings(false);
    }
    g_overlay.frameBegun = false;
}

// ---- input ---------------------------------------------------------------------------------------

bool DebugOverlay_WantsKeyboardNow() {
    KV_ASSERT(Thread_IsMain());
    return g_overlay.contextCreated && Shown() && ImGui::GetIO().WantCaptureKeyboard;
}
bool DebugOverlay_WantsMouseNow() {
    KV_ASSERT(Thread_IsMain());
    return g_overlay.contextCreated && Shown() && ImGui::GetIO().WantCaptureMouse;
}
void DebugOverlay_AddInputCharacterNow(uint32_t codepoint) {
    KV_ASSERT(Thread_IsMain());
    if (g_overlay.contextCreated) ImGui::GetIO().AddInputCharacter(codepoint);
}

int32_t DebugOverlay_VirtualKeyToImGuiKey(int32_t vk) {
    KV_ASSERT(Thread_IsMain());
    switch (vk) {
        case 8: return ImGuiKey_Backspace;
        case 9: return ImGuiKey_Tab;
        case 13: return ImGuiKey_Enter;
        case 27: return ImGuiKey_Escape;
        case 32: return ImGuiKey_Space;
        case 33: return ImGuiKey_PageUp;
        case 34: return ImGuiKey_PageDown;
        case 35: return ImGuiKey_End;
        case 36: return ImGuiKey_Home;
        case 37: return ImGuiKey_LeftArrow;
        case 38: return ImGuiKey_UpArrow;
        case 39: return ImGuiKey_RightArrow;
        case 40: return ImGuiKey_DownArrow;
        case 45: return ImGuiKey_Insert;
        case 46: return ImGuiKey_Delete;
        case 65: return ImGuiKey_A;
        case 67: return ImGuiKey_C;
        case 86: return ImGuiKey_V;
        case 88: return ImGuiKey_X;
        case 89: return ImGuiKey_Y;
        case 90: return ImGuiKey_Z;
        default: return -1;
    }
}

// ---- rendering -------------------------------------------------------------------------------

void DebugOverlay_RenderDrawData(ImDrawData* data) {
    KV_ASSERT(Thread_IsMain());
    if (!data) return;
    const ImVec2 scale = data->FramebufferScale;
    const int32_t width = int32_t(data->DisplaySize.x * scale.x), height = int32_t(data->DisplaySize.y * scale.y);
    if (width <= 0 || height <= 0) return;
    const int32_t windowW = WindowWidth(), windowH = WindowHeight();
    SaveRenderState();
    Graphics_SetViewport(0, 0, windowW, windowH);
    SetupRenderState(windowW, windowH);
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) SetupRenderState(windowW, windowH);
                else cmd.UserCallback(list, &cmd);
                continue;
            }
            const float x0 = (cmd.ClipRect.x - data->DisplayPos.x) * scale.x;
            const float y0 = (cmd.ClipRect.y - data->DisplayPos.y) * scale.y;
            const float x1 = (cmd.ClipRect.z - data->DisplayPos.x) * scale.x;
            const float y1 = (cmd.ClipRect.w - data->DisplayPos.y) * scale.y;
            if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
            Graphics_Flush();
            GR_D3D_SetScissor(int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0));
            auto* texture = static_cast<GR_Texture*>(cmd.TextureId);
            // The batcher takes at most its batch size at once: whole triangles in pieces.
            const uint32_t most = uint32_t(Graphics_MaxBatchVertices() / 3 * 3);
            const ImDrawVert* vertices = list->VtxBuffer.Data + cmd.VtxOffset;
            const ImDrawIdx* indices = list->IdxBuffer.Data + cmd.IdxOffset;
            const bool unscaled = scale.x == 1.0f && scale.y == 1.0f;
            for (uint32_t done = 0; done < cmd.ElemCount;) {
                const uint32_t count = std::min(cmd.ElemCount - done, most);
                auto* out = static_cast<VertexPCT*>(
                    Graphics_AllocVerts(kPrim_TriangleList, texture, sizeof(VertexPCT), int32_t(count)));
                if (!out) break;
                const ImDrawIdx* in = indices + done;
                if (unscaled) {
                    for (uint32_t i = 0; i < count; ++i) {
                        const ImDrawVert& v = vertices[in[i]];
                        out[i] = VertexPCT{v.uv.x, v.uv.y, v.col, v.pos.x, v.pos.y, 0};
                    }
                } else {
                    for (uint32_t i = 0; i < count; ++i) {
                        const ImDrawVert& v = vertices[in[i]];
                        out[i] = VertexPCT{v.uv.x, v.uv.y, v.col, v.pos.x * scale.x, v.pos.y * scale.y, 0};
                    }
                }
                done += count;
            }
        }
    }
    Graphics_Flush();
    RestoreRenderState();
    Graphics_SetViewport(g_overlay.viewport[0], g_overlay.viewport[1], g_overlay.viewport[2], g_overlay.viewport[3]);
    GR_D3D_SetScissor(0, 0, windowW, windowH);
}

void ScreenDraw_Begin() {
    KV_ASSERT(Thread_IsMain());
    SaveRenderState();
    SetupRenderState(WindowWidth(), WindowHeight());
    if (!g_overlay.whiteTexture) g_overlay.whiteTexture = BuiltinImage_CreateTexture(15);
    g_RenderStateManager.SetStageTexture(0, g_overlay.whiteTexture);
}

void ScreenDraw_End() {
    KV_ASSERT(Thread_IsMain());
    g_RenderStateManager.SetStageTexture(0, nullptr);
    RestoreRenderState();
}

// ---- installation --------------------------------------------------------------------------

void DebugOverlay_Install(bool inGame) {
    KV_ASSERT(Thread_IsMain());
    g_overlay.installed = true;
    g_overlay.inGame = inGame;
    g_overlay.iniFile.clear();
    DebugHooks hooks = DebugHooks_Get();
    hooks.overlayWantsKeyboard = HookWantsKeyboard;
    hooks.overlayWantsMouse = HookWantsMouse;
    hooks.overlayAddInputCharacter = DebugOverlay_AddInputCharacterNow;
    hooks.overlayBeginFrame = DebugOverlay_BeginFrameNow;
    hooks.overlayEndFrame = DebugOverlay_EndFrameNow;
    hooks.frameTimingBegin = HookTimingBegin;
    hooks.frameTimingEnd = FrameTiming_EndSection;
    DebugHooks_Install(hooks);
}

void DebugOverlay_Uninstall() {
    KV_ASSERT(Thread_IsMain());
    DebugHooks hooks = DebugHooks_Get();
    hooks.overlayWantsKeyboard = nullptr;
    hooks.overlayWantsMouse = nullptr;
    hooks.overlayAddInputCharacter = nullptr;
    hooks.overlayBeginFrame = nullptr;
    hooks.overlayEndFrame = nullptr;
    hooks.frameTimingBegin = nullptr;
    hooks.frameTimingEnd = nullptr;
    DebugHooks_Install(hooks);
    if (g_ConsoleSettings.outputHook == DebugLog_Append) g_ConsoleSettings.outputHook = nullptr;
    DebugOverlay_Windows().clear();
    DebugConsole_Reset();
    DebugOverlay_ReleaseTextures();
    if (g_overlay.contextCreated) {
        // Nothing shown, nothing to keep: no settings file is left behind.
        if (g_overlay.everShown) SaveSettings(true);
        ImGui::DestroyContext();
    }
    g_overlay = OverlayState{};
    g_timing.count = 0;
    g_timing.depth = 0;
    g_services = OverlayServices{};
    g_testWidth = g_testHeight = 0;
}

void DebugOverlay_ReleaseTextures() {
    KV_ASSERT(Thread_IsMain());
    if (g_overlay.contextCreated) ForgetFontTexture();
    if (g_overlay.whiteTexture) GR_Texture_Free(g_overlay.whiteTexture);
    g_overlay.whiteTexture = nullptr;
}

void DebugOverlay_SetDisplaySize(int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    g_testWidth = width;
    g_testHeight = height;
}

void DebugOverlay_SetServices(const OverlayServices& services) {
    KV_ASSERT(Thread_IsMain());
    g_services = services;
}
const OverlayServices& DebugOverlay_Services() {
    KV_ASSERT(Thread_IsMain());
    return g_services;
}
const std::string& DebugOverlay_IniFile() {
    KV_ASSERT(Thread_IsMain());
    return g_overlay.iniFile;
}

int32_t DebugOverlay_WindowCount() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(DebugOverlay_Windows().size());
}
const char* DebugOverlay_WindowTitle(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return DebugOverlay_Windows().at(size_t(index))->title.c_str();
}
uint32_t DebugOverlay_WindowBit(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return DebugOverlay_Windows().at(size_t(index))->maskBit;
}
