// Surfaces and the surface stack.
//
// Invariants:
// - Every slot-0 push writes one stack entry; it pushes the device
//   render-target stack only when the targets change, and the matching pop
//   pops the device stack only when the entry's targets differ from the
//   current ones, so the two stacks stay in step.
// - A refused push leaves both stacks as they were: an entry is written only
//   once the device entry it goes with is sure.
// - Ids only grow while a surface holds the next one; a surface made again
//   (resize) keeps its id.
#include "runner/gfx/surface.h"

#include <algorithm>

#include <cstring>

#include "runner/base/console.h"
#include "runner/base/debug_hooks.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/bitmap.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/view_area.h"

namespace {

constexpr int32_t kBuckets = 128;
constexpr int32_t kSlots = 4;

struct Bucket {
    Surface* head = nullptr;
    Surface* tail = nullptr;
};

struct StackEntry {
    int32_t viewport[4];
    float area[5];
    float view[16];
    float projection[16];
    int32_t camera;  // -1 none, -2 destroyed since
    bool spriteCull;
    int32_t targets[kSlots];
    int32_t depth;
    bool pushed;  // a device entry goes with it
};

Bucket g_buckets[kBuckets];
int32_t g_count = 0;
int32_t g_nextId = 0;
uint64_t g_created = 0;
bool g_depthEnabled = true;

int32_t g_appSurface = kSurfaceNone;
int32_t g_appWidth = -1, g_appHeight = -1;
int32_t g_pendingWidth = 0, g_pendingHeight = 0;
bool g_pending = false;

int32_t g_current[kSlots] = {-1, -1, -1, -1};
int32_t g_currentDepth = -1;
StackEntry g_stack[kSurfaceStackSize];
int32_t g_stackCount = 0;

SurfaceCameraHooks g_cameras{};

Surface* Find(int32_t id) {
    for (Surface* s = g_buckets[id & (kBuckets - 1)].head; s; s = s->next)
        if (s->id == id) return s;
    return nullptr;
}

void Insert(Surface* s) {
    Bucket& b = g_buckets[s->id & (kBuckets - 1)];
    s->prev = b.tail;
    s->next = nullptr;
    if (b.tail) b.tail->next = s;
    else b.head = s;
    b.tail = s;
    ++g_count;
}

void Delete(Surface* s) {
    Bucket& b = g_buckets[s->id & (kBuckets - 1)];
    if (s->prev) s->prev->next = s->next;
    else b.head = s->next;
    if (s->next) s->next->prev = s->prev;
    else b.tail = s->prev;
    --g_count;
    delete s;
}

GR_Texture* ColourTexture(const Surface* s) {
    return s && s->texture >= 0 ? Texture_GetGPUTexture(s->texture) : nullptr;
}
GR_Texture* DepthTexture(const Surface* s) {
    return s && s->depthTexture >= 0 ? Texture_GetGPUTexture(s->depthTexture) : nullptr;
}

// A page made as asked, with device objects when there is a device (a size
// the device refuses is found now, not when the surface is first drawn into).
int32_t MakePage(int32_t width, int32_t height, uint32_t format, bool depth) {
    const int32_t page = depth ? Texture_CreateEmpty(width, height, false, false, 8)
                               : Texture_CreateEmpty(width, height, true, false, format);
    if (page < 0) return -1;
    GR_Texture* t = Texture_GetGPUTexture(page);
    if (!t || (GR_D3D_Device && !GR_Texture_EnsureDevice(t, false, -1))) {
        Texture_Free(page);
        return -1;
    }
    return page;
}

void SaveEntry(StackEntry& e) {
    Graphics_GetViewport(&e.viewport[0], &e.viewport[1], &e.viewport[2], &e.viewport[3]);
    std::memcpy(e.area, Graphics_GetViewArea(), sizeof e.area);
    Graphics_GetMatrix(kMatrixView, e.view);
    Graphics_GetMatrix(kMatrixProjection, e.projection);
    e.camera = g_cameras.activeCamera ? g_cameras.activeCamera() : -1;
    if (e.camera >= 0 && g_cameras.getCamera) g_cameras.getCamera(e.camera, e.area, e.view, e.projection);
    e.spriteCull = g_SpriteCull;
    std::memcpy(e.targets, g_current, sizeof e.targets);
    e.depth = g_currentDepth;
    e.pushed = false;
}

// The viewport and view of a pop whose targets changed.
void RestoreView(const StackEntry& e) {
    Graphics_SetViewport(e.viewport[0], e.viewport[1], e.viewport[2], e.viewport[3]);
    if (e.camera >= 0 && g_cameras.cameraExists && g_cameras.restoreCamera && g_cameras.cameraExists(e.camera)) {
        if (!g_cameras.restoreCamera(e.camera, e.view, e.projection)) return;
    }
    if (g_cameras.restoreArea) {
        // Saved without a camera, the matrices are the drawing's own, not a
        // camera's: the area alone says what to look at.
        const bool cameraMatrices = e.camera != -1;
        g_cameras.restoreArea(e.area, cameraMatrices ? e.view : nullptr, cameraMatrices ? e.projection : nullptr);
        return;
    }
    Graphics_SetViewArea(e.area[0], e.area[1], e.area[2], e.area[3], e.area[4]);
    Graphics_SetMatrix(kMatrixView, e.view);
    Graphics_SetMatrix(kMatrixProjection, e.projection);
}

// Releases the surface's pages, first popping it off the targets when it is one.
Surface* ReleaseTextures(int32_t id) {
    Surface* s = Find(id);
    if (!s) return nullptr;
    bool current = g_currentDepth == id;
    for (int32_t slot = 0; slot < kSlots; ++slot) current |= g_current[slot] == id;
    if (current && g_stackCount > 0) Surface_ResetTarget();
    // A slot 1..3 set with nothing pushed holds it in the base entry.
    for (int32_t slot = 1; slot < kSlots; ++slot) {
        if (g_current[slot] != id) continue;
        g_current[slot] = -1;
        if (GR_D3D_Device) GR_SetRenderTarget(slot, nullptr, nullptr);
    }
    Texture_Free(s->texture);
    if (s->depthTexture >= 0) Texture_Free(s->depthTexture);
    s->texture = -1;
    s->depthTexture = -1;
    return s;
}

}  // namespace

