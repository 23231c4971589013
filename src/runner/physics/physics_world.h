// A room's physics world: a Box2D world tied to the room's instances.
//
// Units: the room works in pixels, degrees and frames with y pointing down;
// Box2D in metres, radians and seconds. The scale is metres per pixel.
//
// Box2D is the solver; what the room asks beyond it is met around it here:
// - 32 collision categories: each fixture's user data is its BoundFixture,
//   whose 32-bit category and mask words (and group index) our contact filter
//   reads; Box2D's own 16-bit filter stays open.
// - A fixture id stands for one or more Box2D fixtures: a polygon over 8
//   points is split into convex pieces, a chain into two-sided edges.
// - Nothing a script gives reaches Box2D unchecked: Debian's library is built
//   with live assertions, and an assertion ends the process.
// Main thread only.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class CInstance;
class CPhysicsFixture;
class CPhysicsWorld;
class PhysicsParticleSystem;
class CPhysicsDebugRender;

// One fixture of an instance's body as scripts know it (one id), with the
// Box2D fixtures that make it up. Each of those has this as its user data.
struct BoundFixture {
    b2Body* body = nullptr;
    std::vector<b2Fixture*> parts;
    uint32_t category = 0;
    uint32_t mask = 0;
    int16_t group = 0;
};

inline BoundFixture* Physics_FixtureData(const b2Fixture* f) {
    return reinterpret_cast<BoundFixture*>(const_cast<b2Fixture*>(f)->GetUserData().pointer);
}

// An instance's body and its fixtures by per-instance id (from 0).
class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, int32_t category);
    // Deletes the joints on the body, forgets its fixtures in the pending
    // contacts and destroys the body.
    ~CPhysicsObject();
    int32_t AddFixture(std::unique_ptr<BoundFixture> fixture);
    bool OwnsFixture(const BoundFixture* fixture) const { return fixture && fixture->body == body; }
    bool RemoveFixture(int32_t id);
    BoundFixture* Fixture(int32_t id);
    const BoundFixture* Fixture(int32_t id) const { return const_cast<CPhysicsObject*>(this)->Fixture(id); }
    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetLinearVelocity(float x, float y);
    void SetAngularVelocity(float degreesPerSecond);

    CPhysicsWorld* world;
    b2Body* body;
    float originX = 0, originY = 0;      // pixels, in the body's frame
    float previousX = 0, previousY = 0;  // metres, before the last step
    int32_t category = -1;
    int32_t nextFixtureId = 0;
    std::map<int32_t, std::unique_ptr<BoundFixture>> fixtures;
};

// A contact of one fixture pair within one update, with every manifold
// reported for it (at most 8).
struct PhysicsContactRecord {
    int32_t count = 0;
    BoundFixture* a = nullptr;  // null once forgotten
    BoundFixture* b = nullptr;
    b2Manifold manifolds[8];
    b2WorldManifold worldManifolds[8];
};

struct PhysicsCategory {
    int32_t objectIndex = -1;  // -1: free
    uint32_t categoryBits = 0;
    uint32_t maskBits = 0;
};

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    // Destroys every body's physics object (clearing its instance's pointer),
    // the world's joints, particles and the Box2D world.
    ~CPhysicsWorld();
    CPhysicsWorld* Clone() const;
    void SetGravity(float x, float y);
    // The category index 0..31 of an object, or -1 when it collides with
    // nothing (or none is left: raised).
    int32_t AssignCollisionCategory(int32_t objectIndex);
    // The fixture's per-instance id, or -1 (raised).
    int32_t BindFixture(CPhysicsFixture* definition, CInstance* instance, float ox, float oy, bool origin);
    // Destroys the instance's physics object and clears its pointer.
    static void DestroyBody(CInstance* instance);
    void Update(int32_t fps, bool anyPath);

    // The contact stack.
    void PushContact(b2Contact* contact);
    void ForgetFixture(const BoundFixture* fixture);
    int32_t GetCollisionPointCount(const CInstance* instance) const;
    bool GetCollisionPoint(const CInstance* instance, int32_t index, float* x, float* y) const;
    bool GetCollisionNormal(const CInstance* instance, int32_t index, float* x, float* y) const;

    PhysicsParticleSystem& Particles();

    std::unique_ptr<b2World> world;
    std::vector<PhysicsContactRecord> contacts;
    int32_t contactCount = 0;
    PhysicsContactRecord* currentContact = nullptr;
    int32_t updateSpeed;
    int32_t iterations = 10;
    float scale;
    bool paused = false;
    PhysicsCategory categories[32];
    // Set to the linear pair search to compare with the keyed merge.
    bool linearContactMerge = false;

private:
    struct PairHash {
        size_t operator()(const std::pair<const void*, const void*>& p) const {
            return std::hash<const void*>()(p.first) * 31u ^ std::hash<const void*>()(p.second);
        }
    };
    std::unordered_map<std::pair<const void*, const void*>, int32_t, PairHash> contactIndex_;
    std::unique_ptr<b2ContactListener> listener_;
    std::unique_ptr<b2ContactFilter> filter_;
    std::unique_ptr<CPhysicsDebugRender> debugRender_;
    std::unique_ptr<PhysicsParticleSystem> particles_;
    friend class CPhysicsDebugRender;

public:
    CPhysicsDebugRender& DebugRender() { return *debugRender_; }
    void RunCollisionEvents();
    void DeleteAllObjects();
};

// The current room's world, or null.
CPhysicsWorld* Physics_CurrentWorld();
// The library step lengths of one frame: update speed ÷ fps steps of
// 1 ÷ update speed, the last one the remainder; none when either is 0 or less.
std::vector<float> Physics_SubSteps(int32_t updateSpeed, int32_t fps);
// The frame's motion stage in a room with a world.
void PhysicsWorldUpdate(int32_t fps, bool anyPath);
// The game's frames per second (run's game speed), for the builtins that
// convert per frame.
void Physics_SetFpsSource(double (*fps)());
double Physics_Fps();

// Whether Box2D's mass reset of the body as it stands keeps a positive
// rotational inertia about its centre of mass (Box2D asserts otherwise).
// Unasserted: a computation on the body.
bool Physics_InertiaUsable(const b2Body* body);

// Whether the reporting assertion handler is on (physics_debug).
void Physics_SetDebug(bool on);
bool Physics_Debug();
// Our checks before anything reaches Box2D: false reports (when
// physics_debug is on) and tells the caller to stop.
bool Physics_Check(bool condition, const char* message);

#include "runner/world/instance.h"
// The instance's physics object, or null. Unasserted: read per instance.
inline CPhysicsObject* Physics_ObjectOf(const CInstance* instance) {
    return static_cast<CPhysicsObject*>(instance->physics_body);
}
