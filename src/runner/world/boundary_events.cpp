#include "runner/world/boundary_events.h"

#include <algorithm>
#include <cmath>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/profiler.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/world/event.h"
#include "runner/world/event_passes.h"
#include "runner/world/instance.h"
#include "runner/world/instance_collision.h"
#include "runner/world/perform_event.h"

BoundaryCameraLookup g_BoundaryCameraLookup = nullptr;

namespace {

enum : int32_t { kOutsideViewBase = 40, kBoundaryViewBase = 50 };

// Instances on UI layers (collision space 1 or 2) only take Outside Room.
constexpr uint32_t kRoomLayersOnly = INSTANCE_FLAG_UI_LAYER;

// A view in room space: corners c0..c3 of the screen (-1, 1), (1, 1), (1, -1),
// (-1, -1), the edges between them, and the integer bounds of the corners.
// A view without a camera has bounds 0 and is not exact.
struct ViewShape {
    float c[4][2];
    float e[4][2];
    int32_t minX, maxX, minY, maxY;
    bool exact;

    // Zero or more: on the outer side of edge k.
    float Side(int32_t k, float px, float py) const {
        return (py - c[k][1]) * e[k][0] - (px - c[k][0]) * e[k][1];
    }
    bool OutsideBounds(float l, float t, float r, float b) const {
        return float(minX) > r || l > float(maxX) || float(minY) > b || t > float(maxY);
    }
    // Some edge has every point on its outer side.
    bool BeyondAnEdge(const float (*pts)[2], int32_t n) const {
        for (int32_t k = 0; k < 4; ++k) {
            int32_t out = 0;
            while (out < n && Side(k, pts[out][0], pts[out][1]) >= 0) ++out;
            if (out == n) return true;
        }
        return false;
    }
};

int32_t TruncToInt(float v) {
    if (!(v > -2147483520.0f)) return v != v ? 0 : INT32_MIN + 128;
    if (!(v < 2147483520.0f)) return INT32_MAX - 128;
    return int32_t(v);
}

ViewShape MakeShape(int32_t cameraId) {
    ViewShape v{};
    float m[16];
    if (!g_BoundaryCameraLookup || !g_BoundaryCameraLookup(cameraId, m)) return v;
    static const float kScreen[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int32_t k = 0; k < 4; ++k) {
        const float u = kScreen[k][0], w = kScreen[k][1];
        v.c[k][0] = u * m[0] + w * m[4] + m[12];
        v.c[k][1] = u * m[1] + w * m[5] + m[13];
    }
    float lo[2] = {v.c[0][0], v.c[0][1]}, hi[2] = {lo[0], lo[1]};
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t n = (k + 1) & 3;
        v.e[k][0] = v.c[n][0] - v.c[k][0];
        v.e[k][1] = v.c[n][1] - v.c[k][1];
        for (int32_t a = 0; a < 2; ++a) lo[a] = std::min(lo[a], v.c[k][a]), hi[a] = std::max(hi[a], v.c[k][a]);
    }
    v.minX = TruncToInt(lo[0]), v.maxX = TruncToInt(hi[0]);
    v.minY = TruncToInt(lo[1]), v.maxY = TruncToInt(hi[1]);
    v.exact = true;
    return v;
}

bool HasShape(const CInstance* i) { return Sprite_Exists(i->sprite_index) || Sprite_Exists(i->mask_index); }

