#include "runner/physics/physics_particles.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/physics/physics_fixture.h"
#include "runner/physics/physics_world.h"

namespace {

// Cells farther than this from the origin share the outermost one: far
// particles are still found, with more neighbours to test.
constexpr float kCellLimit = 1073741824.0f;  // 2^30
// A group's grid holds at most this many points: a shape far larger than the
// particles would otherwise take the frame (and the memory) for ever.
constexpr double kMaxGroupGrid = 16777216.0;
// Pairs and fixtures are looked at from this many diameters apart: the
// pushes of a particle's neighbours may bring it nearer within a sub-step.
constexpr float kReach = 1.5f;
// Each pass closes this share of a pair's overlap: a whole one would leave a
// particle that lands between two others off to one side, and it would roll.
constexpr float kStiffness = 0.6f;
// Pairs within this share of a diameter beyond touching still mix colours.
constexpr float kTouch = 0.01f;
// Colour mixing moves each component this much (of 256) of the way.
constexpr int32_t kColourMixing = 128;

int32_t CellOf(float v, float inverseSize) {
    float c = std::floor(v * inverseSize);
    if (!(c > -kCellLimit)) c = -kCellLimit;  // NaN too
    if (!(c < kCellLimit)) c = kCellLimit;
    return int32_t(c);
}
// Ordered by row, then column; a column's neighbour is the key ± 1, the next
// row's the key + 2^32.
uint64_t CellKey(int32_t column, int32_t row) {
    return (uint64_t(uint32_t(row) ^ 0x80000000u) << 32) | uint64_t(uint32_t(column) ^ 0x80000000u);
}
int32_t RowOf(uint64_t key) { return int32_t(uint32_t(key >> 32) ^ 0x80000000u); }
int32_t ColumnOf(uint64_t key) { return int32_t(uint32_t(key) ^ 0x80000000u); }

b2Vec2 ClosestOnSegment(b2Vec2 p, b2Vec2 a, b2Vec2 b) {
    const b2Vec2 e = b - a;
    const float ee = b2Dot(e, e);
    const float t = ee > 0 ? std::clamp(b2Dot(p - a, e) / ee, 0.0f, 1.0f) : 0.0f;
    return a + t * e;
}

// The solid fixtures that touch the particles' bounds, each once, in the
// broad phase's order.
class GatherQuery : public b2QueryCallback {
public:
    explicit GatherQuery(std::vector<b2Fixture*>* out) : out_(out) {}
    bool ReportFixture(b2Fixture* f) override {
        if (f->IsSensor()) return true;
        // Only a chain has more than one proxy, and so more than one report.
        if (f->GetShape()->GetChildCount() > 1 && std::find(out_->begin(), out_->end(), f) != out_->end())
            return true;
        out_->push_back(f);
        return true;
    }

private:
    std::vector<b2Fixture*>* out_;
};

bool Inside(const b2AABB& box, b2Vec2 p) {
    return p.x >= box.lowerBound.x && p.x <= box.upperBound.x && p.y >= box.lowerBound.y && p.y <= box.upperBound.y;
}

// The distance (metres) from the point to the child shape of the fixture
// where its body stands, negative inside, and the direction out of it at
// that point: circles, polygons, edges and chains' edges; false for others.
bool ShapeDistance(const b2Fixture* fixture, int32_t child, b2Vec2 point, float* distance, b2Vec2* normal) {
    if (!point.IsValid()) return false;
    const b2Transform& xf = fixture->GetBody()->GetTransform();
    const b2Vec2 p = b2MulT(xf, point);
    b2Vec2 n(0, -1);
    float d = 0;
    auto from = [&](b2Vec2 q, float skin, b2Vec2 fallback) {
        const b2Vec2 r = p - q;
        const float length = r.Length();
        n = length > b2_epsilon ? (1.0f / length) * r : fallback;
        d = length - skin;
    };
    auto edge = [&](const b2EdgeShape& e) {
        b2Vec2 side(e.m_vertex2.y - e.m_vertex1.y, e.m_vertex1.x - e.m_vertex2.x);
        if (side.Normalize() < b2_epsilon) side.Set(0, -1);
        from(ClosestOnSegment(p, e.m_vertex1, e.m_vertex2), e.m_radius, side);
    };
    switch (fixture->GetType()) {
        case b2Shape::e_circle: {
            const auto* c = static_cast<const b2CircleShape*>(fixture->GetShape());
            from(c->m_p, c->m_radius, b2Vec2(0, -1));
            break;
        }
        case b2Shape::e_polygon: {
            const auto* poly = static_cast<const b2PolygonShape*>(fixture->GetShape());
            int32 face = 0;
            float separation = -FLT_MAX;
            for (int32 i = 0; i < poly->m_count; ++i) {
                const float s = b2Dot(poly->m_normals[i], p - poly->m_vertices[i]);
                if (s > separation) {
                    separation = s;
                    face = i;
                }
            }
            if (separation <= 0) {
                // Inside: out through the face it is least deep behind.
                n = poly->m_normals[face];
                d = separation - poly->m_radius;
                break;
            }
            b2Vec2 nearest = poly->m_vertices[0];
            float best = FLT_MAX;
            for (int32 i = 0; i < poly->m_count; ++i) {
                const b2Vec2 q = ClosestOnSegment(p, poly->m_vertices[i], poly->m_vertices[(i + 1) % poly->m_count]);
                const float l2 = (p - q).LengthSquared();
                if (l2 < best) {
                    best = l2;
                    nearest = q;
                }
            }
            from(nearest, poly->m_radius, poly->m_normals[face]);
            break;
        }
        case b2Shape::e_edge: edge(*static_cast<const b2EdgeShape*>(fixture->GetShape())); break;
        case b2Shape::e_chain: {
            const auto* chain = static_cast<const b2ChainShape*>(fixture->GetShape());
            if (child < 0 || child >= chain->GetChildCount()) return false;
            b2EdgeShape e;
            chain->GetChildEdge(&e, child);
            edge(e);
            break;
        }
        default: return false;
    }
    *distance = d;
    *normal = b2Mul(xf.q, n);
    return true;
}

}  // namespace

