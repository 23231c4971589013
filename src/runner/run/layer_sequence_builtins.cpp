// The builtins on sequence elements: creation, removal, the element's own
// placement (marked as set by script so the player keeps it) and the play
// state of the sequence instance it shows. Getters preset their failure
// value; setters answer -1; a missing element, one of another kind or one
// queued for removal leaves the failure value without a word, but for the
// placement setters, which warn.
#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/value_helpers.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/layer_builtin_support.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sequence_functions.h"
#include "runner/sequence/sequence_instance.h"

namespace layer_builtins {
namespace {

using Seq = CLayerSequenceElement;
constexpr int32_t kSeq = LAYER_ELEMENT_SEQUENCE;

Seq* SeqArg(Args args) { return ElementOf<Seq>(args, 0, kSeq); }
CSequenceInstance* InstanceOf(const Seq* e) { return e ? SequenceInstances::Get(e->sequenceInstance) : nullptr; }
CSequence* SequenceOf(const CSequenceInstance* i) { return i ? SequenceManager::GetSequence(i->sequence) : nullptr; }

// A getter of the element or its instance; `read` answers false to keep the
// failure value.
template <class Read>
void Get(RValue& result, int argc, Args args, const char* name, double fail, Read read) {
    Builtin_SetReal(result, fail);
    if (!CountIs(argc, 1, name)) return;
    if (Seq* e = SeqArg(args)) read(result, e);
}
#define KV_SEQ_GET(fn, NAME, FAIL, BODY)                                      \
    void fn(RValue& result, CInstance*, CInstance*, int argc, Args args) {   \
        Get(result, argc, args, NAME, FAIL, [](RValue& r, Seq* e) { BODY; }); \
    }
#define KV_SEQ_INST_GET(fn, NAME, FAIL, EXPR)                                         \
    KV_SEQ_GET(fn, NAME, FAIL, {                                                      \
        if (const CSequenceInstance* i = InstanceOf(e)) Builtin_SetReal(r, double(EXPR)); \
    })

KV_SEQ_GET(F_GetX, "layer_sequence_get_x", -1, Builtin_SetReal(r, e->x))
KV_SEQ_GET(F_GetY, "layer_sequence_get_y", -1, Builtin_SetReal(r, e->y))
KV_SEQ_GET(F_GetXscale, "layer_sequence_get_xscale", -1, Builtin_SetReal(r, e->xscale))
KV_SEQ_GET(F_GetYscale, "layer_sequence_get_yscale", -1, Builtin_SetReal(r, e->yscale))
KV_SEQ_GET(F_GetAngle, "layer_sequence_get_angle", -1, Builtin_SetReal(r, e->angle))
KV_SEQ_INST_GET(F_GetHeadpos, "layer_sequence_get_headpos", -1, i->headPosition)
KV_SEQ_INST_GET(F_GetHeaddir, "layer_sequence_get_headdir", 1, i->headDirection)
KV_SEQ_INST_GET(F_GetSpeedscale, "layer_sequence_get_speedscale", -1, i->speedScale)
KV_SEQ_INST_GET(F_IsPaused, "layer_sequence_is_paused", -1, i->paused ? 1 : 0)
KV_SEQ_INST_GET(F_IsFinished, "layer_sequence_is_finished", -1, i->finished ? 1 : 0)
KV_SEQ_GET(F_GetLength, "layer_sequence_get_length", -1, {
    if (const CSequence* s = SequenceOf(InstanceOf(e))) Builtin_SetReal(r, s->length);
})
KV_SEQ_GET(F_GetInstance, "layer_sequence_get_instance", -1, {
    if (CSequenceInstance* i = InstanceOf(e)) {
        RValue_Release(&r);
        RValue_InitObject(&r, i);
    }
})
KV_SEQ_GET(F_GetSequence, "layer_sequence_get_sequence", -1, {
    if (CSequence* s = SequenceOf(InstanceOf(e))) {
        RValue_Release(&r);
        RValue_InitObject(&r, s);
    }
})

// Setters: -1 whatever happens; `warning` names the placement setters' line
// for a missing element.
template <class Write>
void Set(RValue& result, int argc, Args args, const char* name, const char* warning, Write write) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 2, name)) return;
    if (Seq* e = SeqArg(args)) write(e, args);
    else if (warning) Error_Warning("%s", warning);
}
#define KV_SEQ_PLACE(fn, NAME, FIELD, MARK)                                                            \
    void fn(RValue& result, CInstance*, CInstance*, int argc, Args args) {                            \
        Set(result, argc, args, NAME, NAME "() - invalid sequence element specified", [](Seq* e, Args a) { \
            e->FIELD = ZZGF(a, 1);                                                                     \
            e->overrides |= MARK;                                                                      \
        });                                                                                            \
    }
KV_SEQ_PLACE(F_X, "layer_sequence_x", x, SEQUENCE_OVERRIDE_POSITION)
KV_SEQ_PLACE(F_Y, "layer_sequence_y", y, SEQUENCE_OVERRIDE_POSITION)
KV_SEQ_PLACE(F_Xscale, "layer_sequence_xscale", xscale, SEQUENCE_OVERRIDE_SCALE)
KV_SEQ_PLACE(F_Yscale, "layer_sequence_yscale", yscale, SEQUENCE_OVERRIDE_SCALE)
KV_SEQ_PLACE(F_Angle, "layer_sequence_angle", angle, SEQUENCE_OVERRIDE_ANGLE)

