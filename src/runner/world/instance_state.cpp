// Operations on a whole instance: copying one onto another, changing its
// object with the move between object lists held back until the stage ends,
// starting a path, and the saved record of an instance.
//
// A saved record comes from a file the player can edit, so reading one is in
// two steps: everything is read and checked into a staged copy, and only a
// record found whole is applied. A refused record leaves the instance and
// the buffer's position as they were.
#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/builtins/clone_functions.h"
#include "runner/core/buffer.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/targets.h"
#include "runner/core/value.h"
#include "runner/core/value_helpers.h"
#include "runner/core/varmap.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/path.h"
#include "runner/world/physics_hooks.h"
#include "runner/room/room.h"
#include "runner/world/timeline.h"

namespace {

// The bits that say where the instance itself sits, which no copied state can
// make true: deactivated together with its list, the spatial tree, a pending
// object change.
constexpr uint32_t kWhereItSits = INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_IN_DEACTIVATED_LIST |
                                  INSTANCE_FLAG_IN_COLLISION_TREE | INSTANCE_FLAG_OBJECT_CHANGED;
// The same for a loaded record, less the deactivated bit, which the record
// decides (its room files it accordingly), and with the layer bit, which the
// layer that takes the instance sets.
constexpr uint32_t kWhereALoadedOneSits = INSTANCE_FLAG_IN_DEACTIVATED_LIST | INSTANCE_FLAG_IN_COLLISION_TREE |
                                          INSTANCE_FLAG_OBJECT_CHANGED | INSTANCE_FLAG_ON_LAYER;

bool HoldsMembership(const CInstance* instance, const CObject* object) {
    for (const CObjectMembership* m = instance->objectNodes; m; m = m->next)
        if (m->object == object) return true;
    return false;
}

// ---- the record's words: 4 bytes each, at the buffer's alignment ----

bool Put(IBuffer* b, const void* word) { return b->WriteValueBytes(word, 4) == BUFFER_OK; }
bool PutS32(IBuffer* b, int32_t v) { return Put(b, &v); }
bool PutU32(IBuffer* b, uint32_t v) { return Put(b, &v); }
bool PutF32(IBuffer* b, float v) { return Put(b, &v); }

uint32_t BytesLeft(const IBuffer* b) { return b->position < b->size ? b->size - b->position : 0; }

// Everything a record holds, read before anything is applied.
struct StagedInstance {
    int32_t id;
    uint32_t flags;
    int32_t objectIndex;
    int32_t spriteIndex;
    float imageIndex, imageSpeed, xscale, yscale, angle, alpha;
    uint32_t blend;
    int32_t maskIndex;
    float depth, x, y, xstart, ystart, xprevious, yprevious;
    float direction, speed, friction, gravityDirection, gravity, hspeed, vspeed;
    float bboxLeft, bboxRight, bboxTop, bboxBottom;
    int32_t persistent, visible;
    int32_t alarm[12];
    int32_t hasPath;
    int32_t pathIndex;
    float pathPosition, pathPositionPrevious, pathSpeed, pathScale, pathOrientation;
    int32_t pathEndAction;
    float pathXStart, pathYStart;
    int32_t timelineIndex;
    float timelinePositionPrevious, timelinePosition, timelineSpeed;
    int32_t layer;
    struct Variable {
        int32_t id;
        RValue value;
    };
    std::vector<Variable> variables;
};

// Reads a record into a StagedInstance. The values read so far are released
// and the buffer put back unless the record was applied, whether the read is
// refused or an error leaves by an exception.
class RecordReader {
public:
    explicit RecordReader(IBuffer* b) : buffer_(b), position_(b->position), wrapOffset_(b->wrapOffset) {}
    ~RecordReader() {
        for (auto& v : staged.variables) RValue_Release(&v.value);
        if (!applied) {
            buffer_->position = position_;
            buffer_->wrapOffset = wrapOffset_;
        }
    }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // False, with the error raised, when the record is truncated or names
    // what cannot exist.
    bool Read() {
        StagedInstance& s = staged;
        if (!(Word(&s.id) && Word(&s.flags) && Word(&s.objectIndex) && Word(&s.spriteIndex) && Word(&s.imageIndex) &&
              Word(&s.imageSpeed) && Word(&s.xscale) && Word(&s.yscale) && Word(&s.angle) && Word(&s.alpha) &&
              Word(&s.blend) && Word(&s.maskIndex) && Word(&s.depth) && Word(&s.x) && Word(&s.y) && Word(&s.xstart) &&
              Word(&s.ystart) && Word(&s.xprevious) && Word(&s.yprevious) && Word(&s.direction) && Word(&s.speed) &&
              Word(&s.friction) && Word(&s.gravityDirection) && Word(&s.gravity) && Word(&s.hspeed) &&
              Word(&s.vspeed) && Word(&s.bboxLeft) && Word(&s.bboxRight) && Word(&s.bboxTop) &&
              Word(&s.bboxBottom) && Word(&s.persistent) && Word(&s.visible)))
            return Truncated();
        for (int32_t& a : s.alarm)
            if (!Word(&a)) return Truncated();
        if (!Word(&s.hasPath)) return Truncated();
        if (s.hasPath != 0 && s.hasPath != 1) return Refuse("bad path record flag");
        if (s.hasPath &&
            !(Word(&s.pathIndex) && Word(&s.pathPosition) && Word(&s.pathPositionPrevious) && Word(&s.pathSpeed) &&
              Word(&s.pathScale) && Word(&s.pathOrientation) && Word(&s.pathEndAction) && Word(&s.pathXStart) &&
              Word(&s.pathYStart) && Word(&s.timelineIndex) && Word(&s.timelinePositionPrevious) &&
              Word(&s.timelinePosition) && Word(&s.timelineSpeed)))
            return Truncated();
        if (!Word(&s.layer)) return Truncated();

        if (!Target_IsInstanceId(s.id)) return Refuse("bad instance id");
        if (!Object_FindByIndex(s.objectIndex)) return Refuse("the object does not exist");
        // Negative sprite, path and timeline indices mean none, as everywhere.
        if (s.spriteIndex >= 0 && !Sprite_Exists(s.spriteIndex)) return Refuse("the sprite does not exist");
        if (s.maskIndex >= 0 && !Sprite_Exists(s.maskIndex)) return Refuse("the mask sprite does not exist");
        if (s.hasPath && s.pathIndex >= Path_Number()) return Refuse("the path index is out of range");
        if (s.hasPath && s.timelineIndex >= TimeLine_Number()) return Refuse("the timeline index is out of range");
        if (s.layer < -1) return Refuse("bad layer id");

        int32_t count = 0;
        if (!Word(&count)) return Truncated();
        // Each variable takes at least its id and a kind word.
        if (count < 0 || uint64_t(count) * 8 > BytesLeft(buffer_)) return Refuse("bad variable count");
        s.variables.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            int32_t id = 0;
            if (!Word(&id)) return Truncated();
            if (id < 0) return Refuse("bad variable id");
            s.variables.push_back({id, {}});
            RValue* value = &s.variables.back().value;
            RValue_InitUnset(value);
            // The value reader raises its own error.
            if (!RValue_ReadFromBuffer(value, buffer_)) return false;
        }
        return true;
    }