void Surface_SetCameraHooks(const SurfaceCameraHooks& hooks) {
    KV_ASSERT(Thread_IsMain());
    g_cameras = hooks;
}

// ---- the table ----------------------------------------------------------------

uint64_t Surface_CreatedCount() {
    KV_ASSERT(Thread_IsMain());
    return g_created;
}

int32_t Surface_Create(int32_t width, int32_t height, int32_t id, uint32_t format) {
    KV_ASSERT(Thread_IsMain());
    Surface* s;
    if (id == -1) {
        int32_t next = g_nextId;
        while (Find(next)) ++next;
        s = new Surface;
        s->id = next;
        g_nextId = next + 1;
        ++g_created;
        Insert(s);
    } else {
        s = Find(id);
        if (!s) return -1;
    }
    const int32_t colour = MakePage(width, height, format, false);
    const int32_t depth = colour >= 0 && g_depthEnabled ? MakePage(width, height, 8, true) : -1;
    if (colour < 0 || (g_depthEnabled && depth < 0)) {
        if (colour >= 0) Texture_Free(colour);
        if (s->id == g_appSurface) g_appWidth = g_appHeight = 1;
        Delete(s);
        return -1;
    }
    s->texture = colour;
    s->depthTexture = depth;
    s->width = width;
    s->height = height;
    if (id == -1) Debug_LogEvent(DEBUG_EVENT_GRAPHICS, "Create %ix%i surface (id %i)", width, height, s->id);
    if (s->id == g_appSurface) {
        g_appWidth = width;
        g_appHeight = height;
    }
    return s->id;
}

void Surface_Free(int32_t id, bool forced) {
    KV_ASSERT(Thread_IsMain());
    if (!forced && id == g_appSurface) return;
    if (!Find(id)) return;
    Graphics_Flush();
    Debug_LogEvent(DEBUG_EVENT_GRAPHICS, "Free surface (id %i)", id);
    if (Surface* s = ReleaseTextures(id)) Delete(s);
}

