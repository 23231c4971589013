// The object classes the value layer defines on top of ZZObjectBase (methods,
// weak references, the object container), the per-kind pools through which
// plain structs are reused, and callability of values.
//
// Kinds 0 (plain struct), 2 (property pair) and 4 (accessor) go back to a pool
// when they die; a method is deleted at once; every other kind frees itself.
// Instances are CInstance (world/instance.h); array holders GCArrayThing
// (core/array.h).
#pragma once
#include <cstdint>

#include "runner/base/hashmap.h"
#include "runner/core/object.h"
#include "runner/core/value.h"

struct CScript;
struct GCDeferralRecord;

// The signature of builtin functions: result, self, other, argument count, arguments.
using KVLBuiltinFn = void (*)(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// A method value: a function (compiled, builtin or bytecode) with its bound
// self and the statics struct shared by all methods of one function. What the
// fields mean when called is the method runtime's.
class CScriptRef : public ZZObjectBase {
public:
    CScriptRef(int32_t hint, int32_t newVarKindIn);
    // Marking is the base's, which marks a method's values and statics.
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    CScript* script = nullptr;           // bytecode callee
    KVLBuiltinFn builtin = nullptr;
    KVLScriptFunction function = nullptr;  // compiled callee
    RValue localsReceiver;               // unset until the method runtime sets it
    RValue boundSelf;                    // an object value when bound, else unset
    ZZObjectBase* statics = nullptr;
    void* extra[3] = {nullptr, nullptr, nullptr};
    int32_t extensionIndex = -1;
};
// The shared method prototype ("[[Method]]", kind 29), made by the method
// runtime; new methods take it as their prototype. Null until then.
extern ZZObjectBase* g_pMethodPrototype;
// The shared instance prototype ("[[Instance]]"), made on first use by
// Instance_SharedPrototype.
extern ZZObjectBase* g_pInstancePrototype;

// A weak reference: its target does not stay alive through it, and the
// target's PreFree clears it. The target lists it in its weakRefs, so the
// reference lives at least as long as its target.
class CWeakRef : public ZZObjectBase {
public:
    // Registered; with the struct runtime present its "ref" variable holds an
    // accessor that reads the target.
    CWeakRef();
    ~CWeakRef() override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;
    // Leaves the target's list, then the base PreFree.
    void PreFree() override;

    // Leaves the current target's list when the target changes; the caller adds
    // it to the new target with AddWeakRef.
    void SetTarget(ZZObjectBase* object);
    // Points at the object and enters its list (null clears the reference).
    void Bind(ZZObjectBase* object);
    // The whole value: the target as a struct value, or undefined once cleared.
    void Read(RValue* result) const;
    // Whether the target lives: set, and not in a collection's dead set (whose
    // weak references are cleared in pieces before any of it is freed).
    bool Alive() const;
    // The getter of the "ref" accessor (self is the weak reference; the one
    // argument is the index, ARRAY_WHOLE_VALUE_INDEX for none).
    static RValue* RefGetter(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc, RValue** args);

    ZZObjectBase* target = nullptr;
};

// Keeps a set of objects reachable for as long as it lives.
class GCObjectContainer : public ZZObjectBase {
public:
    // Room for the game's instance variables, as the global container needs.
    GCObjectContainer();
    ~GCObjectContainer() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    // Adds the member with the write barrier.
    void Add(ZZObjectBase* object);
    // Removes it and shrinks the set when it became sparse.
    void Remove(ZZObjectBase* object);
    bool Contains(ZZObjectBase* object) const { return members.Find(object) != nullptr; }

    PtrSet members{8};
};

// The instance-variable count of the game: the hint of instances and of the
// object container (set by the variable tables when the game data loads).
void Object_SetInstanceVariableCount(int32_t count);
int32_t Object_GetInstanceVariableCount();

// A plain object of the kind, from the kind's pool when it has one, else new;
// registered with the collector, live, no prototype. Class name and property
// hooks are left to the creator.
ZZObjectBase* Struct_AllocPooled(int32_t hint, int32_t newVarKindIn, int32_t kind);
// Deletes every pooled object and empties the pools (shutdown).
void StructPool_FreeAll();
// Pooled objects of the kind, for tests and statistics.
int32_t StructPool_Count(int32_t kind);
// Pushes an object freed on the collector thread on its kind's thread-side list.
void StructPool_PushDeferred(ZZObjectBase* object);
// Splices the thread-side lists into the pools, after the thread has
// acknowledged its batch. Main thread only.
// The thread's structs kept by address are merged up to `maxRecords` memory
// chunks at a time; true once all are (then the lists are spliced too).
bool StructPool_MergeDeferred(uint32_t maxRecords = UINT32_MAX);
// Pushes on the main pool. Main thread only.
void StructPool_Push(ZZObjectBase* object);
// Takes ahead, from the structs kept by address, as many as plain structs
// were made since the last call (at most kStructTakeAhead), lowest first:
// the next frame's structs then come off a list made in the wait before it,
// without a search of the bits in the frame. They stay pooled. Main thread.
constexpr uint32_t kStructTakeAhead = 16384;
void StructPool_TakeAhead();
// Structs taken ahead and not handed out yet (tests and statistics).
uint32_t StructPool_TakenAhead();

