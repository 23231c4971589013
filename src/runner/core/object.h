// Struct-like objects: the class root and the fields every collector-owned
// object carries. Only the record and its constructor live here so far; the
// variable map, the collector's virtual operations and the pools come with the
// object model, which grows this file.
#pragma once
#include <cstdint>

struct RValue;
struct VarMap;
class CWeakRef;
class ZZObjectBase;

// Object kinds the value layer tells apart (the full list belongs to the
// object model).
enum : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_PROPERTY_PAIR = 2,
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_ACCESSOR = 4,
    OBJECT_KIND_ARRAY_HOLDER = 5,
    OBJECT_KIND_WEAKREF = 6,
};

using GetOwnPropertyHook = void (*)(ZZObjectBase* object, RValue* result, const char* name);
using DeletePropertyHook = void (*)(ZZObjectBase* object, RValue* result, const char* name, bool strict);
using DefineOwnPropertyHook = void (*)(ZZObjectBase* object, const char* name, RValue* value, bool throwFlag);

// Hands the values of freed objects to the main thread (collector thread only).
struct GCDeferralRecord;

// Root of everything a value of kind struct can point to; the deleting
// destructor is its first virtual operation.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    virtual RValue* GetVarRef(int32_t id) = 0;
    virtual RValue* GetVarRefForWrite(int32_t id) = 0;
};

// Every collector-owned object. Its virtual operations, in slot order: the
// deleting destructor, GetVarRef, GetVarRefForWrite, Mark, MarkOnlyThis,
// MarkChildren, Free, FreeVars, PreFree, GetDisposeVar. Subclasses (instances,
// methods, weak references, array holders, containers and the proxies of other
// subsystems) override the ones their kind needs.
class ZZObjectBase : public CInstanceBase {
public:
    ZZObjectBase(int32_t hint, int32_t newVarKindIn)
        : varCountHint(hint), varCountHintMax(hint), newVarKind(newVarKindIn) {}
    ~ZZObjectBase() override;

    RValue* GetVarRef(int32_t id) override;
    RValue* GetVarRefForWrite(int32_t id) override;
    // Marks the object and queues what it references; true when it was marked now.
    virtual bool Mark(uint32_t* bitmap, int32_t bitmapBits);
    // Sets the object's bit once per pass; true when it did.
    virtual bool MarkOnlyThis(uint32_t* bitmap, int32_t bitmapBits);
    virtual void MarkChildren(uint32_t* bitmap, int32_t bitmapBits);
    // PreFree, then releases the variables.
    virtual void Free(bool keepSmallMap);
    // Releases the variables; with a deferral record, counted values are handed
    // to it instead of being released on this thread.
    virtual void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral);
    // Clears the target of every weak reference to this object.
    virtual void PreFree();
    // The "@@Dispose@@" variable when it holds an object, else null.
    virtual RValue* GetDisposeVar();

    // Compiled code reaches the virtual lookups through these.
    static RValue* CallGetVarRef(ZZObjectBase* object, int32_t id) { return object->GetVarRef(id); }
    static RValue* CallGetVarRefForWrite(ZZObjectBase* object, int32_t id) { return object->GetVarRefForWrite(id); }

    VarMap* varMap = nullptr;
    ZZObjectBase* poolNext = nullptr;
    ZZObjectBase* poolPrev = nullptr;
    ZZObjectBase* prototype = nullptr;
    const char* className = nullptr;
    GetOwnPropertyHook getOwnPropertyHook = nullptr;
    DeletePropertyHook deletePropertyHook = nullptr;
    DefineOwnPropertyHook defineOwnPropertyHook = nullptr;
    CWeakRef** weakRefs = nullptr;
    uint32_t weakRefCount = 0;
    int32_t varCountHint = 0;
    uint32_t flags = 1;  // bit 0: live
    int32_t varCountHintMax = 0;
    uint32_t lastMarkPass = 0;
    int32_t generation = 0;
    uint32_t creationPass = 0;
    int32_t tableIndex = -1;
    int32_t objectKind = 0;
    int32_t newVarKind = 0;
};