    StagedInstance staged{};
    bool applied = false;

private:
    template <class T>
    bool Word(T* out) {
        static_assert(sizeof(T) == 4);
        return buffer_->ReadValueBytes(out, 4) == BUFFER_OK;
    }
    bool Truncated() { return Refuse("the record is truncated"); }
    bool Refuse(const char* why) {
        Error_Raise("Unable to load saved instance: %s", why);
        return false;
    }

    IBuffer* buffer_;
    uint32_t position_;
    int32_t wrapOffset_;
};

}  // namespace

// ---- copy -----------------------------------------------------------------------------

void CInstance::CopyFrom(const CInstance* s, bool addToLists, bool deepVariables) {
    if (!s || s == this) return;
    // A pending change of its own is settled: this instance leaves the lists
    // it still sits in for its first object, and the list that would move it.
    if (previous_object) {
        previous_object->RemoveInstance(this);
        previous_object = nullptr;
    }
    if (flags & INSTANCE_FLAG_OBJECT_CHANGED) {
        auto& changed = Instance_ChangedObjectList;
        changed.erase(std::remove(changed.begin(), changed.end(), this), changed.end());
        flags &= ~uint32_t(INSTANCE_FLAG_OBJECT_CHANGED);
    }
    if (object) {
        object->RemoveInstance(this);
        object = nullptr;
    }
    inObjectLists = false;
    skeleton_frame_count = -1;

    // The id stays: the id map files the instance under it, and every caller
    // either copies between instances of one id or keeps the copy's own.
    sprite_index = s->sprite_index;
    sequence_head = s->sequence_head;
    sequence_head_previous = s->sequence_head_previous;
    sequence_speed_factor = s->sequence_speed_factor;
    image_index = s->image_index;
    image_speed = s->image_speed;
    skeleton_frame_carry = s->skeleton_frame_carry;
    image_xscale = s->image_xscale;
    image_yscale = s->image_yscale;
    image_angle = s->image_angle;
    image_alpha = s->image_alpha;
    image_blend = s->image_blend;
    mask_index = s->mask_index;
    depth = s->depth;
    x = s->x, y = s->y;
    xstart = s->xstart, ystart = s->ystart;
    xprevious = s->xprevious, yprevious = s->yprevious;
    direction = s->direction;
    speed = s->speed;
    friction = s->friction;
    gravity_direction = s->gravity_direction;
    gravity = s->gravity;
    hspeed = s->hspeed, vspeed = s->vspeed;

    if (s->flags & INSTANCE_FLAG_BBOX_DIRTY) Instance_MarkBBoxDirty(this);
    bbox_left = s->bbox_left, bbox_top = s->bbox_top;
    bbox_right = s->bbox_right, bbox_bottom = s->bbox_bottom;
    object_index = s->object_index;
    object = s->object;
    if (addToLists && object) {
        object->AddInstance(this);
        inObjectLists = true;
    }
    std::copy(std::begin(s->alarm), std::end(s->alarm), std::begin(alarm));
    if (s->varMap && deepVariables) Instance_CopyVariablesDeep(this, s, 1, RValuePool_Alloc);
    else if (s->varMap) CopyVariables(s, false);
    flags = (flags & kWhereItSits) | (s->flags & ~kWhereItSits);

    if (const PathTimelineState* p = s->path_state) {
        SetPathIndex(p->path_index);
        SetPathPosition(p->path_position);
        SetPathSpeed(p->path_speed);
        SetPathScale(p->path_scale);
        SetPathOrientation(p->path_orientation);
        SetPathEndAction(p->path_endaction);
        path_state->path_positionprevious = p->path_positionprevious;
        SetTimelineIndex(p->timeline_index);
        SetTimelinePositionPrevious(p->timeline_position_previous);
        SetTimelinePosition(p->timeline_position);
        SetTimelineSpeed(p->timeline_speed);
    }
    creation_code = s->creation_code;
    precreation_code = s->precreation_code;
    // The copy poses its own skeleton like the source's, every track included.
    Instance_FreeSkeleton(this);
    if (s->skeleton) {
        auto* copy = new CSkeletonInstance();
        copy->CopyFrom(*static_cast<const CSkeletonInstance*>(s->skeleton));
        skeleton = copy;
    }
    layer = s->layer;
}