void Surface_FreeAll() {
    KV_ASSERT(Thread_IsMain());
    Surface_ResetStack();
    for (Bucket& b : g_buckets) {
        while (b.head) {
            Surface* s = b.head;
            Texture_Free(s->texture);
            if (s->depthTexture >= 0) Texture_Free(s->depthTexture);
            Delete(s);
        }
    }
    g_appSurface = kSurfaceNone;
}

void Surface_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    Surface_FreeAll();
    g_nextId = 0;
    g_depthEnabled = true;
    g_appWidth = g_appHeight = -1;
    g_pending = false;
    g_SpriteCull = true;
    g_cameras = {};
}

bool Surface_Exists(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Find(id) != nullptr;
}
Surface* Surface_Get(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Find(id);
}
int32_t Surface_Count() {
    KV_ASSERT(Thread_IsMain());
    return g_count;
}

void Surface_ListIds(std::vector<int32_t>* out) {
    KV_ASSERT(Thread_IsMain());
    out->clear();
    for (const Bucket& b : g_buckets)
        for (const Surface* s = b.head; s; s = s->next) out->push_back(s->id);
    std::sort(out->begin(), out->end());
}

int32_t Surface_GetWidth(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (id == g_appSurface) return g_appWidth;
    const Surface* s = Find(id);
    return s ? s->width : -1;
}

int32_t Surface_GetHeight(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (id == g_appSurface) return g_appHeight;
    const Surface* s = Find(id);
    return s ? s->height : -1;
}

int32_t Surface_GetTexture(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const Surface* s = Find(id);
    return s ? s->texture : -1;
}

int32_t Surface_GetDepthTexture(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const Surface* s = Find(id);
    return s ? s->depthTexture : -1;
}

bool Surface_HasDepth(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return Surface_GetDepthTexture(id) >= 0;
}

uint32_t Surface_GetFormat(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const GR_Texture* t = ColourTexture(Find(id));
    return t ? t->format : 0;
}

bool Surface_IsFormatValid(int32_t format) {
    KV_ASSERT(Thread_IsMain());
    return format == 6 || (format >= 9 && format <= 15);
}

const char* Surface_FormatName(int32_t format) {
    KV_ASSERT(Thread_IsMain());
    switch (format) {
        case 6: return "surface_rgba8unorm";
        case 9: return "surface_r16float";
        case 10: return "surface_r32float";
        case 11: return "surface_rgba4unorm";
        case 12: return "surface_r8unorm";
        case 13: return "surface_rg8unorm";
        case 14: return "surface_rgba16float";
        case 15: return "surface_rgba32float";
        default: return "surface_unknown";
    }
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    if (Surface_IsOnStack(id)) {
        Error_Raise(
            "Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
            "surface stack.");
        return false;
    }
    const uint32_t format = Surface_GetFormat(id);
    Graphics_Flush();
    Surface* s = ReleaseTextures(id);
    if (!s) return false;
    s->width = s->height = 0;
    if (id == g_appSurface) g_appWidth = g_appHeight = 1;
    Debug_LogEvent(DEBUG_EVENT_GRAPHICS, "Resize surface to %ix%i (id %i)", width, height, id);
    return Surface_Create(width, height, id, format) >= 0;
}

void Surface_SetDepthEnabled(bool on) {
    KV_ASSERT(Thread_IsMain());
    g_depthEnabled = on;
}
bool Surface_DepthEnabled() {
    KV_ASSERT(Thread_IsMain());
    return g_depthEnabled;
}

// ---- the application surface ----------------------------------------------------

void Surface_SetApplicationSurface(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    g_appSurface = id;
    if (const Surface* s = Find(id)) {
        g_appWidth = s->width;
        g_appHeight = s->height;
    }
}
int32_t Surface_ApplicationSurface() {
    KV_ASSERT(Thread_IsMain());
    return g_appSurface;
}

void Surface_SetPendingAppSize(int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    g_pendingWidth = width;
    g_pendingHeight = height;
    g_pending = true;
}

