// A room with a physics world for the physics tests: objects with collision
// handlers that record what they saw, the physics builtins and phy_
// variables registered, instances made in the room, and calls by name.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/code/code_runner.h"
#include "runner/code/error.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/value_helpers.h"
#include "runner/physics/physics_fixture.h"
#include "runner/physics/physics_functions.h"
#include "runner/physics/physics_world.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"
#include "support/builtin_call.h"
#include "support/link_table_builder.h"
#include "support/runtime_state.h"
#include "support/wad_fixture.h"
#include "world/world_fixture.h"

// What one collision handler saw.
struct PhysicsMet {
    int32_t self, other;
    double points;
    double x0, nx0, ny0;
    RValue x1;  // point 1's x: unset when there is none
};
inline std::vector<PhysicsMet> g_physicsMet;
// Run by a collision handler after recording (may destroy bodies).
inline void (*g_physicsOnHit)(CInstance* self, CInstance* other) = nullptr;

inline RValue PhysicsVar(CInstance* self, const char* name, int32_t index = ARRAY_WHOLE_VALUE_INDEX) {
    RValue r;
    RValue_InitUnset(&r);
    BuiltinVar_Get(self, BuiltinVar_Find(name), index, r);
    return r;
}
inline double PhysicsNum(CInstance* self, const char* name, int32_t index = ARRAY_WHOLE_VALUE_INDEX) {
    RValue r = PhysicsVar(self, name, index);
    EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_REAL)) << name;
    return r.real;
}
inline bool PhysicsSet(CInstance* self, const char* name, double v) {
    RValue r;
    RValue_InitReal(&r, v);
    return BuiltinVar_Set(self, BuiltinVar_Find(name), ARRAY_WHOLE_VALUE_INDEX, &r);
}

inline void PhysicsHit(ZZObjectBase* selfObject, ZZObjectBase* otherObject) {
    auto* self = reinterpret_cast<CInstance*>(selfObject);
    auto* other = reinterpret_cast<CInstance*>(otherObject);
    PhysicsMet m{self->id, other->id, PhysicsNum(self, "phy_collision_points"), 0, 0, 0, {}};
    if (m.points > 0) {
        m.x0 = PhysicsNum(self, "phy_collision_x", 0);
        m.nx0 = PhysicsNum(self, "phy_col_normal_x", 0);
        m.ny0 = PhysicsNum(self, "phy_col_normal_y", 0);
    }
    m.x1 = PhysicsVar(self, "phy_collision_x", int32_t(m.points));
    g_physicsMet.push_back(m);
    if (g_physicsOnHit) g_physicsOnHit(self, other);
}

class PhysicsTest : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        WorldReset();
        g_physicsMet.clear();
        g_physicsOnHit = nullptr;
        g_EventDepth = 0;
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
        RuntimeState_RegisterBuiltins();
        PhysicsFunctions_Register();
        builder_ = CLinkTableBuilder();
        EXPECT_EQ(builder_.Code("kvl_Object_o_Hit_0", PhysicsHit), 0);
        builder_.Install();
        CWadWriter w;
        w.AddHeader({});
        image_ = w.Build().bytes;
        ASSERT_TRUE(WadFixture::Load(image_)) << Wad_LastError();
        RuntimeState_MakeGlobals();
        ASSERT_TRUE(Script_Prepare());
        ObjectTable_Create();
        g_LastInternalObjectIndex = -1;
        room_ = new CRoom();
        Room_SetCurrent(room_, 0);
        world_ = new CPhysicsWorld(0.1f, 60);
        room_->physicsWorld = world_;
    }
    void TearDown() override {
        Error_SetThrowing(false);
        Room_SetCurrent(nullptr, -1);
        delete room_;
        LayerManager_FreePendingLayers();  // the UI layers the room parked
        WorldReset();
        WadFixture::TearDown();
        handlers_.clear();
        Object_FreeEventLists();
    }
    static void WorldReset() {
        Room_FreeAll();
        Instance_ResetAll();
        Sprite_FreeAll();
        RuntimeState_Reset();
    }

    // Objects 0..n-1 named o0, o1 ... with physics settings on (so that the
    // game keeps collision pairs).
    void AddObjects(int32_t n) {
        for (int32_t k = 0; k < n; ++k) {
            CObject* o = World_AddObject(k, -1, ("o" + std::to_string(k)).c_str());
            o->usesPhysics = true;
        }
        g_ObjectCount = n;
    }
    // A collision handler of object n for object target; the pairs are
    // rebuilt as the loader builds them.
    void HandleCollisionWith(int32_t n, int32_t target) {
        handlers_.push_back(std::make_unique<CEvent>(n));
        handlers_.back()->SetCode(CCode_GetByIndex(CCode_Register(0, 0)));
        Object_FindByIndex(n)->events.Insert(Event_Key(EVENT_COLLISION, target), handlers_.back().get());
        Object_BuildEventLists();
    }
    CInstance* Make(int32_t objectIndex, float x, float y) {
        CInstance* i = room_->CreateInstance(x, y, objectIndex);
        i->flags |= INSTANCE_FLAG_CREATED;
        return i;
    }
    // A box fixture definition (half sizes in pixels) of that density.
    CPhysicsFixture* Box(float hw, float hh, float density) {
        CPhysicsFixture* f = CPhysicsFixture_Create();
        f->SetBox(hw * world_->scale, hh * world_->scale);
        f->density = density;
        return f;
    }
    int32_t Bind(CPhysicsFixture* f, CInstance* i, float ox = 0, float oy = 0) {
        return world_->BindFixture(f, i, ox, oy, false);
    }
    // Calls a builtin with self; a raised error lands in *error.
    HeldValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr,
                   std::string* error = nullptr) {
        Error_ClearPending();
        Error_SetThrowing(false);
        HeldValue r;
        r.kind = KIND_UNDEFINED;
        CallBuiltinInto(r, name, args, self, self);
        if (error) *error = Error_LastText();
        Error_ClearPending();
        return r;
    }

    CLinkTableBuilder builder_;
    std::vector<uint8_t> image_;
    std::vector<std::unique_ptr<CEvent>> handlers_;
    CRoom* room_ = nullptr;
    CPhysicsWorld* world_ = nullptr;
};
