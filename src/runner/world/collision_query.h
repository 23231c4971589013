// Collision queries and placement: which instances lie at a point, box,
// ellipse or segment, or would meet the calling instance moved to a place,
// and the motion cores that step an instance until it touches or leaves
// others.
//
// A query either walks instance lists or searches the spatial trees
// (collision_tree.h); CollisionTree_PrepareTarget decides, and enters an
// object's instances into the trees the first time a query names it. A tree
// walk hands each candidate to a visitor that shares the small query state
// below with its query; the exact tests are the instance's own (collision.h).
//
// Results: without a list a query stops at its first hit and answers it
// (null when none); with a list it appends every hit (a bare pointer value,
// CollisionList_CopyOut turns them into instance references) and answers null.
// Main thread only; a query never starts while another walks a tree.
// Unasserted: the collision pass queries per instance.
#pragma once
#include <cstdint>

class CDS_List;
class CInstance;
class CObject;
class ZZObjectBase;

// ---- the state a tree walk shares with its visitors ----
extern int32_t CollisionQuery_Target;   // -3 all, an object index, or an instance id
extern CInstance* CollisionQuery_Hit;   // the hit that ended a first-hit walk
extern CDS_List* CollisionQuery_List;   // the list being collected, null otherwise
extern bool CollisionQuery_Free;        // a place test's answer

struct CollisionLineQuery {
    ZZObjectBase* self;
    float x1, y1, x2, y2;
    bool precise;
    bool excludeSelf;
};
struct CollisionRectangleQuery {
    double x1, y1, x2, y2;
    bool precise;
    bool excludeSelf;
    ZZObjectBase* self;
};

// The visitors: true lets the walk go on, false ends it.
bool CollisionLine_Visit(CInstance* candidate, const CollisionLineQuery* query);
bool CollisionRectangle_Visit(CInstance* candidate, const CollisionRectangleQuery* query);
bool InstancePlace_Visit(CInstance* candidate, CInstance* self);
bool PlaceEmpty_Visit(CInstance* candidate, CInstance* self);
bool PlaceFree_Visit(CInstance* candidate, CInstance* self);

// ---- the cores ----
enum : int32_t {
    COLLISION_TARGET_NOTHING = -1,
    COLLISION_TARGET_TREES = 1,
    COLLISION_TARGET_LISTS = 2,
};
// How a target is searched; an object target comes back through object.
int32_t CollisionTree_PrepareTarget(int32_t target, CObject** object);

CInstance* Command_CollisionPoint(ZZObjectBase* self, float x, float y, int32_t target, bool precise, bool notMe,
                                  CDS_List* list);
CInstance* Command_CollisionRectangle(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                                      int32_t target, bool precise, bool notMe, CDS_List* list);
CInstance* Command_CollisionEllipse(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, CDS_List* list);
CInstance* Command_CollisionLine(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                                 int32_t target, bool precise, bool notMe, CDS_List* list);
// Instances of the target in the space (3: any) whose mask contains the point.
CInstance* Command_InstancePosition(float x, float y, int32_t space, int32_t target, CDS_List* list);
// Instances of the target that self would meet at (x, y); self never counts.
CInstance* Command_InstancePlace(ZZObjectBase* self, float x, float y, int32_t target, CDS_List* list);
bool Command_PlaceMeeting(ZZObjectBase* self, int32_t target, float x, float y);
bool Command_PlaceEmpty(ZZObjectBase* self, float x, float y, int32_t target);
// Self at (x, y) meets no solid instance.
bool Command_PlaceFree(ZZObjectBase* self, float x, float y);
void Command_MoveBounce(ZZObjectBase* self, bool advanced, bool againstAll);
void Command_MoveContact(ZZObjectBase* self, float direction, float maxDistance, bool againstAll);
void Command_MoveOutside(ZZObjectBase* self, float direction, float maxDistance, bool againstAll);
void Command_MoveTowardsPoint(ZZObjectBase* self, float x, float y, float speed);

// Whether the segment (x1 <= x2) may cross the box (left, top, right, bottom).
bool CollisionTree_SegmentHitsBox(float x1, float y1, float x2, float y2, float left, float top, float right,
                                  float bottom);
