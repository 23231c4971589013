#include "runner/draw/surface_functions.h"

#include <cmath>
#include <cstdint>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/surface_draw.h"
#include "runner/gfx/pixel_value.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/room/room.h"

namespace {

constexpr int32_t kStateDepthTest = 1;
constexpr int32_t kStateBlendEnable = 12;

// A surface argument: a surface reference or a number.
int32_t SurfaceArg(const RValue* args, int32_t index) {
    return ZZGRefChecked(args, index, REFTYPE_SURFACE, nullptr, true, false);
}

// Drawing a missing surface is a script error.
bool RequireSurface(int32_t id) {
    if (Surface_Exists(id)) return true;
    Error_Raise("Trying to use non-existing surface.");
    return false;
}

void SetNumber(RValue& r, double n) {
    RValue_Release(&r);
    RValue_InitReal(&r, n);
}

// ---- drawing ------------------------------------------------------------------

void F_DrawSurface(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = SurfaceArg(args, 0);
    if (RequireSurface(id)) Surface_Draw(id, ZZGF(args, 1), ZZGF(args, 2));
}

void F_DrawSurfaceExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = SurfaceArg(args, 0);
    if (!RequireSurface(id)) return;
    Surface_DrawExt(id, ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5),
                    uint32_t(ZZGI32(args, 6)), ZZGF(args, 7));
}

void F_DrawSurfaceGeneral(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = SurfaceArg(args, 0);
    if (!RequireSurface(id)) return;
    Surface_DrawGeneral(id, ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6),
                        ZZGF(args, 7), ZZGF(args, 8), ZZGF(args, 9), uint32_t(ZZGI32(args, 10)),
                        uint32_t(ZZGI32(args, 11)), uint32_t(ZZGI32(args, 12)), uint32_t(ZZGI32(args, 13)),
                        ZZGF(args, 14));
}

void F_DrawSurfacePart(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Surface_DrawPart(SurfaceArg(args, 0), ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5),
                     ZZGF(args, 6), 1, 1, 0xFFFFFFu, Draw_GetAlpha());
}

void F_DrawSurfacePartExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Surface_DrawPart(SurfaceArg(args, 0), ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), ZZGF(args, 5),
                     ZZGF(args, 6), ZZGF(args, 7), ZZGF(args, 8), uint32_t(ZZGI32(args, 9)), ZZGF(args, 10));
}

void F_DrawSurfaceStretched(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = SurfaceArg(args, 0);
    if (!RequireSurface(id)) return;
    Surface_DrawStretched(id, ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), 0xFFFFFFu, Draw_GetAlpha());
}

void F_DrawSurfaceStretchedExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = SurfaceArg(args, 0);
    if (!RequireSurface(id)) return;
    Surface_DrawStretched(id, ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), uint32_t(ZZGI32(args, 5)),
                          ZZGF(args, 6));
}

// Over the whole room, both ways.
void Tiled(int32_t id, float x, float y, float xscale, float yscale, uint32_t colour, float alpha) {
    const CRoom* room = Room_Current();
    if (!room) return;
    Surface_DrawTiled(id, x, y, xscale, yscale, true, true, 0, 0, float(room->width), float(room->height), colour,
                      alpha);
}

void F_DrawSurfaceTiled(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = SurfaceArg(args, 0);
    if (RequireSurface(id)) Tiled(id, ZZGF(args, 1), ZZGF(args, 2), 1, 1, 0xFFFFFFu, Draw_GetAlpha());
}

void F_DrawSurfaceTiledExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = SurfaceArg(args, 0);
    if (!RequireSurface(id)) return;
    Tiled(id, ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4), uint32_t(ZZGI32(args, 5)), ZZGF(args, 6));
}

// ---- making and freeing ----------------------------------------------------------

// A size argument that reads as a whole number not above 0 (NaN is none).
bool NotAboveZero(RValue* args, int32_t index) {
    if (args[index].kind == KIND_REAL) return std::trunc(args[index].real) <= 0;
    int64_t size = 0;
    return !ZZGSize(args, index, 1, INT64_MAX, &size);
}

void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Sizes are read whole, never wrapped: 2^32 + 8 is no 8.
    const int64_t largest = GR_MaxTextureSize();
    int64_t width = 0, height = 0;
    const bool fits = argc > 1 && ZZGSize(args, 0, 1, largest, &width) && ZZGSize(args, 1, 1, largest, &height);
    if (!fits) {
        if (argc < 2 || NotAboveZero(args, 0) || NotAboveZero(args, 1))
            Error_Raise("Can't create a surface with either a width or height with a value less than or equal to zero");
        else
            Error_Raise("Can't create a surface of %s x %s: sizes go from 1 to %d", ZZGNumberText(args, 0),
                        ZZGNumberText(args, 1), int32_t(largest));
        return;
    }
    int32_t format = 6;
    if (argc > 2) {
        format = ZZGI32(args, 2);
        if (!Surface_IsFormatValid(format)) {
            Error_Raise("Surface can't be created with format %d\n", format);
            return;
        }
        if (!Texture_IsFormatSupported(format)) {
            Error_Raise("Platform doesn't support surface created with format %d\n", format);
            return;
        }
    }
    const int32_t id = Surface_Create(int32_t(width), int32_t(height), -1, uint32_t(format));
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_SURFACE, id);
}

