#include "runner/rollback/state_diff.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/rollback/state_bytes.h"
#include "runner/rollback/state_deserializer.h"
#include "runner/sequence/anim_curve.h"
#include "runner/sequence/sequence_base.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"

namespace Rollback {

namespace {

const char* Text(const char* t) { return t ? t : "(null)"; }

// The used slots of a map in its own slot order.
std::vector<const VarMapEntry*> Slots(const VarMap* map) {
    std::vector<const VarMapEntry*> slots;
    for (int32_t i = 0; i < map->capacity; ++i)
        if (int32_t(map->entries[i].hash) > 0) slots.push_back(&map->entries[i]);
    return slots;
}

}  // namespace

void StateDiff::ReportFloat(const char* label, float o, float r) {
    if (o == r) return;  // a NaN never compares equal: always reported
    SystemConsole.Output("Instance %d (%s) diff in %s: %f %f\n", position_, objectName_, label, double(o), double(r));
}
void StateDiff::ReportInt(const char* label, int32_t o, int32_t r) {
    if (o != r) SystemConsole.Output("Instance %d (%s) diff in %s: %d %d\n", position_, objectName_, label, o, r);
}
void StateDiff::ReportUnsigned(const char* label, uint32_t o, uint32_t r) {
    if (o != r) SystemConsole.Output("Instance %d (%s) diff in %s: %u %u\n", position_, objectName_, label, o, r);
}
void StateDiff::ReportString(const char* label, const char* o, const char* r) {
    if ((o == nullptr) == (r == nullptr) && (!o || std::strcmp(o, r) == 0)) return;
    SystemConsole.Output("Instance %d (%s) diff in %s: %s %s\n", position_, objectName_, label, Text(o), Text(r));
}
void StateDiff::ReportU64(const char* label, uint64_t o, uint64_t r) {
    if (o != r)
        SystemConsole.Output("Instance %d (%s) diff in %s: %lu %lu\n", position_, objectName_, label,
                             static_cast<unsigned long>(o), static_cast<unsigned long>(r));
}

void StateDiff::Diff(const uint8_t* base, int32_t baseLength, const uint8_t* rollback, int32_t rollbackLength) {
    KV_ASSERT(Thread_IsMain());
    SystemConsole.Output("============= Diff =============\n");
    const int32_t common = baseLength < rollbackLength ? baseLength : rollbackLength;
    int32_t at = 0;
    while (at < common && base[at] == rollback[at]) ++at;
    SystemConsole.Output("Diff at byte position %d\n", at);

    std::vector<uint8_t> baseCopy(base, base + baseLength), rollbackCopy(rollback, rollback + rollbackLength);
    Buffer_Standard orig(baseCopy.data(), uint32_t(baseLength), BUFFER_FIXED, 1, false);
    Buffer_Standard again(rollbackCopy.data(), uint32_t(rollbackLength), BUFFER_FIXED, 1, false);
    StateReader ro{&orig}, rr{&again};
    const uint64_t baseFrame = ro.Get<uint64_t>(), rollbackFrame = rr.Get<uint64_t>();
    ro.Get<int32_t>();
    rr.Get<int32_t>();
    if (baseFrame != rollbackFrame)
        SystemConsole.Output("Diff in current frame: base: %llu rollback: %llu\n", static_cast<unsigned long long>(baseFrame),
                             static_cast<unsigned long long>(rollbackFrame));
    if (baseLength != rollbackLength)
        SystemConsole.Output("Diff in state len: base: %d rollback: %d\n", baseLength, rollbackLength);

    std::vector<CInstance*> origSide, rollbackSide;
    if (ro.failed || !DeserializeStandaloneInstances(&orig, &origSide))
        SystemConsole.Output("Couldn't deserialize orig instances\n");
    if (rr.failed || !DeserializeStandaloneInstances(&again, &rollbackSide))
        SystemConsole.Output("Couldn't deserialize rollback instances\n");
    if (origSide.size() != rollbackSide.size()) {
        SystemConsole.Output("Diff in number of instances: %d != %d\n", int32_t(origSide.size()), int32_t(rollbackSide.size()));
    } else {
        for (size_t i = 0; i < origSide.size(); ++i) {
            position_ = int32_t(i);
            const char* name = origSide[i]->object ? origSide[i]->object->name : nullptr;
            objectName_ = name ? name : "<undefined>";
            CompareInstances(origSide[i], rollbackSide[i]);
        }
    }
    // The standalone instances belong to no room: the collector frees them.
    SystemConsole.Output("=========== End Diff ===========\n");
}

void StateDiff::CompareInstances(const CInstance* o, const CInstance* r) {
    ReportUnsigned("m_Instflags", o->flags, r->flags);
    ReportInt("i_objectindex", o->object_index, r->object_index);
    ReportInt("i_spriteindex", o->sprite_index, r->sprite_index);
    const struct {
        const char* label;
        float o, r;
    } image[] = {{"i_sequencePos", o->sequence_head, r->sequence_head},
                 {"i_lastSequencePos", o->sequence_head_previous, r->sequence_head_previous},
                 {"i_sequenceDir", o->sequence_speed_factor, r->sequence_speed_factor},
                 {"i_imageindex", o->image_index, r->image_index},
                 {"i_imagespeed", o->image_speed, r->image_speed},
                 {"i_imagescalex", o->image_xscale, r->image_xscale},
                 {"i_imagescaley", o->image_yscale, r->image_yscale},
                 {"i_imageangle", o->image_angle, r->image_angle},
                 {"i_imagealpha", o->image_alpha, r->image_alpha}};
    for (const auto& f : image) ReportFloat(f.label, f.o, f.r);
    ReportUnsigned("i_imageblend", o->image_blend, r->image_blend);
    ReportInt("i_maskindex", o->mask_index, r->mask_index);
    const struct {
        const char* label;
        float o, r;
    } motion[] = {{"i_depth", o->depth, r->depth},
                  {"i_x", o->x, r->x},
                  {"i_y", o->y, r->y},
                  {"i_xstart", o->xstart, r->xstart},
                  {"i_ystart", o->ystart, r->ystart},
                  {"i_xprevious", o->xprevious, r->xprevious},
                  {"i_yprevious", o->yprevious, r->yprevious},
                  {"i_direction", o->direction, r->direction},
                  {"i_speed", o->speed, r->speed},
                  {"i_friction", o->friction, r->friction},
                  {"i_gravitydir", o->gravity_direction, r->gravity_direction},
                  {"i_gravity", o->gravity, r->gravity},
                  {"i_hspeed", o->hspeed, r->hspeed},
                  {"i_vspeed", o->vspeed, r->vspeed},
                  {"i_bbox.left", o->bbox_left, r->bbox_left},
                  {"i_bbox.right", o->bbox_right, r->bbox_right},
                  {"i_bbox.top", o->bbox_top, r->bbox_top},
                  {"i_bbox.bottom", o->bbox_bottom, r->bbox_bottom}};
    for (const auto& f : motion) ReportFloat(f.label, f.o, f.r);
    ReportInt("persistent", (o->flags & INSTANCE_FLAG_PERSISTENT) ? 1 : 0, (r->flags & INSTANCE_FLAG_PERSISTENT) ? 1 : 0);
    for (int32_t a = 0; a < 12; ++a) ReportInt("timer[]", o->alarm[a], r->alarm[a]);
    const PathTimelineState *po = o->path_state, *pr = r->path_state;
    if (po && pr) {
        ReportInt("pPath->i_pathindex", po->path_index, pr->path_index);
        ReportFloat("pPath->i_pathposition", po->path_position, pr->path_position);
        ReportFloat("pPath->i_pathpositionprevious", po->path_positionprevious, pr->path_positionprevious);
        ReportFloat("pPath->i_pathspeed", po->path_speed, pr->path_speed);
        ReportFloat("pPath->i_pathscale", po->path_scale, pr->path_scale);
        ReportFloat("pPath->i_pathorientation", po->path_orientation, pr->path_orientation);
        ReportInt("pPath->i_pathend", po->path_endaction, pr->path_endaction);
        ReportFloat("pPath->i_pathxstart", po->path_xstart, pr->path_xstart);
        ReportFloat("pPath->i_pathystart", po->path_ystart, pr->path_ystart);
        ReportInt("pPath->i_timelineindex", po->timeline_index, pr->timeline_index);
        ReportFloat("pPath->i_timelineprevposition", po->timeline_position_previous, pr->timeline_position_previous);
        ReportFloat("pPath->i_timelineposition", po->timeline_position, pr->timeline_position);
        ReportFloat("pPath->i_timelinespeed", po->timeline_speed, pr->timeline_speed);
    } else if (po || pr) {
        SystemConsole.Output("Diff in paths %d: orig path exists: %d rollback path exists: %d\n", position_, po ? 1 : 0,
                             pr ? 1 : 0);
    }
    ReportInt("m_nMouseOver", o->mouse_state, r->mouse_state);
    ReportFloat("i_lastImageNumber", o->skeleton_frame_count, r->skeleton_frame_count);
    if (o->varMap && r->varMap) CompareVariables("varMap", o, r, 0);
    else if (o->varMap || r->varMap)
        SystemConsole.Output("Diff in varMaps [%d]: orig varMap exists: %u rollback varMap exists: %u\n", position_,
                             o->varMap ? 1u : 0u, r->varMap ? 1u : 0u);
}

void StateDiff::CompareVariables(const std::string& label, const ZZObjectBase* o, const ZZObjectBase* r, int32_t depth) {
    const std::vector<const VarMapEntry*> os = Slots(o->varMap), rs = Slots(r->varMap);
    size_t k = 0;
    for (; k < os.size(); ++k) {
        if (k >= rs.size()) {
            SystemConsole.Output("Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n",
                                 position_, unsigned(k + 1), 0u);
            return;
        }
        const char* name = Variable_GetName(os[k]->id);
        const std::string inner = label + "." + Text(name);
        if (os[k]->id == rs[k]->id) CompareValue(inner, os[k]->cell, rs[k]->cell, depth + 1);
        else
            SystemConsole.Output("Instance %d (%s) diff in variable ids %s: %d %d\n", position_, objectName_, inner.c_str(),
                                 os[k]->id, rs[k]->id);
    }
    // A map that holds nothing on the orig side is compared against the rollback side's count too.
    if (k < rs.size())
        SystemConsole.Output("Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n",
                             position_, 0u, unsigned(k + 1));
}

void StateDiff::CompareValue(const std::string& label, const RValue* o, const RValue* r, int32_t depth) {
    if (depth > kValueMaxNesting) return;
    const char* l = label.c_str();
    if (o->kind != r->kind) {
        SystemConsole.Output("Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", position_, objectName_, l,
                             int32_t(o->kind), int32_t(r->kind));
        // Values of two kinds are not compared as either kind.
        if (RValue_GetKind(o) != RValue_GetKind(r)) return;
    }
    // What is shared is met through several cells: it counts by what the cell holds.
    auto identity = [](const RValue* v) -> const void* {
        const uint32_t k = RValue_GetKind(v);
        if (k == KIND_OBJECT && v->obj) return v->obj;
        if (k == KIND_ARRAY && v->arr) return v->arr;
        return v;
    };
    const bool oSeen = !seen_.insert(identity(o)).second;
    const bool rSeen = !seen_.insert(identity(r)).second;
    if (oSeen || rSeen) {
        if (oSeen != rSeen)
            SystemConsole.Output("Instance %d (%s) diff in graph structure: orig instance seen: %u rollback instance seens: %u\n",
                                 position_, objectName_, oSeen ? 1u : 0u, rSeen ? 1u : 0u);
        return;
    }
    switch (RValue_GetKind(o)) {
    case KIND_REAL: ReportFloat(l, float(o->real), float(r->real)); return;
    case KIND_STRING:
        ReportString(l, o->str ? o->str->text : nullptr, r->str ? r->str->text : nullptr);
        return;
    case KIND_ARRAY: CompareArrays(label, o, r, depth); return;
    case KIND_PTR:
    case KIND_INT64:
    case KIND_REF: ReportU64(l, uint64_t(o->i64), uint64_t(r->i64)); return;
    case KIND_UNDEFINED:
    case KIND_NULL: return;
    case KIND_OBJECT: CompareObject(label, o, r, depth); return;
    case KIND_INT32: ReportInt(l, o->i32, r->i32); return;
    case KIND_BOOL: ReportInt(l, int32_t(o->real), int32_t(r->real)); return;
    default: Error_Raise("Type unknown\n"); return;
    }
}

void StateDiff::CompareArrays(const std::string& label, const RValue* o, const RValue* r, int32_t depth) {
    const ArrayRecord *ao = o->arr, *ar = r->arr;
    if (!ao && !ar) return;
    if (!ao || !ar) {
        SystemConsole.Output("Instance %d (%s) diff in %s arrays: %d %d\n", position_, objectName_, label.c_str(), ao ? 1 : 0,
                             ar ? 1 : 0);
        return;
    }
    if (ao->length != ar->length) {
        SystemConsole.Output("Instance %d (%s) diff in %s array lengths: %d %d\n", position_, objectName_, label.c_str(),
                             ao->length, ar->length);
        return;
    }
    for (int32_t i = 0; i < ao->length; ++i)
        CompareValue(label + "[" + std::to_string(i) + "]", &ao->elements[i], &ar->elements[i], depth + 1);
}

void StateDiff::CompareObject(const std::string& label, const RValue* ov, const RValue* rv, int32_t depth) {
    const ZZObjectBase *o = ov->obj, *r = rv->obj;
    const char* l = label.c_str();
    if (!o && !r) return;
    if (!o || !r) {
        SystemConsole.Output("Instance %d (%s) diff in %s ojbs: %d %d\n", position_, objectName_, l, o ? 1 : 0, r ? 1 : 0);
        return;
    }
    if (o->objectKind != r->objectKind) {
        SystemConsole.Output("Instance %d (%s) diff in %s kind: %u %u\n", position_, objectName_, l, unsigned(o->objectKind),
                             unsigned(r->objectKind));
        return;
    }
    switch (o->objectKind) {
    case OBJECT_KIND_METHOD:
        CompareValue(label, &static_cast<const CScriptRef*>(o)->boundSelf, &static_cast<const CScriptRef*>(r)->boundSelf,
                     depth + 1);
        break;
    case OBJECT_KIND_ANIMCURVE: CompareCurve(label, static_cast<const CAnimCurve*>(o), static_cast<const CAnimCurve*>(r)); break;
    case OBJECT_KIND_ANIMCURVE_CHANNEL:
        CompareChannel(label, static_cast<const CAnimCurveChannel*>(o), static_cast<const CAnimCurveChannel*>(r));
        break;
    case OBJECT_KIND_CURVE_POINT:
        ComparePoint(label, static_cast<const CCurvePoint*>(o), static_cast<const CCurvePoint*>(r));
        break;
    default: break;
    }
    if (o->varMap && r->varMap) CompareVariables(label + ".varMap", o, r, depth);
    else if (o->varMap || r->varMap)
        SystemConsole.Output("Instance %d (%s) diff in %s obj varmaps: 0x%x 0x%x\n", position_, objectName_, l,
                             o->varMap ? 1u : 0u, r->varMap ? 1u : 0u);
}

void StateDiff::CompareCurve(const std::string& label, const CAnimCurve* o, const CAnimCurve* r) {
    const char* l = label.c_str();
    ReportString(l, o->name, r->name);
    const int32_t no = int32_t(o->channels.size()), nr = int32_t(r->channels.size());
    ReportInt(l, no, nr);
    ReportInt(l, o->fromDataFile, r->fromDataFile);
    if (no != nr) return;
    for (int32_t i = 0; i < no; ++i)
        CompareChannel(label + ".channels[" + std::to_string(i) + "]", o->channels[size_t(i)], r->channels[size_t(i)]);
}

void StateDiff::CompareChannel(const std::string& label, const CAnimCurveChannel* o, const CAnimCurveChannel* r) {
    const char* l = label.c_str();
    ReportString(l, o->name, r->name);
    ReportInt(l, o->type, r->type);
    ReportInt(l, o->iterations, r->iterations);
    ReportInt(l, o->PointCount(), r->PointCount());
    if (o->PointCount() != r->PointCount()) return;
    for (int32_t i = 0; i < o->PointCount(); ++i)
        ComparePoint(label + ".points[" + std::to_string(i) + "]", o->points[size_t(i)], r->points[size_t(i)]);
}

void StateDiff::ComparePoint(const std::string& label, const CCurvePoint* o, const CCurvePoint* r) {
    const char* l = label.c_str();
    ReportFloat(l, o->posx, r->posx);
    ReportFloat(l, o->value, r->value);
    ReportFloat(l, o->inHandleX, r->inHandleX);
    ReportFloat(l, o->inHandleY, r->inHandleY);
    ReportFloat(l, o->outHandleX, r->outHandleX);
    ReportFloat(l, o->outHandleY, r->outHandleY);
}

}  // namespace Rollback
