#include "runner/rollback/state_serializer.h"

#include <algorithm>
#include <memory>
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
#include "runner/rollback/sorted_variables.h"
#include "runner/rollback/state_bytes.h"
#include "runner/room/room.h"
#include "runner/sequence/anim_curve.h"
#include "runner/sequence/sequence_base.h"
#include "runner/world/instance.h"

namespace Rollback {

namespace {

// An instance record's fields before its variables, with a path record.
constexpr size_t kMaxRecordFieldBytes = 3 * 4 + 9 * 4 + 2 * 4 + 18 * 4 + 4 + 12 * 4 + 4 + 56 + 2 + 4;
static_assert(sizeof(CInstance::alarm) == 12 * 4);

// The most plain values a cursor reserves room for at once.
constexpr int32_t kCursorRun = 64;

constexpr uint32_t kSavedSelection = INSTANCE_FLAG_MANAGED | INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DESTROY_DEFERRED;


void PutChannel(IBuffer* buffer, const CAnimCurveChannel* channel) {
    PutText(buffer, channel->name);
    Put<int32_t>(buffer, channel->type);
    Put<int32_t>(buffer, channel->iterations);
    Put<int32_t>(buffer, channel->PointCount());
    for (const CCurvePoint* p : channel->points) {
        for (float f : {p->posx, p->value, p->inHandleX, p->inHandleY, p->outHandleX, p->outHandleY}) Put<float>(buffer, f);
    }
}

// The plain kinds (number, int, bool, undefined, null): their payload's
// size plus one, by kind; 0 for every other kind.
constexpr uint8_t kPlainSize[16] = {
    /* real */ 9, 0, 0, 0, 0, /* undefined */ 1, 0, /* int32 */ 5, 0, 0, /* int64 */ 9, 0, /* null */ 1, /* bool */ 9, 0, 0};
inline uint32_t PlainSize(uint32_t kind) { return kind < 16 ? kPlainSize[kind] : 0; }

// A plain value's kind word and payload at a cursor with 12 bytes of room:
// the payload's whole word is copied, the bytes past its size overwritten
// next. `size` is PlainSize of its kind.
inline uint8_t* PutPlainAt(uint8_t* at, const RValue* value, uint32_t size) {
    std::memcpy(at, &value->kind, 4);
    std::memcpy(at + 4, &value->i64, 8);
    return at + 3 + size;
}

}  // namespace

std::vector<CInstance*> SelectManagedInstances() {
    // Room for as many as the last time, which a frame's next one mostly has.
    static size_t last = 0;
    std::vector<CInstance*> kept;
    kept.reserve(last);
    for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
        if ((i->flags & kSavedSelection) == INSTANCE_FLAG_MANAGED) kept.push_back(i);
    last = kept.size();
    return kept;
}

StateSerializer::StateSerializer(const std::vector<CInstance*>& instances) {
    for (CInstance* i : instances) ordinals_->Emplace(i->id, int32_t(ordinals_->Size()));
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
        PutRun<kRefBytes>(buffer, [&](uint8_t* at) { return RefAt(at, value); });
        return true;
    }
    if (kind == KIND_ARRAY) {
        const ArrayRecord* array = value->arr;
        // The kind word, the reference header and, when the body follows, the length.
        bool body = false;
        PutRun<4 + 5 + 4>(buffer, [&](uint8_t* at) {
            PutAt<uint32_t>(at, value->kind);
            if (!array) {
                PutAt<uint8_t>(at, kRefUnregistered);
                PutAt<int32_t>(at, 0);
                return at;
            }
            body = RefHeaderAt(at, root, array->holder);
            if (body) PutAt<int32_t>(at, array->length);
            return at;
        });
        if (!body) return true;
        bool ok = true;
        const bool shallow = depth + 1 <= kValueMaxNesting;
        // Plain elements go out through a cursor into room reserved for a run of them.
        uint8_t* at = nullptr;
        uint8_t* limit = nullptr;
        for (int32_t i = 0; i < array->length; ++i) {
            const RValue* element = &array->elements[i];
            const uint32_t size = PlainSize(RValue_GetKind(element));
            if (size && shallow) {
                if (limit - at < 12) {
                    if (at) Commit(buffer, at);
                    const uint32_t room = 12 * uint32_t(std::min(array->length - i, kCursorRun));
                    at = Reserve(buffer, room);
                    limit = at ? at + room : nullptr;
                }
                if (at) {
                    at = PutPlainAt(at, element, size);
                    continue;
                }
            }
            if (at) Commit(buffer, at);
            at = limit = nullptr;
            ok = WriteValueAt(buffer, root, element, depth + 1) && ok;
        }
        if (at) Commit(buffer, at);
        return ok;
    }
    if (kind == KIND_OBJECT) return WriteObject(buffer, root, value->obj, depth, value->kind);
    Put<uint32_t>(buffer, value->kind);
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL: Put<double>(buffer, value->real); return true;
    case KIND_STRING: PutText(buffer, value->str && value->str->text ? value->str->text : nullptr); return true;
    case KIND_PTR:
    case KIND_INT64: Put<int64_t>(buffer, value->i64); return true;
    case KIND_UNDEFINED:
    case KIND_NULL: return true;
    case KIND_INT32: Put<int32_t>(buffer, value->i32); return true;
    default:
        Error_Raise("Can't serialize RValue with kind=%d (%s).", int32_t(value->kind), RValue_KindName(value));
        return true;
    }
}

