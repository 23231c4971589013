// Internals shared by the files of the SDL window backend.
#pragma once
#include <SDL.h>

#include <cstdint>

// The virtual-key code of a physical key, 0 for keys the runner has no code
// for. extended: the key sits in the extended block (right Alt and Ctrl, the
// navigation and arrow keys, keypad Enter and divide, ...). numLock selects the
// keypad's digits over its navigation keys.
uint32_t SdlKey_ToVirtualKey(SDL_Scancode scancode, bool numLock, bool* extended);
