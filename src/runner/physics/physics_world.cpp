#include "runner/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/profiler.h"
#include "runner/data/game_header.h"
#include "runner/physics/physics_debug_draw.h"
#include "runner/physics/physics_fixture.h"
#include "runner/physics/physics_joint.h"
#include "runner/physics/physics_particles.h"
#include "runner/room/room.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/perform_event.h"

namespace {

constexpr float kPi = 3.1415927f;
double (*g_fpsSource)() = nullptr;
bool g_debug = false;

CInstance* InstanceOf(const b2Body* body) {
    return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

void Wake(b2Body* body) {
    if (!body->IsAwake()) body->SetAwake(true);
}

// Collision events come from these reports: every solved contact, and the
// beginning of every contact with a sensor (sensors are never solved).
class ContactListener : public b2ContactListener {
public:
    explicit ContactListener(CPhysicsWorld* world) : world_(world) {}
    void BeginContact(b2Contact* contact) override {
        if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world_->PushContact(contact);
    }
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override { world_->PushContact(contact); }

private:
    CPhysicsWorld* world_;
};

// Our 32-bit categories and masks in place of Box2D's 16-bit filter.
class ContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* fa, b2Fixture* fb) override {
        const BoundFixture* a = Physics_FixtureData(fa);
        const BoundFixture* b = Physics_FixtureData(fb);
        if (!a || !b) return false;
        if (a->group == b->group && a->group != 0) return a->group > 0;
        return (a->category & b->mask) != 0 && (b->category & a->mask) != 0;
    }
};

// The points of a record across its manifolds: (manifold, point) of index i.
bool LocatePoint(const PhysicsContactRecord& r, int32_t index, int32_t* manifold, int32_t* point) {
    if (index < 0) return false;
    int32_t before = 0;
    for (int32_t k = 0; k < r.count; ++k) {
        const int32_t n = r.manifolds[k].pointCount;
        if (before + n > index) {
            *manifold = k;
            *point = index - before;
            return true;
        }
        before += n;
    }
    return false;
}

bool Involves(const PhysicsContactRecord* r, const CInstance* instance) {
    if (!r || !instance) return false;
    return (r->a && r->a->body && InstanceOf(r->a->body) == instance) ||
           (r->b && r->b->body && InstanceOf(r->b->body) == instance);
}

}  // namespace

// ---- the physics object ----

CPhysicsObject::CPhysicsObject(CPhysicsWorld* w, b2Body* b, int32_t c) : world(w), body(b), category(c) {
    previousX = b->GetPosition().x;
    previousY = b->GetPosition().y;
}

CPhysicsObject::~CPhysicsObject() {
    PhysicsJoint_DeleteForBody(body);
    for (auto& [id, f] : fixtures) world->ForgetFixture(f.get());
    world->world->DestroyBody(body);
}

int32_t CPhysicsObject::AddFixture(std::unique_ptr<BoundFixture> fixture) {
    const int32_t id = nextFixtureId++;
    fixtures[id] = std::move(fixture);
    return id;
}

BoundFixture* CPhysicsObject::Fixture(int32_t id) {
    const auto it = fixtures.find(id);
    return it == fixtures.end() ? nullptr : it->second.get();
}

bool CPhysicsObject::RemoveFixture(int32_t id) {
    const auto it = fixtures.find(id);
    if (it == fixtures.end()) return false;
    world->ForgetFixture(it->second.get());
    for (b2Fixture* part : it->second->parts) body->DestroyFixture(part);
    fixtures.erase(it);
    return true;
}

void CPhysicsObject::SetPosition(float x, float y) {
    if (!Physics_Check(std::isfinite(x) && std::isfinite(y), "The physics position is not a number")) return;
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    Wake(body);
}

void CPhysicsObject::SetRotation(float degrees) {
    const float a = degrees * kPi / 180.0f;
    if (!Physics_Check(std::isfinite(a), "The physics rotation is not a number")) return;
    body->SetTransform(body->GetPosition(), a);
    Wake(body);
}

