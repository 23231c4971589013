// Virtual keys: rectangles in GUI coordinates that act as keyboard keys (or
// as a mouse button of device 0) while a pointer or the mouse's left button
// is inside them. Evaluated each frame inside IO_Update from the pointer
// snapshot. Main thread only.
#pragma once
#include <cstdint>

class IBuffer;

constexpr int32_t kVirtualKeySlots = 128;
constexpr int32_t kVirtualKeySectionMarker = 854;  // first value of the saved section

struct VirtualKey {
    int16_t flags;  // bit 0 in use, bit 1 visible
    int16_t index;  // the slot's own index; the builtins' handle is index + 1
    int32_t x1, y1, x2, y2;
    int32_t width, height;
    int32_t reserved[2];
    int32_t key;     // virtual-key code it presses; 0: it acts on a mouse button instead
    int32_t button;  // button 1..5 of device 0 when key is 0 (0 none)
};

constexpr int16_t kVirtualKeyInUse = 1;
constexpr int16_t kVirtualKeyVisible = 2;

// The table: created by IO_Init, freed by IO_Shutdown.
void VirtualKey_CreateTable();
void VirtualKey_FreeTable();
int32_t VirtualKey_Count();  // 0 without a table
VirtualKey* VirtualKey_Get(int32_t index);  // null outside 0..count-1

// The first slot whose flags are 0, or -1.
int32_t VirtualKey_FindFree();
void VirtualKey_Delete(int32_t index);
// Every key: a room change forgets them.
void VirtualKey_DeleteAll();
void VirtualKey_Update();
bool VirtualKey_AnyVisible();
// The visible keys' rectangles in window pixels (x1, y1, x2, y2 each): GUI
// coordinates scaled onto the window less twice the offset, then moved by
// the offset (the application surface's place in the window). Returns how
// many were written, at most maxKeys.
int32_t VirtualKey_WindowRects(float* out, int32_t maxKeys, int32_t windowWidth, int32_t windowHeight, int32_t guiWidth,
                               int32_t guiHeight, int32_t offsetX, int32_t offsetY);
// Each visible key as a white rectangle over the frame, in window pixels,
// with the window's client size as the GUI size. Nothing without one. Drawn
// between ScreenDraw_Begin and ScreenDraw_End, which set the projection.
void VirtualKey_Draw();

// The saved game's section.
void VirtualKey_Save(IBuffer* buffer);
bool VirtualKey_Load(IBuffer* buffer);
// Reads the section as VirtualKey_Load does, changing nothing.
bool VirtualKey_Check(IBuffer* buffer);