uint8_t* StateSerializer::RefAt(uint8_t* at, const RValue* value) {
    const int32_t type = int32_t(uint64_t(value->i64) >> 32);
    const int32_t index = int32_t(uint32_t(value->i64));
    if (type != REFTYPE_INSTANCE) {
        PutAt<uint32_t>(at, value->kind);
        PutAt<int32_t>(at, kTypedReference);
        PutAt<int32_t>(at, type);
        PutAt<int32_t>(at, index);
        return at;
    }
    if (ordinals_->Size() == 0) {
        PutAt<uint32_t>(at, value->kind);
        PutAt<int32_t>(at, index);
        return at;
    }
    const int32_t* ordinal = ordinals_->Find(index);
    if (!ordinal) {
        PutAt<int32_t>(at, KIND_UNDEFINED);  // an instance the frame does not hold
        return at;
    }
    PutAt<uint32_t>(at, value->kind);
    PutAt<int32_t>(at, *ordinal);
    return at;
}

bool StateSerializer::RefHeaderAt(uint8_t*& at, ZZObjectBase* root, const void* key) {
    if (key == root) {
        PutAt<uint8_t>(at, kRefRoot);
        return false;
    }
    auto [id, added] = written_->Emplace(key, nextRefId_);
    if (!added) {
        PutAt<uint8_t>(at, kRefBack);
        PutAt<int32_t>(at, *id);
        return false;
    }
    PutAt<uint8_t>(at, kRefNew);
    PutAt<int32_t>(at, nextRefId_++);
    return true;
}

bool StateSerializer::WriteObject(IBuffer* buffer, ZZObjectBase* root, ZZObjectBase* object, int32_t depth,
                                  uint32_t kindWord) {
    // The kind word, null or not, the object kind, then an instance's id and
    // object, or the reference header and a constructed struct's constructor.
    bool body = false;
    PutRun<4 + 4 + 4 + 5 + 4>(buffer, [&](uint8_t* at) {
        PutAt<uint32_t>(at, kindWord);
        PutAt<int32_t>(at, object ? 0 : 1);
        if (!object) return at;
        const int32_t constructor = object->objectKind == OBJECT_KIND_STRUCT ? ConstructorOf(object) : -1;
        PutAt<int32_t>(at, constructor >= 0 ? kConstructedStruct : object->objectKind);
        if (object->objectKind == OBJECT_KIND_INSTANCE) {
            const CInstance* instance = Object_AsInstance(object);
            PutAt<int32_t>(at, object == root ? -1 : instance->id);
            PutAt<int32_t>(at, instance->object_index);
            return at;
        }
        body = RefHeaderAt(at, root, object);
        if (body && constructor >= 0) PutAt<int32_t>(at, constructor);
        return at;
    });
    if (!body) return true;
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
    // Structs of one constructor tend to come one after another.
    if (prototype == lastPrototype_) return lastConstructor_;
    auto [owner, added] = constructors_->Emplace(prototype, -1);
    if (added) *owner = Script_FindStaticObjectOwner(prototype);
    lastPrototype_ = prototype;
    lastConstructor_ = *owner;
    return *owner;
}

