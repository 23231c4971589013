// The window module's process state, shared by its source files only.
#pragma once
#include <cstdint>

struct WindowModule {
    // Styles kept apart from the record.
    uint32_t currentStyle = 0;
    uint32_t borderedStyle = 0;
    uint32_t borderlessStyle = 0;
    uint32_t fullscreenStyle = 0;
    // The header's window size and the base size the room's port step reads.
    int32_t headerWidth = 800;
    int32_t headerHeight = 480;
    int32_t baseWidth = 0;
    int32_t baseHeight = 0;
    int32_t wallpaperOriginX = 0;
    int32_t wallpaperOriginY = 0;
    bool cloaked = false;
    bool hooked = false;
    // Cursor table entry in force (-1 none) and the kind last set.
    int32_t currentCursor = -1;
    int32_t cursorKind = 0;
    char* caption = nullptr;
    uint32_t colour = 0xFF000000u;
    bool mouseLocked = false;
    int32_t lockCountdown = 0;
    int32_t mouseDeltaX = 0;
    int32_t mouseDeltaY = 0;
    // Messages.
    int32_t captureCount = 0;
    bool userSizing = false;
    bool activationLogging = false;
    bool pauseEvent = false;
    bool quitReceived = false;
};
extern WindowModule g_Window;
