// Instances of game objects: the record with its motion, image and path
// state, the setters that keep motion and the bounding box consistent, the
// instance-id map, and the run-time sets that the frame's stages fill and
// UpdateActiveLists empties.
//
// Invariants:
// - an instance made with addToLists sits in the instance lists of its object
//   and of every ancestor (CObject::AddInstance) until it is unlinked;
// - the id map holds at most what the room put there; lookups take the first
//   node with the id;
// - every list and set an instance is on is left in Instance_Unlink, which
//   the room calls when it lets the instance go, so that the collector (which
//   may free it on its own thread) never finds it linked anywhere;
// - main thread only (unasserted: its functions run per instance).
#pragma once
#include <cstdint>
#include <vector>

#include "runner/core/object.h"
#include "runner/core/value.h"

class CObject;
class CInstance;
class IBuffer;
struct CObjectMembership;
struct CCode;

// Instance flag bits (CInstance::flags). The base object keeps its own
// `flags` word; inside CInstance the name means these.
enum : uint32_t {
    INSTANCE_FLAG_DESTROYED = 0x1,            // marked for removal at the end of the stage
    INSTANCE_FLAG_DEACTIVATED = 0x2,
    INSTANCE_FLAG_CREATED = 0x4,              // reached its Create event
    INSTANCE_FLAG_BBOX_DIRTY = 0x8,
    INSTANCE_FLAG_VISIBLE = 0x10,
    INSTANCE_FLAG_SOLID = 0x20,
    INSTANCE_FLAG_PERSISTENT = 0x40,
    INSTANCE_FLAG_DESTROY_PERFORMED = 0x80,
    INSTANCE_FLAG_SKIP_CREATION = 0x100,      // carried instance re-inserted at room start
    INSTANCE_FLAG_PRECISE = 0x200,
    INSTANCE_FLAG_ON_LAYER = 0x400,
    INSTANCE_FLAG_TIMELINE_RUNNING = 0x800,
    INSTANCE_FLAG_TIMELINE_LOOP = 0x1000,
    INSTANCE_FLAG_OUTSIDE = 0x2000,
    INSTANCE_FLAG_DEFAULT_DRAW = 0x4000,
    INSTANCE_FLAG_IN_COLLISION_TREE = 0x8000,
    INSTANCE_FLAG_IN_SEQUENCE = 0x20000,
    INSTANCE_FLAG_SEQUENCE_CREATED = 0x830000,
    INSTANCE_FLAG_OBJECT_CHANGED = 0x40000,
    INSTANCE_FLAG_IN_DEACTIVATED_LIST = 0x80000,
    INSTANCE_FLAG_DESTROY_DEFERRED = 0x100000,  // rollback keeps it until a confirmed frame
    INSTANCE_FLAG_MANAGED = 0x200000,
    INSTANCE_FLAG_DEFERRED_DESTROY_EVENT = 0x400000,
    INSTANCE_FLAG_DRAWN_BY_SEQUENCE = 0x1000000,
    INSTANCE_FLAG_UI_LAYER = 0x2000000,         // collision space 1; also carried across rooms
    INSTANCE_FLAG_COLLISION_SPACE = 0x6000000,
};
// Skipped by every pass, query and count.
constexpr uint32_t INSTANCE_FLAGS_NOT_LIVE = 0x100003;
// Rejected by lookups by id and by the collision tests.
constexpr uint32_t INSTANCE_FLAGS_GONE = 0x100001;

// The path and timeline state, made by the first setter that writes any of it.
// A fresh record has the scale a reader sees without one (1): path stepping
// divides by it, so a record made by, say, a timeline write must not leave it 0.
struct PathTimelineState {
    int32_t path_index = -1;
    float path_position = 0;
    float path_positionprevious = 0;
    float path_speed = 0;
    float path_scale = 1;
    float path_orientation = 0;
    int32_t path_endaction = 0;
    float path_xstart = 0;
    float path_ystart = 0;
    int32_t timeline_index = -1;
    float timeline_position_previous = 0;
    float timeline_position = 0;
    float timeline_speed = 1;
};

// A node of an intrusive list of instances. An unlisted node points to itself
// and has no list.
struct CInstanceLink {
    CInstanceLink* next;
    CInstanceLink* prev;
    struct CInstanceLinkList* list;
    CInstance* instance;

