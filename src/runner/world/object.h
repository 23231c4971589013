// Object definitions: the templates instances are made from, one per object
// index, loaded from the data file and owned by the object table.
//
// Each object keeps two lists of its live instances: those whose object is
// exactly this one, and those of this object and of every descendant (what
// passes and with-statements walk). Lists keep the order of addition.
#pragma once
#include <cstdint>

#include "runner/base/hashmap.h"

class CInstance;
class CEvent;

// Bits of CObject::flags.
enum : uint32_t {
    COBJECT_FLAG_SOLID = 0x01,
    COBJECT_FLAG_VISIBLE = 0x02,
    COBJECT_FLAG_PERSISTENT = 0x04,
    COBJECT_FLAG_COLLISION_EVENT = 0x08,  // owner or target of a collision event
    COBJECT_FLAG_SPATIAL = 0x10,          // set on every record; without it never in the spatial index
    COBJECT_FLAG_COLLISION_QUERY = 0x20,  // a query targeted it or an ancestor
    COBJECT_FLAG_COLLISION_RESOLVED = 0x40,
    COBJECT_FLAG_MANAGED = 0x80,
};

struct CObjectInstanceNode {
    CObjectInstanceNode* next;
    CObjectInstanceNode* prev;
    CInstance* instance;
};

struct CObjectInstanceList {
    CObjectInstanceNode* head = nullptr;
    CObjectInstanceNode* tail = nullptr;
    int32_t count = 0;

    void Append(CInstance* instance);
    // Removes the first node (from the head) that holds the instance; false when none.
    bool Remove(CInstance* instance);
    bool Contains(const CInstance* instance) const;
    void Clear();
};

class CObject {
  public:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    ~CObject() { Free(); }

    // Frees the old name; keeps a copy of a non-empty text, else no name.
    void SetName(const char* text);
    // Releases what the object owns (not the record itself). Safe to repeat.
    void Free();

    // Adds the instance to this object's own list and to the inherited list
    // of this object and of every ancestor.
    void AddInstance(CInstance* instance);
    // The reverse of AddInstance.
    void RemoveInstance(CInstance* instance);
    // True when this object is object n or descends from it.
    bool IsOrDescendsFrom(int32_t n) const;
    // True when object n is the parent or a further ancestor (never the object itself).
    bool HasAncestor(int32_t n) const;

    // The handler of the event, own or inherited; null when there is none.
    CEvent* FindEvent(int32_t type, int32_t subtype) const;
    bool HasEvent(int32_t type, int32_t subtype) const;
    // Frees the name, empties both instance lists (the instances are left as
    // they are) and the event map, and restores the fresh-record defaults.
    void Clear();

    char* name = nullptr;  // owned; null when the object has no name
    CObject* parent = nullptr;
    HashMap<int32_t, CObject*> children{4};  // direct children by object index
    // Handlers by Event_Key(type, subtype), own and inherited. The map owns no
    // handler: each belongs to the object of its objectIndex.
    HashMap<int64_t, CEvent*> events{8};
    // Physics settings: instances get a body when usesPhysics is set.
    float* shapePoints = nullptr;  // pointCount {x, y} pairs, malloc'd
    int32_t pointCount = 0;
    bool usesPhysics = false;
    bool isSensor = false;
    bool awake = true;
    bool kinematic = false;
    int32_t collisionShape = 0;  // 0 circle, 1 and 2 polygons from the shape points
    int32_t collisionGroup = 0;
    float density = 0.0f;
    float restitution = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    float friction = 0.2f;
    CObjectInstanceList ownInstances;
    CObjectInstanceList inheritedInstances;
    uint32_t flags = COBJECT_FLAG_VISIBLE | COBJECT_FLAG_SPATIAL;
    int32_t spriteIndex = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;
    int32_t maskIndex = -1;
    int32_t index = -1;
};

// Set by the loader when an object is managed: the collision pairs are then kept.
extern bool g_ManagedObjectsExist;

// The object of an index in the object table, or null.
CObject* Object_FindByIndex(int32_t index);
// Sets every object's parent from its parent index (an index naming no
// object, or a link that would close a loop, leaves no parent).
void Object_LinkParents();
