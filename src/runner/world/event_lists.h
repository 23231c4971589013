// Per-event object lists and collision pairs.
//
// Once the objects are loaded, every event type and subtype that a frame pass
// walks gets the ascending list of the objects whose event map holds a handler
// for it, so a pass touches only objects that have the event. The collision
// pairs mark every object that owns or is the target of a collision handler
// and, when the game needs it, keep the set of object pairs that have one.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

enum : int32_t { OBJECT_EVENT_LIST_TYPES = 15, OBJECT_EVENT_LIST_SUBTYPES = 256 };

struct ObjectEventList {
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t* objects = nullptr;  // object indices, ascending
};

// [type][subtype]; cells outside the filled ranges stay empty.
extern ObjectEventList g_ObjectEventLists[OBJECT_EVENT_LIST_TYPES][OBJECT_EVENT_LIST_SUBTYPES];

// The list of an event, or null when the type or subtype lies outside the table.
const ObjectEventList* Object_EventList(int32_t type, int32_t subtype);
// Builds every list, then calls CreateColPairs.
void Object_BuildEventLists();
// Sets the collision mark on objects and fills the pair set when the game needs it; logs one line.
void CreateColPairs();
// Frees every list and empties the pair set.
void Object_FreeEventLists();
// True when the pair set holds the two objects (in either order).
bool Object_HasCollisionPair(int32_t a, int32_t b);
int32_t Object_CollisionPairCount();
// Every pair of the pair set once, as (larger index, smaller index), in the set's order.
std::vector<std::pair<int32_t, int32_t>> Object_CollisionPairList();
