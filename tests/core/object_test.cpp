#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "runner/base/main_thread.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/world/instance.h"
#include "support/capture.h"
#include "support/object_support.h"
#include "support/values.h"

namespace {

using ObjectTest = CollectorTest;

TEST_F(ObjectTest, ReadingAMissingVariableCreatesItWithTheDefaultKind) {
    struct Case {
        const char* what;
        std::function<ZZObjectBase*()> make;
        uint32_t kind;
    };
    const Case cases[] = {
        {"struct", [] { return Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT); }, KIND_UNDEFINED},
        {"instance", [] { return new CInstance(100001); }, KIND_UNSET},
        {"weak reference", [] { return new CWeakRef(); }, KIND_UNSET},
    };
    for (const Case& c : cases) {
        ZZObjectBase* o = c.make();
        RValue* cell = o->GetVarRef(Id("x"));
        ASSERT_NE(cell, nullptr) << c.what;
        EXPECT_EQ(cell->kind, c.kind) << c.what;
        EXPECT_EQ(cell->i64, 0) << c.what;
        EXPECT_EQ(o->GetVarRef(Id("x")), cell) << c.what;  // now found in the own map
        EXPECT_EQ(o->FindSlot(Id("x")), cell) << c.what;
    }
}

TEST_F(ObjectTest, PrototypeVariablesAreSharedAndWritesGoThrough) {
    ZZObjectBase* base = NewStruct();
    ZZObjectBase* proto = NewStruct();
    ZZObjectBase* object = NewStruct();
    proto->prototype = base;
    object->prototype = proto;
    RValue* inBase = base->AddReal(Id("speed"), 2.0);
    RValue* inProto = proto->AddReal(Id("size"), 3.0);

    EXPECT_EQ(object->GetVarRef(Id("speed")), inBase);
    EXPECT_EQ(object->GetVarRef(Id("size")), inProto);
    object->GetVarRef(Id("speed"))->real = 5.0;  // the read's cell is the prototype's
    EXPECT_EQ(inBase->real, 5.0);
    EXPECT_EQ(object->FindSlot(Id("speed")), nullptr);

    // A write makes an own variable that hides the prototype's.
    RValue* own = object->GetVarRefForWrite(Id("speed"));
    EXPECT_NE(own, inBase);
    EXPECT_EQ(object->GetVarRef(Id("speed")), own);
    EXPECT_EQ(inBase->real, 5.0);
}

// An accessor as Accessor_Create makes one: no store (the reader is self), a
// getter and no setter in its variables 0 to 2.
ZZObjectBase* NewAccessor(KVLScriptFunction getter) {
    ZZObjectBase* accessor = Struct_AllocPooled(3, KIND_UNSET, OBJECT_KIND_ACCESSOR);
    void* const parts[3] = {nullptr, reinterpret_cast<void*>(getter), nullptr};
    for (int32_t id = 0; id < 3; ++id) {
        RValue* cell = accessor->GetVarRefForWrite(id);
        cell->ptr = parts[id];
        cell->flags = 0;
        cell->kind = KIND_PTR;
    }
    return accessor;
}

TEST_F(ObjectTest, AnAccessorFoundByReadIsReadThroughItsGetter) {
    static ZZObjectBase* seenSelf;
    ZZObjectBase* accessor = NewAccessor([](ZZObjectBase* self, ZZObjectBase*, RValue* result, int32_t, RValue**) {
        seenSelf = self;
        result->real = 42.0;
        result->kind = KIND_REAL;
        return result;
    });
    ZZObjectBase* object = NewStruct();
    RValue* stored = object->AddObject(Id("prop"), accessor);
    RValue* read = object->GetVarRef(Id("prop"));
    EXPECT_NE(read, stored);
    EXPECT_EQ(read->real, 42.0);
    EXPECT_EQ(seenSelf, object);
    EXPECT_EQ(object->GetVarRefForWrite(Id("prop")), stored);  // writes never go through the getter
}