PhysicsParticleSystem::PhysicsParticleSystem(CPhysicsWorld* w) : world(w) {}

PhysicsParticleSystem::~PhysicsParticleSystem() {
    for (PhysicsParticleGroup* g : groups) delete g;
}

template <class F>
void PhysicsParticleSystem::EachColumn(F&& f) {
    f(position);
    f(velocity);
    f(flags);
    f(colour);
    f(category);
    f(group);
    f(removing);
}

int32_t PhysicsParticleSystem::Create(uint32_t kind, b2Vec2 at, b2Vec2 speed, uint32_t tint, int32_t userData,
                                      int32_t slot) {
    if (maxCount > 0 && Count() >= maxCount) return -1;
    if (Count() == INT32_MAX || !at.IsValid() || !speed.IsValid()) return -1;
    position.push_back(at);
    velocity.push_back(speed);
    flags.push_back(kind);
    colour.push_back(tint);
    category.push_back(userData);
    group.push_back(slot);
    removing.push_back(0);
    return Count() - 1;
}

void PhysicsParticleSystem::Reorder(const std::vector<int32_t>& order) {
    EachColumn([&](auto& column) {
        std::remove_reference_t<decltype(column)> out;
        out.reserve(order.size());
        for (const int32_t i : order) out.push_back(column[size_t(i)]);
        column.swap(out);
    });
}

void PhysicsParticleSystem::RecountGroups() {
    for (PhysicsParticleGroup* g : groups)
        if (g) g->count = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        const int32_t s = group[size_t(i)];
        if (s < 0 || s >= int32_t(groups.size()) || !groups[size_t(s)]) continue;
        PhysicsParticleGroup* g = groups[size_t(s)];
        if (g->count == 0) g->first = i;
        ++g->count;
    }
}

void PhysicsParticleSystem::BeforeStep() {
    // Removed and zombie particles leave now; the rest close up in order, so
    // every group's range stays contiguous.
    const int32_t n = Count();
    int32_t leaving = 0;
    for (int32_t i = 0; i < n; ++i) leaving += removing[size_t(i)] || (flags[size_t(i)] & kParticleZombie);
    if (leaving == 0) return;
    std::vector<int32_t> order;
    order.reserve(size_t(n - leaving));
    for (int32_t i = 0; i < n; ++i)
        if (!removing[size_t(i)] && !(flags[size_t(i)] & kParticleZombie)) order.push_back(i);
    Reorder(order);
    RecountGroups();
}

