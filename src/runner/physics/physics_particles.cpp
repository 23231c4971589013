#include "runner/physics/physics_particles.h"

#include <algorithm>
#include <cmath>
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"

#include "runner/base/error_raise.h"
#include "runner/physics/physics_fixture.h"
#include "runner/physics/physics_world.h"

namespace {

// Every particle's circle carries this: our filter lets particles meet
// everything, and the contact stack leaves them out of collision events.
BoundFixture g_particleTag = [] {
    BoundFixture f;
    f.particle = true;
    return f;
}();

}  // namespace

PhysicsParticleSystem::PhysicsParticleSystem(CPhysicsWorld* w) : world(w) {}

PhysicsParticleSystem::~PhysicsParticleSystem() {
    for (PhysicsParticle& p : particles) DestroyParticle(p);
    for (PhysicsParticleGroup* g : groups) delete g;
}

void PhysicsParticleSystem::DestroyParticle(PhysicsParticle& p) {
    if (p.body) world->world->DestroyBody(p.body);
    p.body = nullptr;
}

int32_t PhysicsParticleSystem::Create(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour,
                                      int32_t category, int32_t group) {
    if (maxCount > 0 && Count() >= maxCount) return -1;
    if (!position.IsValid() || !velocity.IsValid()) return -1;
    b2BodyDef bd;
    bd.type = (flags & kParticleWall) ? b2_staticBody : b2_dynamicBody;
    bd.position = position;
    bd.linearVelocity = velocity;
    bd.fixedRotation = true;
    bd.gravityScale = gravityScale;
    bd.linearDamping = 0;
    b2Body* body = world->world->CreateBody(&bd);
    b2CircleShape c;
    c.m_radius = radius;
    b2FixtureDef fd;
    fd.shape = &c;
    fd.density = density;
    fd.friction = 0.0f;
    fd.userData.pointer = reinterpret_cast<uintptr_t>(&g_particleTag);
    body->CreateFixture(&fd);
    PhysicsParticle p;
    p.body = body;
    p.flags = flags;
    p.colour = colour;
    p.category = category;
    p.group = group;
    particles.push_back(p);
    return Count() - 1;
}

void PhysicsParticleSystem::BeforeStep() {
    // Removed and zombie particles leave now; the rest close up in order, so
    // every group's range stays contiguous.
    size_t out = 0;
    for (size_t i = 0; i < particles.size(); ++i) {
        PhysicsParticle& p = particles[i];
        if (p.removing || (p.flags & kParticleZombie)) {
            DestroyParticle(p);
            continue;
        }
        particles[out++] = p;
    }
    particles.resize(out);
    for (PhysicsParticleGroup* g : groups)
        if (g) g->count = 0;
    for (size_t i = 0; i < particles.size(); ++i) {
        const int32_t s = particles[i].group;
        if (s < 0 || s >= int32_t(groups.size()) || !groups[size_t(s)]) continue;
        PhysicsParticleGroup* g = groups[size_t(s)];
        if (g->count == 0) g->first = int32_t(i);
        ++g->count;
    }
}

void PhysicsParticleSystem::AfterStep() {}

int32_t PhysicsParticles_EndGroup(PhysicsParticleSystem* p) {
    KV_ASSERT(Thread_IsMain());
    const auto& d = p->groupDef;
    // Box2D would assert on these, and a shape with no inside makes nothing.
    std::vector<b2PolygonShape> polygons;
    b2CircleShape circle;
    if (d.shape == 0) {
        circle.m_radius = d.radius;
    } else if (d.shape == 2) {
        std::vector<std::vector<b2Vec2>> pieces;
        if (d.points.size() < 3 || !Physics_ConvexPieces(d.points, &pieces)) {
            Error_Raise("physics_particle_group_end: the group's polygon needs at least 3 points around an area");
            return -1;
        }
        for (const auto& piece : pieces) {
            polygons.emplace_back();
            polygons.back().Set(piece.data(), int32(piece.size()));
        }
    } else {
        Error_Raise("physics_particle_group_end: the group has no shape");
        return -1;
    }
    if (!d.position.IsValid() || !std::isfinite(d.angle) || !d.velocity.IsValid()) return -1;
    // The slot first: (capacity + 1) × 3 ÷ 2 when none is free.
    int32_t slot = -1;
    for (size_t k = 0; k < p->groups.size() && slot < 0; ++k)
        if (!p->groups[k]) slot = int32_t(k);
    if (slot < 0) {
        slot = int32_t(p->groups.size());
        p->groups.resize((p->groups.size() + 1) * 3 / 2, nullptr);
    }
    auto* g = new PhysicsParticleGroup();
    g->first = p->Count();
    g->flags = d.flags;
    g->groupFlags = d.groupFlags;
    g->position = d.position;
    g->angle = d.angle;
    p->groups[size_t(slot)] = g;
    const b2Transform xf(d.position, b2Rot(d.angle));
    const b2Transform local(b2Vec2(0, 0), b2Rot(0));
    b2AABB box;
    if (d.shape == 0) {
        box.lowerBound.Set(-d.radius, -d.radius);
        box.upperBound.Set(d.radius, d.radius);
    } else {
        box.lowerBound = box.upperBound = d.points[0];
        for (const b2Vec2& v : d.points) {
            box.lowerBound = b2Min(box.lowerBound, v);
            box.upperBound = b2Max(box.upperBound, v);
        }
    }
    const float stride = 2.0f * p->radius;
    for (float y = std::floor(box.lowerBound.y / stride) * stride; y < box.upperBound.y; y += stride) {
        for (float x = std::floor(box.lowerBound.x / stride) * stride; x < box.upperBound.x; x += stride) {
            const b2Vec2 at(x, y);
            bool inside = d.shape == 0 ? circle.TestPoint(local, at) : false;
            for (const b2PolygonShape& poly : polygons) inside = inside || poly.TestPoint(local, at);
            if (!inside) continue;
            const b2Vec2 world = b2Mul(xf, at);
            const b2Vec2 velocity = d.velocity + b2Cross(d.angularVelocity, world - d.position);
            if (p->Create(d.flags, world, velocity, d.colour, d.category, slot) < 0) break;
            ++g->count;
        }
    }
    return slot;
}