TEST_F(ObjectTest, TypedStoresWriteKindPayloadAndFlags) {
    ZZObjectBase* object = NewStruct();
    ZZObjectBase* other = NewStruct();
    int marker = 0;
    struct Case {
        const char* what;
        std::function<RValue*()> store;
        uint32_t kind;
        int64_t bits;  // expected payload bits; -1: checked below
    };
    const Case cases[] = {
        {"int", [&] { return object->AddInt(Id("a"), -3, 1); }, KIND_REAL, std::bit_cast<int64_t>(-3.0)},
        {"real", [&] { return object->AddReal(Id("a"), 0.5, 1); }, KIND_REAL, std::bit_cast<int64_t>(0.5)},
        {"bool true", [&] { return object->AddBool(Id("a"), true, 1); }, KIND_BOOL, std::bit_cast<int64_t>(1.0)},
        {"bool false", [&] { return object->AddBool(Id("a"), false, 1); }, KIND_BOOL, std::bit_cast<int64_t>(0.0)},
        {"int64", [&] { return object->AddInt64(Id("a"), INT64_MIN, 1); }, KIND_INT64, INT64_MIN},
        {"reference", [&] { return object->AddReference(Id("a"), RefValue_Make(REFTYPE_SPRITE, 4), 1); }, KIND_REF,
         RefValue_Make(REFTYPE_SPRITE, 4)},
        {"object", [&] { return object->AddObject(Id("a"), other, 1); }, KIND_OBJECT, int64_t(other)},
        {"pointer", [&] { return object->AddPtrByName("a", &marker, 1); }, KIND_PTR, int64_t(&marker)},
        {"string", [&] { return object->AddString(Id("a"), "text", 1); }, KIND_STRING, -1},
    };
    for (const Case& c : cases) {
        RValue* cell = c.store();
        ASSERT_EQ(cell, object->FindSlot(Id("a"))) << c.what;
        EXPECT_EQ(cell->kind, c.kind) << c.what;
        EXPECT_EQ(cell->flags, 1u) << c.what;
        if (c.bits != -1) {
            EXPECT_EQ(cell->i64, c.bits) << c.what;
        }
    }
    EXPECT_STREQ(RValue_StringText(object->FindSlot(Id("a"))), "text");
}

// The old value is released by every store; AddRValue takes its reference
// before dropping the old one, so storing a value into itself is safe.
TEST_F(ObjectTest, StoresReleaseTheOldValue) {
    ZZObjectBase* object = NewStruct();
    RValue text;
    RValue_NewStringRef(&text, "shared");
    RefString* s = text.str;
    object->AddRValue(Id("a"), &text);
    EXPECT_EQ(RefString_GetRefCount(s), 2);
    EXPECT_EQ(object->FindSlot(Id("a"))->flags, VARIABLE_FLAGS_DEFAULT);  // the given flags win over the source's
    object->AddRValue(Id("a"), object->FindSlot(Id("a")));
    EXPECT_EQ(RefString_GetRefCount(s), 2);
    object->AddReal(Id("a"), 1.0);
    EXPECT_EQ(RefString_GetRefCount(s), 1);
    RValue_Release(&text);
}

