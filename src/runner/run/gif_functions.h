// Animated GIFs recorded from surfaces: gif_open, gif_add_surface, gif_save
// and gif_save_buffer.
//
// A GIF is a slot of the GIF table (a free slot is null; the table doubles
// when full) holding giflib's record, which writes into a grow buffer made at
// gif_open. Frames take either the fixed palette (3 bits of red, 3 of green,
// 2 of blue) or one learned for the frame (gif_quantise.h). Sizes are 1 to
// 65535 a side, as the format holds them.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"

// The four builtins, registered in the miscellaneous family's order.
std::span<const BuiltinFunctionEntry> GifFunctions_Builtins();

// The fixed palette's entry nearest to a colour (red in bits 0-7).
int32_t Gif_FixedIndex(uint32_t colour);
// A new GIF's slot, or -1 for a size the format cannot hold or when giflib
// refuses.
int32_t Gif_Open(int32_t width, int32_t height, bool hasBackground, uint32_t background);
// Appends a frame cut from RGBA pixels (surfaceWidth x surfaceHeight, rows
// top first) at (x, y), with the delay in hundredths of a second. -1 for a
// GIF index that names none; a learned palette of a frame under 503 pixels
// raises "Gif too small".
int32_t Gif_AddFrame(int32_t gif, const uint8_t* rgba, int32_t surfaceWidth, int32_t surfaceHeight, int32_t delay,
                     int32_t x, int32_t y, bool learnPalette);
// Writes the GIF into its buffer and frees the slot: the buffer's index, or
// -1 for an index that names no GIF. The buffer is then exactly the GIF's
// bytes (its size is the GIF's) with its position at the start.
int32_t Gif_Finish(int32_t gif);
// Frees every GIF and its buffer (the end of a run).
void Gif_FreeAll();
