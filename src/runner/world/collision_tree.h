// The instance spatial index: three trees of instance bounding boxes, one per
// collision space (0 room layers, 1 and 2 the two kinds of UI layer), the
// lazy refresh of their entries, and the frame's collision pass.
//
// Invariants:
// - an instance is in a tree exactly when INSTANCE_FLAG_IN_COLLISION_TREE is
//   set, and then under the box it had when it was last entered;
// - only instances a collision question can reach are entered: their object
//   has a collision handler or was queried, or they are solid, or a query
//   asked for every instance (the all-in-trees flag);
// - moving or reshaping an instance does not touch its tree: it goes on the
//   dirty list (Instance_DirtyBBoxList) and the entry is refreshed by the
//   next flush; an instance whose surroundings the next pass must search
//   goes on the candidate list;
// - an instance that is unlinked (Instance_Unlink) leaves its tree and both
//   lists, so a tree never holds an instance that is gone.
// Main thread only; unasserted: boxes are moved per instance.
#pragma once
#include <cstdint>

#include "runner/world/instance.h"
#include "runner/world/object_table.h"
#include "runner/world/rtree.h"

class ZZObjectBase;

using CInstanceTree = RTree<CInstance*>;

constexpr int32_t COLLISION_SPACE_COUNT = 3;
constexpr int32_t COLLISION_SPACE_ANY = 3;
// A sweep that removes more instances than this rebuilds the trees instead.
constexpr int32_t COLLISION_TREE_REBUILD_SWEEP = 250;

// Instances to search around in the next collision pass; new ones at the head.
extern CInstanceLinkList CollisionTree_CandidateList;
// Set once a query targets every instance; the room's reset clears it.
extern bool g_CollisionAllInTrees;
// Flags that keep an instance out of a rebuilt tree.
extern uint32_t g_CollisionTreeSkipMask;
// Copied into collision_stamp of every instance a pass searched around.
extern int32_t g_CollisionPassNumber;

// Puts the instance at the head of the candidate list when its object has a
// collision handler.
void Instance_LinkCollisionCandidate(CInstance* instance);
// The box recomputed, then the instance's tree entry brought up to date.
void Instance_ComputeBBoxWithTree(CInstance* instance);
// For an instance created or copied into a room: the box with its tree
// entry, then the candidate list.
void Instance_ComputeBBoxAndLink(CInstance* instance);
// The same for a box computation asked to update the tree: moves the entry
// from oldBox {left, top, right, bottom} to the current box.
void Instance_UpdateTreeEntryFromBox(CInstance* instance, const float oldBox[4]);
// Re-enters the instance under its current box (previous: the box it was
// entered under), when it belongs in a tree at all.
void Instance_UpdateTreeEntry(CInstance* instance, const RTreeRect& previous);
// Takes the instance out of its tree and off the dirty and candidate lists.
void Instance_RemoveFromTree(CInstance* instance);

// The tree of a space (0, 1 or 2), made when missing.
CInstanceTree* CollisionTree_Get(int32_t space);
// The tree of a space, or null when it was never made.
CInstanceTree* CollisionTree_Peek(int32_t space);
// The collision space of self: 2 or 1 from its UI-layer flags, else 0; 0 for
// anything but an instance.
int32_t CollisionTree_IndexOf(const ZZObjectBase* self);
// True when space is COLLISION_SPACE_ANY or self's space.
bool CollisionTree_SpaceMatches(const ZZObjectBase* self, int32_t space);
// Brings every entry on the dirty list up to date; queries call it first.
void CollisionTree_FlushDirty();
// New empty trees, both lists emptied (room end, game end).
void CollisionTree_Reset();
// Destroys the trees (before a rebuild after a large sweep).
void CollisionTree_DeleteAll();
// New trees filled from the current room; forget clears every object's
// queried flag first.
void CollisionTree_Rebuild(bool forget);
// Managed instances leave the trees while a rollback game runs (and come
// back when it ends): the skip mask takes or loses the managed bit, then the
// trees are rebuilt.
void CollisionTree_ExcludeManaged();
void CollisionTree_IncludeManaged();
// Destroys the trees and forgets every flag and list: the state of a new game.
void CollisionTree_Shutdown();

// The collision pass of a frame: collision events for every overlapping pair
// whose objects have a handler for each other, in both directions, with
// solid instances put back where they were.
// Main thread only.
void HandleCollision();

// Calls f on every object of the object table.
template <class F>
void CollisionTree_ForEachObject(F&& f) {
    if (!g_ObjectTable) return;
    for (int32_t b = 0; b <= g_ObjectTable->mask; ++b)
        for (ObjectTableNode* n = g_ObjectTable->buckets[b].head; n; n = n->next)
            if (n->value) f(n->value);
}

// Counters of the last collision pass (tests and the profiler read them).
struct CollisionPassCounters {
    int32_t tests;       // tree hits looked at
    int32_t pairs;       // pairs whose objects have a handler for each other
    int32_t collisions;  // pairs whose masks met
};
extern CollisionPassCounters g_CollisionPassCounters;