    explicit CInstanceLink(CInstance* owner) : next(this), prev(this), list(nullptr), instance(owner) {}
    CInstanceLink(const CInstanceLink&) = delete;
    CInstanceLink& operator=(const CInstanceLink&) = delete;
    bool IsListed() const { return list != nullptr; }
};

// An intrusive list with a sentinel; walk from sentinel.next until the sentinel.
struct CInstanceLinkList {
    CInstanceLink sentinel{nullptr};
    int32_t count = 0;

    CInstanceLinkList() = default;
    CInstanceLinkList(const CInstanceLinkList&) = delete;
    CInstanceLinkList& operator=(const CInstanceLinkList&) = delete;
    ~CInstanceLinkList() { Clear(); }

    // Moves the node to the end (unlinking it from whatever list held it).
    void Append(CInstanceLink* node);
    // Moves the node to the front.
    void Prepend(CInstanceLink* node);
    void Remove(CInstanceLink* node);
    // Unlinks every node.
    void Clear();
    CInstanceLink* First() { return sentinel.next == &sentinel ? nullptr : sentinel.next; }
    CInstanceLink* Next(CInstanceLink* node) { return node->next == &sentinel ? nullptr : node->next; }
};

class CInstance : public ZZObjectBase {
public:
    // A bare instance: the id only, on no list and without an object (the
    // object model's own tests make these).
    explicit CInstance(int32_t instanceId);
    // An instance of an object at (x, y): the defaults of a new instance and
    // the object's settings; with addToLists it joins its object's lists.
    CInstance(float xIn, float yIn, int32_t instanceId, int32_t objectIndexIn, bool addToLists);
    ~CInstance() override;

    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    // ---- setters (each keeps motion and the bounding box consistent) ----
    // False when nothing changed (an instance posed by a skeleton always moves).
    bool SetPosition(float newX, float newY);
    void SetDirection(float degrees);
    void SetSpeed(float value);
    void SetHSpeed(float value);
    void SetVSpeed(float value);
    // hspeed and vspeed from speed and direction, snapped (no store of speed).
    void ComputeSpeedComponents();
    // direction and speed from hspeed and vspeed, snapped.
    void ComputeDirectionSpeed();
    void SetImageXScale(float value);
    void SetImageYScale(float value);
    // A NaN raises "Attempting to set image angle to NaN".
    void SetImageAngle(float value);
    void UpdateDefaultDrawFlag();
    void SetSpriteIndex(int32_t index);
    void SetMaskIndex(int32_t index);
    // Leaves the old object's lists; -1 is stored as 0; takes the object's
    // mask, depth, solid, visible, persistent, sprite and managed settings.
    void SetObjectIndex(int32_t index, bool addToLists);
    // The frame image_index reads as (kept in step with a skeletal animation
    // whose length changed).
    float GetImageIndex();
    // Frames of the sprite; 0 when it does not exist.
    int32_t GetImageNumber() const;
    int32_t GetAlarm(int32_t i) const { return i >= 0 && i < 12 ? alarm[i] : -1; }
    void SetAlarm(int32_t i, int32_t value) {
        if (i >= 0 && i < 12) alarm[i] = value;
    }
    // The path and timeline record, made on first use.
    PathTimelineState* PathState();
    PathTimelineState* SetPathIndex(int32_t index);
    void SetPathPosition(float value);
    void SetPathPositionPrevious(float value);
    void SetPathSpeed(float value) { PathState()->path_speed = value; }
    void SetPathScale(float value) { PathState()->path_scale = value; }
    void SetPathOrientation(float value) { PathState()->path_orientation = value; }
    void SetPathEndAction(int32_t value) { PathState()->path_endaction = value; }
    void SetPathXStart(float value) { PathState()->path_xstart = value; }
    void SetPathYStart(float value) { PathState()->path_ystart = value; }
    void SetTimelineIndex(int32_t value) { PathState()->timeline_index = value; }
    void SetTimelinePosition(float value) { PathState()->timeline_position = value; }
    void SetTimelinePositionPrevious(float value) { PathState()->timeline_position_previous = value; }
    void SetTimelineSpeed(float value) { PathState()->timeline_speed = value; }
    // Sets the stale bit and queues the box for refresh.
    void MarkBBoxDirty();

