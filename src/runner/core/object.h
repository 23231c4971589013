// Struct-like objects: the class root, the fields every collector-owned object
// carries, its variables and the typed stores into them.
//
// Invariants:
// - every object the collector owns is registered in its object table
//   (`tableIndex` >= 0) from its creation until the collector frees it; an
//   object deleted while registered leaves the table and the remembered sets
//   in its destructor, so the collector never sees a freed object;
// - variables live in cells of the cell pool held by `varMap`, made on first
//   access; reading a missing variable walks the prototype chain and, when no
//   object of the chain has it, creates it here with kind `newVarKind`;
// - every store of an object into another passes the write barrier;
// - objects are made and stored into on the main thread only (unasserted).
#pragma once
#include <cstdint>

#include "runner/core/function_types.h"
#include "runner/core/value.h"
#include "runner/core/varmap.h"

class CInstance;
class CWeakRef;
class ZZObjectBase;

// Object kinds (0-29; 17, 19, 24 and 25 unused; 26 and 27 are the audio buses and effects).
enum : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_PROPERTY_PAIR = 2,
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_ACCESSOR = 4,
    OBJECT_KIND_ARRAY_HOLDER = 5,
    OBJECT_KIND_WEAKREF = 6,
    OBJECT_KIND_CONTAINER = 7,
    OBJECT_KIND_NINESLICE = 20,
    OBJECT_KIND_SKELETON_SKIN = 23,
    OBJECT_KIND_ZIP_FILE = 28,
    OBJECT_KIND_SHARED_PROTOTYPE = 29,
    OBJECT_KIND_COUNT = 30,
};

// Bits of ZZObjectBase::flags.
enum : uint32_t {
    OBJECT_FLAG_LIVE = 1u << 0,           // required by every store; also "extensible"
    OBJECT_FLAG_DISPOSED = 1u << 1,       // its dispose method ran since it was last reached
    OBJECT_FLAG_METHOD_RUNTIME = 1u << 2, // kept for the method runtime (a method: its constructor bit)
    OBJECT_FLAG_CLASS_NAMED = 1u << 3,    // SetClassName gave it its name; later calls keep it
    OBJECT_FLAG_QUEUED = 1u << 4,         // on the old collection's gray list
    OBJECT_FLAG_REMEMBERED = 1u << 5,     // in its generation's remembered set
    OBJECT_FLAG_REMEMBERED_MANY = 1u << 6, // in the remembered sets of several generations
    OBJECT_FLAG_YOUNG_QUEUED = 1u << 7,   // on the young collection's gray list
    OBJECT_FLAG_SCANNING = 1u << 8,       // an array the old collection has read part of
    OBJECT_FLAG_YOUNG_SCANNING = 1u << 9  // an array the young collection has read part of
};

// Attribute bits of a struct variable: enumerable, configurable, writable.
constexpr uint32_t VARIABLE_FLAGS_DEFAULT = 7;

using GetOwnPropertyHook = void (*)(ZZObjectBase* object, RValue* result, const char* name);
using DeletePropertyHook = void (*)(ZZObjectBase* object, RValue* result, const char* name, bool strict);
using DefineOwnPropertyHook = void (*)(ZZObjectBase* object, const char* name, RValue* value, bool throwFlag);

// Hands the values of freed objects to the main thread (collector thread only).
struct GCDeferralRecord;

// What the struct and method runtime provides, installed by it when it
// starts. Until then no accessor or function object is made and no method is
// called: a weak reference has no "ref" accessor, instances have no shared
// prototype and dispose methods do not run.
struct ObjectServices {
    // Accessor_Create: an accessor ("Property") over store with the getter
    // and setter.
    ZZObjectBase* (*createAccessor)(ZZObjectBase* store, KVLScriptFunction getter, KVLScriptFunction setter);
    // Method_NewFunctionObject: a new function object ("[[Method]]"), kept by
    // the global object container.
    ZZObjectBase* (*newFunctionObject)();
    // Method_CallBoundSelf: calls a method value with self as self and other.
    void (*callMethodBoundSelf)(ZZObjectBase* self, RValue* result, const RValue* method, int32_t argc, RValue* args);
};
extern ObjectServices g_ObjectServices;

// Builtins take self and other as CInstance*. Below the instance model that is
// only a name for the object, which derives from ZZObjectBase alone, so the two
// pointers are the same address.
inline ZZObjectBase* Object_FromInstance(CInstance* instance) { return reinterpret_cast<ZZObjectBase*>(instance); }
inline CInstance* Object_AsInstance(ZZObjectBase* object) { return reinterpret_cast<CInstance*>(object); }

