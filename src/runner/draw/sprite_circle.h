// The round placeholder image a rollback player is shown with: a filled
// circle of the current draw colour on a 64 x 64 frame.
#pragma once
#include <cstdint>

// Makes sprite n that one-frame image (its bottom-left colour transparent,
// edges smoothed). n, or -1 when the temporary surface cannot be drawn into;
// a number that names no sprite only draws.
int32_t Sprite_MakeCircleImage(int32_t n);
