// The built-in image table, made at build time by tools/builtin_images (the
// layout is BuiltinImage_SetTable's, texture_page.h).
#pragma once
#include <cstdint>

extern const uint8_t g_BuiltinImageTable[];
extern const uint32_t g_BuiltinImageTableSize;