TEST_F(ObjectTest, StoresOnADeadObjectDoNothing) {
    ZZObjectBase* object = NewStruct();
    ZZObjectBase* other = NewStruct();
    object->AddReal(Id("kept"), 9.0);
    object->flags &= ~OBJECT_FLAG_LIVE;
    RValue undefinedValue{};
    undefinedValue.kind = KIND_UNDEFINED;
    const std::function<RValue*()> stores[] = {
        [&] { return object->AddRValue(Id("kept"), &undefinedValue); },
        [&] { return object->AddInt(Id("kept"), 1); },
        [&] { return object->AddReal(Id("kept"), 1.0); },
        [&] { return object->AddObject(Id("kept"), other); },
        [&] { return object->AddString(Id("kept"), "x"); },
        [&] { return object->AddInt64(Id("kept"), 1); },
        [&] { return object->AddBool(Id("kept"), true); },
        [&] { return object->AddReference(Id("kept"), 1); },
        [&] { return object->AddRValueByName("fresh", &undefinedValue); },
        [&] { return object->AddIntByName("fresh", 1); },
        [&] { return object->AddRealByName("fresh", 1.0); },
        [&] { return object->AddObjectByName("fresh", other); },
        [&] { return object->AddStringByName("fresh", "x"); },
        [&] { return object->AddInt64ByName("fresh", 1); },
        [&] { return object->AddBoolByName("fresh", true); },
        [&] { return object->AddReferenceByName("fresh", 1); },
        [&] { return object->AddPtrByName("fresh", nullptr); },
    };
    for (const auto& store : stores) EXPECT_EQ(store(), nullptr);
    EXPECT_EQ(object->FindSlot(Id("kept"))->real, 9.0);
    EXPECT_EQ(object->FindSlot(Id("fresh")), nullptr);
    EXPECT_EQ(object->varMap->count, 1);
}

TEST_F(ObjectTest, VariablesByName) {
    ZZObjectBase* object = NewStruct();
    object->AddRealByName("speed", 4.0);
    EXPECT_TRUE(object->HasVar("speed"));
    EXPECT_EQ(object->FindVarByName("speed")->real, 4.0);
    EXPECT_FALSE(object->HasVar("never"));
    object->GetVarRefForWrite(Id("unsetVar"))->kind = KIND_UNSET;
    EXPECT_FALSE(object->HasVar("unsetVar"));

    // A null name has no id: nothing is stored or found.
    EXPECT_EQ(object->AddRealByName(nullptr, 1.0), nullptr);
    EXPECT_EQ(object->FindVarByName(nullptr), nullptr);
    EXPECT_EQ(object->FindOrAllocSlotByName(nullptr), nullptr);
    EXPECT_FALSE(object->HasVar(nullptr));
}

TEST_F(ObjectTest, UndefinedOverACollectedValueRaisesTheHighestTouchedGeneration) {
    ZZObjectBase* object = NewStruct();
    ZZObjectBase* old = NewOldStruct(3);
    RValue undefinedValue{};
    undefinedValue.kind = KIND_UNDEFINED;
    object->AddObject(Id("a"), old);
    GC_ResetHighestTouchedGeneration();
    object->AddRValue(Id("a"), &undefinedValue);
    EXPECT_EQ(GC_GetHighestTouchedGeneration(), 3);
    GC_ResetHighestTouchedGeneration();
    object->AddRValue(Id("a"), &undefinedValue);  // undefined over undefined
    EXPECT_EQ(GC_GetHighestTouchedGeneration(), -1);
}

TEST_F(ObjectTest, DisposeVariableNeedsARunningGameAndAnObject) {
    ZZObjectBase* object = NewStruct();
    ZZObjectBase* method = NewStruct();
    object->AddObjectByName("@@Dispose@@", method);
    EXPECT_EQ(object->GetDisposeVar(), nullptr);  // before the run
    GC_SetGameRunning(true);
    EXPECT_EQ(object->GetDisposeVar(), object->FindVarByName("@@Dispose@@"));
    object->AddRealByName("@@Dispose@@", 1.0);
    EXPECT_EQ(object->GetDisposeVar(), nullptr);
    object->AddObjectByName("@@Dispose@@", method);
    GC_SetGameRunning(false);  // the game ended
    EXPECT_EQ(object->GetDisposeVar(), nullptr);
}

