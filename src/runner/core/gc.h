// The collector's interface as values use it: the context stack of objects
// being written to, the write barrier and the highest-touched generation.
//
// No collector runs yet, so it behaves as the disabled collector does: the
// context stack stays empty and the write barrier does nothing. The collector
// work replaces the bodies behind this interface.
#pragma once
#include <cstdint>

class ZZObjectBase;
struct RValue;

bool GC_IsEnabled();
void GC_WriteBarrier(ZZObjectBase* container, ZZObjectBase* stored);
void GC_PushRoot(ZZObjectBase* object);
void GC_PopRoots(int32_t n);
ZZObjectBase* GCContextStack_Top();

// Raises the highest-touched generation to the holder's (null: nothing).
void GC_TrackMaxGeneration(ZZObjectBase* holder);
// -1 when nothing was touched since the last reset.
int32_t GC_GetHighestTouchedGeneration();
void GC_ResetHighestTouchedGeneration();

// Deferred release of what the collector thread frees: counted values go back
// to the main thread, which drops their counts (and returns their cells to the
// cell pool when returnCell is set); array holders are deleted at the next
// batch.
struct GCDeferralRecord;
class GCArrayThing;
void GCDeferral_AddRelease(GCDeferralRecord* record, RValue* cell, bool returnCell);
void GCDeferral_AddArrayHolder(GCDeferralRecord* record, GCArrayThing* holder);

// Marking: queue an object, or what a value references (the holder of an array,
// the object of a struct or accessor value).
void GC_GrayPush(ZZObjectBase* object, bool young);
void GC_MarkValue(const RValue* value, ZZObjectBase* parent);
