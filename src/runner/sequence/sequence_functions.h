// The sequence builtins of the asset family: sequences made, found, tested
// and destroyed, the objects a sequence places, and the constructors of
// tracks, keyframes and keys that scripts fill through their properties.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"

class CSequence;
class ZZObjectBase;
struct RValue;

// A sequence argument: a sequence struct, a name, or an index or "sequence"
// reference (one outside the table raises the reader's error). Null when it
// names no sequence.
CSequence* Sequence_FromArgument(const RValue* args, int32_t index);

// What sequence_instance_override_object does once its arguments passed:
// the running instance replaces the object's instances with the
// replacement. Installed by the sequence instances; unset, the call changes
// nothing.
using SequenceInstanceOverride = void (*)(ZZObjectBase* instance, int32_t objectIndex, int32_t replacement);
void SequenceFunctions_SetInstanceOverride(SequenceInstanceOverride fn);

// sequence_create, sequence_destroy, sequence_exists, sequence_get,
// sequence_get_objects, sequence_instance_override_object,
// sequence_keyframe_new, sequence_keyframedata_new, sequence_track_new.
std::span<const BuiltinFunctionEntry> SequenceFunctions_Builtins();
