#include "runner/rollback/state_serializer.h"

#include <algorithm>
#include <utility>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/methods.h"
#include "runner/core/array.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/rollback/state_bytes.h"
#include "runner/room/room.h"
#include "runner/sequence/anim_curve.h"
#include "runner/sequence/sequence_base.h"
#include "runner/world/instance.h"

namespace Rollback {

namespace {

constexpr uint32_t kSavedSelection = INSTANCE_FLAG_MANAGED | INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DESTROY_DEFERRED;

// The set variables of an object's own map, by ascending id, into vars.
void SortedVariables(const ZZObjectBase* object, std::vector<std::pair<int32_t, const RValue*>>* vars) {
    vars->clear();
    const VarMap* map = object->varMap;
    if (!map) return;
    for (int32_t i = 0; i < map->capacity; ++i) {
        const VarMapEntry& e = map->entries[i];
        if (int32_t(e.hash) > 0 && RValue_GetKind(e.cell) != KIND_UNSET) vars->emplace_back(e.id, e.cell);
    }
    std::sort(vars->begin(), vars->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

void PutChannel(IBuffer* buffer, const CAnimCurveChannel* channel) {
    PutText(buffer, channel->name);
    Put<int32_t>(buffer, channel->type);
    Put<int32_t>(buffer, channel->iterations);
    Put<int32_t>(buffer, channel->PointCount());
    for (const CCurvePoint* p : channel->points) {
        for (float f : {p->posx, p->value, p->inHandleX, p->inHandleY, p->outHandleX, p->outHandleY}) Put<float>(buffer, f);
    }
}

}  // namespace

std::vector<CInstance*> SelectManagedInstances() {
    std::vector<CInstance*> kept;
    for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
        if ((i->flags & kSavedSelection) == INSTANCE_FLAG_MANAGED) kept.push_back(i);
    return kept;
}

StateSerializer::StateSerializer(const std::vector<CInstance*>& instances) {
    for (CInstance* i : instances) ordinals_.emplace(i->id, int32_t(ordinals_.size()));
}

bool StateSerializer::WriteValue(IBuffer* buffer, ZZObjectBase* root, const RValue* value) {
    KV_ASSERT(Thread_IsMain());
    return WriteValueAt(buffer, root, value, 0);
}

bool StateSerializer::WriteValueAt(IBuffer* buffer, ZZObjectBase* root, const RValue* value, int32_t depth) {
    if (depth > kValueMaxNesting) {
        Put<uint32_t>(buffer, KIND_UNDEFINED);
        Error_Raise("Can't serialize a value nested deeper than %d levels.", kValueMaxNesting);
        return false;
    }
    const uint32_t kind = RValue_GetKind(value);
    if (kind == KIND_REF) {
        const int32_t type = int32_t(uint64_t(value->i64) >> 32);
        const int32_t index = int32_t(uint32_t(value->i64));
        if (type != REFTYPE_INSTANCE) {
            Put<uint32_t>(buffer, value->kind);
            Put<int32_t>(buffer, kTypedReference);
            Put<int32_t>(buffer, type);
            Put<int32_t>(buffer, index);
            return true;
        }
        if (ordinals_.empty()) {
            Put<uint32_t>(buffer, value->kind);
            Put<int32_t>(buffer, index);
            return true;
        }
        auto it = ordinals_.find(index);
        if (it == ordinals_.end()) {
            Put<int32_t>(buffer, KIND_UNDEFINED);  // an instance the frame does not hold
            return true;
        }
        Put<uint32_t>(buffer, value->kind);
        Put<int32_t>(buffer, it->second);
        return true;
    }
    Put<uint32_t>(buffer, value->kind);
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL: Put<double>(buffer, value->real); return true;
    case KIND_STRING: PutText(buffer, value->str && value->str->text ? value->str->text : nullptr); return true;
    case KIND_ARRAY: {
        const ArrayRecord* array = value->arr;
        if (!array) {
            Put<uint8_t>(buffer, kRefUnregistered);
            Put<int32_t>(buffer, 0);
            return true;
        }
        if (!WriteRefHeader(buffer, root, array->holder)) return true;
        Put<int32_t>(buffer, array->length);
        bool ok = true;
        for (int32_t i = 0; i < array->length; ++i) ok = WriteValueAt(buffer, root, &array->elements[i], depth + 1) && ok;
        return ok;
    }
    case KIND_PTR:
    case KIND_INT64: Put<int64_t>(buffer, value->i64); return true;
    case KIND_UNDEFINED:
    case KIND_NULL: return true;
    case KIND_OBJECT: return WriteObject(buffer, root, value->obj, depth);
    case KIND_INT32: Put<int32_t>(buffer, value->i32); return true;
    default:
        Error_Raise("Can't serialize RValue with kind=%d (%s).", int32_t(value->kind), RValue_KindName(value));
        return true;
    }
}

bool StateSerializer::WriteRefHeader(IBuffer* buffer, ZZObjectBase* root, const void* key) {
    if (key == root) {
        Put<uint8_t>(buffer, kRefRoot);
        return false;
    }
    auto [it, added] = written_.emplace(key, nextRefId_);
    if (!added) {
        Put<uint8_t>(buffer, kRefBack);
        Put<int32_t>(buffer, it->second);
        return false;
    }
    Put<uint8_t>(buffer, kRefNew);
    Put<int32_t>(buffer, nextRefId_++);
    return true;
}

bool StateSerializer::WriteObject(IBuffer* buffer, ZZObjectBase* root, ZZObjectBase* object, int32_t depth) {
    Put<int32_t>(buffer, object ? 0 : 1);
    if (!object) return true;
    const int32_t constructor = object->objectKind == OBJECT_KIND_STRUCT ? ConstructorOf(object) : -1;
    Put<int32_t>(buffer, constructor >= 0 ? kConstructedStruct : object->objectKind);
    if (object->objectKind == OBJECT_KIND_INSTANCE) {
        const CInstance* instance = Object_AsInstance(object);
        Put<int32_t>(buffer, object == root ? -1 : instance->id);
        Put<int32_t>(buffer, instance->object_index);
        return true;
    }
    if (!WriteRefHeader(buffer, root, object)) return true;
    if (constructor >= 0) Put<int32_t>(buffer, constructor);
    bool ok = true;
    switch (object->objectKind) {
    case OBJECT_KIND_METHOD: {
        auto* method = static_cast<CScriptRef*>(object);
        Put<int32_t>(buffer, Method_GetFunctionId(method));
        const bool bound = RValue_GetKind(&method->boundSelf) != KIND_UNSET;
        Put<int32_t>(buffer, bound ? 1 : 0);
        if (bound) ok = WriteValueAt(buffer, root, &method->boundSelf, depth + 1);
        break;
    }
    case OBJECT_KIND_ANIMCURVE: {
        auto* curve = static_cast<CAnimCurve*>(object);
        PutText(buffer, curve->name);
        Put<int32_t>(buffer, int32_t(curve->channels.size()));
        Put<int32_t>(buffer, curve->fromDataFile ? 1 : 0);
        for (const CAnimCurveChannel* c : curve->channels) PutChannel(buffer, c);
        break;
    }
    case OBJECT_KIND_ANIMCURVE_CHANNEL: PutChannel(buffer, static_cast<CAnimCurveChannel*>(object)); break;
    case OBJECT_KIND_CURVE_POINT: {
        auto* p = static_cast<CCurvePoint*>(object);
        for (float f : {p->posx, p->value, p->inHandleX, p->inHandleY, p->outHandleX, p->outHandleY}) Put<float>(buffer, f);
        break;
    }
    default: break;
    }
    return WriteVariables(buffer, root, object, depth) && ok;
}

int32_t StateSerializer::ConstructorOf(const ZZObjectBase* object) {
    const ZZObjectBase* prototype = object->prototype;
    // A constructor's statics are structs; plain structs share the object
    // prototype, which is not, and are never looked up.
    if (!prototype || prototype->objectKind != OBJECT_KIND_STRUCT) return -1;
    auto [it, added] = constructors_.emplace(prototype, -1);
    if (added) it->second = Script_FindStaticObjectOwner(prototype);
    return it->second;
}

const StateSerializer::CachedName& StateSerializer::NameOf(int32_t id) {
    CachedName& entry = names_[uint32_t(id) % kNameCacheSize];
    if (entry.id != id || !entry.name) {
        entry.id = id;
        entry.name = Variable_GetName(id);
        entry.length = entry.name ? uint32_t(std::strlen(entry.name) + 1) : 0;
    }
    return entry;
}

bool StateSerializer::WriteVariables(IBuffer* buffer, ZZObjectBase* root, ZZObjectBase* object, int32_t depth) {
    const uint32_t countAt = buffer->position;
    Put<int32_t>(buffer, 0);
    if (sorted_.size() <= size_t(depth)) sorted_.resize(size_t(depth) + 1);
    // Moved out while its values are written: a nested object at this depth
    // again (never, as depth grows) would otherwise share it.
    std::vector<std::pair<int32_t, const RValue*>> vars = std::move(sorted_[size_t(depth)]);
    SortedVariables(object, &vars);
    bool ok = true;
    for (const auto& [id, cell] : vars) {
        const CachedName& name = NameOf(id);
        if (name.name) PutBytes(buffer, name.name, name.length);
        else PutText(buffer, nullptr);
        ok = WriteValueAt(buffer, root, cell, depth + 1) && ok;
    }
    const int32_t count = int32_t(vars.size());
    std::memcpy(buffer->data + countAt, &count, sizeof count);
    sorted_[size_t(depth)] = std::move(vars);
    return ok;
}

bool StateSerializer::WriteInstance(IBuffer* buffer, CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (instance->flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(instance, true);
    const uint32_t flags = instance->flags;
    Put<uint32_t>(buffer, flags & ~kUnsavedInstanceFlags);
    Put<int32_t>(buffer, instance->object_index);
    Put<int32_t>(buffer, instance->sprite_index);
    for (float f : {instance->sequence_head, instance->sequence_head_previous, instance->sequence_speed_factor,
                    instance->image_index, instance->image_speed, instance->image_xscale, instance->image_yscale,
                    instance->image_angle, instance->image_alpha})
        Put<float>(buffer, f);
    Put<uint32_t>(buffer, instance->image_blend);
    Put<int32_t>(buffer, instance->mask_index);
    for (float f : {instance->depth, instance->x, instance->y, instance->xstart, instance->ystart, instance->xprevious,
                    instance->yprevious, instance->direction, instance->speed, instance->friction,
                    instance->gravity_direction, instance->gravity, instance->hspeed, instance->vspeed,
                    instance->bbox_left, instance->bbox_right, instance->bbox_top, instance->bbox_bottom})
        Put<float>(buffer, f);
    Put<int32_t>(buffer, (flags & INSTANCE_FLAG_PERSISTENT) ? 1 : 0);
    for (int32_t a : instance->alarm) Put<int32_t>(buffer, a);
    const PathTimelineState* path = instance->path_state;
    Put<int32_t>(buffer, path ? 1 : 0);
    if (path) {
        Put<int32_t>(buffer, path->path_index);
        for (float f : {path->path_position, path->path_positionprevious, path->path_speed, path->path_scale,
                        path->path_orientation})
            Put<float>(buffer, f);
        Put<int32_t>(buffer, path->path_endaction);
        Put<float>(buffer, path->path_xstart);
        Put<float>(buffer, path->path_ystart);
        Put<int32_t>(buffer, path->timeline_index);
        for (float f : {path->timeline_position_previous, path->timeline_position, path->timeline_speed})
            Put<float>(buffer, f);
    }
    Put<int16_t>(buffer, instance->mouse_state);
    Put<float>(buffer, instance->skeleton_frame_count);
    WriteVariables(buffer, instance, instance, 0);
    return true;
}

bool SerializeInstances(IBuffer* buffer, int32_t** ids, int32_t* idsLength, int32_t* count) {
    KV_ASSERT(Thread_IsMain());
    const std::vector<CInstance*> kept = SelectManagedInstances();
    const int32_t n = int32_t(kept.size());
    auto* list = static_cast<int32_t*>(KV_ALLOC(size_t(n + 1) * sizeof(int32_t), true));
    list[0] = n;
    for (int32_t i = 0; i < n; ++i) list[i + 1] = kept[size_t(i)]->id;
    *ids = list;
    *idsLength = 4 * n + 4;
    *count = n;
    StateSerializer writer(kept);
    Put<int32_t>(buffer, n);
    for (CInstance* i : kept)
        if (!writer.WriteInstance(buffer, i)) return false;
    return true;
}

// ---- stale references ----------------------------------------------------------

StaleRefChecker::StaleRefChecker(const std::vector<CInstance*>& instances) {
    for (CInstance* i : instances) ids_.emplace(i->id, true);
}

void StaleRefChecker::CheckInstance(CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    CheckMap(instance, instance, 0);
}

void StaleRefChecker::CheckMap(ZZObjectBase* object, ZZObjectBase* examined, int32_t depth) {
    const VarMap* map = object->varMap;
    if (!map) return;
    for (int32_t i = 0; i < map->capacity; ++i) {
        const VarMapEntry& e = map->entries[i];
        if (int32_t(e.hash) > 0 && RValue_GetKind(e.cell) != KIND_UNSET) CheckValue(e.cell, e.id, examined, depth);
    }
}

void StaleRefChecker::CheckValue(const RValue* value, int32_t variableId, ZZObjectBase* examined, int32_t depth) {
    if (depth > kValueMaxNesting) return;
    switch (RValue_GetKind(value)) {
    case KIND_ARRAY: {
        const ArrayRecord* array = value->arr;
        if (!array || !walked_.emplace(array->holder, true).second) return;
        for (int32_t i = 0; i < array->length; ++i) CheckValue(&array->elements[i], variableId, examined, depth + 1);
        return;
    }
    case KIND_OBJECT: {
        ZZObjectBase* object = value->obj;
        if (!object || object->objectKind == OBJECT_KIND_INSTANCE || object == examined) return;
        if (!walked_.emplace(object, true).second) return;
        CheckMap(object, examined, depth + 1);
        return;
    }
    case KIND_REF: {
        // Only instance references are dropped by the writer; other types keep their kind.
        if (int32_t(uint64_t(value->i64) >> 32) != REFTYPE_INSTANCE) return;
        if (ids_.count(int32_t(uint32_t(value->i64)))) return;
        const char* name = Variable_GetName(variableId);
        SystemConsole.Output(
            "Warning! Object referenced in variable '%s' does not exist in the current room. Likely caused by creating "
            "the object in a different room. This reference will be replaced with 'undefined' in Rollback state.\n",
            name ? name : "");
        return;
    }
    default: return;
    }
}

}  // namespace Rollback