void CInstance::CopyVariables(const CInstance* source, bool reuseMap) {
    const VarMap* from = source ? source->varMap : nullptr;
    if (!from || source == this) return;
    if (!reuseMap) {
        // The base's release of every variable also lets the prototype go,
        // which an instance keeps.
        ZZObjectBase* keep = prototype;
        ReleaseVariables(false, nullptr);
        prototype = keep;
    }
    for (int32_t i = 0; i < from->capacity; ++i) {
        const VarMapEntry& e = from->entries[i];
        if (e.hash) AddRValue(e.id, e.cell, e.cell->flags);
    }
}

void Instance_CopyVariablesDeep(CInstance* destination, const CInstance* source, int32_t depth,
                                RValue* (*allocate)()) {
    const VarMap* from = source ? source->varMap : nullptr;
    if (!from || !destination || source == destination) return;
    VariableClone_ClearMemo();
    PtrPtrMap clones(8);
    PtrSet visited(8);
    // Methods bound to the source end bound to the destination.
    clones.Insert(const_cast<CInstance*>(source), destination);
    if (!destination->varMap) destination->varMap = VarMap_Create();
    for (int32_t i = 0; i < from->capacity; ++i) {
        const VarMapEntry e = from->entries[i];
        if (!e.hash) continue;
        RValue* cell = allocate();
        RValue_InitUnset(cell);
        cell->flags = e.cell->flags;
        VariableClone_Copy(cell, destination, destination, e.cell, depth, &clones);
        if (RValue* old = destination->varMap->Remove(e.id)) {
            RValue_Release(old);
            RValuePool_Free(old, nullptr);
        }
        destination->varMap->Insert(e.id, cell);
        if (RValue_GetKind(cell) == KIND_OBJECT && cell->obj) GC_WriteBarrier(destination, cell->obj);
        else if (RValue_GetKind(cell) == KIND_ARRAY && cell->arr) GC_WriteBarrier(destination, cell->arr->holder);
    }
    VariableClone_ClearMemo();
    RValue self;
    RValue_InitObject(&self, destination);
    Fixup_Scriptrefs(&self, depth, &clones, &visited);
}

