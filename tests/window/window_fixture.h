// A game window on SDL's offscreen driver (no display needed), with the
// runner's window state reset around each test.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/window/window.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/run/run_state.h"
#include "runner/window/display_state.h"
#include "runner/input/input_state.h"
#include "runner/window/window.h"

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Window_Reset();
        DisplayState_Reset();
        g_GameHeader = GameHeader{};
        g_GameOptions = GameOptions{};
        RunningFlag = 1;
        IO_Init();  // the input layer takes the window's input messages
    }
    void TearDown() override {
        IO_Shutdown();
        Window_Destroy();
        Window_Reset();
        DisplayState_Reset();
        RunSettings_Shutdown();
        g_GameHeader = GameHeader{};
        g_GameOptions = GameOptions{};
        RunState_Reset();
    }
    void Create(int32_t w = 640, int32_t h = 360) {
        Window_Create(w, h);
        ASSERT_TRUE(Window_Exists());
        PlatformWindow_FlushMessages();
    }
    static uint32_t WindowId() { return SDL_GetWindowID(static_cast<SDL_Window*>(PlatformWindow_NativeHandle())); }
    // Pushes the events and returns the messages they became.
    static std::vector<PlatformMessage> Translate(std::vector<SDL_Event> events) {
        for (SDL_Event& e : events) SDL_PushEvent(&e);
        PlatformWindow_PumpEvents();
        std::vector<PlatformMessage> out;
        PlatformMessage m;
        while (PlatformWindow_PeekMessage(&m)) out.push_back(m);
        return out;
    }
    static SDL_Event Key(bool down, SDL_Scancode sc, uint16_t mod = 0, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = WindowId();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        return e;
    }
    static SDL_Event WindowEvent(uint8_t event, int32_t d1 = 0, int32_t d2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = WindowId();
        e.window.event = event;
        e.window.data1 = d1;
        e.window.data2 = d2;
        return e;
    }
};