// The instance's box, brought up to date.
void FreshBox(CInstance* i) {
    if (i->flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(i, true);
}

void OutsideRoom(const CRoom& room) {
    const float w = float(room.width), h = float(room.height);
    EventPass_Walk(EVENT_OTHER, EVENT_OTHER_OUTSIDE_ROOM, EventPass_Begin(), [w, h](CInstance* i) {
        bool outside;
        if (HasShape(i)) {
            FreshBox(i);
            outside = i->bbox_right < 0 || i->bbox_left > w || i->bbox_bottom < 0 || i->bbox_top > h;
        } else {
            outside = i->x < 0 || i->x > w || i->y < 0 || i->y > h;
        }
        if (!outside) {
            i->flags &= ~uint32_t(INSTANCE_FLAG_OUTSIDE);
        } else if (!(i->flags & INSTANCE_FLAG_OUTSIDE)) {
            i->flags |= INSTANCE_FLAG_OUTSIDE;
            PerformEventProtected(i, i, EVENT_OTHER, EVENT_OTHER_OUTSIDE_ROOM);
        }
    });
}

void IntersectBoundary(const CRoom& room) {
    const float w = float(room.width), h = float(room.height);
    EventPass_Walk(EVENT_OTHER, EVENT_OTHER_INTERSECT_BOUNDARY, EventPass_Begin(), [w, h](CInstance* i) {
        if (i->flags & kRoomLayersOnly) return;
        bool crossing;
        if (HasShape(i)) {
            FreshBox(i);
            crossing = i->bbox_left < 0 || i->bbox_right > w || i->bbox_top < 0 || i->bbox_bottom > h;
        } else {
            crossing = i->x < 0 || i->x > w || i->y < 0 || i->y > h;
        }
        if (crossing) PerformEventProtected(i, i, EVENT_OTHER, EVENT_OTHER_INTERSECT_BOUNDARY);
    });
}

void OutsideView(const ViewShape& v, int32_t view, uint64_t stamp) {
    EventPass_Walk(EVENT_OTHER, kOutsideViewBase + view, stamp, [&v, view](CInstance* i) {
        if (i->flags & kRoomLayersOnly) return;
        bool outside;
        if (HasShape(i)) {
            FreshBox(i);
            const float l = i->bbox_left, t = i->bbox_top, r = i->bbox_right, b = i->bbox_bottom;
            const float corners[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
            outside = v.OutsideBounds(l, t, r, b) || (v.exact && v.BeyondAnEdge(corners, 4));
        } else {
            const float point[1][2] = {{i->x, i->y}};
            outside = v.OutsideBounds(i->x, i->y, i->x, i->y) || (v.exact && v.BeyondAnEdge(point, 1));
        }
        if (outside) PerformEventProtected(i, i, EVENT_OTHER, kOutsideViewBase + view);
    });
}

void BoundaryView(const ViewShape& v, int32_t view, uint64_t stamp) {
    EventPass_Walk(EVENT_OTHER, kBoundaryViewBase + view, stamp, [&v, view](CInstance* i) {
        if ((i->flags & kRoomLayersOnly) || !HasShape(i)) return;
        FreshBox(i);
        const float l = i->bbox_left, t = i->bbox_top, r = i->bbox_right, b = i->bbox_bottom;
        if (v.OutsideBounds(l, t, r, b)) return;
        bool straddles = false;
        if (!v.exact) {
            straddles = float(v.maxX) <= r || l <= float(v.minX) || float(v.maxY) <= b || t <= float(v.minY);
        } else {
            const float corners[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
            if (v.BeyondAnEdge(corners, 4)) return;
            for (int32_t k = 0; k < 4 && !straddles; ++k)
                for (const auto& p : corners)
                    if (v.Side(k, p[0], p[1]) > 0) {
                        straddles = true;
                        break;
                    }
        }
        if (straddles) PerformEventProtected(i, i, EVENT_OTHER, kBoundaryViewBase + view);
    });
}

}  // namespace

void HandleOther() {
    KV_ASSERT(Thread_IsMain());
    const ProfilerScope marker(PROFILE_HANDLE_OTHER);
    CRoom* room = Room_Current();
    if (!room) return;
    OutsideRoom(*room);
    IntersectBoundary(*room);
    if (!room->viewsEnabled) return;
    ViewShape shapes[ROOM_VIEW_COUNT];
    for (int32_t j = 0; j < ROOM_VIEW_COUNT; ++j)
        if (room->views[j].visible) shapes[j] = MakeShape(room->views[j].cameraId);
    // All outside-view walks share one stamp, all boundary-view walks another.
    const uint64_t outsideStamp = EventPass_Begin();
    for (int32_t j = 0; j < ROOM_VIEW_COUNT; ++j)
        if (room->views[j].visible) OutsideView(shapes[j], j, outsideStamp);
    const uint64_t boundaryStamp = EventPass_Begin();
    for (int32_t j = 0; j < ROOM_VIEW_COUNT; ++j)
        if (room->views[j].visible) BoundaryView(shapes[j], j, boundaryStamp);
}