bool Surface_TakePendingAppSize(int32_t* width, int32_t* height) {
    KV_ASSERT(Thread_IsMain());
    if (!g_pending) return false;
    g_pending = false;
    *width = g_pendingWidth;
    *height = g_pendingHeight;
    return true;
}

// ---- the surface stack ------------------------------------------------------------

bool Surface_SetTarget(int32_t slot, int32_t id, int32_t depthId) {
    KV_ASSERT(Thread_IsMain());
    if (slot < 0 || slot >= kSlots) {
        StartupConsole->Output("surface_set_target failing as stage not valid %d %d\n", slot, g_stackCount);
        return false;
    }
    if (slot == 0 && depthId == -1) depthId = id;
    const bool change = g_current[slot] != id || (slot == 0 && g_currentDepth != depthId);
    if (change) {
        if (!GR_D3D_Device) {
            StartupConsole->Output("surface_set_target failing as graphics are not valid %d\n", g_stackCount);
            return false;
        }
        Graphics_Flush();
    }
    Surface* s = Find(id);
    if (!s) {
        Error_Raise("Trying to set a surface target that does not exist.");
        return false;
    }
    GR_Texture* depth = nullptr;
    if (slot == 0) {
        const Surface* d = Find(depthId);
        if (!d) {
            Error_Raise("Trying to use a depth buffer of a surface target that does not exist.");
            return false;
        }
        depth = DepthTexture(d);
    }
    GR_Texture* colour = ColourTexture(s);
    if (!colour) {
        StartupConsole->Output("surface_set_target failing as texture is NULL\n");
        return false;
    }
    if (g_stackCount >= kSurfaceStackSize) {
        Error_Raise("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    if (slot != 0) {
        if (!change) return true;
        g_current[slot] = id;
        return GR_SetRenderTarget(slot, colour, nullptr);
    }

    StackEntry& e = g_stack[g_stackCount];
    if (change) {
        // Refused before the entry counts: the two stacks stay in step.
        SaveEntry(e);
        if (!GR_PushRenderTargets()) {
            Error_Raise(
                "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
            return false;
        }
        e.pushed = true;
    } else {
        SaveEntry(e);
    }
    ++g_stackCount;
    if (!change) return true;

    // A colour texture as depth entry means no depth buffer.
    GR_SetRenderTarget(0, colour, depth ? depth : colour);
    Graphics_SetViewport(0, 0, s->width, s->height);
    if (g_cameras.pointCameraAtRect) {
        g_cameras.pointCameraAtRect(0.0f, 0.0f, float(s->width), float(s->height), 0.0f);
    } else {
        Graphics_SetViewArea(0.0f, 0.0f, float(s->width), float(s->height), 0.0f);
    }
    g_current[0] = id;
    g_currentDepth = depthId;
    return true;
}

bool Surface_ResetTarget() {
    KV_ASSERT(Thread_IsMain());
    if (g_stackCount == 0) {
        Error_Raise("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const StackEntry& e = g_stack[g_stackCount - 1];
    bool changed = e.depth != g_currentDepth;
    for (int32_t slot = 0; slot < kSlots; ++slot) changed |= e.targets[slot] != g_current[slot];
    if (changed) {
        if (!GR_D3D_Device) {
            StartupConsole->Output("surface_reset_target failing as graphics not valid %d\n", g_stackCount);
            return false;
        }
        Graphics_Flush();
        if (!GR_PopRenderTargets()) {
            StartupConsole->Output("surface_reset_target failing as RestoreRenderTarget fails %d\n", g_stackCount);
            return false;
        }
    }
    --g_stackCount;
    std::memcpy(g_current, e.targets, sizeof g_current);
    g_currentDepth = e.depth;
    g_SpriteCull = e.spriteCull;
    if (g_stackCount == 0 && g_cameras.drawingGui && g_cameras.drawingGui()) {
        if (g_cameras.applyGui) g_cameras.applyGui();
        return true;
    }
    if (changed) RestoreView(e);
    return true;
}

int32_t Surface_GetTarget() {
    KV_ASSERT(Thread_IsMain());
    return g_current[0];
}
int32_t Surface_GetTargetExt(int32_t slot) {
    KV_ASSERT(Thread_IsMain());
    return slot >= 0 && slot < kSlots ? g_current[slot] : -1;
}
int32_t Surface_GetTargetDepth() {
    KV_ASSERT(Thread_IsMain());
    return g_currentDepth;
}
int32_t Surface_StackCount() {
    KV_ASSERT(Thread_IsMain());
    return g_stackCount;
}

bool Surface_IsOnStack(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (g_currentDepth == id) return true;
    for (int32_t slot = 0; slot < kSlots; ++slot)
        if (g_current[slot] == id) return true;
    for (int32_t i = 0; i < g_stackCount; ++i) {
        const StackEntry& e = g_stack[i];
        if (e.depth == id) return true;
        for (int32_t slot = 0; slot < kSlots; ++slot)
            if (e.targets[slot] == id) return true;
    }
    return false;
}

void Surface_ForgetCamera(int32_t cameraId) {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < g_stackCount; ++i)
        if (g_stack[i].camera == cameraId) g_stack[i].camera = -2;
}

void Surface_ResetStack() {
    KV_ASSERT(Thread_IsMain());
    // The device entries the surfaces pushed go with them; the base entry's
    // slots 1..3 may still name a surface's texture.
    if (GR_D3D_Device) {
        for (; g_stackCount > 0; --g_stackCount)
            if (g_stack[g_stackCount - 1].pushed && GR_RenderTargetDepth() > 0) GR_PopRenderTargets();
        for (int32_t slot = 1; slot < kSlots; ++slot)
            if (GR_CurrentRenderTarget(slot)) GR_SetRenderTarget(slot, nullptr, nullptr);
    }
    g_stackCount = 0;
    for (int32_t& t : g_current) t = -1;
    g_currentDepth = -1;
}

bool g_SpriteCull = true;

void Graphics_SetSpriteCull(bool on) {
    KV_ASSERT(Thread_IsMain());
    g_SpriteCull = on;
}

// ---- read-back ------------------------------------------------------------------

TBitmap* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    if (!GR_D3D_Device) return nullptr;
    Graphics_Flush();
    GR_Texture* t = ColourTexture(Find(id));
    if (!t) return nullptr;
    if (t->format != 6) {
        StartupConsole->Output("GR_Surface_Screenshot_Part - can't add surface with format %s, must be %s\n",
                               Surface_FormatName(int32_t(t->format)), "surface_rgba8unorm");
        return nullptr;
    }
    // The bitmap's block is sized in 32 bits.
    if (width <= 0 || height <= 0 || int64_t(width) * height > (int64_t(INT32_MAX) - 64) / 4) return nullptr;
    const bool inside = x >= 0 && y >= 0 && int64_t(x) + width <= t->width && int64_t(y) + height <= t->height;
    if (!inside)
        StartupConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x,
                               y, width, height);
    // The read-back leaves zeros where the rectangle is outside the texture.
    uint8_t* block = GR_Texture_ReadPixelsEx(t, x, y, width, height);
    if (!block && inside) return nullptr;
    TBitmap* bitmap = TBitmap_New();
    bitmap->SetFormat(7);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    int32_t pitch = 0;
    uint8_t* pixels = bitmap->Lock(0, nullptr, &pitch);
    if (!pixels) {
        KV_FREE(block);
        delete bitmap;
        return nullptr;
    }
    const size_t rowBytes = size_t(width) * 4;
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* to = pixels + int64_t(row) * pitch;
        if (block) std::memcpy(to, block + size_t(row) * rowBytes, rowBytes);
        else std::memset(to, 0, rowBytes);
    }
    bitmap->Unlock();
    KV_FREE(block);
    return bitmap;
}

CBitmap32* Surface_GrabBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    TBitmap* shot = GR_Surface_Screenshot_Part(id, x, y, width, height);
    if (!shot) return nullptr;
    int32_t pitch = 0;
    uint8_t* pixels = shot->Lock(0, nullptr, &pitch);
    CBitmap32* b = pixels ? CBitmap32::FromRGBA(pixels, shot->GetWidth(), shot->GetHeight(), pitch) : nullptr;
    shot->Unlock();
    delete shot;
    if (b && !b->IsValid()) {
        delete b;
        b = nullptr;
    }
    return b;
}