// The head is kept within 0..length; moving it marks the element so the
// player does not advance past the new place this frame.
void F_Headpos(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Set(result, argc, args, "layer_sequence_headpos", nullptr, [](Seq* e, Args a) {
        CSequenceInstance* i = InstanceOf(e);
        if (!i) return;
        float value = ZZGF(a, 1);
        if (!(value > 0)) value = 0;
        if (const CSequence* s = SequenceOf(i); s && !(value < s->length)) value = s->length;
        if (i->headPosition == value && i->lastHeadPosition == value) return;
        i->headPosition = i->lastHeadPosition = value;
        e->overrides |= SEQUENCE_OVERRIDE_HEAD;
    });
}
void F_Headdir(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Set(result, argc, args, "layer_sequence_headdir", nullptr, [](Seq* e, Args a) {
        CSequenceInstance* i = InstanceOf(e);
        if (!i) return;
        const float value = ZZGF(a, 1);
        if (value > 0) i->headDirection = 1;
        else if (value < 0) i->headDirection = -1;
    });
}
void F_Speedscale(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Set(result, argc, args, "layer_sequence_speedscale", nullptr, [](Seq* e, Args a) {
        if (CSequenceInstance* i = InstanceOf(e)) i->speedScale = ZZGF(a, 1);
    });
}

void F_Pause(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_sequence_pause")) return;
    if (CSequenceInstance* i = InstanceOf(SeqArg(args))) i->Pause();
}
// A finished instance starts again from its first frame, or from its last
// when it plays backwards.
void F_Play(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_sequence_play")) return;
    CSequenceInstance* i = InstanceOf(SeqArg(args));
    if (!i) return;
    i->Play();
    if (!i->finished) return;
    if (i->headDirection < 0) {
        if (const CSequence* s = SequenceOf(i)) i->headPosition = i->lastHeadPosition = s->length - 1;
    } else {
        i->headPosition = i->lastHeadPosition = 0;
    }
    i->finished = false;
}

void F_Create(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 4, "layer_sequence_create")) return;
    CRoom* room = LayerManager_GetTargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        Error_Raise("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    const CSequence* sequence = Sequence_FromArgument(args, 3);
    if (!sequence) {
        Error_Raise("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    const double x = ZZGR(args, 1), y = ZZGR(args, 2);
    auto* e = static_cast<Seq*>(CLayerElementPool_Take(kSeq));
    e->x = float(x);
    e->y = float(y);
    e->sequence = sequence->index;
    Builtin_SetReal(result, LayerManager_AddElement(room, layer, e, room == Room_Current()));
}

// The instance hears its Destroy event before the element goes; in the
// current room the element waits for the end of the event stage (and no
// element builtin matches it meanwhile).
void F_Destroy(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_sequence_destroy")) return;
    const int32_t id = ZZGI32(args, 0);
    CRoom* room = LayerManager_GetTargetRoom();
    if (!room) return;
    CLayerElement* e = LayerManager_GetElementById(room, id);
    if (e && e->kind == kSeq) {
        if (CSequenceInstance* i = InstanceOf(static_cast<Seq*>(e))) SequenceManager_PerformInstanceEvent(i, 1, 0);
    }
    if (room != Room_Current()) {
        LayerManager_RemoveElementById(room, id, true, false, true);
        return;
    }
    // The event may have removed it; look again.
    e = LayerManager_GetElementById(room, id);
    if (e && e->kind == kSeq) LayerManager_DeferElementRemoval(e);
}

void F_Exists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
    Builtin_SetReal(result, 0);
    if (!CountIs(argc, 2, "layer_sequence_exists")) return;
    if (RValue_GetKind(&args[1]) == KIND_UNDEFINED) return;
    const CLayer* layer = LayerArg(LayerManager_GetTargetRoom(), args, 0);
    if (!layer) return;
    const CLayerElement* e = FirstWithId(layer, ZZGI32(args, 1));
    if (e && e->kind == kSeq) Builtin_SetReal(result, 1);
}

const BuiltinFunctionEntry kSequenceElementBuiltins[] = {
    {"layer_sequence_create", F_Create, 4},
    {"layer_sequence_destroy", F_Destroy, 1},
    {"layer_sequence_exists", F_Exists, 2},
    {"layer_sequence_x", F_X, 2},
    {"layer_sequence_y", F_Y, 2},
    {"layer_sequence_angle", F_Angle, 2},
    {"layer_sequence_xscale", F_Xscale, 2},
    {"layer_sequence_yscale", F_Yscale, 2},
    {"layer_sequence_headpos", F_Headpos, 2},
    {"layer_sequence_headdir", F_Headdir, 2},
    {"layer_sequence_pause", F_Pause, 1},
    {"layer_sequence_play", F_Play, 1},
    {"layer_sequence_speedscale", F_Speedscale, 2},
    {"layer_sequence_get_x", F_GetX, 1},
    {"layer_sequence_get_y", F_GetY, 1},
    {"layer_sequence_get_angle", F_GetAngle, 1},
    {"layer_sequence_get_xscale", F_GetXscale, 1},
    {"layer_sequence_get_yscale", F_GetYscale, 1},
    {"layer_sequence_get_headpos", F_GetHeadpos, 1},
    {"layer_sequence_get_headdir", F_GetHeaddir, 1},
    {"layer_sequence_get_sequence", F_GetSequence, 1},
    {"layer_sequence_get_instance", F_GetInstance, 1},
    {"layer_sequence_is_paused", F_IsPaused, 1},
    {"layer_sequence_is_finished", F_IsFinished, 1},
    {"layer_sequence_get_speedscale", F_GetSpeedscale, 1},
    {"layer_sequence_get_length", F_GetLength, 1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> LayerSequenceBuiltins() { return kSequenceElementBuiltins; }

}  // namespace layer_builtins
