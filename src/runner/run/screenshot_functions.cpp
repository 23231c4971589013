#include "runner/run/screenshot_functions.h"

#include <cstdint>
#include <string>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/reftype.h"
#include "runner/draw/surface_functions.h"
#include "runner/gfx/device.h"
#include "runner/gfx/png_write.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/run/save_path.h"
#include "runner/window/display_state.h"
#include "runner/window/window.h"

namespace {

constexpr int32_t kRGBA8 = 6;

void MakeOpaque(uint8_t* pixels, int32_t width, int32_t height) {
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 0xFF;
}

// A rectangle of the screen texture saved opaque; the format's name in the
// error when the screen is not RGBA8.
void SaveScreen(const char* name, int32_t x, int32_t y, int32_t width, int32_t height, const char* formatError) {
    int32_t format = kRGBA8;
    uint8_t* pixels = Graphics_ReadScreenPixels(x, y, width, height, &format);
    if (format != kRGBA8) {
        KV_FREE(pixels);
        Error_Raise(formatError, Surface_FormatName(format));
        return;
    }
    if (!pixels) return;
    MakeOpaque(pixels, width, height);
    write_png_file(name, pixels, width, height);
    KV_FREE(pixels);
}

void F_ScreenSave(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZZGS(args, 0);
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    // Until a room has given the port a size, the screen is all there is.
    if ((right <= left || bottom <= top) && GR_ScreenTexture()) {
        left = top = 0;
        right = GR_ScreenTexture()->width;
        bottom = GR_ScreenTexture()->height;
    }
    SaveScreen(name, left, top, right - left, bottom - top,
               "screen_save() trying to save screen from surface with unsupported format %s");
}

// Four whole numbers from argument `first` on (x, y, width, height); false
// when one of them is no int: such a rectangle is never read back.
bool RectangleArgs(RValue* args, int32_t first, int32_t out[4]) {
    for (int32_t i = 0; i < 4; ++i) {
        int64_t v = 0;
        if (!ZZGSize(args, first + i, INT32_MIN, INT32_MAX, &v)) return false;
        out[i] = int32_t(v);
    }
    return true;
}

void F_ScreenSavePart(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const char* name = ZZGS(args, 0);
    int32_t r[4];
    if (!RectangleArgs(args, 1, r)) return;
    int64_t x = r[0], y = r[1], w = r[2], h = r[3];
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    const int32_t clientWidth = g_pWindowState ? g_pWindowState->clientWidth : 0;
    const int32_t clientHeight = g_pWindowState ? g_pWindowState->clientHeight : 0;
    if (w > clientWidth - x) w = clientWidth - x;
    if (h > clientHeight - y) h = clientHeight - y;
    if (w <= 0 || h <= 0) return;
    SaveScreen(name, int32_t(x), int32_t(y), int32_t(w), int32_t(h),
               "screen_save_part() trying to save screen from surface with unsupported format %s");
}

// A rectangle of a surface saved as it is, alpha kept.
void SaveSurface(int32_t id, const char* name, int32_t x, int32_t y, int32_t width, int32_t height,
                 const char* formatError) {
    if (!Surface_Exists(id)) {
        Error_Raise("Trying to use non-existing surface.");
        return;
    }
    GR_Texture* t = Texture_GetGPUTexture(Surface_GetTexture(id));
    const int32_t format = t ? int32_t(t->format) : 0;
    if (format != kRGBA8) {
        Error_Raise(formatError, Surface_FormatName(format), "surface_rgba8unorm");
        return;
    }
    if (width <= 0 || height <= 0) return;
    uint8_t* pixels = GR_Texture_ReadPixelsEx(t, x, y, width, height);
    if (!pixels) return;
    write_png_file(name, pixels, width, height);
    KV_FREE(pixels);
}

void F_SurfaceSave(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = ZZGRefChecked(args, 0, REFTYPE_SURFACE, nullptr, true, false);
    const char* name = ZZGS(args, 1);
    SaveSurface(id, name, 0, 0, Surface_GetWidth(id), Surface_GetHeight(id),
                "F_SurfaceSave: surface format is %s but must be %s");
}

void F_SurfaceSavePart(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = ZZGRefChecked(args, 0, REFTYPE_SURFACE, nullptr, true, false);
    const char* name = ZZGS(args, 1);
    int32_t r[4];
    if (!RectangleArgs(args, 2, r)) return;
    SaveSurface(id, name, r[0], r[1], r[2], r[3], "F_SurfaceSavePart: surface format is %s but must be %s");
}

}  // namespace

int32_t write_png_file(const char* name, const uint8_t* rgba, int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    std::vector<uint8_t> encoded;
    if (!PNG_Encode(rgba, width, height, &encoded)) return 0;
    return LoadSave_WriteFile(name, encoded.data(), encoded.size()) ? 1 : 0;
}

void ScreenSaveFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("screen_save", F_ScreenSave, 1, 1);
    Function_Add("screen_save_part", F_ScreenSavePart, 5, 1);
}

void SurfaceFamily_Register() {
    KV_ASSERT(Thread_IsMain());
    SurfaceFunctions_Register();
    Function_Add("surface_save", F_SurfaceSave, 2, 1);
    Function_Add("surface_save_part", F_SurfaceSavePart, 6, 1);
}

bool Screenshot_SaveFrame(const char* path) {
    KV_ASSERT(Thread_IsMain());
    const GR_Texture* screen = GR_ScreenTexture();
    if (!screen || !path || !*path) return false;
    const int32_t width = screen->width, height = screen->height;
    int32_t format = kRGBA8;
    uint8_t* pixels = Graphics_ReadScreenPixels(0, 0, width, height, &format);
    if (!pixels || format != kRGBA8) {
        KV_FREE(pixels);
        return false;
    }
    MakeOpaque(pixels, width, height);
    const bool ok = PNG_WriteFile(path, pixels, width, height);
    KV_FREE(pixels);
    return ok;
}