bool StateSerializer::WriteVariables(IBuffer* buffer, ZZObjectBase* root, ZZObjectBase* object, int32_t depth) {
    const uint32_t countAt = buffer->position;
    Put<int32_t>(buffer, 0);
    VarMap* map = object->varMap;
    if (!map) return true;
    // Held by the cache: its entries stay where they are while nested
    // objects' lists are made (those are other maps': no map is written
    // inside itself, that is a back-reference).
    const SortedVariableCache::View list = SortedVariables().Of(map, walk_);
    const SortedVariable* const vars = list.entries;
    const size_t n = list.count;
    bool ok = true;
    int32_t count = 0;
    // Past the nesting limit every value goes through WriteValueAt, which refuses it.
    const bool shallow = depth + 1 <= kValueMaxNesting;
    // A plain value (number, int, bool, undefined, null) with a short name goes
    // out as one run of bytes through a cursor into room reserved for a run of
    // them, the name copied whole from its padded copy and the bytes past it
    // overwritten next. The cursor is committed before anything else writes.
    constexpr uint32_t kPlainRoom = kPaddedName + 12;
    uint8_t* at = nullptr;
    uint8_t* limit = nullptr;
    for (size_t v = 0; v < n; ++v) {
        const RValue* cell = vars[v].cell;
        const WrittenName* name = vars[v].name;
        // A plain value of the kind last seen after its name: the name and the
        // kind word go out as the guess's block, the payload after it, and
        // the cursor moves by the guess's size, which does not wait for the
        // cell to be read.
        if (name->headBytes && name->payloadBytes != WrittenName::kTextPayload && limit - at >= ptrdiff_t(kPlainRoom) &&
            cell->kind == name->headKind && shallow) {
            std::memcpy(at, name->head, 16);
            std::memcpy(at + name->headBytes, &cell->i64, 8);
            at += name->headBytes + name->payloadBytes;
            ++count;
            continue;
        }
        const uint32_t kind = RValue_GetKind(cell);
        if (kind == KIND_UNSET) continue;
        ++count;
        const uint32_t size = PlainSize(kind);
        if (size && shallow && name->length - 1 < kPaddedName) {
            if (limit - at < ptrdiff_t(kPlainRoom)) {
                if (at) Commit(buffer, at);
                const uint32_t room = kPlainRoom * uint32_t(std::min<size_t>(n - v, kCursorRun));
                at = Reserve(buffer, room);
                limit = at ? at + room : nullptr;
            }
            if (at) {
                std::memcpy(at, name->padded, kPaddedName);
                at = PutPlainAt(at + name->length, cell, size);
                // The next frame's value here is likely of the same kind.
                if (!name->headBytes || name->headKind != cell->kind || name->payloadBytes != size - 1)
                    name->Guess(cell->kind, size - 1);
                continue;
            }
        }
        // A text with its name inside the cursor's room, when it fits: the
        // run of plain values around it goes on.
        if (at && shallow && kind == KIND_STRING && name->name && name->length <= kPaddedName && cell->str &&
            cell->str->text) {
            const char* text = cell->str->text;
            const size_t length = std::strlen(text) + 1;
            if (size_t(limit - at) >= kPaddedName + 4 + length) {
                std::memcpy(at, name->padded, kPaddedName);
                at += name->length;
                PutAt<uint32_t>(at, cell->kind);
                std::memcpy(at, text, length);
                at += length;
                continue;
            }
        }
        // A reference likewise.
        if (at && shallow && kind == KIND_REF && name->name && name->length <= kPaddedName &&
            limit - at >= ptrdiff_t(kPaddedName + kRefBytes)) {
            std::memcpy(at, name->padded, kPaddedName);
            at = RefAt(at + name->length, cell);
            continue;
        }
        if (at) Commit(buffer, at);
        at = limit = nullptr;
        if (size && shallow && name->name) {
            // A long name, or a buffer that gives no room in one piece.
            if (uint8_t* room = Reserve(buffer, name->length + 12)) {
                std::memcpy(room, name->name, name->length);
                Commit(buffer, PutPlainAt(room + name->length, cell, size));
                continue;
            }
        }
        // A text with its name: the name, the kind word and the text at once.
        if (shallow && kind == KIND_STRING && name->name && name->length <= kPaddedName && cell->str && cell->str->text) {
            const char* text = cell->str->text;
            const uint32_t length = uint32_t(std::strlen(text) + 1);
            if (uint8_t* room = Reserve(buffer, kPaddedName + 4 + length)) {
                std::memcpy(room, name->padded, kPaddedName);
                room += name->length;
                PutAt<uint32_t>(room, cell->kind);
                std::memcpy(room, text, length);
                Commit(buffer, room + length);
                continue;
            }
        }
        if (name->name) PutBytes(buffer, name->name, name->length);
        else PutText(buffer, nullptr);
        ok = WriteValueAt(buffer, root, cell, depth + 1) && ok;
    }
    if (at) Commit(buffer, at);
    std::memcpy(buffer->data + countAt, &count, sizeof count);
    return ok;
}

