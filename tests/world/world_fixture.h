// A small world for tests: objects with parents in the object table, a
// current room, instances made in it, and everything put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/path.h"
#include "support/runtime_state.h"

// Object n, child of parent (-1 none), named, in the object table with the
// parent links made again.
inline CObject* World_AddObject(int32_t n, int32_t parent, const char* name) {
    auto* o = new CObject();
    o->index = n;
    o->parentIndex = parent;
    o->SetName(name);
    ObjectTable_Insert(n, o);
    Object_LinkParents();
    return o;
}

// A sprite of one frame whose box (the whole w x h image, collision by box)
// gives an instance the box w x h from its position.
inline int32_t World_BoxSprite(int32_t w, int32_t h) {
    auto* s = new CSprite();
    s->width = w;
    s->height = h;
    s->bboxRight = float(w - 1);
    s->bboxBottom = float(h - 1);
    s->numFrames = 1;
    s->collisionKind = SPRITE_COLLISION_BOX;
    return Sprite_Add(s);
}

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        ObjectTable_Create();
        room_ = new CRoom();
        Room_SetCurrent(room_, 0);
    }
    void TearDown() override {
        Room_SetCurrent(nullptr, -1);
        delete room_;
        Reset();
    }
    static void Reset() {
        Room_FreeAll();
        Instance_ResetAll();
        Sprite_FreeAll();
        Path_Init();
        RuntimeState_Reset();
    }

    static CObject* AddObject(int32_t n, int32_t parent, const char* name) { return World_AddObject(n, parent, name); }
    // An instance of object n in the room that has passed its Create event.
    CInstance* Make(int32_t objectIndex, float x = 0, float y = 0) {
        CInstance* i = room_->CreateInstance(x, y, objectIndex);
        i->flags |= INSTANCE_FLAG_CREATED;
        return i;
    }

    CRoom* room_ = nullptr;
};