void F_SurfaceCreateExt(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetNumber(result, -1);
    Error_Raise("surface_create_ext() not supported");
}

void F_SurfaceFree(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (args[0].kind == KIND_UNDEFINED) return;
    const int32_t id = SurfaceArg(args, 0);
    if (id < 0) return;
    if (Surface_IsOnStack(id)) {
        Error_Raise(
            "Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
            "surface stack.");
        return;
    }
    Surface_Free(id, false);
}

void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = int32_t(ZZGRefIndex(args, 0, REFTYPE_SURFACE, true));
    SetNumber(result, id >= 0 && Surface_Exists(id) ? 1 : 0);
}

void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = SurfaceArg(args, 0);
    int64_t w = 0, h = 0;
    if (!ZZGSize(args, 1, 1, 8192, &w) || !ZZGSize(args, 2, 1, 8192, &h)) {
        Error_Raise("Invalid surface dimensions");
        return;
    }
    const int32_t width = int32_t(w), height = int32_t(h);
    if (id == Surface_ApplicationSurface()) {
        Surface_SetPendingAppSize(width, height);
        SetNumber(result, 1);
        return;
    }
    if (!Surface_Exists(id)) {
        Error_Raise("Surface does not exist");
        return;
    }
    if (Surface_Resize(id, width, height)) SetNumber(result, 1);
}

// ---- queries ----------------------------------------------------------------------

void F_SurfaceGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetNumber(result, Surface_GetWidth(SurfaceArg(args, 0)));
}
void F_SurfaceGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetNumber(result, Surface_GetHeight(SurfaceArg(args, 0)));
}
void F_SurfaceGetFormat(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetNumber(result, Surface_GetFormat(SurfaceArg(args, 0)));
}
void F_SurfaceFormatIsSupported(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t format = ZZGI32(args, 0);
    SetNumber(result, Surface_IsFormatValid(format) && Texture_IsFormatSupported(format) ? 1 : 0);
}
void F_SurfaceDepthDisable(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Surface_SetDepthEnabled(!ZZGB(args, 0));
}
void F_SurfaceGetDepthDisable(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetNumber(result, Surface_DepthEnabled() ? 0 : 1);
}
void F_SurfaceHasDepth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = SurfaceArg(args, 0);
    RValue_Release(&result);
    RValue_InitBool(&result, false);
    if (!Surface_Exists(id)) {
        Error_Raise("surface_has_depth() - surface does not exist!");
        return;
    }
    RValue_InitBool(&result, Surface_HasDepth(id));
}
void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_Release(&result);
    RValue_InitInt64(&result, Surface_GetTexture(SurfaceArg(args, 0)));
}
void F_SurfaceGetTextureDepth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_Release(&result);
    RValue_InitInt64(&result, Surface_GetDepthTexture(SurfaceArg(args, 0)));
}

// ---- targets -------------------------------------------------------------------------

void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) {
        SetNumber(result, 0);
        return;
    }
    const int32_t id = SurfaceArg(args, 0);
    const int32_t depth = argc > 1 ? SurfaceArg(args, 1) : id;
    SetNumber(result, Surface_SetTarget(0, id, depth) ? 1 : 0);
}
void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t slot = ZZGI32(args, 0);
    SetNumber(result, Surface_SetTarget(slot, SurfaceArg(args, 1), -1) ? 1 : 0);
}
void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetNumber(result, Surface_ResetTarget() ? 1 : 0);
}
void F_SurfaceGetTarget(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetNumber(result, Surface_GetTarget());
}
void F_SurfaceGetTargetExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetNumber(result, Surface_GetTargetExt(ZZGI32(args, 0)));
}
void F_SurfaceGetTargetDepth(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetNumber(result, Surface_GetTargetDepth());
}

// ---- pixels and copies ----------------------------------------------------------------

void F_SurfaceGetPixelExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = SurfaceArg(args, 0);
    const int32_t x = ZZGI32(args, 1), y = ZZGI32(args, 2);
    SetNumber(result, 0);
    if (!RequireSurface(id)) return;
    const Surface* s = Surface_Get(id);
    GR_Texture* t = s->texture >= 0 ? Texture_GetGPUTexture(s->texture) : nullptr;
    if (!t) return;
    uint8_t* pixel = GR_Texture_ReadPixelsEx(t, x, y, 1, 1);
    if (!pixel) return;
    const int32_t converted = Pixel_ToValue(&result, pixel, int32_t(t->format));
    KV_FREE(pixel);
    if (converted < 0)
        Error_Raise("F_SurfaceGetPixelExt trying to get pixel from surface with unsupported format %s",
                    Surface_FormatName(int32_t(t->format)));
}