// ---- object change --------------------------------------------------------------------

void CInstance::ChangeObject(int32_t objectIndex) {
    auto& changed = Instance_ChangedObjectList;
    if (std::find(changed.begin(), changed.end(), this) == changed.end()) changed.push_back(this);
    flags |= INSTANCE_FLAG_OBJECT_CHANGED;
    object_index = objectIndex;
    // Only the first change of a stage records where the instance still sits.
    if (!previous_object) previous_object = object;
    CObject* o = Object_FindByIndex(objectIndex);
    object = o;
    if (!o) return;
    mask_index = o->maskIndex;
    if (o->flags & COBJECT_FLAG_SOLID) {
        flags |= INSTANCE_FLAG_SOLID;
        Instance_MarkBBoxDirty(this);
    } else {
        flags &= ~uint32_t(INSTANCE_FLAG_SOLID);
    }
    flags = (flags & ~uint32_t(INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_PERSISTENT)) |
            ((o->flags & COBJECT_FLAG_VISIBLE) ? uint32_t(INSTANCE_FLAG_VISIBLE) : 0u) |
            ((o->flags & COBJECT_FLAG_PERSISTENT) ? uint32_t(INSTANCE_FLAG_PERSISTENT) : 0u);
    SetSpriteIndex(o->spriteIndex);
    if (physics_body && g_PhysicsHooks.destroyBody) g_PhysicsHooks.destroyBody(this);
    if (o->usesPhysics && Room_Current() && g_PhysicsHooks.createFixture)
        g_PhysicsHooks.createFixture(this, Room_Current());
    Instance_MarkBBoxDirty(this);
}

void CInstance::RemoveFromObjects() {
    if (previous_object) {
        previous_object->RemoveInstance(this);
        previous_object = nullptr;
    }
    // An instance on the deactivated list stays out of every object list
    // until it is reactivated.
    if (flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) {
        flags &= ~uint32_t(INSTANCE_FLAG_OBJECT_CHANGED);
        return;
    }
    // Changing back to the first object moves the instance to the end of its lists.
    if (object && !HoldsMembership(this, object)) object->AddInstance(this);
    inObjectLists = object != nullptr;
    flags &= ~uint32_t(INSTANCE_FLAG_OBJECT_CHANGED);
}

// ---- paths ----------------------------------------------------------------------------

void CInstance::StartPath(int32_t pathIndex, float pathSpeed, float scale, float orientation, bool relative,
                          int32_t endAction) {
    PathTimelineState* ps = SetPathIndex(pathIndex);
    if (pathIndex < 0) return;
    const CPath* path = Path_Find(pathIndex);
    if (!path || !(path->GetLength() > 0)) {
        ps->path_index = -1;
        return;
    }
    ps->path_speed = pathSpeed;
    ps->path_position = pathSpeed >= 0 ? 0.0f : 1.0f;
    ps->path_positionprevious = ps->path_position;
    ps->path_scale = scale;
    if (scale < 0) {
        ps->path_index = -1;
        return;
    }
    ps->path_orientation = orientation;
    ps->path_endaction = endAction;
    if (relative) {
        ps->path_xstart = x;
        ps->path_ystart = y;
    } else {
        const float at = ps->path_speed < 0 ? 1.0f : 0.0f;
        SetPosition(path->XPosition(at), path->YPosition(at));
        ps->path_xstart = path->XPosition(0);
        ps->path_ystart = path->YPosition(0);
    }
}

// ---- saved state ----------------------------------------------------------------------