    // ---- activation ----
    // Sets the deactivated bit; an instance on the active list (bit 19 clear)
    // is queued in the activation-changed set for UpdateActiveLists.
    void Deactivate();
    // Clears the deactivated bit; an instance held on the deactivated list
    // (bit 19) is queued in the activation-changed set.
    void Activate();
    // Sets or clears the deactivated bit alone (no queueing); reactivation
    // marks the box stale, and any change makes both cached lists stale.
    void SetDeactivated(bool deactivated);

    // ---- motion and mask geometry ----
    // One step along the path; true when an end was reached with a non-zero speed.
    bool AdvancePath();
    // Friction, then gravity, for one step.
    void ApplyFriction();
    void AddMotion(float directionDegrees, float length);
    // The sprite whose mask is used for collisions (-1 none) and whether it is precise.
    int32_t GetCollisionSprite(bool* precise) const;
    // Corners top-left, top-right, bottom-right, bottom-left of the rotated
    // mask box; false (corners untouched) when there is no sprite to take it from.
    bool GetOrientedMaskBox(float corners[8]) const;

    // ---- collision tests of one instance (instance_collision.cpp) ----
    // Each refreshes a stale box first, refuses an instance marked for
    // removal or held back (bits 0, 20) and one whose mask sprite is missing
    // or has no frames. `precise` asks for the per-pixel stage; the
    // rectangle, ellipse and line tests run it only for a precise mask
    // (bit 9), the point test for whatever mask there is.
    // Recomputes the box when stale (bit 3).
    void RefreshBoundingBox(bool updateTree);
    // Whether the point lies in the mask: left <= px < right, top <= py < bottom
    // (rounded mode: right + 1, bottom + 1).
    bool CollisionPoint(float px, float py, bool precise);
    // Whether the rectangle (corners in any order) meets the mask.
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    // Whether the ellipse inscribed in the rectangle meets the mask; one of no
    // width or height (after rounding) is tested as the rectangle.
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    // Whether the segment meets the mask.
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);

    // ---- the with-statement's collection list ----
    // Moves the instance to the end of the list (an instance already last stays).
    void AppendToWithList();
    // The same; true when the instance was on the list before.
    bool AppendToWithListReport();

    // ---- fields, in the record's order but for the four pointers after
    // `object`, moved below `sprite_index`, and the object index before the
    // id: what the event passes' gates read (the pass stamp, the object, the
    // flags, the object index) lies together, the last three in one aligned
    // 16 bytes (one cache line whatever the instance's 16-byte alignment) ----
    uint64_t event_stamp = 0;
    CObject* object = nullptr;
    uint32_t flags = 0;  // INSTANCE_FLAG_*; hides the base object's flags word
    int32_t object_index = 0;
    int32_t id;
    int32_t sprite_index = -1;
    void* physics_body = nullptr;
    void* skeleton = nullptr;
    void* mask_skeleton = nullptr;
    ZZObjectBase* sequence_instance = nullptr;
    float sequence_head = 0;
    float sequence_head_previous = 0;
    float sequence_speed_factor = 1;
    float image_index = 0;
    float skeleton_frame_carry = 0;
    float image_speed = 1;
    float image_xscale = 1;
    float image_yscale = 1;
    float image_angle = 0;
    float image_alpha = 1;
    uint32_t image_blend = 0xFFFFFF;
    float x = 0, y = 0;
    float xstart = 0, ystart = 0;
    float xprevious = 0, yprevious = 0;
    float direction = 0;
    float speed = 0;
    float friction = 0;
    float gravity_direction = 270;
    float gravity = 0;
    float hspeed = 0, vspeed = 0;
    float bbox_left = 0, bbox_top = 0, bbox_right = 0, bbox_bottom = 0;
    int32_t alarm[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int64_t destroy_frame = -1;
    PathTimelineState* path_state = nullptr;
    CCode* creation_code = nullptr;
    CCode* precreation_code = nullptr;
    CObject* previous_object = nullptr;
    int32_t layer = -1;
    int32_t mask_index = -1;
    int16_t mouse_state = 2;
    CInstance* next_active = nullptr;  // the room's active or deactivated list
    CInstance* prev_active = nullptr;
    CInstanceLink collision_link{this};
    CInstanceLink dirty_link{this};
    CInstanceLink with_link{this};
    float depth = 0;
    float skeleton_frame_count = -1;
    int32_t collision_stamp = -1;
    // Memberships the teardown has to undo (the collector may free the
    // instance on its own thread, where only an unlinked instance is safe).
    bool inObjectLists = false;
    bool inIdHash = false;
    CObjectMembership* objectNodes = nullptr;  // this instance's nodes in object lists (CObject::AddInstance)
    // The struct whose variables were copied into the instance when it was
    // made (null otherwise); kept alive with the instance.
    ZZObjectBase* initialVars = nullptr;

    // ---- copy, object change, removal, saved state ----
    // Takes the state of source (instance_state.cpp): object, position,
    // motion, image, mask, depth, layer, alarms, path and timeline (not the
    // path's start point), creation codes, variables and the flag word. The
    // id stays its own (the id map files it under that id), and so do the flag
    // bits that record where it sits (deactivated and its list, the spatial
    // tree, a pending object change); a pending object change of its own is
    // dropped first. With addToLists it joins the lists of its new object.
    // The variables are copied as they are, or with deepVariables as
    // instance_copy copies them (Instance_CopyVariablesDeep, depth 1).
    void CopyFrom(const CInstance* source, bool addToLists, bool deepVariables = false);
    // Copies every variable of source: into a new map, or into the map this
    // instance has when reuseMap is set. Nothing when source has none.
    void CopyVariables(const CInstance* source, bool reuseMap);
    // Takes the new object at once but stays in the first object's lists
    // until RemoveFromObjects, which UpdateActiveLists runs after the stage
    // for every instance of Instance_ChangedObjectList. Takes the object's
    // mask, solid, visible, persistent and sprite, not its depth.
    void ChangeObject(int32_t objectIndex);
    // Settles a pending object change: leaves the lists of previous_object,
    // joins those of object.
    void RemoveFromObjects();
    // Starts path pathIndex (negative: no path). A path that is missing, has
    // no length, or a negative scale leaves path_index -1.
    void StartPath(int32_t pathIndex, float speed, float scale, float orientation, bool relative, int32_t endAction);
    // Writes the saved record of the instance (box refreshed first when stale).
    // False when the buffer could not take it all.
    bool SaveToBuffer(IBuffer* buffer);
    // Reads a saved record. The whole record is read and checked before any
    // of it is applied: a record with an id below the instance ids, naming an
    // object, sprite, path, timeline or layer that cannot exist, a variable
    // count beyond the bytes left, a negative variable id or a bad value is
    // refused with an error raised, the instance and the buffer position as
    // they were, and false.
    bool LoadFromBuffer(IBuffer* buffer, bool addToLists);
};

