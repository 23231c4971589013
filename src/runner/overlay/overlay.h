// The debug overlay drawn with Dear ImGui over every frame: its frame (begun
// with the device's frame, ended before the present), the frame timing
// sections the frame loop marks, the window list with the open and collapsed
// masks, the main menu, input fed from the runner's own state and the draw
// lists sent through the runner's batcher. The script views it draws are the
// debug floor's model (runner/debug/debug_overlay.h).
//
// The open mask is g_RunSettings.debugOverlayFlags (bit 30 shows the
// overlay); the collapsed mask is g_RunSettings.debugOverlayCollapsed.
//
// Main thread only, but for DebugLog_Append (console.h), which any thread
// printing through the console reaches.
#pragma once
#include <cstdint>
#include <string>

struct ImDrawData;

constexpr int32_t kFrameTimingSections = 1024;

struct FrameTimingSection {
    int64_t begin = 0, end = 0;  // microseconds
    uint32_t colour = 0;         // engine colour: red in the low byte, alpha in the top byte
    const char* name = nullptr;  // a constant text, not owned
};

// Puts the overlay's wants, frame calls and timing into the lower floors'
// hooks and the log into the console's output; `inGame` keeps Dear ImGui's
// settings in the save area, otherwise (tests) it keeps none.
void DebugOverlay_Install(bool inGame);
// Takes them out again and forgets the Dear ImGui context and the windows
// (tests, a second game in the process).
void DebugOverlay_Uninstall();

// Frees the font texture and the white texture before the device goes (the
// next frame makes the font texture again).
void DebugOverlay_ReleaseTextures();

// The display is set up: empties the section stack and clears frame begun.
void DebugOverlay_Init();
void DebugOverlay_BeginFrameNow();
void DebugOverlay_EndFrameNow();
bool DebugOverlay_ContextCreated();
bool DebugOverlay_WantsKeyboardNow();
bool DebugOverlay_WantsMouseNow();
void DebugOverlay_AddInputCharacterNow(uint32_t codepoint);

// Frame timing: a named section opens (its colour by its name), the innermost
// open one closes. Beyond 1024 sections in a frame a begin is ignored.
void FrameTiming_BeginSection(uint32_t colour, const char* name);
void FrameTiming_EndSection();
int32_t FrameTiming_Count();
const FrameTimingSection& FrameTiming_Section(int32_t index);
int64_t FrameTiming_FrameStart();
uint32_t DebugOverlay_FrameCounter();
// 1 000 000 / the microseconds of the last frame's "Total" section, stored by
// every frame's end (also while the overlay is hidden); 0 before the first.
float DebugOverlay_FpsReal();

// The Dear ImGui key a Windows virtual-key code stands for in the table of
// the overlay's keys, or -1. Only the 22 keys Dear ImGui 1.86 names reach
// its key map; the others still type their characters.
int32_t DebugOverlay_VirtualKeyToImGuiKey(int32_t vk);

// Sends a frame's draw lists through the batcher with one scissor per command.
void DebugOverlay_RenderDrawData(ImDrawData* data);

// Bracket drawing in window pixels (the virtual keys' drawing).
void ScreenDraw_Begin();
void ScreenDraw_End();

// The overlay's own windows by their mask bit, for the menu and tests.
int32_t DebugOverlay_WindowCount();
const char* DebugOverlay_WindowTitle(int32_t index);
uint32_t DebugOverlay_WindowBit(int32_t index);

// Tests without a window: the size the overlay takes for the window's
// (0 x 0: the window's own again).
void DebugOverlay_SetDisplaySize(int32_t width, int32_t height);

// The settings file Dear ImGui keeps, or empty for none.
const std::string& DebugOverlay_IniFile();
