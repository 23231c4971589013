#include "runner/physics/physics_debug_draw.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/primitives.h"
#include "runner/physics/physics_particles.h"
#include "runner/physics/physics_world.h"

namespace {

// Each call draws in Box2D's colour and leaves the draw colour as it found it.
class ColourScope {
public:
    explicit ColourScope(uint32_t colour) : saved_(Draw_GetColour()) { Draw_SetColour(colour); }
    ~ColourScope() { Draw_SetColourWord(saved_); }

private:
    uint32_t saved_;
};

}  // namespace

unsigned int PhysicsDebug_Colour(const b2Color& c) {
    auto byte = [](float v) { return uint32_t(int32_t(v * 256.0f)) & 0xFFu; };
    return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16);
}

unsigned int PhysicsDebug_Flags(int flags) {
    unsigned int out = 0;
    if (flags & 1) out |= b2Draw::e_shapeBit;
    if (flags & 2) out |= b2Draw::e_jointBit;
    if (flags & 4) out |= b2Draw::e_centerOfMassBit;
    if (flags & 8) out |= b2Draw::e_aabbBit;
    if (flags & 64) out |= b2Draw::e_pairBit;
    return out;
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 n, const b2Color& colour) {
    ColourScope scope(PhysicsDebug_Colour(colour));
    const float k = 1.0f / world_->scale;
    for (int32 i = 0; i < n; ++i) {
        const b2Vec2& a = v[i];
        const b2Vec2& b = v[(i + 1) % n];
        Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& colour) {
    ColourScope scope(PhysicsDebug_Colour(colour));
    const float k = 1.0f / world_->scale;
    for (int32 i = 1; i + 1 < n; ++i)
        Draw_Triangle(v[0].x * k, v[0].y * k, v[i].x * k, v[i].y * k, v[i + 1].x * k, v[i + 1].y * k, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float r, const b2Color& colour) {
    ColourScope scope(PhysicsDebug_Colour(colour));
    const float k = 1.0f / world_->scale;
    Draw_Ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, true);
}

void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour) {
    ColourScope scope(PhysicsDebug_Colour(colour));
    const float k = 1.0f / world_->scale;
    Draw_Ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& colour) {
    ColourScope scope(PhysicsDebug_Colour(colour));
    const float k = 1.0f / world_->scale;
    Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf) {
    const uint32_t saved = Draw_GetColour();
    const float k = 1.0f / world_->scale;
    const b2Vec2 p = xf.p, px = p + 0.4f * xf.q.GetXAxis(), py = p + 0.4f * xf.q.GetYAxis();
    Draw_SetColour(255);
    Draw_Line(p.x * k, p.y * k, px.x * k, px.y * k);
    Draw_SetColour(0xFF0000);
    Draw_Line(p.x * k, p.y * k, py.x * k, py.y * k);
    Draw_SetColourWord(saved);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float size, const b2Color& colour) {
    ColourScope scope(PhysicsDebug_Colour(colour));
    const float k = 1.0f / world_->scale, h = size * 0.5f;
    Draw_Ellipse(p.x * k - h, p.y * k - h, p.x * k + h, p.y * k + h, false);
}

void CPhysicsDebugRender::DrawParticles(const b2Vec2* centres, float r, const uint32_t* colours, int32 count) {
    const uint32_t saved = Draw_GetColour();
    const float k = 1.0f / world_->scale;
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& c = centres[i];
        Draw_SetColour(colours[i] & 0xFFFFFFu);
        Draw_Ellipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, true);
    }
    Draw_SetColourWord(saved);
}

void PhysicsDebug_DrawWorld(CPhysicsWorld* world, int flags) {
    KV_ASSERT(Thread_IsMain());
    CPhysicsDebugRender& render = world->DebugRender();
    render.SetFlags(PhysicsDebug_Flags(flags));
    world->world->DebugDraw();
    render.SetFlags(0);
    if (flags & 1) {
        const PhysicsParticleSystem& p = world->Particles();
        render.DrawParticles(p.position.data(), p.radius, p.colour.data(), p.Count());
    }
}

void PhysicsDebug_DrawInstance(CPhysicsWorld* world, CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    const CPhysicsObject* po = Physics_ObjectOf(instance);
    if (!po) return;
    const float k = 1.0f / world->scale;
    b2Body* body = po->body;
    const b2Transform& xf = body->GetTransform();
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        if (f->GetType() == b2Shape::e_circle) {
            const auto* c = static_cast<const b2CircleShape*>(f->GetShape());
            const b2Vec2 centre = b2Mul(xf, c->m_p);
            const float r = c->m_radius;
            Draw_Ellipse((centre.x - r) * k, (centre.y - r) * k, (centre.x + r) * k, (centre.y + r) * k, true);
        } else if (f->GetType() == b2Shape::e_polygon) {
            const auto* p = static_cast<const b2PolygonShape*>(f->GetShape());
            for (int32 i = 0; i < p->m_count; ++i) {
                const b2Vec2 a = b2Mul(xf, p->m_vertices[i]), b = b2Mul(xf, p->m_vertices[(i + 1) % p->m_count]);
                Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
            }
        }
    }
    for (const b2JointEdge* e = body->GetJointList(); e; e = e->next) {
        b2Joint* j = e->joint;
        const b2Vec2 a = j->GetAnchorA(), b = j->GetAnchorB();
        switch (j->GetType()) {
            case e_revoluteJoint:
                Draw_Line(a.x * k - 2, a.y * k - 2, a.x * k + 2, a.y * k + 2);
                Draw_Line(a.x * k - 2, a.y * k + 2, a.x * k + 2, a.y * k - 2);
                break;
            case e_prismaticJoint:
                Draw_Line(a.x * k, a.y * k, body->GetPosition().x * k, body->GetPosition().y * k);
                break;
            case e_distanceJoint: Draw_Line(a.x * k, a.y * k, b.x * k, b.y * k); break;
            case e_pulleyJoint: {
                const auto* pj = static_cast<b2PulleyJoint*>(j);
                const b2Vec2 ga = pj->GetGroundAnchorA(), gb = pj->GetGroundAnchorB();
                const bool isA = j->GetBodyA() == body;
                const b2Vec2 own = isA ? a : b, ground = isA ? ga : gb;
                Draw_Line(own.x * k, own.y * k, ground.x * k, ground.y * k);
                Draw_Line(ga.x * k, ga.y * k, gb.x * k, gb.y * k);
                break;
            }
            default: break;
        }
    }
}