TEST_F(ObjectTest, PooledStructsComeBackCleanAndKeepASmallMap) {
    ZZObjectBase* proto = NewStruct();
    ZZObjectBase* object = NewStruct();
    object->prototype = proto;
    object->className = "Thing";
    const char* const names[] = {"v0", "v1", "v2", "w0", "w1", "w2", "w3", "w4", "w5"};
    for (int32_t i = 0; i < 3; ++i) object->AddReal(Id(names[i]), i);
    VarMap* map = object->varMap;
    const int32_t pooled = StructPool_Count(OBJECT_KIND_STRUCT);
    ZZObjectBase::FreeToPool(object, true);
    EXPECT_EQ(object->tableIndex, -1);
    EXPECT_EQ(StructPool_Count(OBJECT_KIND_STRUCT), pooled + 1);
    EXPECT_EQ(object->varMap, map);  // capacity 8: kept, emptied
    EXPECT_EQ(map->count, 0);

    GC_SetAllocationGeneration(2);
    ZZObjectBase* again = Struct_AllocPooled(5, KIND_UNSET, OBJECT_KIND_STRUCT);
    GC_SetAllocationGeneration(0);
    EXPECT_EQ(again, object);
    EXPECT_EQ(again->prototype, nullptr);
    EXPECT_EQ(again->flags, OBJECT_FLAG_LIVE);
    EXPECT_EQ(again->generation, 2);
    EXPECT_EQ(again->varCountHint, 5);
    EXPECT_EQ(again->newVarKind, int32_t(KIND_UNSET));
    EXPECT_TRUE(Registered(again));
    EXPECT_EQ(again->FindSlot(Id("v1")), nullptr);

    // A map that grew past 8 slots is not kept.
    for (int32_t i = 3; i < 9; ++i) again->AddReal(Id(names[i]), i);
    ZZObjectBase::FreeToPool(again, true);
    EXPECT_EQ(again->varMap, nullptr);
}

TEST_F(ObjectTest, WeakReferenceFollowsItsTargetAndLeavesOldTargets) {
    ZZObjectBase* first = NewStruct();
    ZZObjectBase* second = NewStruct();
    auto* weak = new CWeakRef();
    weak->Bind(first);
    ASSERT_EQ(first->weakRefCount, 1u);
    RValue read{};
    weak->Read(&read);
    EXPECT_EQ(read.kind, uint32_t(KIND_OBJECT));
    EXPECT_EQ(read.obj, first);

    weak->Bind(second);  // re-pointed: leaves the first target's list
    EXPECT_EQ(first->weakRefCount, 0u);
    EXPECT_EQ(second->weakRefCount, 1u);

    second->PreFree();  // the target's death clears it
    weak->Read(&read);
    EXPECT_EQ(read.kind, uint32_t(KIND_UNDEFINED));
    EXPECT_EQ(weak->target, nullptr);
}

TEST_F(ObjectTest, WeakReferenceGetterRefusesAnIndex) {
    auto* weak = new CWeakRef();
    ZZObjectBase* target = NewStruct();
    weak->Bind(target);
    RValue index{};
    index.i64 = 0x80000000LL;
    index.kind = KIND_INT64;
    RValue* args[] = {&index};
    RValue result{};
    result.kind = KIND_UNDEFINED;
    Error_ClearPending();
    CWeakRef::RefGetter(weak, nullptr, &result, 1, args);
    EXPECT_FALSE(Error_Pending());
    EXPECT_EQ(result.obj, target);
    index.i64 = 2;
    CWeakRef::RefGetter(weak, nullptr, &result, 1, args);
    EXPECT_TRUE(Error_Pending());
    EXPECT_STREQ(Error_LastText(), "trying to index a property which is not an array");
    Error_ClearPending();
}

// With the struct runtime present a weak reference's "ref" variable holds an
// accessor over it, stored through the write barrier.
TEST_F(ObjectTest, WeakReferenceMakesItsRefAccessor) {
    static ZZObjectBase* store;
    static KVLScriptFunction getter;
    g_ObjectServices.createAccessor = [](ZZObjectBase* s, KVLScriptFunction get, KVLScriptFunction) {
        store = s;
        getter = get;
        return Struct_AllocPooled(3, KIND_UNSET, OBJECT_KIND_ACCESSOR);
    };
    auto* weak = new CWeakRef();
    EXPECT_EQ(store, weak);
    EXPECT_EQ(getter, &CWeakRef::RefGetter);
    const RValue* ref = weak->FindVarByName("ref");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->kind, uint32_t(KIND_OBJECT));
    EXPECT_EQ(ref->flags, 0u);
    EXPECT_EQ(ref->obj->objectKind, OBJECT_KIND_ACCESSOR);
}