void PhysicsParticles_JoinGroups(PhysicsParticleSystem* p, int32_t to, int32_t from) {
    KV_ASSERT(Thread_IsMain());
    auto valid = [&](int32_t g) { return g >= 0 && g < int32_t(p->groups.size()) && p->groups[size_t(g)]; };
    if (!valid(to) || !valid(from) || to == from) return;
    PhysicsParticleGroup* a = p->groups[size_t(to)];
    PhysicsParticleGroup* b = p->groups[size_t(from)];
    // from's particles move to just after to's, so to's range stays whole.
    std::vector<PhysicsParticle> moved(p->particles.begin() + b->first, p->particles.begin() + b->first + b->count);
    p->particles.erase(p->particles.begin() + b->first, p->particles.begin() + b->first + b->count);
    const int32_t insertAt = a->first + a->count - (b->first < a->first ? b->count : 0);
    for (PhysicsParticle& q : moved) q.group = to;
    p->particles.insert(p->particles.begin() + insertAt, moved.begin(), moved.end());
    delete b;
    p->groups[size_t(from)] = nullptr;
    for (PhysicsParticleGroup* g : p->groups)
        if (g) g->count = 0;
    for (size_t i = 0; i < p->particles.size(); ++i) {
        const int32_t s = p->particles[i].group;
        if (s < 0 || s >= int32_t(p->groups.size()) || !p->groups[size_t(s)]) continue;
        PhysicsParticleGroup* g = p->groups[size_t(s)];
        if (g->count == 0) g->first = int32_t(i);
        ++g->count;
    }
}

double PhysicsParticles_GroupStat(PhysicsParticleSystem* p, const PhysicsParticleGroup* g, int which) {
    KV_ASSERT(Thread_IsMain());
    const float inverse = 1.0f / p->world->scale;
    float mass = 0, inertia = 0, angular = 0;
    b2Vec2 centre(0, 0), velocity(0, 0);
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        const b2Body* b = p->particles[size_t(i)].body;
        if (!b) continue;
        mass += b->GetMass();
        centre += b->GetMass() * b->GetPosition();
        velocity += b->GetMass() * b->GetLinearVelocity();
    }
    if (mass > 0) {
        centre *= 1.0f / mass;
        velocity *= 1.0f / mass;
    }
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        const b2Body* b = p->particles[size_t(i)].body;
        if (!b) continue;
        const b2Vec2 r = b->GetPosition() - centre;
        inertia += b->GetMass() * b2Dot(r, r);
        angular += b->GetMass() * b2Cross(r, b->GetLinearVelocity() - velocity);
    }
    if (inertia > 0) angular /= inertia;
    switch (which) {
        case PARTICLE_STAT_MASS: return mass;
        case PARTICLE_STAT_INERTIA: return inertia;
        case PARTICLE_STAT_CENTRE_X: return centre.x * inverse;
        case PARTICLE_STAT_CENTRE_Y: return centre.y * inverse;
        case PARTICLE_STAT_VEL_X: return velocity.x * inverse;
        case PARTICLE_STAT_VEL_Y: return velocity.y * inverse;
        case PARTICLE_STAT_ANG_VEL: return angular * 180.0f / 3.1415927f;
        case PARTICLE_STAT_X: return g->position.x * inverse;
        case PARTICLE_STAT_Y: return g->position.y * inverse;
        case PARTICLE_STAT_ANGLE: return g->angle * 180.0f / 3.1415927f;
        default: return 0;
    }
}