bool StateSerializer::WriteInstance(IBuffer* buffer, CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (instance->flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(instance, true);
    // The fields are written as one run.
    PutRun<kMaxRecordFieldBytes>(buffer, [instance](uint8_t* at) {
        const uint32_t flags = instance->flags;
        PutAt<uint32_t>(at, flags & ~kUnsavedInstanceFlags);
        PutAt<int32_t>(at, instance->object_index);
        PutAt<int32_t>(at, instance->sprite_index);
        for (float f : {instance->sequence_head, instance->sequence_head_previous, instance->sequence_speed_factor,
                        instance->image_index, instance->image_speed, instance->image_xscale, instance->image_yscale,
                        instance->image_angle, instance->image_alpha})
            PutAt<float>(at, f);
        PutAt<uint32_t>(at, instance->image_blend);
        PutAt<int32_t>(at, instance->mask_index);
        for (float f : {instance->depth, instance->x, instance->y, instance->xstart, instance->ystart, instance->xprevious,
                        instance->yprevious, instance->direction, instance->speed, instance->friction,
                        instance->gravity_direction, instance->gravity, instance->hspeed, instance->vspeed,
                        instance->bbox_left, instance->bbox_right, instance->bbox_top, instance->bbox_bottom})
            PutAt<float>(at, f);
        PutAt<int32_t>(at, (flags & INSTANCE_FLAG_PERSISTENT) ? 1 : 0);
        for (int32_t a : instance->alarm) PutAt<int32_t>(at, a);
        const PathTimelineState* path = instance->path_state;
        PutAt<int32_t>(at, path ? 1 : 0);
        if (path) {
            PutAt<int32_t>(at, path->path_index);
            for (float f : {path->path_position, path->path_positionprevious, path->path_speed, path->path_scale,
                            path->path_orientation})
                PutAt<float>(at, f);
            PutAt<int32_t>(at, path->path_endaction);
            PutAt<float>(at, path->path_xstart);
            PutAt<float>(at, path->path_ystart);
            PutAt<int32_t>(at, path->timeline_index);
            for (float f : {path->timeline_position_previous, path->timeline_position, path->timeline_speed})
                PutAt<float>(at, f);
        }
        PutAt<int16_t>(at, instance->mouse_state);
        PutAt<float>(at, instance->skeleton_frame_count);
        return at;
    });
    WriteVariables(buffer, instance, instance, 0);
    return true;
}

bool SerializeInstances(IBuffer* buffer, int32_t** ids, int32_t* idsLength, int32_t* count) {
    KV_ASSERT(Thread_IsMain());
    const std::vector<CInstance*> kept = SelectManagedInstances();
    const int32_t n = int32_t(kept.size());
    auto* list = static_cast<int32_t*>(KV_ALLOC(size_t(2 * n + 1) * sizeof(int32_t), true));
    list[0] = n;
    for (int32_t i = 0; i < n; ++i) {
        const CInstance* instance = kept[size_t(i)];
        list[i + 1] = instance->id;
        list[n + i + 1] = (instance->flags & INSTANCE_FLAG_ON_LAYER) ? instance->layer : -1;
    }
    *ids = list;
    *idsLength = 8 * n + 4;
    *count = n;
    StateSerializer writer(kept);
    SortedVariables().NextTurn();
    Put<int32_t>(buffer, n);
    for (size_t k = 0; k < kept.size(); ++k) {
        // The next instance's variable map is asked for (its stamp and count
        // checked) when its variables are written: fetched now.
        if (k + 1 < kept.size()) __builtin_prefetch(kept[k + 1]->varMap);
        if (!writer.WriteInstance(buffer, kept[k])) return false;
    }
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