void PhysicsParticleSystem::MarkInShape(const b2Shape& shape, const b2Transform& xf) {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < Count(); ++i)
        if (shape.TestPoint(xf, position[size_t(i)])) removing[size_t(i)] = 1;
}

// ---- the solver ----

void PhysicsParticleSystem::Solve(float dt) {
    KV_ASSERT(Thread_IsMain());
    if (position.empty() || !(dt > 0)) return;
    Predict(dt);
    FindPairs();
    FindFixtureContacts(dt);
    Relax(std::max(1, world->iterations));
    Finish(dt);
}

// Gravity, the velocity limit of one diameter a sub-step (no particle passes
// another, or a fixture, between two looks) and where each would go.
void PhysicsParticleSystem::Predict(float dt) {
    const size_t n = position.size();
    predicted_.resize(n);
    inverseMass_.resize(n);
    const b2Vec2 fall = (dt * gravityScale) * world->world->GetGravity();
    const float limit = 2.0f * radius / dt, limit2 = limit * limit;
    for (size_t i = 0; i < n; ++i) {
        if (flags[i] & kParticleWall) {
            velocity[i].SetZero();
            predicted_[i] = position[i];
            inverseMass_[i] = 0;
            continue;
        }
        b2Vec2 v = velocity[i] + fall;
        const float l2 = v.LengthSquared();
        if (l2 > limit2) v *= limit / std::sqrt(l2);
        velocity[i] = v;
        predicted_[i] = position[i] + dt * v;
        inverseMass_[i] = 1;
    }
}

// Pairs whose predicted places are nearer than the reach: every particle
// filed in a grid cell of the reach, the cells in row and column order, each
// cell met with itself, its right neighbour and the three below it.
void PhysicsParticleSystem::FindPairs() {
    const int32_t n = Count();
    const float reach = kReach * 2.0f * radius, reach2 = reach * reach, inverse = 1.0f / reach;
    proxies_.resize(size_t(n));
    bool first = true;
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = predicted_[size_t(i)];
        proxies_[size_t(i)] = {CellKey(CellOf(p.x, inverse), CellOf(p.y, inverse)), i};
        if (!p.IsValid()) continue;
        if (first) bounds_.lowerBound = bounds_.upperBound = p;
        bounds_.lowerBound = b2Min(bounds_.lowerBound, p);
        bounds_.upperBound = b2Max(bounds_.upperBound, p);
        first = false;
    }
    anyBounds_ = !first;
    std::sort(proxies_.begin(), proxies_.end(),
              [](const Proxy& a, const Proxy& b) { return a.key != b.key ? a.key < b.key : a.index < b.index; });
    cells_.clear();
    for (int32_t k = 0; k < n; ++k) {
        if (cells_.empty() || cells_.back().key != proxies_[size_t(k)].key)
            cells_.push_back({proxies_[size_t(k)].key, k, k});
        cells_.back().end = k + 1;
    }
    pairs_.clear();
    auto meet = [&](const Cell& a, const Cell& b) {
        for (int32_t x = a.begin; x < a.end; ++x)
            for (int32_t y = (&a == &b ? x + 1 : b.begin); y < b.end; ++y) {
                const int32_t i = proxies_[size_t(x)].index, j = proxies_[size_t(y)].index;
                if (inverseMass_[size_t(i)] + inverseMass_[size_t(j)] == 0) continue;
                if ((predicted_[size_t(j)] - predicted_[size_t(i)]).LengthSquared() < reach2) pairs_.push_back({i, j});
            }
    };
    constexpr uint64_t kRow = uint64_t(1) << 32;
    size_t below = 0;
    for (size_t c = 0; c < cells_.size(); ++c) {
        const Cell& cell = cells_[c];
        meet(cell, cell);
        if (c + 1 < cells_.size() && cells_[c + 1].key == cell.key + 1) meet(cell, cells_[c + 1]);
        const uint64_t lowest = cell.key + kRow - 1, highest = cell.key + kRow + 1;
        while (below < cells_.size() && cells_[below].key < lowest) ++below;
        for (size_t k = below; k < cells_.size() && cells_[k].key <= highest; ++k) meet(cell, cells_[k]);
    }
}

