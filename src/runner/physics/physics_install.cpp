#include "runner/physics/physics_install.h"

#include <cmath>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/physics/physics_fixture.h"
#include "runner/physics/physics_world.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/physics_hooks.h"

namespace {

void* MakeWorld(float scale, int32_t speed, float gx, float gy) {
    auto* w = new CPhysicsWorld(scale, speed);
    w->SetGravity(gx, gy);
    return w;
}
void* CloneWorld(void* w) { return static_cast<CPhysicsWorld*>(w)->Clone(); }
void DeleteWorld(void* w) { delete static_cast<CPhysicsWorld*>(w); }
void DestroyBody(CInstance* i) { CPhysicsWorld::DestroyBody(i); }
void CarryBody(CInstance* i, CRoom* room) {
    auto* world = static_cast<CPhysicsWorld*>(room->physicsWorld);
    // A persistent room keeps its world, and the body would stay behind in it.
    if (const CPhysicsObject* po = Physics_ObjectOf(i); po && po->world != world) CPhysicsWorld::DestroyBody(i);
    if (!i->physics_body && i->object && i->object->usesPhysics) CInstance_CreatePhysicsFixture(i, room);
}

}  // namespace

void CInstance_CreatePhysicsFixture(CInstance* instance, CRoom* room) {
    const CObject* o = instance->object;
    auto* world = room ? static_cast<CPhysicsWorld*>(room->physicsWorld) : nullptr;
    if (!o || !o->usesPhysics || !world || !Sprite_Exists(instance->sprite_index)) return;
    const float s = world->scale;
    if (o->pointCount <= 0 || !o->shapePoints) {
        GameConsole.Output("Physics data with no vertices found, ignoring\n");
        return;
    }
    const float xs = instance->image_xscale, ys = instance->image_yscale;
    const float* p = o->shapePoints;
    CPhysicsFixture* d = CPhysicsFixture_Create();
    float ox = 0, oy = 0;
    switch (o->collisionShape) {
        case 0:
            if (o->pointCount < 2) {
                CPhysicsFixture_Delete(d->id);
                Error_Raise("Corrupt shape data for %s\n", o->name);
                return;
            }
            if (std::fabs(xs - ys) >= 0.0001f) {
                CPhysicsFixture_Delete(d->id);
                Error_Raise("Image scale for physics object using circle collision should not vary across axes: %s\n",
                            o->name);
                return;
            }
            d->SetCircle(s * p[2] * xs);
            ox = -p[0] * xs;
            oy = -p[1] * xs;
            break;
        case 1:
        case 2:
            d->SetPolygon();
            for (int32_t k = 0; k < o->pointCount; ++k) {
                const int32_t at = xs * ys < 0 ? o->pointCount - 1 - k : k;
                d->points.push_back({s * p[2 * at] * xs, s * p[2 * at + 1] * ys});
            }
            break;
        default: break;
    }
    d->linearDamping = o->linearDamping;
    d->angularDamping = o->angularDamping;
    d->sensor = o->isSensor;
    d->group = int16_t(o->collisionGroup);
    d->density = o->density;
    d->restitution = o->restitution;
    d->friction = o->friction;
    d->awake = o->awake;
    if (o->kinematic) d->kinematic = true;
    world->BindFixture(d, instance, ox, oy, true);
    CPhysicsFixture_Delete(d->id);
}

void Physics_InstallHooks() {
    g_PhysicsHooks.makeWorld = MakeWorld;
    g_PhysicsHooks.cloneWorld = CloneWorld;
    g_PhysicsHooks.deleteWorld = DeleteWorld;
    g_PhysicsHooks.createFixture = CInstance_CreatePhysicsFixture;
    g_PhysicsHooks.destroyBody = DestroyBody;
    g_PhysicsHooks.carryBody = CarryBody;
}

void Physics_Shutdown() { CPhysicsFixture_DeleteAll(); }