// The runner's event-pass counter: each pass reads and advances it, and a new
// instance takes its value, so a pass already running skips the instance.
extern uint64_t Run_EventPassCounter;

// Snaps v to the nearest whole number (ties to even) when within 1e-4 of it.
float Instance_Snap(float v);

// The prototype every instance shares ("[[Instance]]"), made on first use
// through the struct runtime; null without it.
ZZObjectBase* Instance_SharedPrototype();

// ---- the instance-id map: chained buckets keyed by id (512 at first,
// doubled whenever the instances outnumber them) ----
void Instance_AddToIdHash(CInstance* instance);
// Removes the first node with the instance's id; nothing when missing.
void Instance_RemoveFromIdHash(CInstance* instance);
// The instance with that id, whatever its flags; null when none.
CInstance* Instance_FindById(int32_t id);
int32_t Instance_IdHashCount();
// Buckets in use now.
int32_t Instance_IdHashBuckets();
// Empties the hash (back to its first size); the instances stay as they are.
void Instance_IdHashClear();
// Copies every variable of source into destination with the deep copy's two
// passes (builtins/clone_functions.h) down to depth, each into a cell from
// allocate; a variable of destination with the same id is replaced. Methods
// in the copies that were bound to source end bound to destination.
void Instance_CopyVariablesDeep(CInstance* destination, const CInstance* source, int32_t depth,
                                RValue* (*allocate)());