// The particles that start within reach of a solid fixture touching their
// bounds. Each keeps, for the sub-step, the fixture's tangent at the point
// nearest to where it starts (moved on with the body): a particle that would
// cross a thin edge in one sub-step is held on its own side of it.
void PhysicsParticleSystem::FindFixtureContacts(float dt) {
    fixtureContacts_.clear();
    if (!anyBounds_) return;
    const float d = 2.0f * radius, reach = kReach * d, inverse = 1.0f / reach;
    // Predicted places are at most a diameter from where the particles start.
    const float wide = reach + d;
    b2AABB all = bounds_;
    all.lowerBound -= b2Vec2(wide, wide);
    all.upperBound += b2Vec2(wide, wide);
    if (!all.IsValid()) return;
    fixtures_.clear();
    GatherQuery query(&fixtures_);
    world->world->QueryAABB(&query, all);
    for (b2Fixture* f : fixtures_) {
        const b2Body* body = f->GetBody();
        for (int32 child = 0; child < f->GetShape()->GetChildCount(); ++child) {
            const b2AABB tight = f->GetAABB(child);
            b2AABB near = tight, box = tight;
            near.lowerBound -= b2Vec2(reach, reach);
            near.upperBound += b2Vec2(reach, reach);
            box.lowerBound = b2Max(tight.lowerBound - b2Vec2(wide, wide), all.lowerBound);
            box.upperBound = b2Min(tight.upperBound + b2Vec2(wide, wide), all.upperBound);
            if (!(box.lowerBound.x <= box.upperBound.x && box.lowerBound.y <= box.upperBound.y)) continue;
            auto consider = [&](const Cell& cell) {
                for (int32_t k = cell.begin; k < cell.end; ++k) {
                    const int32_t i = proxies_[size_t(k)].index;
                    const b2Vec2 p = position[size_t(i)];
                    float distance;
                    b2Vec2 normal;
                    if (inverseMass_[size_t(i)] == 0 || !Inside(near, p)) continue;
                    if (!ShapeDistance(f, child, p, &distance, &normal) || !(distance < reach))
                        continue;
                    const b2Vec2 surface = p - distance * normal;
                    const b2Vec2 moving = body->GetLinearVelocityFromWorldPoint(surface);
                    fixtureContacts_.push_back({i, f, normal, surface + dt * moving, moving, b2Vec2(0, 0)});
                }
            };
            const int32_t c0 = CellOf(box.lowerBound.x, inverse), c1 = CellOf(box.upperBound.x, inverse);
            const int32_t r0 = CellOf(box.lowerBound.y, inverse), r1 = CellOf(box.upperBound.y, inverse);
            if (int64_t(r1) - int64_t(r0) + 1 > int64_t(cells_.size())) {
                // More rows than occupied cells: a pass over the cells is cheaper.
                for (const Cell& cell : cells_) {
                    const int32_t row = RowOf(cell.key), column = ColumnOf(cell.key);
                    if (row >= r0 && row <= r1 && column >= c0 && column <= c1) consider(cell);
                }
                continue;
            }
            for (int32_t row = r0; row <= r1; ++row) {
                const uint64_t last = CellKey(c1, row);
                auto it = std::lower_bound(cells_.begin(), cells_.end(), CellKey(c0, row),
                                           [](const Cell& cell, uint64_t key) { return cell.key < key; });
                for (; it != cells_.end() && it->key <= last; ++it) consider(*it);
            }
        }
    }
}

