// The debug overlay's audio window, drawn over the finished frame while the
// overlay flags show the overlay with its audio window (audio_debug(true),
// "-audiodebug"): a panel in the top left corner listing every source of the
// audio library that is not idle (its state, gain, position and buffer) and,
// while the library's debug mode is on, the last mixed period as one trace
// per output channel. Main thread only.
#pragma once
#include <cstdint>

// Whether the flags show the overlay's audio window.
bool AudioDebugWindow_Shown(uint32_t overlayFlags);
// Draws the window when the flags show it, in the current (GUI) space, and
// leaves the draw state as it found it.
void AudioDebugWindow_Draw(uint32_t overlayFlags);