void CPhysicsObject::SetLinearVelocity(float x, float y) {
    if (!Physics_Check(std::isfinite(x) && std::isfinite(y), "The physics velocity is not a number")) return;
    if ((x != 0 || y != 0) && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
    if (body->GetType() != b2_staticBody) body->SetLinearVelocity(b2Vec2(x, y));
    Wake(body);
}

void CPhysicsObject::SetAngularVelocity(float degrees) {
    const float w = degrees * kPi / 180.0f;
    if (!Physics_Check(std::isfinite(w), "The physics angular velocity is not a number")) return;
    if (body->GetType() != b2_staticBody) body->SetAngularVelocity(w);
    Wake(body);
}

// ---- the world ----

CPhysicsWorld::CPhysicsWorld(float s, int32_t speed) : updateSpeed(speed), scale(s) {
    world = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
    listener_ = std::make_unique<ContactListener>(this);
    filter_ = std::make_unique<ContactFilter>();
    debugRender_ = std::make_unique<CPhysicsDebugRender>(this);
    world->SetContactListener(listener_.get());
    world->SetContactFilter(filter_.get());
    world->SetDebugDraw(debugRender_.get());
    contacts.resize(10);
}

CPhysicsWorld::~CPhysicsWorld() {
    particles_.reset();
    world->SetContactListener(nullptr);
    DeleteAllObjects();
    // Joint records of this world go with it, current room or not.
    PhysicsJoint_DeleteForWorld(this);
    world.reset();
}

void CPhysicsWorld::DeleteAllObjects() {
    for (b2Body* b = world->GetBodyList(); b;) {
        b2Body* next = b->GetNext();
        if (CInstance* i = InstanceOf(b); i && i->physics_body) DestroyBody(i);
        b = next;
    }
}

CPhysicsWorld* CPhysicsWorld::Clone() const {
    auto* w = new CPhysicsWorld(scale, updateSpeed);
    w->iterations = iterations;
    w->world->SetGravity(world->GetGravity());
    return w;
}

PhysicsParticleSystem& CPhysicsWorld::Particles() {
    if (!particles_) particles_ = std::make_unique<PhysicsParticleSystem>(this);
    return *particles_;
}

void CPhysicsWorld::SetGravity(float x, float y) {
    world->SetGravity(b2Vec2(x, y));
    if (x == 0 && y == 0) return;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody) Wake(b);
}

int32_t CPhysicsWorld::AssignCollisionCategory(int32_t o) {
    const std::vector<std::pair<int32_t, int32_t>> pairs = Object_CollisionPairList();
    std::vector<int32_t> partners;
    partners.reserve(pairs.size());
    for (const auto& [a, b] : pairs) {
        if (a == o && b != -1) partners.push_back(b);
        else if (b == o && a != -1) partners.push_back(a);
    }
    if (partners.empty()) return -1;
    // Objects whose partners all come from an ancestor share its category.
    for (std::vector<int32_t> seen{o};;) {
        const CObject* object = Object_FindByIndex(o);
        if (!object || object->parentIndex < 0 || !Object_FindByIndex(object->parentIndex)) break;
        const int32_t parent = object->parentIndex;
        if (std::find(seen.begin(), seen.end(), parent) != seen.end()) break;
        size_t count = 0;
        for (const auto& [a, b] : pairs)
            if ((a == parent && b != -1) || (b == parent && a != -1)) ++count;
        if (count != partners.size()) break;
        o = parent;
        seen.push_back(o);
    }
    int32_t result = -1;
    for (int32_t e = 0; e < 32 && result < 0; ++e)
        if (categories[e].objectIndex == o) result = e;
    if (result < 0) {
        for (int32_t e = 0; e < 32 && result < 0; ++e)
            if (categories[e].objectIndex == -1) result = e;
        if (result < 0) {
            Error_Raise(
                "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
                "overheads where possible.",
                Object_GetName(o));
            return -1;
        }
        categories[result] = {o, 1u << result, 0u};
    }
    for (const int32_t p : partners)
        for (PhysicsCategory& e : categories)
            if (e.objectIndex == p) {
                categories[result].maskBits |= e.categoryBits;
                e.maskBits |= categories[result].categoryBits;
            }
    return result;
}