void F_SurfaceGetPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    F_SurfaceGetPixelExt(result, self, other, argc, args);
    if (result.kind == KIND_REAL) {
        result.real = double(uint32_t(int64_t(result.real)) & 0xFFFFFFu);
    } else if (result.kind == KIND_ARRAY && result.arr && Array_GetLength(result.arr) > 3) {
        Array_Resize(result.arr, 3);
    }
}

// The source's rectangle drawn 1:1 at (x, y) of the destination, blending and
// depth testing off.
void Copy(int32_t destination, float x, float y, int32_t source, float sx, float sy, float sw, float sh) {
    if (!Surface_Exists(destination) || !Surface_Exists(source)) {
        Error_Raise("Trying to use non-existing surface.");
        return;
    }
    if (!Surface_SetTarget(0, destination, -1)) return;
    g_RenderStateManager.SaveStates();
    g_RenderStateManager.SetRenderState(kStateBlendEnable, 0);
    g_RenderStateManager.SetRenderState(kStateDepthTest, 0);
    GR_Texture_DrawFromTexture(Texture_GetGPUTexture(Surface_GetTexture(destination)), x, y,
                               Texture_GetGPUTexture(Surface_GetTexture(source)), sx, sy, sw, sh);
    g_RenderStateManager.RestoreStates(false);
    Surface_ResetTarget();
}

void F_SurfaceCopy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t destination = SurfaceArg(args, 0);
    const float x = ZZGF(args, 1), y = ZZGF(args, 2);
    const int32_t source = SurfaceArg(args, 3);
    Copy(destination, x, y, source, 0, 0, float(Surface_GetWidth(source)), float(Surface_GetHeight(source)));
}

void F_SurfaceCopyPart(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t destination = SurfaceArg(args, 0);
    const float x = ZZGF(args, 1), y = ZZGF(args, 2);
    const int32_t source = SurfaceArg(args, 3);
    Copy(destination, x, y, source, ZZGF(args, 4), ZZGF(args, 5), ZZGF(args, 6), ZZGF(args, 7));
}

}  // namespace

bool surface_set_target_direct(int32_t id, int32_t depthId) {
    KV_ASSERT(Thread_IsMain());
    return Surface_SetTarget(0, id, depthId == -1 ? id : depthId);
}

void SurfaceFunctions_Register() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("draw_surface", F_DrawSurface, 3, 1);
    Function_Add("draw_surface_ext", F_DrawSurfaceExt, 8, 1);
    Function_Add("draw_surface_general", F_DrawSurfaceGeneral, 15, 1);
    Function_Add("draw_surface_part", F_DrawSurfacePart, 7, 1);
    Function_Add("draw_surface_part_ext", F_DrawSurfacePartExt, 11, 1);
    Function_Add("draw_surface_stretched", F_DrawSurfaceStretched, 5, 1);
    Function_Add("draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7, 1);
    Function_Add("draw_surface_tiled", F_DrawSurfaceTiled, 3, 1);
    Function_Add("draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7, 1);
    Function_Add("surface_create", F_SurfaceCreate, -1, 1);
    Function_Add("surface_create_ext", F_SurfaceCreateExt, 3, 1);
    Function_Add("surface_free", F_SurfaceFree, 1, 1);
    Function_Add("surface_exists", F_SurfaceExists, 1, 1);
    Function_Add("surface_resize", F_SurfaceResize, 3, 1);
    Function_Add("surface_get_width", F_SurfaceGetWidth, 1, 1);
    Function_Add("surface_get_height", F_SurfaceGetHeight, 1, 1);
    Function_Add("surface_get_format", F_SurfaceGetFormat, 1, 1);
    Function_Add("surface_format_is_supported", F_SurfaceFormatIsSupported, 1, 1);
    Function_Add("surface_depth_disable", F_SurfaceDepthDisable, 1, 1);
    Function_Add("surface_get_depth_disable", F_SurfaceGetDepthDisable, 0, 1);
    Function_Add("surface_has_depth", F_SurfaceHasDepth, 1, 1);
    Function_Add("surface_get_texture", F_SurfaceGetTexture, 1, 1);
    Function_Add("surface_get_texture_depth", F_SurfaceGetTextureDepth, 1, 1);
    Function_Add("surface_set_target", F_SurfaceSetTarget, -1, 1);
    Function_Add("surface_set_target_ext", F_SurfaceSetTargetExt, 2, 1);
    Function_Add("surface_reset_target", F_SurfaceResetTarget, 0, 1);
    Function_Add("surface_get_target", F_SurfaceGetTarget, 0, 1);
    Function_Add("surface_get_target_ext", F_SurfaceGetTargetExt, 1, 1);
    Function_Add("surface_get_target_depth", F_SurfaceGetTargetDepth, 0, 1);
    Function_Add("surface_getpixel", F_SurfaceGetPixel, 3, 1);
    Function_Add("surface_getpixel_ext", F_SurfaceGetPixelExt, 3, 1);
    Function_Add("surface_copy", F_SurfaceCopy, 4, 1);
    Function_Add("surface_copy_part", F_SurfaceCopyPart, 8, 1);
}
