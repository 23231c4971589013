#include "runner/input/virtual_keys.h"

#include <cstring>
#include <initializer_list>

#include "platform/window/window.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/buffer.h"
#include "runner/draw/primitives.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/view_area.h"
#include "runner/input/input_state.h"
#include "runner/window/window.h"

namespace {

VirtualKey* g_Keys = nullptr;
int32_t g_Count = 0;
// One bit per slot, so every slot can register (a 32-bit word would leave
// slots 32 and beyond silent).
uint64_t g_PreviousMask[kVirtualKeySlots / 64];

bool MaskBit(const uint64_t* mask, int32_t i) { return (mask[i >> 6] >> (i & 63)) & 1u; }

void ResetSlot(int32_t i) {
    g_Keys[i] = VirtualKey{};
    g_Keys[i].index = int16_t(i);
}

}  // namespace

void VirtualKey_CreateTable() {
    KV_ASSERT(Thread_IsMain());
    VirtualKey_FreeTable();
    g_Keys = static_cast<VirtualKey*>(KV_ALLOC(sizeof(VirtualKey) * kVirtualKeySlots, true));
    g_Count = kVirtualKeySlots;
    for (int32_t i = 0; i < kVirtualKeySlots; ++i) ResetSlot(i);
    memset(g_PreviousMask, 0, sizeof g_PreviousMask);
}

void VirtualKey_FreeTable() {
    KV_ASSERT(Thread_IsMain());
    if (g_Keys) KV_FREE(g_Keys);
    g_Keys = nullptr;
    g_Count = 0;
    memset(g_PreviousMask, 0, sizeof g_PreviousMask);
}

int32_t VirtualKey_Count() {
    KV_ASSERT(Thread_IsMain());
    return g_Keys ? g_Count : 0;
}

VirtualKey* VirtualKey_Get(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return g_Keys && index >= 0 && index < g_Count ? &g_Keys[index] : nullptr;
}

int32_t VirtualKey_FindFree() {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < VirtualKey_Count(); ++i)
        if (g_Keys[i].flags == 0) return i;
    return -1;
}

void VirtualKey_Delete(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    if (VirtualKey* k = VirtualKey_Get(index)) k->flags = 0;
}

void VirtualKey_DeleteAll() {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < VirtualKey_Count(); ++i) g_Keys[i].flags = 0;
}

void VirtualKey_Update() {
    KV_ASSERT(Thread_IsMain());
    if (!g_Keys) return;
    uint64_t mask[kVirtualKeySlots / 64] = {};
    for (PointerSlot& p : g_PointerSnapshot) {
        if (p.state >= 0) continue;
        const float wx = float(p.x), wy = float(p.y);
        const int32_t x = int32_t(Graphics_WindowToRoomX(wx, wy));
        const int32_t y = int32_t(Graphics_WindowToRoomY(wx, wy));
        for (int32_t i = 0; i < g_Count; ++i) {
            const VirtualKey& k = g_Keys[i];
            if (!(k.flags & kVirtualKeyInUse)) continue;
            if (k.x1 <= x && x < k.x2 && k.y1 <= y && y < k.y2) mask[i >> 6] |= uint64_t(1) << (i & 63);
        }
        // Each pointer counts once per turn of the main loop.
        p.state = 0;
    }
    IOFrameState& f = g_IOFrame;
    for (int32_t i = 0; i < g_Count; ++i) {
        const VirtualKey& k = g_Keys[i];
        if (!(k.flags & kVirtualKeyInUse)) continue;
        const bool now = MaskBit(mask, i), before = MaskBit(g_PreviousMask, i);
        if (k.key != 0) {
            // A code outside the key arrays presses nothing.
            if (k.key < 0 || k.key >= kInputKeys) continue;
            if (now) {
                f.keyHeld[k.key] = 1;
                if (!before) f.keyPressed[k.key] = 1;
            } else if (before) {
                f.keyHeld[k.key] = 0;
                f.keyReleased[k.key] = 1;
            }
        } else if (k.button >= 1 && k.button <= kInputButtons) {
            const int32_t at = IO_ButtonIndex(0, k.button);
            if (now && !before) f.buttonPressed[at] = 1;
            else if (now && before) f.buttonHeld[at] = 1;
            else if (!now && before) f.buttonReleased[at] = 1;
        }
    }
    memcpy(g_PreviousMask, mask, sizeof mask);
}

bool VirtualKey_AnyVisible() {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < VirtualKey_Count(); ++i)
        if (g_Keys[i].flags & kVirtualKeyVisible) return true;
    return false;
}

