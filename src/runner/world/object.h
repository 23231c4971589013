// Object definitions: the templates instances are made from, one per object
// index, loaded from the data file and owned by the object table.
//
// Each object keeps two lists of its live instances: those whose object is
// exactly this one, and those of this object and of every descendant (what
// passes and with-statements walk). Lists keep the order of addition.
#pragma once
#include <cstdint>

#include "runner/base/hashmap.h"
#include "runner/world/event_key.h"

class CInstance;
class CEvent;
class CObject;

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

struct CObjectInstanceList;

struct CObjectInstanceNode {
    CObjectInstanceNode* next;
    CObjectInstanceNode* prev;
    CInstance* instance;
    CObjectInstanceList* list;  // the list that holds the node; null once none does
};

// The nodes one CObject::AddInstance made, kept by the instance so that
// removal never searches a list: nodes[0] sits in the object's own list,
// nodes[1..] in the inherited list of the object and of each ancestor. An
// instance that changes object holds a block for the old object too until
// the old one lets it go. Blocks come from the memory manager's small pools.
struct CObjectMembership {
    CObjectMembership* next;  // the instance's next block
    CObject* object;          // the object the instance was added to
    int32_t count;            // nodes
    CObjectInstanceNode* Nodes() { return reinterpret_cast<CObjectInstanceNode*>(this + 1); }
};
static_assert(sizeof(CObjectMembership) % alignof(CObjectInstanceNode) == 0, "nodes follow the header aligned");

struct CObjectInstanceList {
    CObjectInstanceNode* head = nullptr;
    CObjectInstanceNode* tail = nullptr;
    int32_t count = 0;
    // A number no list had before, given on every change (0: never changed):
    // a copy of the list taken with the stamp it had holds while it has it.
    uint64_t stamp = 0;

    void Append(CObjectInstanceNode* node);
    void Unlink(CObjectInstanceNode* node);
    bool Contains(const CInstance* instance) const;
    // Empties the list; its nodes stay with their instances, marked as held by none.
    void Clear();
};

// A copy of a list's nodes and their instances in list order, kept with the
// stamp the list had when copied: while the list keeps that stamp, the copy
// stands for it, and a walk reads the instances from arrays instead of
// following the list node by node (each node's address waits on the one
// before, and over thousands of instances that wait is most of the walk).
// Main thread only.
struct CObjectInstanceListCopy {
    const CObjectInstanceList* list = nullptr;
    uint64_t stamp = 0;
    const CObjectInstanceNode** nodes = nullptr;  // count of them, then null; made by the first Take
    CInstance** instances = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // Set by a walk that reads the arrays while code runs, which then stay
    // as they are; no other walk uses the copy meanwhile.
    bool busy = false;

    // Whether the copy stands for `l`.
    bool Holds(const CObjectInstanceList& l) const { return list == &l && stamp == l.stamp && l.stamp != 0; }
    // Makes the copy stand for `l`, copying it unless it does already; false
    // when no arrays could be had (the copy then stands for no list).
    bool Take(const CObjectInstanceList& l);
    // Frees the arrays; the copy stands for no list.
    void Release();
};

// A walk's hold on a copy (CObjectInstanceListCopy::busy), let go however
// the walk ends.
class CObjectInstanceListHold {
  public:
    explicit CObjectInstanceListHold(CObjectInstanceListCopy& copy) : copy_(copy) { copy_.busy = true; }
    ~CObjectInstanceListHold() { copy_.busy = false; }
    CObjectInstanceListHold(const CObjectInstanceListHold&) = delete;
    CObjectInstanceListHold& operator=(const CObjectInstanceListHold&) = delete;

  private:
    CObjectInstanceListCopy& copy_;
};

// The kept copy of the object's own list, standing for it, for a walk that
// reads it while code runs (the event passes); null while another walk holds
// the copy or when none could be made. The copies are shared by every such
// walk, so that one taken by the step pass serves the alarms too while the
// list keeps its stamp. Main thread only.
CObjectInstanceListCopy* Object_OwnListCopy(const CObject* object);
// Frees the kept copies of own lists (a new game, shutdown).
void Object_FreeOwnListCopies();

class CObject {
  public:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    ~CObject() { Free(); }

    // Frees the old name; keeps a copy of a non-empty text, else no name.
    void SetName(const char* text);
    // Frees the old name and keeps `text` itself (a memory-manager block, or null).
    void TakeName(char* text);
    // Frees the handlers the object owns (ownedEvents; descendants only point
    // at them), then Clear, then releases both maps' storage. The record is
    // done with afterwards (only its destruction may follow). Safe to repeat.
    void Free();
    // Makes the object the owner of a handler it defined: Free deletes it.
    void AdoptEvent(CEvent* handler);