// The predicted places moved until no pair is nearer than a diameter (each
// pair closing a share of its overlap a pass, split by inverse masses) and no
// particle nearer a fixture's tangent than a radius. Each pass takes the
// pairs the other way round from the last, so that their order tilts
// nothing.
void PhysicsParticleSystem::Relax(int32_t iterations) {
    const float d = 2.0f * radius, d2 = d * d;
    auto part = [&](int32_t i, int32_t j) {
        b2Vec2& a = predicted_[size_t(i)];
        b2Vec2& b = predicted_[size_t(j)];
        const b2Vec2 between = b - a;
        const float l2 = between.LengthSquared();
        if (!(l2 < d2)) return;
        const float length = std::sqrt(l2);
        // Two particles in one place part along x.
        const b2Vec2 normal = length > b2_epsilon ? (1.0f / length) * between : b2Vec2(1, 0);
        const float wa = inverseMass_[size_t(i)], wb = inverseMass_[size_t(j)];
        const float share = kStiffness * (d - length) / (wa + wb);
        a -= (share * wa) * normal;
        b += (share * wb) * normal;
    };
    for (int32_t pass = 0; pass < iterations; ++pass) {
        if (pass % 2 == 0) {
            for (const auto& [i, j] : pairs_) part(i, j);
        } else {
            for (auto it = pairs_.rbegin(); it != pairs_.rend(); ++it) part(it->first, it->second);
        }
        for (FixtureContact& c : fixtureContacts_) {
            b2Vec2& p = predicted_[size_t(c.index)];
            const float depth = radius - b2Dot(p - c.surface, c.normal);
            if (!(depth > 0)) continue;
            p += depth * c.normal;
            c.push += depth * c.normal;
        }
    }
}

// Velocities from where the particles went; the normal velocity into the
// fixtures that pushed them removed, and the momentum that took given to
// dynamic bodies; overlapping pairs damped, and the colours of
// colour-mixing ones mixed.
void PhysicsParticleSystem::Finish(float dt) {
    const size_t n = position.size();
    const float inverseDt = 1.0f / dt;
    for (size_t i = 0; i < n; ++i) {
        if (inverseMass_[i] == 0) continue;
        velocity[i] = inverseDt * (predicted_[i] - position[i]);
        position[i] = predicted_[i];
    }
    const float mass = Mass();
    for (const FixtureContact& c : fixtureContacts_) {
        if (c.push.x == 0 && c.push.y == 0) continue;
        b2Vec2& v = velocity[size_t(c.index)];
        b2Vec2 change = inverseDt * c.push;
        const float into = b2Dot(v - c.bodyVelocity, c.normal);
        if (into < 0) {
            v -= into * c.normal;
            change -= into * c.normal;
        }
        b2Body* body = c.fixture->GetBody();
        const b2Vec2 impulse = -mass * change;
        const b2Vec2 at = c.surface - dt * c.bodyVelocity;
        if (body->GetType() == b2_dynamicBody && impulse.IsValid() && at.IsValid())
            body->ApplyLinearImpulse(impulse, at, true);
    }
    // Damping: an overlapping pair's closing speed shrinks by the damping
    // times its overlap (a share of the diameter), at most by half; all pairs
    // from the same velocities, so that their order tilts nothing.
    const float d = 2.0f * radius, touch = d * (1.0f + kTouch), touch2 = touch * touch;
    const float strength = std::max(damping, 0.0f);
    damped_.assign(n, b2Vec2(0, 0));
    bool anyDamped = false;
    for (const auto& [i, j] : pairs_) {
        const b2Vec2 between = position[size_t(j)] - position[size_t(i)];
        const float l2 = between.LengthSquared();
        if (!(l2 < touch2) || !(l2 > b2_epsilon * b2_epsilon)) continue;
        const float length = std::sqrt(l2);
        if (strength > 0 && length < d) {
            const b2Vec2 normal = (1.0f / length) * between;
            const float closing = b2Dot(velocity[size_t(j)] - velocity[size_t(i)], normal);
            if (closing < 0) {
                const float wa = inverseMass_[size_t(i)], wb = inverseMass_[size_t(j)];
                const float f = std::min(strength * (1.0f - length / d), 0.5f) * closing / (wa + wb);
                damped_[size_t(i)] += (f * wa) * normal;
                damped_[size_t(j)] -= (f * wb) * normal;
                anyDamped = true;
            }
        }
        if (flags[size_t(i)] & flags[size_t(j)] & kParticleColourMixing) {
            uint32_t& a = colour[size_t(i)];
            uint32_t& b = colour[size_t(j)];
            uint32_t mixedA = 0, mixedB = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int32_t ca = int32_t((a >> shift) & 0xFF), cb = int32_t((b >> shift) & 0xFF);
                const int32_t move = (kColourMixing * (cb - ca)) >> 8;
                mixedA |= uint32_t(ca + move) << shift;
                mixedB |= uint32_t(cb - move) << shift;
            }
            a = mixedA;
            b = mixedB;
        }
    }
    if (anyDamped)
        for (size_t i = 0; i < n; ++i) velocity[i] += damped_[i];
}

