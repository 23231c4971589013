// Debug drawing: Box2D draws the world through this renderer, in room pixels
// and with the engine's plain primitives, in the current draw colour's place.
// Main thread only.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;
class CInstance;

class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : world_(world) {}
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
    // The particles, which Box2D does not hold: an outlined ellipse of the
    // radius round each centre, in the particle's own colour (0xAABBGGRR,
    // its alpha unused).
    void DrawParticles(const b2Vec2* centres, float radius, const uint32_t* colours, int32 count);

private:
    CPhysicsWorld* world_;
};

// Box2D's colour as a draw colour: each component × 256, low 8 bits kept.
// Unasserted, as is the next: plain conversions.
unsigned int PhysicsDebug_Colour(const b2Color& colour);
// physics_world_draw_debug's flags as Box2D's draw flags. Unasserted.
unsigned int PhysicsDebug_Flags(int flags);
// physics_world_draw_debug: Box2D draws the world with the flags' parts,
// and the particles are drawn with the shapes (flag 1).
void PhysicsDebug_DrawWorld(CPhysicsWorld* world, int flags);
// The fixtures and joints of one instance's body in the current draw colour.
void PhysicsDebug_DrawInstance(CPhysicsWorld* world, CInstance* instance);
