// The root of the sequence class tree: sequences, their tracks, keyframe
// stores, keyframes and keys, and animation curves with their channels and
// points are all collector objects that scripts see as structs.
//
// Change stamps. Every object carries `changeStamp` (the counter value at its
// last change) and `checkedStamp` (the counter value at which it last pulled
// newer stamps up from the objects beneath it). Caches ask IsChangedSince with
// the stamp they were built at; a tree is refreshed at most once per counter
// value however often it is asked, so a cache that is still good costs one
// integer comparison. Stamps only grow.
//
// Main thread only: the counter, the track ids and the tables are plain
// globals.
#pragma once
#include <cstdint>

#include "runner/core/object.h"

// Object kinds of the tree (the ZZObjectBase kind field).
enum : int32_t {
    OBJECT_KIND_SEQUENCE = 8,
    OBJECT_KIND_SEQUENCE_INSTANCE = 9,
    OBJECT_KIND_SEQUENCE_TRACK = 10,
    OBJECT_KIND_ANIMCURVE = 11,
    OBJECT_KIND_ANIMCURVE_CHANNEL = 12,
    OBJECT_KIND_CURVE_POINT = 13,
    OBJECT_KIND_KEYFRAME_STORE = 14,
    OBJECT_KIND_KEYFRAME = 15,
    OBJECT_KIND_TRACK_KEY = 16,
    OBJECT_KIND_SEQUENCE_EVAL_NODE = 18,
};

// Starts at 1; every new object takes its value for both stamps and advances it.
extern int32_t g_SequenceChangeCounter;

class CSequenceBaseClass : public ZZObjectBase {
public:
    // Registered with the collector; both stamps take the counter, which
    // advances by 1. The concrete class sets the object kind.
    CSequenceBaseClass();
    ~CSequenceBaseClass() override = default;

    // Raises changeStamp to the newest stamp found beneath the object; empty
    // for objects with nothing beneath them.
    virtual void RefreshChangeStamp() {}
    // Refreshes once per counter value, then: stamp < changeStamp.
    bool IsChangedSince(int32_t stamp);
    // changeStamp takes the counter, which advances by 1.
    void MarkChanged();

    // The collector's release: the object deletes itself (its destructor
    // frees only the plain storage it owns).
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    int32_t changeStamp = 0;
    int32_t checkedStamp = 0;
};

// The object as a sequence object of the given kind, or null.
template <typename T>
T* SequenceObject_As(ZZObjectBase* object, int32_t kind) {
    return object && object->objectKind == kind ? static_cast<T*>(object) : nullptr;
}

// Owned texts: a copy made with the memory manager, or null for null.
char* Sequence_CopyText(const char* text);
void Sequence_FreeText(char** text);