TEST_F(ObjectTest, ObjectContainerShrinksWhenSparseButNotBelowEight) {
    auto* c = new GCObjectContainer();
    std::vector<ZZObjectBase*> members;
    for (int32_t i = 0; i < 200; ++i) {
        members.push_back(NewStruct());
        c->Add(members.back());
    }
    EXPECT_EQ(c->members.capacity, 512);
    for (int32_t i = 0; i < 190; ++i) c->Remove(members[i]);
    EXPECT_LT(c->members.capacity, 512);
    for (int32_t i = 190; i < 200; ++i) EXPECT_TRUE(c->Contains(members[i]));
    for (int32_t i = 190; i < 200; ++i) c->Remove(members[i]);
    EXPECT_EQ(c->members.count, 0);
    EXPECT_EQ(c->members.capacity, 8);
}

// Script ids are callable when the script table has the script (the loader's
// tests cover those); no script is loaded and no extension exists here.
TEST_F(ObjectTest, CallableValues) {
    const auto builtin = [](RValue&, CInstance*, CInstance*, int, RValue*) {};
    auto* method = new CScriptRef(0, KIND_UNDEFINED);
    ZZObjectBase* plain = NewStruct();
    struct Case {
        const char* what;
        RValue v;
        bool withNoBuiltins, withTwoBuiltins;
    };
    const Case cases[] = {
        {"method", Kind(KIND_OBJECT, int64_t(method)), true, true},
        {"plain struct", Kind(KIND_OBJECT, int64_t(plain)), false, false},
        {"builtin 0", Real(0), false, true},
        {"builtin 2 (past the end)", Kind(KIND_INT32, 2), false, false},
        {"negative", Real(-1), false, false},
        {"script 100003 (missing)", Kind(KIND_INT64, 100003), false, false},
        {"script reference (missing)", Kind(KIND_REF, RefValue_Make(REFTYPE_SCRIPT, 100003)), false, false},
        {"sprite reference", Kind(KIND_REF, RefValue_Make(REFTYPE_SPRITE, 0)), false, false},
        {"extension 500001", Real(500001), false, false},
        {"string", Kind(KIND_STRING, 0), false, false},
        {"NaN", Real(std::nan("")), false, false},
    };
    for (const Case& c : cases) {
        Function_FreeTable();
        EXPECT_EQ(Value_IsCallable(&c.v), c.withNoBuiltins) << c.what;
        Function_Add("first", builtin, 0, 0);
        Function_Add("second", builtin, 0, 0);
        EXPECT_EQ(Value_IsCallable(&c.v), c.withTwoBuiltins) << c.what;
    }
    Function_FreeTable();
}

// Off the main thread the allocation and the store print the rule's message
// and go on.
TEST_F(ObjectTest, ObjectsMadeOrStoredOffTheMainThreadAreReported) {
    ZZObjectBase* container = NewOldStruct();
    ConsoleCapture capture;
    ZZObjectBase* made = nullptr;
    std::thread([&] {
        made = NewStruct();
        container->AddObject(Id("child"), made);
    }).join();
    const std::string text = capture.all();
    EXPECT_NE(text.find("THREAD SAFETY ERROR, this code can only be executed on the main thread:\nYou are allocating a "
                        "struct/array on a thread - this can also be caused by putting an object\\array into a data "
                        "structure (i.e. a ds_map) on a thread\n"),
              std::string::npos);
    EXPECT_NE(text.find("THREAD SAFETY ERROR, this code can only be executed on the main thread:\nYou are copying a "
                        "struct/array to another struct/array or a data structure on a thread\n"),
              std::string::npos);
    EXPECT_TRUE(Registered(made));
    EXPECT_EQ(container->FindSlot(Id("child"))->obj, made);
}

}  // namespace