// The last instance id handed out; a new instance takes the next one.
extern int32_t g_InstanceIdCounter;

// ---- run-time sets, filled during an event stage and served after it ----
// Instances whose object changed during the stage (their object index already
// names the new object).
extern std::vector<CInstance*> Instance_ChangedObjectList;
// Instances created during the stage and not yet filed, in creation order.
extern std::vector<CInstance*> Instance_PendingCreationList;
// Instances whose depth a script changed; each appears once.
extern std::vector<CInstance*> Instance_DepthChangedList;
// Instances whose activated state changed during the stage, in the order of
// their first change; each appears once.
struct CInstanceSet {
    std::vector<CInstance*> items;
    // False when it was there already.
    bool Add(CInstance* instance);
    void Remove(CInstance* instance);
    bool Contains(const CInstance* instance) const;
    void Clear() { items.clear(); }
    int32_t Count() const { return int32_t(items.size()); }
};
extern CInstanceSet Instance_ActivationChangedSet;
// Set by activation changes: the cached active and deactivated lists are stale.
extern bool g_InstanceActiveListChanged;
extern bool g_InstanceDeactiveListChanged;
// Boxes to refresh before the next spatial query.
extern CInstanceLinkList Instance_DirtyBBoxList;
// The with-statement's collection list.
extern CInstanceLinkList Instance_WithList;

// Sets the stale bit; an instance a collision question can reach (its object
// has a collision handler or was queried, or it is solid) goes to the head of
// the dirty list, where the spatial index refreshes its entry later, and
// becomes a collision candidate.
void Instance_MarkBBoxDirty(CInstance* instance);
// Recomputes the bounding box (bbox_left .. bbox_bottom) and clears the stale
// bit; see instance_collision.h. A sprite box of 0..31 with origin 0 at x 100
// gives 100..132 (right exclusive), in rounded mode 100..131.
bool Compute_BoundingBox(CInstance* instance, bool updateTree = false);
// Takes the instance off every run-time set, the id map, the with list and
// its object's lists. The room calls it when it lets the instance go.
void Instance_Unlink(CInstance* instance);
// True when the instance is live for a pass or search: none of bits 0, 1, 20.
inline bool Instance_IsLive(const CInstance* instance) { return !(instance->flags & INSTANCE_FLAGS_NOT_LIVE); }
// A with-target: created (bit 2) and live.
inline bool Instance_IsWithTarget(const CInstance* instance) {
    return (instance->flags & (INSTANCE_FLAGS_NOT_LIVE | INSTANCE_FLAG_CREATED)) == INSTANCE_FLAG_CREATED;
}
// Whether the instance's object is object n or has it as an ancestor.
bool Instance_IsOfObject(const CInstance* instance, int32_t n);

// The first instance selected by an object index or instance id (see the
// variable access routines); raises when a negative number selects nothing.
ZZObjectBase* Instance_FindByObjectOrId(int64_t n);
// move_snap's core: snaps self's position to the grid (a size of 0 or less
// leaves that axis); raises when self is not an instance.
void Command_MoveSnap(ZZObjectBase* self, double hsnap, double vsnap);
// Gives values the id of an instance and the lookup above (g_InstanceServices).
void Instance_InstallServices();

// Back to the state of a new game: the id map, the sets and the counter
// emptied (instances themselves belong to the collector and the rooms).
void Instance_ResetAll();

// ---- separating-axis tests of a rotated box (corners as GetOrientedMaskBox
// gives them: x0, y0, x1, y1, x2, y2, x3, y3), in single precision ----
bool OrientedBox_IntersectsBox(const float a[8], const float b[8]);
// An ellipse with a zero radius has no area and meets nothing.
bool OrientedBox_IntersectsEllipse(const float box[8], float centreX, float centreY, float rx, float ry);
// segment: x1, y1, x2, y2.
bool OrientedBox_IntersectsSegment(const float box[8], const float segment[4]);
// rect: left, top, right, bottom; only the box's own axes are tried (the
// caller has tested the bounding boxes already).
bool OrientedBox_IntersectsRect(const float box[8], const float rect[4]);