namespace {

// Box2D fixtures for a definition, its points moved by the offset (metres).
// False (raised) when the shape cannot be made.
// Whether Box2D's mass reset of a dynamic body with these shapes added (of
// that density) gives a positive rotational inertia about the centre of
// mass: it asserts otherwise, which a shape far from a small body's origin
// can bring about by rounding. The same sums in the same order as Box2D.
bool InertiaUsable(const b2Body* body, const std::vector<std::unique_ptr<b2Shape>>& added, float density) {
    if (body->GetType() != b2_dynamicBody || body->IsFixedRotation()) return true;
    float mass = 0, inertia = 0;
    b2Vec2 centre(0, 0);
    auto sum = [&](const b2MassData& m) {
        mass += m.mass;
        centre += m.mass * m.center;
        inertia += m.I;
    };
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        if (f->GetDensity() == 0.0f) continue;
        b2MassData m;
        f->GetMassData(&m);
        sum(m);
    }
    if (density != 0.0f)
        for (const auto& shape : added) {
            b2MassData m;
            shape->ComputeMass(&m, density);
            sum(m);
        }
    if (mass > 0.0f) centre *= 1.0f / mass;
    return !(inertia > 0.0f) || inertia - mass * b2Dot(centre, centre) > 0.0f;
}

bool MakeParts(CPhysicsFixture* d, CInstance* instance, b2Body* body, b2Vec2 offset, BoundFixture* bound) {
    const char* name = Object_GetName(instance->object_index);
    std::vector<std::unique_ptr<b2Shape>> shapes;
    switch (d->shape) {
        case PHYSICS_SHAPE_CIRCLE: {
            if (!std::isfinite(d->radius) || !offset.IsValid()) {
                Error_Raise("Corrupt shape data for %s\n", name);
                return false;
            }
            auto c = std::make_unique<b2CircleShape>();
            c->m_radius = std::fabs(d->radius);
            c->m_p = offset;
            shapes.push_back(std::move(c));
            break;
        }
        case PHYSICS_SHAPE_POLYGON: {
            std::vector<b2Vec2> moved;
            for (const b2Vec2& p : d->points) moved.push_back(p + offset);
            std::vector<std::vector<b2Vec2>> pieces;
            if (d->points.size() < 3 || !Physics_ConvexPieces(moved, &pieces)) {
                Error_Raise("Too few vertices in polygon shape fixture for %s", name);
                return false;
            }
            for (const auto& piece : pieces) {
                auto p = std::make_unique<b2PolygonShape>();
                p->Set(piece.data(), int32(piece.size()));
                p->m_radius = kPhysicsPolygonRadius;
                shapes.push_back(std::move(p));
            }
            break;
        }
        case PHYSICS_SHAPE_EDGE:
        case PHYSICS_SHAPE_CHAIN: {
            const auto& ps = d->points;
            const size_t n = ps.size();
            const size_t edges = d->shape == PHYSICS_SHAPE_EDGE ? 1 : (d->chainClosed && n > 2 ? n : n - 1);
            for (size_t i = 0; n >= 2 && i < edges; ++i) {
                const b2Vec2 a = ps[i] + offset, b = ps[(i + 1) % n] + offset;
                if (!a.IsValid() || !b.IsValid()) break;
                // Two-sided, as scripts expect of chains.
                auto e = std::make_unique<b2EdgeShape>();
                e->SetTwoSided(a, b);
                e->m_radius = kPhysicsPolygonRadius;
                shapes.push_back(std::move(e));
            }
            if (shapes.empty()) {
                Error_Raise("Too few vertices in chain shape fixture for %s", name);
                return false;
            }
            break;
        }
        default: Error_Raise("No fixture shape data present for %s\n", name); return false;
    }
    if (!InertiaUsable(body, shapes, d->density)) {
        Error_Raise("The fixture of %s lies too far from its body's origin for its size", name);
        return false;
    }
    b2FixtureDef def;
    def.friction = d->friction;
    def.restitution = d->restitution;
    def.density = d->density;
    def.isSensor = d->sensor;
    def.filter.categoryBits = 0xFFFF;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = d->group;
    def.userData.pointer = reinterpret_cast<uintptr_t>(bound);
    for (const auto& shape : shapes) {
        def.shape = shape.get();
        bound->parts.push_back(body->CreateFixture(&def));
    }
    return true;
}

}  // namespace

