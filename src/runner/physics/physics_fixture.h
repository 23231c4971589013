// Fixture definitions: a reusable shape with the material and body settings
// that go with it. Scripts make one, shape it and bind it to instances; each
// bind makes a fixture (and, for an instance's first, a body) from it. Ids
// count from 1 for the whole program and are never reused.
//
// Shapes hold their points in metres in the body's own frame. Polygons take
// up to 32 points: a polygon over Box2D's 8 becomes several convex pieces
// under one fixture (a fan from its first hull point) when it is bound.
// Main thread only.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <string>
#include <vector>

enum PhysicsShapeKind : int32_t {
    PHYSICS_SHAPE_NONE = -1,
    PHYSICS_SHAPE_CIRCLE = 0,
    PHYSICS_SHAPE_EDGE = 1,
    PHYSICS_SHAPE_POLYGON = 2,
    PHYSICS_SHAPE_CHAIN = 3,
};

inline constexpr int32_t kPhysicsMaxPolygonPoints = 32;
// Polygon, edge and chain shapes carry this skin radius.
inline constexpr float kPhysicsPolygonRadius = 0.01f;

class CPhysicsFixture {
public:
    // Appends a point (metres). False when it is not taken: no shape (raises
    // the missing-shape error), a circle or edge, a full polygon, or a polygon
    // that the point makes concave or anti-clockwise (raises that error; the
    // point is dropped).
    bool AddPoint(float x, float y);
    void SetCircle(float radius);
    void SetBox(float halfWidth, float halfHeight);
    void SetPolygon();
    void SetEdge(float x1, float y1, float x2, float y2);
    void SetChain(bool closed);

    float linearDamping = 0;
    float angularDamping = 0;
    bool awake = true;
    bool kinematic = false;
    bool chainClosed = false;
    int32_t id = 0;
    int32_t shape = PHYSICS_SHAPE_NONE;
    float radius = 0;            // circles
    std::vector<b2Vec2> points;  // polygon, edge and chain points
    int32_t chainCapacity = 0;   // grows by half when full
    float friction = 0.2f;
    float restitution = 0;
    float density = 0;
    bool sensor = false;
    int16_t group = 0;
};

CPhysicsFixture* CPhysicsFixture_Create();
// False when no definition has the id.
bool CPhysicsFixture_Delete(int32_t id);
CPhysicsFixture* CPhysicsFixture_Find(int32_t id);
// Deletes every definition (program exit); the id counter keeps counting.
void CPhysicsFixture_DeleteAll();

// The convex polygon pieces of a polygon's points (each a Box2D-valid set of
// 3 to 8 points) into *pieces; false when the points weld or line up into
// less than a polygon of some area, which Box2D would refuse by assertion.
// Unasserted: it touches nothing but its arguments.
bool Physics_ConvexPieces(const std::vector<b2Vec2>& points, std::vector<std::vector<b2Vec2>>* pieces);
