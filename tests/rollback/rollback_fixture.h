// A room of managed instances for the rollback tests: the script runtime and
// its builtins, objects "o_player" (0) and "o_ghost" (1), a current room, and
// instances posed with known field values; and a builder of the bytes a saved
// frame should hold.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/room/room.h"
#include "runner/sequence/anim_curve.h"
#include "runner/world/instance.h"
#include "support/runtime_state.h"
#include "world/world_fixture.h"

// Little-endian bytes, appended field by field.
struct Bytes {
    std::string b;
    template <typename T>
    Bytes& put(T v) {
        b.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    Bytes& u8(uint8_t v) { return put(v); }
    Bytes& s16(int16_t v) { return put(v); }
    Bytes& s32(int32_t v) { return put(v); }
    Bytes& u32(uint32_t v) { return put(v); }
    Bytes& u64(uint64_t v) { return put(v); }
    Bytes& f32(float v) { return put(v); }
    Bytes& f64(double v) { return put(v); }
    Bytes& text(const char* t) {
        b.append(t, std::strlen(t) + 1);
        return *this;
    }
    Bytes& raw(const std::string& s) {
        b += s;
        return *this;
    }
    // A variable entry's name; the value follows.
    Bytes& var(const char* name) { return text(name); }
};

// The first offset at which two byte strings differ, for messages.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "first difference at byte " + std::to_string(i) + " of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size());
}

class RollbackRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        RuntimeState_RegisterBuiltins();
        // The global container keeps the shared prototypes and cached methods alive, as a game's does.
        RuntimeState_MakeGlobals();
        ObjectTable_Create();
        // Both objects are managed: an instance made again by a load takes that from its object.
        World_AddObject(0, -1, "o_player")->flags |= COBJECT_FLAG_MANAGED;
        World_AddObject(1, -1, "o_ghost")->flags |= COBJECT_FLAG_MANAGED;
        room_ = new CRoom();
        Room_SetCurrent(room_, 0);
    }
    void TearDown() override {
        Room_SetCurrent(nullptr, -1);
        delete room_;
        AnimCurveManager::Reset();
        Reset();
    }
    static void Reset() {
        Room_FreeAll();
        Instance_ResetAll();
        Path_Init();
        RuntimeState_Reset();
    }

    // A managed instance of object n whose fields hold the values
    // ExpectedHead writes (x and y given).
    CInstance* Managed(int32_t objectIndex, float x, float y) {
        CInstance* i = room_->CreateInstance(x, y, objectIndex);
        Pose(i, x, y);
        return i;
    }
    static void Pose(CInstance* i, float x, float y) {
        // The layer and collision-tree bits are the live room's and are not saved.
        i->flags = INSTANCE_FLAG_MANAGED | INSTANCE_FLAG_CREATED | INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_ON_LAYER |
                   INSTANCE_FLAG_IN_COLLISION_TREE;
        i->sprite_index = 4;
        i->sequence_head = 0.25f;
        i->sequence_head_previous = 0.125f;
        i->sequence_speed_factor = 1;
        i->image_index = 2;
        i->image_speed = 0.5f;
        i->image_xscale = -1;
        i->image_yscale = 2;
        i->image_angle = 90;
        i->image_alpha = 0.75f;
        i->image_blend = 0x00FF00;
        i->mask_index = 7;
        i->depth = -10;
        i->x = x;
        i->y = y;
        i->xstart = 1;
        i->ystart = 2;
        i->xprevious = x - 1;
        i->yprevious = y - 1;
        i->direction = 45;
        i->speed = 3;
        i->friction = 0.5f;
        i->gravity_direction = 270;
        i->gravity = 0.25f;
        i->hspeed = 1.5f;
        i->vspeed = -1.5f;
        i->bbox_left = 10;
        i->bbox_top = 20;
        i->bbox_right = 30;
        i->bbox_bottom = 40;
        for (int32_t a = 0; a < 12; ++a) i->alarm[a] = a == 3 ? 60 : -1;
        i->mouse_state = 2;
        i->skeleton_frame_count = -1;
    }
    // The fixed part of a posed instance's record, up to its variable count.
    static Bytes ExpectedHead(int32_t objectIndex, float x, float y, bool withPath = false) {
        Bytes e;
        e.u32(INSTANCE_FLAG_MANAGED | INSTANCE_FLAG_CREATED | INSTANCE_FLAG_VISIBLE);
        e.s32(objectIndex).s32(4);
        e.f32(0.25f).f32(0.125f).f32(1);         // sequence position, last position, direction
        e.f32(2).f32(0.5f).f32(-1).f32(2).f32(90).f32(0.75f);  // image index, speed, scales, angle, alpha
        e.u32(0x00FF00).s32(7);                  // blend, mask
        e.f32(-10).f32(x).f32(y).f32(1).f32(2).f32(x - 1).f32(y - 1);
        e.f32(45).f32(3).f32(0.5f).f32(270).f32(0.25f).f32(1.5f).f32(-1.5f);
        e.f32(10).f32(30).f32(20).f32(40);       // box: left, right, top, bottom
        e.s32(0);                                // not persistent
        for (int32_t a = 0; a < 12; ++a) e.s32(a == 3 ? 60 : -1);
        e.s32(withPath ? 1 : 0);
        if (withPath) {
            e.s32(2).f32(0.5f).f32(0.25f).f32(4).f32(1).f32(0);  // path index, positions, speed, scale, orientation
            e.s32(1).f32(100).f32(200);                          // end action, start
            e.s32(-1).f32(0).f32(0).f32(1);                      // timeline index, positions, speed
        }
        e.s16(2).f32(-1);
        return e;
    }

    static RValue Real(double d) {
        RValue v;
        RValue_InitReal(&v, d);
        return v;
    }
    static RValue Object(ZZObjectBase* o) {
        RValue v;
        RValue_InitObject(&v, o);
        return v;
    }
    static RValue Ref(int32_t type, int32_t index) {
        RValue v;
        RValue_InitRef(&v, type, index);
        return v;
    }
    static ZZObjectBase* NewStruct() {
        ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
        Struct_InitObjectPrototype(s);
        return s;
    }
    // Stores an array of the values in the object's variable.
    static void SetArray(ZZObjectBase* o, const char* name, std::vector<RValue> items) {
        RValue v{};
        v.kind = KIND_ARRAY;
        v.arr = Array_New();
        for (size_t k = 0; k < items.size(); ++k) Array_StoreElement(&v, &items[k], nullptr, int32_t(k));
        o->AddRValueByName(name, &v);
        RValue_Release(&v);
    }
    static void SetString(ZZObjectBase* o, const char* name, const char* text) { o->AddStringByName(name, text); }

    // The frame section a writer gives for the room now.
    static std::string Section();

    CRoom* room_ = nullptr;
};