bool Physics_InertiaUsable(const b2Body* body) { return InertiaUsable(body, {}, 0.0f); }

namespace {

b2Vec2 Rotate(float x, float y, float a) {
    if (x == 0 && y == 0) return b2Vec2(0, 0);
    const float c = std::cos(a), s = std::sin(a);
    return b2Vec2(x * c - y * s, x * s + y * c);
}

}  // namespace

int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* d, CInstance* i, float ox, float oy, bool origin) {
    const char* name = Object_GetName(i->object_index);
    if (d->shape == PHYSICS_SHAPE_POLYGON && d->points.size() < 3) {
        Error_Raise("Too few vertices in polygon shape fixture for %s", name);
        return -1;
    }
    if (d->shape == PHYSICS_SHAPE_NONE) {
        Error_Raise("No fixture shape data present for %s\n", name);
        return -1;
    }
    const int32_t c = AssignCollisionCategory(i->object_index);
    auto bound = std::make_unique<BoundFixture>();
    if (c >= 0) {
        bound->category = categories[c].categoryBits;
        bound->mask = categories[c].maskBits;
    }
    bound->group = d->group;
    const b2BodyType kind = d->density > 0 ? b2_dynamicBody : d->kinematic ? b2_kinematicBody : b2_staticBody;
    const float a = -i->image_angle * kPi / 180.0f;

    if (CPhysicsObject* po = Physics_ObjectOf(i)) {
        if (!po->body->GetFixtureList()) po->body->SetType(kind);
        const b2Vec2 offset = Rotate(ox * scale, oy * scale, a);
        bound->body = po->body;
        if (!MakeParts(d, i, po->body, offset, bound.get())) {
            for (b2Fixture* f : bound->parts) po->body->DestroyFixture(f);
            return -1;
        }
        return po->AddFixture(std::move(bound));
    }

    b2BodyDef bd;
    bd.type = kind;
    bd.angle = a;
    bd.linearDamping = d->linearDamping;
    bd.angularDamping = d->angularDamping;
    bd.allowSleep = true;
    bd.awake = d->awake;
    bd.userData.pointer = reinterpret_cast<uintptr_t>(i);
    if (origin) {
        const b2Vec2 r = Rotate(ox, oy, a);
        bd.position.Set((i->x - r.x) * scale, (i->y - r.y) * scale);
    } else {
        bd.position.Set(i->x * scale, i->y * scale);
    }
    // Box2D asserts on these.
    if (!bd.position.IsValid() || !std::isfinite(bd.angle) || !(bd.linearDamping >= 0) || !(bd.angularDamping >= 0)) {
        Error_Raise("Invalid physics body settings for %s (position, angle or damping)", name);
        return -1;
    }
    b2Body* body = world->CreateBody(&bd);
    const b2Vec2 offset = origin ? b2Vec2(0, 0) : Rotate(ox * scale, oy * scale, a);
    bound->body = body;
    if (!MakeParts(d, i, body, offset, bound.get())) {
        world->DestroyBody(body);
        return -1;
    }
    auto* po = new CPhysicsObject(this, body, c);
    if (origin) {
        po->originX = ox;
        po->originY = oy;
    }
    i->physics_body = po;
    const int32_t id = po->AddFixture(std::move(bound));
    // A new category may have widened others' masks.
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        const CInstance* owner = InstanceOf(b);
        const CPhysicsObject* other = owner ? Physics_ObjectOf(owner) : nullptr;
        if (!other || other->category < 0) continue;
        for (const auto& [fid, f] : other->fixtures) {
            f->category = categories[other->category].categoryBits;
            f->mask = categories[other->category].maskBits;
            for (b2Fixture* part : f->parts) part->Refilter();
        }
    }
    return id;
}

void CPhysicsWorld::DestroyBody(CInstance* instance) {
    CPhysicsObject* po = Physics_ObjectOf(instance);
    instance->physics_body = nullptr;
    delete po;
}

// ---- contacts ----

