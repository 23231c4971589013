// The GIF table, the frames handed to giflib and the gif_* builtins.
#include "runner/run/gif_functions.h"

#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/builtins/gif_quantise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/reftype.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture_page.h"
#include "runner/io/buffer_bulk.h"
#include "runner/io/buffer_table.h"

namespace {

constexpr uint32_t kFormatRGBA8 = 6;

struct GifSlot {
    GifFileType* gif = nullptr;
    int32_t buffer = -1;
};

// Main thread only.
std::vector<GifSlot> g_gifs;

int WriteToBuffer(GifFileType* gif, const GifByteType* bytes, int count) {
    const auto buffer = int32_t(intptr_t(gif->UserData));
    return Buffer_WriteBlockByIndex(buffer, bytes, count) < 0 ? 0 : count;
}

ColorMapObject* FixedMap() {
    GifColorType colours[256];
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t g = 0; g < 8; ++g)
            for (int32_t b = 0; b < 4; ++b) {
                GifColorType& c = colours[32 * r + 4 * g + b];
                c.Red = GifByteType((r + 0.5) * 255 / 8);
                c.Green = GifByteType((g + 0.5) * 255 / 8);
                c.Blue = GifByteType((b + 0.5) * 255 / 4);
            }
    return GifMakeMapObject(256, colours);
}

int32_t FreeSlot() {
    for (size_t i = 0; i < g_gifs.size(); ++i)
        if (!g_gifs[i].gif) return int32_t(i);
    const size_t old = g_gifs.size();
    g_gifs.resize(old == 0 ? 1 : old * 2);
    return int32_t(old);
}

GifSlot* SlotOf(int32_t gif) {
    if (gif < 0 || size_t(gif) >= g_gifs.size() || !g_gifs[size_t(gif)].gif) return nullptr;
    return &g_gifs[size_t(gif)];
}

// ---- builtins ---------------------------------------------------------------------------

void F_GifOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    if (argc < 2) {
        Error_Raise("gif_open: must specify dimensions for gif");
        return;
    }
    const bool hasBackground = argc >= 3;
    Builtin_SetReal(result, Gif_Open(ZZGI32(args, 0), ZZGI32(args, 1), hasBackground,
                                     hasBackground ? uint32_t(ZZGI32(args, 2)) : 0));
}

void F_GifAddSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, -1);
    const int32_t gif = ZZGI32(args, 0);
    const int32_t surface = ZZGRefChecked(args, 1, REFTYPE_SURFACE, nullptr, true, false);
    const int32_t delay = ZZGI32(args, 2);
    const int32_t x = argc >= 5 ? ZZGI32(args, 3) : 0;
    const int32_t y = argc >= 5 ? ZZGI32(args, 4) : 0;
    const bool learn = argc >= 6 ? ZZGI32(args, 5) != 0 : true;
    if (!SlotOf(gif) || !Surface_Exists(surface)) return;
    const uint32_t format = Surface_GetFormat(surface);
    if (format != kFormatRGBA8) {
        SystemConsole.Output("gif_add_surface - can't add surface with format %s, must be %s\n",
                             Surface_FormatName(int32_t(format)), Surface_FormatName(int32_t(kFormatRGBA8)));
        return;
    }
    const int32_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
    uint8_t* pixels = GR_Texture_ReadPixelsEx(Texture_GetGPUTexture(Surface_GetTexture(surface)), 0, 0, w, h);
    if (!pixels) return;
    // The pixel copy goes also when the frame raises.
    struct Free {
        uint8_t* p;
        ~Free() { KV_FREE(p); }
    } release{pixels};
    Builtin_SetReal(result, Gif_AddFrame(gif, pixels, w, h, delay, x, y, learn));
}

void F_GifSave(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    const std::string name = ZZGS(args, 1);
    const int32_t buffer = Gif_Finish(ZZGI32(args, 0));
    if (buffer < 0) return;
    if (IBuffer* b = Buffer_Get(buffer)) Buffer_Save(b, name.c_str(), 0, int32_t(b->usedSize));
    Buffer_DeleteUnlessInUse(buffer);
    Builtin_SetReal(result, 0);
}

void F_GifSaveBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t buffer = Gif_Finish(ZZGI32(args, 0));
    if (buffer < 0) {
        Builtin_SetReal(result, -1);
        return;
    }
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_BUFFER, buffer);
}