// ---- the data export ----

namespace {

constexpr int32_t RecordBytes(uint32_t fields) {
    return ((fields & 1) ? 4 : 0) + ((fields & 2) ? 8 : 0) + ((fields & 4) ? 8 : 0) + ((fields & 8) ? 4 : 0) +
           ((fields & 16) ? 4 : 0);
}

using RecordWriter = uint8_t* (*)(const PhysicsParticleSystem&, int32_t, int32_t, uint8_t*);

// One loop for each set of fields, the tests made once: each record is put
// together in place and stored whole, which the compiler turns into a few
// vector moves for the positions and velocities.
template <uint32_t F>
uint8_t* WriteRecords(const PhysicsParticleSystem& p, int32_t first, int32_t end, uint8_t* __restrict out) {
    constexpr size_t kBytes = size_t(RecordBytes(F));
    if constexpr (kBytes == 0) {
        return out;
    } else {
        const float inverse = 1.0f / p.world->scale;
        // Read through locals: the records written cannot move the arrays.
        const uint32_t* __restrict flags = p.flags.data();
        const b2Vec2* __restrict position = p.position.data();
        const b2Vec2* __restrict velocity = p.velocity.data();
        const uint32_t* __restrict colour = p.colour.data();
        const int32_t* __restrict category = p.category.data();
        size_t k = size_t(first);
#if defined(__SSE2__)
        if constexpr (F == 6) {
            // Positions and velocities, the usual ask: two particles at a time,
            // each pair of vectors turned into two whole records.
            const __m128 scale = _mm_set1_ps(inverse);
            for (; k + 2 <= size_t(end); k += 2) {
                const __m128 at = _mm_mul_ps(_mm_loadu_ps(&position[k].x), scale);
                const __m128 moving = _mm_mul_ps(_mm_loadu_ps(&velocity[k].x), scale);
                _mm_storeu_ps(reinterpret_cast<float*>(out),
                              _mm_castpd_ps(_mm_unpacklo_pd(_mm_castps_pd(at), _mm_castps_pd(moving))));
                _mm_storeu_ps(reinterpret_cast<float*>(out + 16),
                              _mm_castpd_ps(_mm_unpackhi_pd(_mm_castps_pd(at), _mm_castps_pd(moving))));
                out += 32;
            }
        }
#endif
        for (; k < size_t(end); ++k) {
            uint8_t record[kBytes];
            size_t at = 0;
            if constexpr ((F & 1) != 0) {
                std::memcpy(record + at, &flags[k], 4);
                at += 4;
            }
            if constexpr ((F & 2) != 0) {
                const float xy[2] = {position[k].x * inverse, position[k].y * inverse};
                std::memcpy(record + at, xy, 8);
                at += 8;
            }
            if constexpr ((F & 4) != 0) {
                const float xy[2] = {velocity[k].x * inverse, velocity[k].y * inverse};
                std::memcpy(record + at, xy, 8);
                at += 8;
            }
            if constexpr ((F & 8) != 0) {
                const uint32_t c = colour[k];
                const uint32_t word = (c & 0xFF000000u) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
                std::memcpy(record + at, &word, 4);
                at += 4;
            }
            if constexpr ((F & 16) != 0) std::memcpy(record + at, &category[k], 4);
            std::memcpy(out, record, kBytes);
            out += kBytes;
        }
        return out;
    }
}

template <size_t... F>
constexpr std::array<RecordWriter, sizeof...(F)> Writers(std::index_sequence<F...>) {
    return {&WriteRecords<uint32_t(F)>...};
}
constexpr std::array<RecordWriter, 32> kWriters = Writers(std::make_index_sequence<32>());

}  // namespace