bool CInstance::SaveToBuffer(IBuffer* b) {
    if (flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(this);
    bool ok = PutS32(b, id) && PutU32(b, flags) && PutS32(b, object_index) && PutS32(b, sprite_index) &&
              PutF32(b, image_index) && PutF32(b, image_speed) && PutF32(b, image_xscale) &&
              PutF32(b, image_yscale) && PutF32(b, image_angle) && PutF32(b, image_alpha) &&
              PutU32(b, image_blend) && PutS32(b, mask_index) && PutF32(b, depth) && PutF32(b, x) &&
              PutF32(b, y) && PutF32(b, xstart) && PutF32(b, ystart) && PutF32(b, xprevious) &&
              PutF32(b, yprevious) && PutF32(b, direction) && PutF32(b, speed) && PutF32(b, friction) &&
              PutF32(b, gravity_direction) && PutF32(b, gravity) && PutF32(b, hspeed) && PutF32(b, vspeed) &&
              PutF32(b, bbox_left) && PutF32(b, bbox_right) && PutF32(b, bbox_top) && PutF32(b, bbox_bottom) &&
              PutS32(b, (flags & INSTANCE_FLAG_PERSISTENT) ? 1 : 0) &&
              PutS32(b, (flags & INSTANCE_FLAG_VISIBLE) ? 1 : 0);
    for (int32_t a : alarm) ok = ok && PutS32(b, a);
    ok = ok && PutS32(b, path_state ? 1 : 0);
    if (const PathTimelineState* p = path_state)
        ok = ok && PutS32(b, p->path_index) && PutF32(b, p->path_position) && PutF32(b, p->path_positionprevious) &&
             PutF32(b, p->path_speed) && PutF32(b, p->path_scale) && PutF32(b, p->path_orientation) &&
             PutS32(b, p->path_endaction) && PutF32(b, p->path_xstart) && PutF32(b, p->path_ystart) &&
             PutS32(b, p->timeline_index) && PutF32(b, p->timeline_position_previous) &&
             PutF32(b, p->timeline_position) && PutF32(b, p->timeline_speed);
    ok = ok && PutS32(b, layer) && PutS32(b, varMap ? varMap->count : 0);
    for (int32_t i = 0; ok && varMap && i < varMap->capacity; ++i) {
        const VarMapEntry& e = varMap->entries[i];
        if (e.hash) ok = PutS32(b, e.id) && RValue_WriteToBuffer(e.cell, b);
    }
    return ok;
}

bool CInstance::LoadFromBuffer(IBuffer* buffer, bool addToLists) {
    RecordReader reader(buffer);
    if (!reader.Read()) return false;
    reader.applied = true;
    const StagedInstance& s = reader.staged;

    // An instance already filed under its id moves to the saved one.
    if (inIdHash && id != s.id) {
        Instance_RemoveFromIdHash(this);
        id = s.id;
        Instance_AddToIdHash(this);
    }
    id = s.id;
    // A change of object pending when the record was saved was never made
    // here: the instance arrives settled under the saved object.
    flags = (s.flags & ~kWhereALoadedOneSits) | (flags & kWhereALoadedOneSits);
    SetObjectIndex(s.objectIndex, addToLists && !(s.flags & INSTANCE_FLAG_DEACTIVATED));
    skeleton_frame_count = -1;
    // Stored as saved: the object's sprite, mask and depth give way to them.
    sprite_index = s.spriteIndex;
    image_index = s.imageIndex;
    image_speed = s.imageSpeed;
    image_xscale = s.xscale;
    image_yscale = s.yscale;
    image_angle = s.angle;
    image_alpha = s.alpha;
    image_blend = s.blend;
    mask_index = s.maskIndex;
    depth = s.depth;
    x = s.x, y = s.y;
    xstart = s.xstart, ystart = s.ystart;
    xprevious = s.xprevious, yprevious = s.yprevious;
    direction = s.direction;
    speed = s.speed;
    friction = s.friction;
    gravity_direction = s.gravityDirection;
    gravity = s.gravity;
    hspeed = s.hspeed, vspeed = s.vspeed;
    bbox_left = s.bboxLeft, bbox_right = s.bboxRight;
    bbox_top = s.bboxTop, bbox_bottom = s.bboxBottom;
    flags = (flags & ~uint32_t(INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_VISIBLE)) |
            (s.persistent ? uint32_t(INSTANCE_FLAG_PERSISTENT) : 0u) | (s.visible ? uint32_t(INSTANCE_FLAG_VISIBLE) : 0u);
    std::copy(std::begin(s.alarm), std::end(s.alarm), std::begin(alarm));
    if (s.hasPath) {
        SetPathIndex(s.pathIndex);
        SetPathPosition(s.pathPosition);
        SetPathPositionPrevious(s.pathPositionPrevious);
        SetPathSpeed(s.pathSpeed);
        SetPathScale(s.pathScale);
        SetPathOrientation(s.pathOrientation);
        SetPathEndAction(s.pathEndAction);
        SetPathXStart(s.pathXStart);
        SetPathYStart(s.pathYStart);
        SetTimelineIndex(s.timelineIndex);
        SetTimelinePositionPrevious(s.timelinePositionPrevious);
        SetTimelinePosition(s.timelinePosition);
        SetTimelineSpeed(s.timelineSpeed);
    }
    layer = s.layer;
    for (const auto& v : s.variables) AddRValue(v.id, &v.value);
    return true;
}