int32_t VirtualKey_WindowRects(float* out, int32_t maxKeys, int32_t windowWidth, int32_t windowHeight, int32_t guiWidth,
                               int32_t guiHeight, int32_t offsetX, int32_t offsetY) {
    KV_ASSERT(Thread_IsMain());
    if (guiWidth <= 0 || guiHeight <= 0) return 0;
    const float sx = float(windowWidth - 2 * offsetX) / float(guiWidth);
    const float sy = float(windowHeight - 2 * offsetY) / float(guiHeight);
    int32_t n = 0;
    for (int32_t i = 0; i < VirtualKey_Count() && n < maxKeys; ++i) {
        const VirtualKey& k = g_Keys[i];
        if (!(k.flags & kVirtualKeyVisible)) continue;
        float* r = out + 4 * n++;
        r[0] = float(k.x1) * sx + float(offsetX);
        r[1] = float(k.y1) * sy + float(offsetY);
        r[2] = float(k.x2) * sx + float(offsetX);
        r[3] = float(k.y2) * sy + float(offsetY);
    }
    return n;
}

void VirtualKey_Draw() {
    KV_ASSERT(Thread_IsMain());
    if (!VirtualKey_AnyVisible()) return;
    int32_t width = 0, height = 0;
    PlatformWindow_GetClientSize(&width, &height);
    if (width <= 0 || height <= 0) return;
    int32_t x1, y1, x2, y2;
    Window_GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    float rects[4 * kVirtualKeySlots];
    const int32_t n = VirtualKey_WindowRects(rects, kVirtualKeySlots, width, height, width, height, x1, y1);
    // The caller brackets this with the screen-drawing calls, which set the
    // projection in window pixels and give the states back afterwards.
    Graphics_SetViewport(0, 0, width, height);
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    for (int32_t i = 0; i < n; ++i) {
        const float* r = rects + 4 * i;
        Draw_RectangleColour(r[0], r[1], r[2], r[3], kWhite, kWhite, kWhite, kWhite, false);
    }
    Graphics_Flush();
}

// ---- saved games -------------------------------------------------------------------------

namespace {
void PutS32(IBuffer* b, int32_t v) { b->WriteValueBytes(&v, 4); }
void PutS16(IBuffer* b, int16_t v) { b->WriteValueBytes(&v, 2); }
bool GetS32(IBuffer* b, int32_t* v) { return b->ReadValueBytes(v, 4) == BUFFER_OK; }
bool GetS16(IBuffer* b, int16_t* v) { return b->ReadValueBytes(v, 2) == BUFFER_OK; }

bool ReadSlot(IBuffer* b, VirtualKey* k) {
    bool ok = GetS16(b, &k->flags) && GetS16(b, &k->index);
    int32_t* words[10] = {&k->x1, &k->y1, &k->x2, &k->y2, &k->width, &k->height, &k->reserved[0], &k->reserved[1], &k->key, &k->button};
    for (int32_t* w : words) ok = ok && GetS32(b, w);
    return ok;
}
}  // namespace

void VirtualKey_Save(IBuffer* buffer) {
    KV_ASSERT(Thread_IsMain());
    PutS32(buffer, kVirtualKeySectionMarker);
    const int32_t count = VirtualKey_Count();
    PutS32(buffer, count);
    for (int32_t i = 0; i < count; ++i) {
        const VirtualKey& k = g_Keys[i];
        PutS16(buffer, k.flags);
        PutS16(buffer, k.index);
        for (int32_t w : {k.x1, k.y1, k.x2, k.y2, k.width, k.height, k.reserved[0], k.reserved[1], k.key, k.button}) PutS32(buffer, w);
    }
}

namespace {

// Reads the section into loaded (kVirtualKeySlots entries); false for a
// section that is not whole or not ours.
bool ReadSection(IBuffer* buffer, VirtualKey* loaded, int32_t* countOut) {
    int32_t marker = 0, count = 0;
    if (!GetS32(buffer, &marker) || marker != kVirtualKeySectionMarker) return false;
    // The table has 128 slots: a saved game claiming more is not ours.
    if (!GetS32(buffer, &count) || count < 0 || count > kVirtualKeySlots) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadSlot(buffer, &loaded[i])) return false;
        // A key code outside the key arrays would press memory beyond them.
        if (loaded[i].key < 0 || loaded[i].key >= kInputKeys) return false;
    }
    *countOut = count;
    return true;
}

}  // namespace

bool VirtualKey_Check(IBuffer* buffer) {
    KV_ASSERT(Thread_IsMain());
    VirtualKey loaded[kVirtualKeySlots];
    int32_t count = 0;
    return ReadSection(buffer, loaded, &count);
}

bool VirtualKey_Load(IBuffer* buffer) {
    KV_ASSERT(Thread_IsMain());
    // Read into a copy first, so a short section leaves the table as it was.
    VirtualKey loaded[kVirtualKeySlots];
    int32_t count = 0;
    if (!ReadSection(buffer, loaded, &count)) return false;
    if (!g_Keys) VirtualKey_CreateTable();
    for (int32_t i = 0; i < kVirtualKeySlots; ++i) ResetSlot(i);
    memcpy(g_Keys, loaded, sizeof(VirtualKey) * size_t(count));
    g_Count = count;
    memset(g_PreviousMask, 0, sizeof g_PreviousMask);
    return true;
}