// What the instance model provides to values, installed by it when the
// runner starts (Instance_InstallServices). Values of kind object can point to
// instances; converting one to a number gives its id, and a number or a
// reference can name an instance by object index or id.
struct InstanceServices {
    // The id of an object of kind OBJECT_KIND_INSTANCE.
    int32_t (*idOf)(const ZZObjectBase* instance);
    // The first live instance of an object index, or the instance of an id; null when none.
    ZZObjectBase* (*findByObjectOrId)(int64_t n);
    // The first instance of the current room that is neither deactivated nor destroyed; null when none.
    ZZObjectBase* (*firstInRoom)();
    // The name of an instance's object, null when it has none.
    const char* (*objectNameOf)(const ZZObjectBase* instance);
};
extern InstanceServices g_InstanceServices;
// The id of an instance object; -1 before the instance model is installed.
inline int32_t Instance_IdOf(const ZZObjectBase* instance) {
    return g_InstanceServices.idOf ? g_InstanceServices.idOf(instance) : -1;
}
// The first live instance of the current room, or null.
inline ZZObjectBase* Instance_FirstInRoom() {
    return g_InstanceServices.firstInRoom ? g_InstanceServices.firstInRoom() : nullptr;
}
// The instance a number names (object index or id), or null.
inline ZZObjectBase* Instance_FindNamed(int64_t n) {
    return g_InstanceServices.findByObjectOrId ? g_InstanceServices.findByObjectOrId(n) : nullptr;
}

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
    // Not registered with the collector: the concrete constructors and
    // Struct_AllocPooled do that.
    ZZObjectBase(int32_t hint, int32_t newVarKindIn);
    ~ZZObjectBase() override;
    ZZObjectBase(const ZZObjectBase&) = delete;
    ZZObjectBase& operator=(const ZZObjectBase&) = delete;

    // The variable for reading: own map, then the prototype chain, else made
    // here. An accessor property found this way is read through its getter
    // into a frame-arena value.
    RValue* GetVarRef(int32_t id) override;
    // The own variable, made when missing.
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
    static RValue* CallGetDisposeVar(ZZObjectBase* object) { return object->GetDisposeVar(); }
    static void CallPreFree(ZZObjectBase* object) { object->PreFree(); }

    // Own variables.
    RValue* FindSlot(int32_t id) const { return varMap ? varMap->Find(id) : nullptr; }
    RValue* FindOrAddVar(int32_t id);
    RValue* FindOrAllocSlot(int32_t id) { return FindOrAddVar(id); }
    // A new own variable the caller has just failed to find (FindSlot gave
    // null), added without looking for it again.
    RValue* AddAbsentVar(int32_t id);
    // The write of a variable by id (variable_access.cpp): a builtin instance
    // variable through its setter, else the own map (an accessor inherited
    // from the prototype through its setter). False when refused.
    bool SetVar(int32_t id, int32_t index, const RValue* value);
    RValue* FindVarByName(const char* name) const;
    RValue* FindOrAllocSlotByName(const char* name);
    // The own map holds the named variable and it is not unset.
    bool HasVar(const char* name) const;
    bool IsExtensible() const { return flags & OBJECT_FLAG_LIVE; }
    // A method (function object); false for null.
    static bool IsMethod(const ZZObjectBase* object);
    // Names the object once: nothing for null or an object already named this way.
    static void SetClassName(ZZObjectBase* object, const char* name);
    // Makes object a struct of the given class whose prototype is a shared
    // prototype of accessor properties, built once into *prototypeHolder (a
    // kind-29 struct named prototypeName holding one accessor per table row)
    // and kept by the global object container. Proxies of engine objects use it.
    static void SetupAccessorPrototype(ZZObjectBase* object, ZZObjectBase** prototypeHolder, const char* className,
                                       const char* prototypeName, const struct AccessorTableRow* table, int32_t count);

    // Typed stores. Each returns the cell it wrote, or null without doing
    // anything when the live bit is clear; the old value is released first.
    RValue* AddRValue(int32_t id, const RValue* source, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddInt(int32_t id, int32_t value, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddReal(int32_t id, double value, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddObject(int32_t id, ZZObjectBase* object, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddString(int32_t id, const char* text, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddInt64(int32_t id, int64_t value, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddBool(int32_t id, bool value, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddReference(int32_t id, int64_t reference, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddRValueByName(const char* name, const RValue* source, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddIntByName(const char* name, int32_t value, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddRealByName(const char* name, double value, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddObjectByName(const char* name, ZZObjectBase* object, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddStringByName(const char* name, const char* text, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddInt64ByName(const char* name, int64_t value, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddBoolByName(const char* name, bool value, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddReferenceByName(const char* name, int64_t reference, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);
    RValue* AddPtrByName(const char* name, void* pointer, uint32_t valueFlags = VARIABLE_FLAGS_DEFAULT);

    // Appends a weak reference whose target is this object.
    void AddWeakRef(CWeakRef* weakRef);
    // Drops one weak reference from the list (the last entry takes its place).
    void RemoveWeakRef(CWeakRef* weakRef);

    // Release of a dead object: methods are deleted, kinds 0, 2 and 4 go back
    // to their pool, every other kind frees itself. Main thread only.
    static void FreeToPool(ZZObjectBase* object, bool keepSmallMap);
    // The same on the collector thread: counted values and cells go to the
    // deferral record, pooled kinds to the thread-side pool lists.
    static void FreeDeferred(ZZObjectBase* object, bool keepSmallMap, GCDeferralRecord* deferral);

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
    uint32_t flags = OBJECT_FLAG_LIVE;
    int32_t varCountHintMax = 0;
    uint32_t lastMarkPass = 0;
    // Written by the collector only: it keeps per-slot records of the young
    // generation that must agree with it.
    int16_t generation = 0;
    // While the object sits in its own generation's remembered set: the
    // highest generation of an object that stored it there (0 otherwise).
    int16_t rememberedBy = 0;
    uint32_t creationPass = 0;
    int32_t tableIndex = -1;
    int32_t objectKind = 0;
    int32_t newVarKind = 0;

protected:
    // Releases every variable, as Free and FreeVars do.
    void ReleaseVariables(bool keepSmallMap, GCDeferralRecord* deferral);

private:
    RValue* NewVariable(int32_t id);
    RValue* NewCell() const;
    // The cell for a typed store, or null on a dead object; the old value is released.
    RValue* StoreCell(int32_t id);
};