void CPhysicsWorld::PushContact(b2Contact* contact) {
    BoundFixture* fa = Physics_FixtureData(contact->GetFixtureA());
    BoundFixture* fb = Physics_FixtureData(contact->GetFixtureB());
    if (!fa || !fb) return;
    b2WorldManifold wm;
    contact->GetWorldManifold(&wm);
    PhysicsContactRecord* found = nullptr;
    if (linearContactMerge) {
        for (int32_t k = 0; k < contactCount && !found; ++k) {
            PhysicsContactRecord& r = contacts[size_t(k)];
            if ((r.a == fa && r.b == fb) || (r.a == fb && r.b == fa)) found = &r;
        }
    } else {
        const auto key = fa < fb ? std::make_pair<const void*, const void*>(fa, fb)
                                 : std::make_pair<const void*, const void*>(fb, fa);
        const auto [it, inserted] = contactIndex_.try_emplace(key, contactCount);
        if (!inserted) found = &contacts[size_t(it->second)];
    }
    if (found) {
        if (found->count == 8) {
            SystemConsole.Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        found->manifolds[found->count] = *contact->GetManifold();
        found->worldManifolds[found->count] = wm;
        ++found->count;
        return;
    }
    if (size_t(contactCount) == contacts.size()) contacts.resize(contacts.size() + 10);
    PhysicsContactRecord& r = contacts[size_t(contactCount++)];
    r.count = 1;
    r.a = fa;
    r.b = fb;
    r.manifolds[0] = *contact->GetManifold();
    r.worldManifolds[0] = wm;
}

void CPhysicsWorld::ForgetFixture(const BoundFixture* fixture) {
    for (int32_t k = 0; k < contactCount; ++k) {
        PhysicsContactRecord& r = contacts[size_t(k)];
        if (r.a == fixture) r.a = nullptr;
        if (r.b == fixture) r.b = nullptr;
    }
}

int32_t CPhysicsWorld::GetCollisionPointCount(const CInstance* instance) const {
    if (!Involves(currentContact, instance)) return 0;
    int32_t n = 0;
    for (int32_t k = 0; k < currentContact->count; ++k) n += currentContact->manifolds[k].pointCount;
    return n;
}

bool CPhysicsWorld::GetCollisionPoint(const CInstance* instance, int32_t index, float* x, float* y) const {
    int32_t m = 0, p = 0;
    if (!Involves(currentContact, instance) || !LocatePoint(*currentContact, index, &m, &p)) return false;
    *x = currentContact->worldManifolds[m].points[p].x / scale;
    *y = currentContact->worldManifolds[m].points[p].y / scale;
    return true;
}

bool CPhysicsWorld::GetCollisionNormal(const CInstance* instance, int32_t index, float* x, float* y) const {
    int32_t m = 0, p = 0;
    if (!Involves(currentContact, instance) || !LocatePoint(*currentContact, index, &m, &p)) return false;
    b2Vec2 n = currentContact->worldManifolds[m].normal;
    const CPhysicsObject* po = Physics_ObjectOf(instance);
    if (po && po->OwnsFixture(currentContact->b)) n = -n;
    *x = n.x;
    *y = n.y;
    return true;
}

void CPhysicsWorld::RunCollisionEvents() {
    auto usable = [](const BoundFixture* f) -> CInstance* {
        if (!f || !f->body) return nullptr;
        CInstance* i = InstanceOf(f->body);
        if (!i || (i->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DESTROY_DEFERRED))) return nullptr;
        return i;
    };
    // Last pushed first; a record stays on the stack while its events run so
    // that a body destroyed by the first event is forgotten in it too.
    while (contactCount > 0) {
        PhysicsContactRecord* r = &contacts[size_t(contactCount - 1)];
        CInstance* a = usable(r->a);
        CInstance* b = usable(r->b);
        if (a && b) {
            currentContact = r;
            PerformEventProtected(a, b, EVENT_COLLISION, b->object_index);
            a = usable(r->a);
            b = usable(r->b);
            if (a && b) PerformEventProtected(b, a, EVENT_COLLISION, a->object_index);
            currentContact = nullptr;
        }
        --contactCount;
    }
}