    // Adds the instance to this object's own list and to the inherited list
    // of this object and of every ancestor.
    void AddInstance(CInstance* instance);
    // The reverse of AddInstance: the instance leaves the lists that adding
    // it to this object put it in (the oldest such addition when there were
    // several). Lists that do not hold it are left alone.
    void RemoveInstance(CInstance* instance);
    // True when this object is object n or descends from it.
    bool IsOrDescendsFrom(int32_t n) const;
    // True when object n is the parent or a further ancestor (never the
    // object itself), following parent indices through the object table.
    bool HasAncestor(int32_t n) const;

    // Sets the queried flag here and on every descendant, unless this object
    // is kept in the spatial trees already (collision_tree.cpp).
    void MarkQueried();
    // The handler of the event, own or inherited; null when there is none.
    // The slot where the last lookup found its key is tried first (a frame
    // pass asks for one event of one object over and over): keys are unique,
    // so a slot in use holding the key is its entry, whatever the map went
    // through since.
    CEvent* FindEvent(int32_t type, int32_t subtype) const {
        if (!events.entries) return nullptr;
        const int64_t key = Event_Key(type, subtype);
        if (const auto* last = LastEventEntry(key)) return last->value;
        return FindEventSlot(key);
    }
    // The entry FindEvent tries first, when it holds the key; else null.
    const HashMap<int64_t, CEvent*>::Entry* LastEventEntry(int64_t key) const {
        if (!events.entries) return nullptr;
        const auto& last = events.entries[lastEventSlot & static_cast<uint32_t>(events.mask)];
        return last.key == key && last.hash != 0 ? &last : nullptr;
    }
    bool HasEvent(int32_t type, int32_t subtype) const;
    // FindEvent's full lookup; remembers the slot it found the key in.
    CEvent* FindEventSlot(int64_t key) const;
    // Frees the name and the shape points, empties both instance lists (the
    // instances are left as they are), the children and the event map (no
    // handler is freed), and restores the fresh-record defaults; the index stays.
    void Clear();

    char* name = nullptr;  // owned; null when the object has no name
    CObject* parent = nullptr;
    HashMap<int32_t, CObject*> children{4};  // direct children by object index
    // Handlers by Event_Key(type, subtype), own and inherited. The map owns no
    // handler: each belongs to the object of its objectIndex.
    HashMap<int64_t, CEvent*> events{8};
    // The handlers this object frees: those the loader made for it (each once,
    // though a collision handler answers under several keys). Handlers put in
    // the map by hand stay their maker's.
    mutable uint32_t lastEventSlot = 0;  // FindEvent's first try, any value is safe
    CEvent** ownedEvents = nullptr;      // memory-manager block
    int32_t ownedEventCount = 0;
    int32_t ownedEventCapacity = 0;
    // Physics settings: instances get a body when usesPhysics is set.
    float* shapePoints = nullptr;  // pointCount {x, y} pairs, from the C allocator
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

// Set by the loader when any object is managed; the collision pairs read it.
extern bool g_ManagedObjectsExist;

// The object of an index in the object table, or null.
CObject* Object_FindByIndex(int32_t index);
// Empties the object table (its objects freed) and the loader's globals, so
// that a load starts from nothing.
void Object_Init();
// Reads the OBJT chunk: the objects with their handlers, parents resolved and
// inheritance applied, then the internal object after the last. False after
// a Wad_Fail ("OBJT chunk: ...") when anything lies outside the image, a count
// cannot fit, a handler names no code entry, or parents form a loop.
bool Object_Load(const uint8_t* payload, uint32_t length);
// The object step of game preparation: nothing is left to do.
bool Object_Prepare();
// Sets every object's parent from its parent index (0 .. 99999, naming an
// existing object) and fills the children maps. Answers -1, or the index of
// an object whose parent chain comes back to it: then no object keeps a
// parent, since every walk up the chain would never end.
int32_t Object_LinkParents();
// Copies inherited handlers into every object's event map (nearest ancestor
// first, own handlers kept) and spreads collision handlers to the target's
// descendants; logs how long it took. Parents must be linked.
void Object_ResolveInheritance();
// Takes the instance out of every object list it is still in and frees its
// list nodes; for an instance that is going away.
void Object_ReleaseMemberships(CInstance* instance);
