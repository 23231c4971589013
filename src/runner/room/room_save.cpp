// The room's part of a saved game: its settings, its eight views, its layers
// and its two instance lists, as 4-byte words and zero-terminated texts.
//
// A saved game is a file the player can edit. The settings and views are
// read whole before any of them is applied; instances are read one by one,
// each refused whole by its own reader, and a refused one ends the read.
#include <cmath>
#include <cstring>
#include <memory>

#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/core/buffer.h"
#include "runner/core/gc.h"
#include "runner/room/room.h"
#include "runner/world/instance.h"

namespace {

bool Put(IBuffer* b, const void* word) { return b->WriteValueBytes(word, 4) == BUFFER_OK; }
bool PutS32(IBuffer* b, int32_t v) { return Put(b, &v); }
bool PutF32(IBuffer* b, float v) { return Put(b, &v); }
bool PutText(IBuffer* b, const char* text) { return b->WriteString(text ? text : "") == BUFFER_OK; }

bool Get(IBuffer* b, void* word) { return b->ReadValueBytes(word, 4) == BUFFER_OK; }
bool GetS32(IBuffer* b, int32_t* v) { return Get(b, v); }
bool GetF32(IBuffer* b, float* v) { return Get(b, v); }

// Truncation toward zero, defined for every float a script can set.
int32_t Truncate(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

bool SaveView(IBuffer* b, const RoomView& v) {
    return PutS32(b, v.visible ? 1 : 0) && PutS32(b, Truncate(v.viewX)) && PutS32(b, Truncate(v.viewY)) &&
           PutS32(b, Truncate(v.viewWidth)) && PutS32(b, Truncate(v.viewHeight)) && PutS32(b, v.portX) &&
           PutS32(b, v.portY) && PutS32(b, v.portWidth) && PutS32(b, v.portHeight) && PutF32(b, v.angle) &&
           PutS32(b, v.hBorder) && PutS32(b, v.vBorder) && PutS32(b, v.hSpeed) && PutS32(b, v.vSpeed) &&
           PutS32(b, v.followObject) && PutS32(b, v.surfaceId) && PutS32(b, v.cameraId);
}

bool LoadView(IBuffer* b, RoomView* v) {
    int32_t visible, x, y, w, h;
    if (!GetS32(b, &visible) || !GetS32(b, &x) || !GetS32(b, &y) || !GetS32(b, &w) || !GetS32(b, &h)) return false;
    v->visible = visible != 0;
    v->viewX = float(x);
    v->viewY = float(y);
    v->viewWidth = float(w);
    v->viewHeight = float(h);
    return GetS32(b, &v->portX) && GetS32(b, &v->portY) && GetS32(b, &v->portWidth) && GetS32(b, &v->portHeight) &&
           GetF32(b, &v->angle) && GetS32(b, &v->hBorder) && GetS32(b, &v->vBorder) && GetS32(b, &v->hSpeed) &&
           GetS32(b, &v->vSpeed) && GetS32(b, &v->followObject) && GetS32(b, &v->surfaceId) &&
           GetS32(b, &v->cameraId);
}

bool SaveList(IBuffer* b, const RoomInstanceList& list) {
    if (!PutS32(b, list.count)) return false;
    for (CInstance* i = list.first; i; i = i->next_active)
        if (!i->SaveToBuffer(b)) return false;
    return true;
}

// Reads `count` instances onto the list; false at the first refused one.
bool LoadList(CRoom* room, IBuffer* b, bool deactivated, bool link) {
    int32_t count = 0;
    if (!GetS32(b, &count) || count < 0) return false;
    for (int32_t n = 0; n < count; ++n) {
        // Owned here until filed: a refused record may leave by a script exception.
        std::unique_ptr<CInstance> owned(new CInstance(0));
        if (!owned->LoadFromBuffer(b, link && !deactivated)) return false;
        CInstance* instance = owned.release();
        ObjectContainer_Add(instance);
        if (deactivated) {
            instance->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST;
            room->deactivatedInstances.Append(instance);
        } else {
            room->activeInstances.Append(instance);
        }
        if (link) Instance_AddToIdHash(instance);
    }
    return true;
}

}  // namespace

bool CRoom::SaveToBuffer(IBuffer* b) {
    if (physicsWorld || physicsEnabled) {
        Error_Raise("ERROR: game_save unavailable for rooms using physics");
        return false;
    }
    bool ok = PutText(b, caption) && PutS32(b, width) && PutS32(b, height) && PutS32(b, speed) &&
              PutS32(b, persistent ? 1 : 0) && PutText(b, creationCodeText) && PutS32(b, viewsEnabled ? 1 : 0);
    for (const RoomView& v : views) ok = ok && SaveView(b, v);
    ok = ok && SaveLayers(b);
    return ok && SaveList(b, activeInstances) && SaveList(b, deactivatedInstances);
}

bool CRoom::LoadFromBuffer(IBuffer* b, bool linkInstances) {
    char* newCaption = b->ReadString();
    if (!newCaption) return false;
    int32_t w, h, sp, pers, viewsOn;
    RoomView newViews[ROOM_VIEW_COUNT];
    char* codeText = nullptr;
    bool ok = GetS32(b, &w) && GetS32(b, &h) && GetS32(b, &sp) && GetS32(b, &pers) &&
              (codeText = b->ReadString()) != nullptr && GetS32(b, &viewsOn);
    for (RoomView& v : newViews) ok = ok && LoadView(b, &v);
    if (!ok) {
        if (codeText) KV_FREE(codeText);
        KV_FREE(newCaption);
        return false;
    }
    Room_SetText(&caption, newCaption);
    KV_FREE(newCaption);
    Room_SetText(&creationCodeText, codeText);
    KV_FREE(codeText);
    width = w;
    height = h;
    speed = sp;
    persistent = pers != 0;
    viewsEnabled = viewsOn != 0;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) views[i] = newViews[i];
    if (!LoadLayers(b)) return false;
    return LoadList(this, b, false, linkInstances) && LoadList(this, b, true, linkInstances);
}