// ---- the step ----

std::vector<float> Physics_SubSteps(int32_t updateSpeed, int32_t fps) {
    std::vector<float> steps;
    if (fps <= 0 || updateSpeed <= 0) return steps;
    float e = float(updateSpeed) / float(fps);
    const float dt = 1.0f / float(updateSpeed);
    while (e > 0) {
        steps.push_back(e > 1 ? dt : e * dt);
        e -= 1;
    }
    return steps;
}

void CPhysicsWorld::Update(int32_t fps, bool anyPath) {
    if (fps <= 0) return;
    CRoom* room = Room_Current();
    if (anyPath && room) {
        for (CInstance* i = room->activeInstances.first; i;) {
            CInstance* next = i->next_active;
            if (i->path_state && i->path_state->path_index >= 0) {
                if (i->AdvancePath()) PerformEventProtected(i, i, EVENT_OTHER, EVENT_OTHER_END_OF_PATH);
                CPhysicsObject* po = Physics_ObjectOf(i);
                if (po && po->body->GetType() != b2_dynamicBody) po->SetPosition(i->x * scale, i->y * scale);
            }
            i = next;
        }
    }
    if (paused) return;
    for (b2Body* b = world->GetBodyList(); b;) {
        b2Body* next = b->GetNext();
        if (CInstance* i = InstanceOf(b)) {
            if ((i->flags & INSTANCE_FLAG_DESTROYED) && i->physics_body) {
                DestroyBody(i);
            } else if (CPhysicsObject* po = Physics_ObjectOf(i)) {
                po->previousX = b->GetPosition().x;
                po->previousY = b->GetPosition().y;
            }
        }
        b = next;
    }
    if (particles_) particles_->BeforeStep();
    contactIndex_.clear();
    // Particles first, as the bodies stand, so that the impulses they give
    // bodies go into Box2D's step of the same length.
    for (const float dt : Physics_SubSteps(updateSpeed, fps)) {
        if (particles_) particles_->Solve(dt);
        world->Step(dt, iterations, iterations);
    }
    world->ClearForces();
    const float inverse = 1.0f / scale;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
        CInstance* i = InstanceOf(b);
        const CPhysicsObject* po = i ? Physics_ObjectOf(i) : nullptr;
        if (!po) continue;
        const float a = b->GetAngle();
        const b2Vec2 o = Rotate(po->originX, po->originY, a);
        const float x = b->GetPosition().x * inverse + o.x, y = b->GetPosition().y * inverse + o.y;
        // A body at rest leaves its instance as it was: no box to refresh.
        if (i->x != x || i->y != y) {
            i->x = x;
            i->y = y;
            Instance_MarkBBoxDirty(i);
        }
        i->SetImageAngle(-a * 180.0f / kPi);  // marks the box itself when the angle changes
    }
    RunCollisionEvents();
}

CPhysicsWorld* Physics_CurrentWorld() {
    KV_ASSERT(Thread_IsMain());
    CRoom* room = Room_Current();
    return room ? static_cast<CPhysicsWorld*>(room->physicsWorld) : nullptr;
}

void PhysicsWorldUpdate(int32_t fps, bool anyPath) {
    KV_ASSERT(Thread_IsMain());
    const ProfilerScope marker(PROFILE_PHYSICS_WORLD_UPDATE);
    if (CPhysicsWorld* w = Physics_CurrentWorld()) w->Update(fps, anyPath);
}

void Physics_SetFpsSource(double (*fps)()) {
    KV_ASSERT(Thread_IsMain());
    g_fpsSource = fps;
}
double Physics_Fps() {
    KV_ASSERT(Thread_IsMain());
    return g_fpsSource ? g_fpsSource() : kDefaultGameSpeed;
}

void Physics_SetDebug(bool on) {
    KV_ASSERT(Thread_IsMain());
    g_debug = on;
}
bool Physics_Debug() {
    KV_ASSERT(Thread_IsMain());
    return g_debug;
}

bool Physics_Check(bool condition, const char* message) {
    KV_ASSERT(Thread_IsMain());
    if (!condition && g_debug) Error_Raise("%s", message);
    return condition;
}
