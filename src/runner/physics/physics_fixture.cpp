#include "runner/physics/physics_fixture.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"

namespace {

std::unordered_map<int32_t, std::unique_ptr<CPhysicsFixture>> g_fixtures;
int32_t g_lastFixtureId = 0;

// Box2D's own hull: points closer than half its slop weld, then a gift wrap
// from the rightmost point keeps the outermost of any collinear run.
bool Hull(const std::vector<b2Vec2>& in, std::vector<b2Vec2>* hull) {
    std::vector<b2Vec2> ps;
    const float weld = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
    for (const b2Vec2& v : in) {
        if (!v.IsValid()) return false;
        bool unique = true;
        for (const b2Vec2& p : ps) unique = unique && b2DistanceSquared(v, p) >= weld;
        if (unique) ps.push_back(v);
    }
    const int32_t n = int32_t(ps.size());
    if (n < 3) return false;
    int32_t i0 = 0;
    for (int32_t i = 1; i < n; ++i)
        if (ps[i].x > ps[i0].x || (ps[i].x == ps[i0].x && ps[i].y < ps[i0].y)) i0 = i;
    std::vector<int32_t> h;
    for (int32_t ih = i0;;) {
        if (int32_t(h.size()) > n) return false;  // a wrap that never closes
        h.push_back(ih);
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[h.back()], v = ps[j] - ps[h.back()];
            const float c = b2Cross(r, v);
            if (c < 0.0f) ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ih = ie;
        if (ie == i0) break;
    }
    if (h.size() < 3) return false;
    hull->clear();
    for (const int32_t i : h) hull->push_back(ps[i]);
    return true;
}

float Area(const std::vector<b2Vec2>& ps) {
    float area = 0;
    for (size_t i = 1; i + 1 < ps.size(); ++i) area += 0.5f * b2Cross(ps[i] - ps[0], ps[i + 1] - ps[0]);
    return area;
}

}  // namespace

bool Physics_ConvexPieces(const std::vector<b2Vec2>& points, std::vector<std::vector<b2Vec2>>* pieces) {
    pieces->clear();
    std::vector<b2Vec2> hull;
    if (!Hull(points, &hull)) return false;
    const int32_t m = int32_t(hull.size());
    // A fan from the first hull point, each piece sharing an edge with the
    // next, so the pieces tile the whole polygon (and its mass).
    for (int32_t start = 1; start < m - 1;) {
        const int32_t end = std::min(start + b2_maxPolygonVertices - 2, m - 1);
        std::vector<b2Vec2> piece{hull[0]};
        for (int32_t i = start; i <= end; ++i) piece.push_back(hull[i]);
        // Box2D asserts on a piece whose area it cannot divide by.
        std::vector<b2Vec2> check;
        if (!Hull(piece, &check) || std::fabs(Area(check)) <= 4.0f * b2_epsilon) return false;
        pieces->push_back(std::move(piece));
        start = end;
    }
    return !pieces->empty();
}

CPhysicsFixture* CPhysicsFixture_Create() {
    KV_ASSERT(Thread_IsMain());
    auto f = std::make_unique<CPhysicsFixture>();
    f->id = ++g_lastFixtureId;
    CPhysicsFixture* raw = f.get();
    g_fixtures[raw->id] = std::move(f);
    return raw;
}

bool CPhysicsFixture_Delete(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return g_fixtures.erase(id) != 0;
}

CPhysicsFixture* CPhysicsFixture_Find(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const auto it = g_fixtures.find(id);
    return it == g_fixtures.end() ? nullptr : it->second.get();
}

void CPhysicsFixture_DeleteAll() {
    KV_ASSERT(Thread_IsMain());
    g_fixtures.clear();
}

void CPhysicsFixture::SetCircle(float r) {
    shape = PHYSICS_SHAPE_CIRCLE;
    radius = r;
    points.clear();
}

void CPhysicsFixture::SetBox(float hw, float hh) {
    shape = PHYSICS_SHAPE_POLYGON;
    points = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
}

void CPhysicsFixture::SetPolygon() {
    shape = PHYSICS_SHAPE_POLYGON;
    points.clear();
    points.reserve(kPhysicsMaxPolygonPoints);
}

void CPhysicsFixture::SetEdge(float x1, float y1, float x2, float y2) {
    shape = PHYSICS_SHAPE_EDGE;
    points = {{x1, y1}, {x2, y2}};
}

void CPhysicsFixture::SetChain(bool closed) {
    shape = PHYSICS_SHAPE_CHAIN;
    chainClosed = closed;
    points.clear();
    chainCapacity = kPhysicsMaxPolygonPoints;
}

bool CPhysicsFixture::AddPoint(float x, float y) {
    switch (shape) {
        case PHYSICS_SHAPE_NONE:
            Error_Raise("physics_fixture_add_point called without shape having been set");
            return false;
        case PHYSICS_SHAPE_POLYGON: {
            if (int32_t(points.size()) >= kPhysicsMaxPolygonPoints) return false;
            points.push_back({x, y});
            const size_t n = points.size();
            if (n < 3) return true;
            for (size_t i = 0; i < n; ++i) {
                const b2Vec2 a = points[i], b = points[(i + 1) % n];
                for (size_t j = 0; j < n; ++j) {
                    if (j == i || j == (i + 1) % n) continue;
                    const b2Vec2 p = points[j];
                    if ((p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y) > -0.00001f) continue;
                    // The refused point is not kept: the next one would be
                    // tested against a polygon that was never valid.
                    points.pop_back();
                    Error_Raise("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                    return false;
                }
            }
            return true;
        }
        case PHYSICS_SHAPE_CHAIN:
            if (int32_t(points.size()) >= chainCapacity) chainCapacity = chainCapacity * 3 / 2;
            points.push_back({x, y});
            return true;
        default: return false;
    }
}