int32_t PhysicsParticles_RecordBytes(int32_t fields) { return RecordBytes(uint32_t(fields) & 31u); }

uint8_t* PhysicsParticles_WriteRecords(const PhysicsParticleSystem& p, int32_t fields, int32_t first, int32_t end,
                                       uint8_t* out) {
    return kWriters[uint32_t(fields) & 31u](p, first, end, out);
}

// ---- groups ----

int32_t PhysicsParticles_EndGroup(PhysicsParticleSystem* p) {
    KV_ASSERT(Thread_IsMain());
    const auto& d = p->groupDef;
    // A shape with no inside makes nothing.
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
    if (!d.position.IsValid() || !std::isfinite(d.angle) || !d.velocity.IsValid() ||
        !std::isfinite(d.angularVelocity) || !std::isfinite(d.radius))
        return -1;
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
    const double stride = 2.0 * double(p->radius);
    const double x0 = std::floor(double(box.lowerBound.x) / stride), x1 = std::ceil(double(box.upperBound.x) / stride);
    const double y0 = std::floor(double(box.lowerBound.y) / stride), y1 = std::ceil(double(box.upperBound.y) / stride);
    if (!((x1 - x0) * (y1 - y0) <= kMaxGroupGrid)) {
        Error_Raise("physics_particle_group_end: the group would hold more than %.0f particles", kMaxGroupGrid);
        return -1;
    }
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
    bool full = false;
    for (int64_t row = int64_t(y0); row < int64_t(y1) && !full; ++row) {
        const float y = float(double(row) * stride);
        if (!(y < box.upperBound.y)) break;
        for (int64_t column = int64_t(x0); column < int64_t(x1) && !full; ++column) {
            const b2Vec2 at(float(double(column) * stride), y);
            if (!(at.x < box.upperBound.x)) break;
            bool inside = d.shape == 0 ? circle.TestPoint(local, at) : false;
            for (const b2PolygonShape& poly : polygons) inside = inside || poly.TestPoint(local, at);
            if (!inside) continue;
            const b2Vec2 there = b2Mul(xf, at);
            const b2Vec2 velocity = d.velocity + b2Cross(d.angularVelocity, there - d.position);
            full = p->Create(d.flags, there, velocity, d.colour, d.category, slot) < 0;
            g->count += !full;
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
    std::vector<int32_t> rest;
    rest.reserve(size_t(p->Count()));
    for (int32_t i = 0; i < p->Count(); ++i)
        if (i < b->first || i >= b->first + b->count) rest.push_back(i);
    const int32_t after = a->first + a->count - (b->first < a->first ? b->count : 0);
    const size_t at = size_t(std::clamp(after, 0, int32_t(rest.size())));
    std::vector<int32_t> order(rest.begin(), rest.begin() + std::ptrdiff_t(at));
    for (int32_t i = b->first; i < b->first + b->count; ++i) {
        order.push_back(i);
        p->group[size_t(i)] = to;
    }
    order.insert(order.end(), rest.begin() + std::ptrdiff_t(at), rest.end());
    p->Reorder(order);
    delete b;
    p->groups[size_t(from)] = nullptr;
    p->RecountGroups();
}

double PhysicsParticles_GroupStat(PhysicsParticleSystem* p, const PhysicsParticleGroup* g, int which) {
    KV_ASSERT(Thread_IsMain());
    const float inverse = 1.0f / p->world->scale;
    const float m = p->Mass();
    float mass = 0, inertia = 0, angular = 0;
    b2Vec2 centre(0, 0), velocity(0, 0);
    const int32_t end = std::min(g->first + g->count, p->Count());
    for (int32_t i = std::max(0, g->first); i < end; ++i) {
        mass += m;
        centre += m * p->position[size_t(i)];
        velocity += m * p->velocity[size_t(i)];
    }
    if (mass > 0) {
        centre *= 1.0f / mass;
        velocity *= 1.0f / mass;
    }
    for (int32_t i = std::max(0, g->first); i < end; ++i) {
        const b2Vec2 r = p->position[size_t(i)] - centre;
        inertia += m * b2Dot(r, r);
        angular += m * b2Cross(r, p->velocity[size_t(i)] - velocity);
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