constexpr BuiltinFunctionEntry kGifBuiltins[] = {
    {"gif_open", F_GifOpen, -1},
    {"gif_add_surface", F_GifAddSurface, 3},
    {"gif_save", F_GifSave, 2},
    {"gif_save_buffer", F_GifSaveBuffer, 1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> GifFunctions_Builtins() { return kGifBuiltins; }

int32_t Gif_FixedIndex(uint32_t colour) {
    const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    return int32_t(32 * (red * 8 / 256) + 4 * (green * 8 / 256) + blue * 4 / 256);
}

int32_t Gif_Open(int32_t width, int32_t height, bool hasBackground, uint32_t background) {
    // The format's sizes are 16-bit; a frame's raster is width x height bytes.
    if (width < 1 || height < 1 || width > 65535 || height > 65535) return -1;
    const int32_t buffer = Buffer_Create(16384, BUFFER_GROW, 1);
    if (buffer < 0) return -1;
    int error = 0;
    GifFileType* gif = EGifOpen(reinterpret_cast<void*>(intptr_t(buffer)), WriteToBuffer, &error);
    if (!gif) {
        Buffer_Free(buffer);
        return -1;
    }
    // Held while the GIF writes into it: buffer_delete refuses it meanwhile.
    Buffer_Get(buffer)->refCount++;
    const int32_t slot = FreeSlot();
    g_gifs[size_t(slot)] = {gif, buffer};
    // Frames are written as they arrive, so nothing but the file's bytes is
    // kept. The loop and delay blocks make it a GIF89a.
    EGifSetGifVersion(gif, true);
    ColorMapObject* fixed = FixedMap();
    const int written = fixed ? EGifPutScreenDesc(gif, width, height, 8,
                                                  hasBackground ? Gif_FixedIndex(background) : 0, fixed)
                              : GIF_ERROR;
    GifFreeMapObject(fixed);
    if (written != GIF_OK) {
        EGifCloseFile(gif, &error);
        Buffer_Get(buffer)->refCount--;
        Buffer_Free(buffer);
        g_gifs[size_t(slot)] = GifSlot{};
        return -1;
    }
    return slot;
}

int32_t Gif_AddFrame(int32_t index, const uint8_t* rgba, int32_t surfaceWidth, int32_t surfaceHeight, int32_t delay,
                     int32_t x, int32_t y, bool learnPalette) {
    GifSlot* slot = SlotOf(index);
    if (!slot) return -1;
    GifFileType* gif = slot->gif;
    const int32_t w = gif->SWidth, h = gif->SHeight;
    const size_t count = size_t(w) * size_t(h);

    // The pixel at frame position (i, j): -1 outside the surface.
    auto pixelAt = [&](int32_t i, int32_t j) -> int64_t {
        const int64_t sx = int64_t(x) + i, sy = int64_t(y) + j;
        if (sx < 0 || sy < 0 || sx >= surfaceWidth || sy >= surfaceHeight) return -1;
        const uint8_t* p = rgba + (size_t(sy) * size_t(surfaceWidth) + size_t(sx)) * 4;
        return int64_t(p[0] | (p[1] << 8) | (p[2] << 16));
    };

    std::vector<GifByteType> raster(count, GifByteType(gif->SBackGroundColor));
    ColorMapObject* map = nullptr;
    if (learnPalette) {
        std::vector<uint32_t> picture(count, 0);
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i)
                if (const int64_t p = pixelAt(i, j); p >= 0) picture[size_t(j) * size_t(w) + size_t(i)] = uint32_t(p);
        GifQuantiser quantiser;
        if (count > size_t(INT32_MAX) || !quantiser.Learn(picture.data(), int32_t(count))) {
            Error_Raise("Gif too small");
            return -1;
        }
        GifColorType colours[256];
        for (int32_t c = 0; c < 256; ++c) {
            colours[c].Red = GifByteType(quantiser.Map()[c][2]);
            colours[c].Green = GifByteType(quantiser.Map()[c][1]);
            colours[c].Blue = GifByteType(quantiser.Map()[c][0]);
        }
        map = GifMakeMapObject(256, colours);
        quantiser.SearchAll(picture.data(), count, raster.data());
    } else {
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i)
                if (const int64_t p = pixelAt(i, j); p >= 0)
                    raster[size_t(j) * size_t(w) + size_t(i)] = GifByteType(Gif_FixedIndex(uint32_t(p)));
    }

    // Each frame carries the looping block and its own delay, then its
    // image with a local map (the learned one, or the fixed palette again).
    static const GifByteType kLoop[3] = {1, 0, 0};
    static const GifByteType kApplication[] = "NETSCAPE2.0";
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    EGifGCBToExtension(&control, controlBytes);
    bool ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                    EGifPutExtensionBlock(gif, 11, kApplication) == GIF_OK &&
                    EGifPutExtensionBlock(gif, 3, kLoop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK &&
                    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, controlBytes) == GIF_OK &&
                    EGifPutImageDesc(gif, 0, 0, w, h, false, map ? map : gif->SColorMap) == GIF_OK;
    for (int32_t j = 0; ok && j < h; ++j) ok = EGifPutLine(gif, raster.data() + size_t(j) * size_t(w), w) == GIF_OK;
    if (map) GifFreeMapObject(map);
    return ok ? 0 : -1;
}

int32_t Gif_Finish(int32_t index) {
    GifSlot* slot = SlotOf(index);
    if (!slot) return -1;
    const int32_t buffer = slot->buffer;
    // Writes the trailer and releases giflib's record.
    int error = 0;
    EGifCloseFile(slot->gif, &error);
    if (IBuffer* b = Buffer_Get(buffer)) {
        b->refCount--;
        // The buffer is the GIF: its size is the GIF's, read from the start.
        b->Resize(b->usedSize);
        b->Seek(0, 0);
    }
    *slot = GifSlot{};
    return buffer;
}

void Gif_FreeAll() {
    for (GifSlot& slot : g_gifs) {
        if (!slot.gif) continue;
        int error = 0;
        EGifCloseFile(slot.gif, &error);
        Buffer_Free(slot.buffer);  // held by the GIF alone
        slot = GifSlot{};
    }
    g_gifs.clear();
}
