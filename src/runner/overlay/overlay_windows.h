// The overlay's window family: each window has a title (its Debug menu
// entry), its bit in the open mask and a close-box flag loaded from the mask
// before the windows draw and stored back after. Made once, on the first
// overlay frame, in the menu's order. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t kOverlayShownBit = 0x40000000;
constexpr uint32_t kWindowFps = 0x2, kWindowLog = 0x4, kWindowAudio = 0x10, kWindowTextureGroups = 0x80,
                   kWindowViews = 0x100, kWindowMemory = 0x200, kWindowTexture = 0x400, kWindowFlexPanel = 0x1000;

class KVDebugWindowBase {
public:
    KVDebugWindowBase(const char* title, uint32_t maskBit) : title(title), maskBit(maskBit) {}
    virtual ~KVDebugWindowBase() = default;
    void LoadOpenFlag();
    // Collapsed as the collapsed mask says, the background at the overlay's alpha.
    virtual void PrepareWindow();
    virtual void Draw() = 0;
    virtual void FinishWindow() {}
    // Inside the window: its bit in the collapsed mask follows the window.
    void StoreCollapsed();
    void StoreOpenFlag();

    std::string title;
    bool open = false;
    uint32_t maskBit;
};

// The list in menu order: FPS, Log, Audio, Memory, Texture Groups, Texture,
// FlexPanel, DebugView.
std::vector<std::unique_ptr<KVDebugWindowBase>>& DebugOverlay_Windows();
void DebugOverlay_MakeWindows();

std::unique_ptr<KVDebugWindowBase> MakeFpsWindow();
std::unique_ptr<KVDebugWindowBase> MakeLogWindow();
std::unique_ptr<KVDebugWindowBase> MakeAudioWindow();
std::unique_ptr<KVDebugWindowBase> MakeMemoryView();
std::unique_ptr<KVDebugWindowBase> MakeTextureGroupView();
std::unique_ptr<KVDebugWindowBase> MakeTextureView();
std::unique_ptr<KVDebugWindowBase> MakeFlexPanelView();
std::unique_ptr<KVDebugWindowBase> MakeDebugViewControl();

// The overlay's alpha and scale as show_debug_overlay and the System menu set them.
float DebugOverlay_Alpha();
float DebugOverlay_Scale();
