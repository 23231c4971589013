// One pixel read back from a render target, as a script sees it: a colour word
// for the 8-bit and 4-bit formats, an array of four numbers for the float
// formats. Main thread only (the arrays belong to the collector).
// Unasserted: its functions run per pixel.
#pragma once
#include <cstdint>

struct RValue;

// Sets `result` from the pixel at `pixel`, stored in surface format `format`.
// Answers 1 on success; -1 for a format with no value (result the real 0); 0
// for a null pixel (result the real 0). Whatever `result` held is released.
int32_t Pixel_ToValue(RValue* result, const void* pixel, int32_t format);
