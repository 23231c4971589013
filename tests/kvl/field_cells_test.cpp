// Variables of an object read and written through kvl remember the object's
// cell for the variable and find it again with a compare. Whatever happened to
// the object between two statements (its variable removed and the cell handed
// to another struct, its map grown, a different struct in the same local, the
// object pooled and made again at the same address, an accessor stored over
// the variable), the next read and write must be what the object's own lookup
// gives at that moment.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/variables.h"
#include "runner/world/struct_functions.h"
#include "support/runtime_state.h"
#include "support/value_bits.h"
#include "value_kinds.h"

namespace {

class KvlFieldCells : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        Error_SetThrowing(true);
        v_a.id = Variable_FindOrAddId("a");
        v_b.id = Variable_FindOrAddId("b");
    }
    void TearDown() override { RuntimeState_Reset(); }

public:
    static inline CodeLinkVarRef v_a{"a", -1};
    static inline CodeLinkVarRef v_b{"b", -1};
};

// A read and a compound write each written once, for whatever object and
// variable they are given (each place remembers the cell it found last).
[[gnu::noinline]] kvl::Value ReadAtOnePlace(ZZObjectBase* o, const CodeLinkVarRef& ref) { return kvl::Field(o, ref); }
[[gnu::noinline]] void AddAtOnePlace(ZZObjectBase* o, const CodeLinkVarRef& ref, double x) { kvl::Field(o, ref) += x; }

ZZObjectBase* NewStruct(double a) {
    ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    s->AddReal(KvlFieldCells::v_a.id, a);
    return s;
}

// Kind and number, flags aside.
std::string Num(const RValue& v) { return std::to_string(RValue_GetKind(&v)) + " " + std::to_string(v.real); }
const std::string kReal11 = Num(kvl::raw::Get(kvl::Value(11.0)));
const std::string kReal6 = Num(kvl::raw::Get(kvl::Value(6.0)));

// What the object's own lookup reads for the variable now.
std::string Looked(ZZObjectBase* o) { return Describe(*o->GetVarRef(KvlFieldCells::v_a.id)); }

// An accessor whose getter reads 42 and that has no setter.
ZZObjectBase* NewAccessor() {
    ZZObjectBase* accessor = Struct_AllocPooled(3, KIND_UNSET, OBJECT_KIND_ACCESSOR);
    KVLScriptFunction getter = [](ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) {
        result->real = 42.0;
        result->flags = 0;
        result->kind = KIND_REAL;
        return result;
    };
    void* const parts[3] = {nullptr, reinterpret_cast<void*>(getter), nullptr};
    for (int32_t id = 0; id < 3; ++id) {
        RValue* cell = accessor->GetVarRefForWrite(id);
        cell->ptr = parts[id];
        cell->flags = 0;
        cell->kind = KIND_PTR;
    }
    return accessor;
}

// Takes the variable out of o, as struct_remove does.
void RemoveA(ZZObjectBase* o) {
    RValue target, name;
    RValue_InitObject(&target, o);
    RValue_NewStringRef(&name, "a");
    Variable_StructRemove(nullptr, nullptr, &target, &name);
    RValue_Free(&name);
}

struct Case {
    const char* what;
    // Changes the object (or the local's object) after its cell was remembered.
    std::function<void(ZZObjectBase*&)> change;
};

// Every way the object can change under a remembered cell.
const std::vector<Case>& Changes() {
    static const std::vector<Case> cases = {
        {"removed, its cell taken by another struct, added again",
         [](ZZObjectBase*& o) {
             RemoveA(o);
             NewStruct(99);  // the freed cell goes to the next variable made
             o->AddReal(KvlFieldCells::v_a.id, 5);
         }},
        {"removed and not added again", [](ZZObjectBase*& o) {
             RemoveA(o);
             NewStruct(99);
         }},
        {"the map grown by twenty variables",
         [](ZZObjectBase*& o) {
             for (int i = 0; i < 20; ++i) o->AddReal(Variable_FindOrAddId(("g" + std::to_string(i)).c_str()), i);
         }},
        {"another struct in the same local", [](ZZObjectBase*& o) { o = NewStruct(7); }},
        {"pooled and made again at its address",
         [](ZZObjectBase*& o) {
             ZZObjectBase* old = o;
             ZZObjectBase* taker = NewStruct(0);
             ZZObjectBase::FreeToPool(o, true);
             taker->AddReal(Variable_FindOrAddId("b"), 99);  // takes the freed cell
             o = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
             ASSERT_EQ(o, old);
             o->AddReal(KvlFieldCells::v_a.id, 3);
         }},
        {"an accessor stored over the variable", [](ZZObjectBase*& o) { o->AddObject(KvlFieldCells::v_a.id, NewAccessor()); }},
    };
    return cases;
}

TEST_F(KvlFieldCells, ReadsAndWritesFollowTheObjectAfterEachChange) {
    for (const Case& c : Changes()) {
        SCOPED_TRACE(c.what);
        ZZObjectBase* o = NewStruct(1);
        kvl::Value warm = kvl::Field(o, v_a);  // remembered for o
        kvl::Field(o, v_a) += 1;
        EXPECT_EQ(Num(kvl::raw::Get(warm)), Num(kvl::raw::Get(kvl::Value(1.0))));
        // One place of the code remembers o's cell too, with another
        // struct's and another variable's in between.
        ZZObjectBase* other = NewStruct(50);
        other->AddReal(v_b.id, 60);
        // (Each twice: the first finds the cell, the second remembers it here.)
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Num(kvl::raw::Get(ReadAtOnePlace(other, v_b))), Num(kvl::raw::Get(kvl::Value(60.0))));
            EXPECT_EQ(Num(kvl::raw::Get(ReadAtOnePlace(other, v_b))), Num(kvl::raw::Get(kvl::Value(60.0))));
            EXPECT_EQ(Num(kvl::raw::Get(ReadAtOnePlace(other, v_a))), Num(kvl::raw::Get(kvl::Value(50.0))));
            EXPECT_EQ(Num(kvl::raw::Get(ReadAtOnePlace(other, v_a))), Num(kvl::raw::Get(kvl::Value(50.0))));
            EXPECT_EQ(Num(kvl::raw::Get(ReadAtOnePlace(o, v_a))), Num(kvl::raw::Get(kvl::Value(2.0))));
            EXPECT_EQ(Num(kvl::raw::Get(ReadAtOnePlace(o, v_a))), Num(kvl::raw::Get(kvl::Value(2.0))));
        }
        c.change(o);

        const std::string expected = Looked(o);
        kvl::Value read = kvl::Field(o, v_a);
        EXPECT_EQ(Describe(kvl::raw::Get(read)), expected);
        EXPECT_EQ(Describe(kvl::raw::Get(ReadAtOnePlace(o, v_a))), expected);
        EXPECT_EQ(Num(kvl::raw::Get(ReadAtOnePlace(other, v_b))), Num(kvl::raw::Get(kvl::Value(60.0))));
        AddAtOnePlace(other, v_b, 1);
        EXPECT_EQ(Num(*other->GetVarRef(v_b.id)), Num(kvl::raw::Get(kvl::Value(61.0))));

        // A compound write lands in the cell the object's own write finds.
        kvl::Field(o, v_a) = 10;
        kvl::Field(o, v_a) += 1;
        EXPECT_EQ(Num(*o->GetVarRefForWrite(v_a.id)), kReal11);
        EXPECT_EQ(Num(kvl::raw::Get(kvl::Value(kvl::Field(o, v_a)))), kReal11);
        AddAtOnePlace(o, v_a, 1);
        EXPECT_EQ(Num(*o->GetVarRefForWrite(v_a.id)), Num(kvl::raw::Get(kvl::Value(12.0))));
        EXPECT_EQ(Num(kvl::raw::Get(ReadAtOnePlace(o, v_a))), Num(kvl::raw::Get(kvl::Value(12.0))));
    }
}

// self.a in a compiled function, the variable removed by a function it calls
// and its cell handed to another struct: the next read is self's own again.
KVL_SCRIPT(kvl_Script_remove_a) {
    kvl::Frame f(self, other, result);
    RemoveA(self);
    NewStruct(99);
    self->AddReal(KvlFieldCells::v_a.id, 5);
    return f.Return();
}
KVL_SCRIPT(kvl_Script_read_around_remove) {
    kvl::Frame f(self, other, result);
    kvl::Value before = f.Self(KvlFieldCells::v_a);
    f.Call(kvl_Script_remove_a);
    f.Self(KvlFieldCells::v_a) += before;
    return f.Return(f.Self(KvlFieldCells::v_a));
}

TEST_F(KvlFieldCells, SelfAfterACalledFunctionRemovedTheVariable) {
    ZZObjectBase* self = NewStruct(1);
    kvl::Value r;
    kvl_Script_read_around_remove(self, self, kvl::raw::Slot(r), 0, nullptr);
    EXPECT_EQ(Num(kvl::raw::Get(r)), kReal6);
    EXPECT_EQ(Num(*self->GetVarRef(v_a.id)), kReal6);
}


// A cursor made for an object keeps its cells over many statements: after
// each change of the table, its reads and writes are what kvl::Field on the
// cursor's object gives at that moment.
TEST_F(KvlFieldCells, ACursorFollowsItsObjectAfterEachChange) {
    for (const Case& c : Changes()) {
        SCOPED_TRACE(c.what);
        ZZObjectBase* o = NewStruct(1);
        kvl::FieldCursor cursor(o, v_a, v_b);  // b not there yet
        kvl::Field(cursor, v_a) += 1;
        EXPECT_EQ(Num(kvl::raw::Get(kvl::Value(kvl::Field(cursor, v_a)))), Num(kvl::raw::Get(kvl::Value(2.0))));
        ZZObjectBase* made = o;
        c.change(o);
        if (o != made) {  // another struct in the local: the cursor keeps its own
            EXPECT_EQ(Num(*o->GetVarRef(v_a.id)), Num(kvl::raw::Get(kvl::Value(7.0))));
            o = made;
        }

        EXPECT_EQ(Describe(kvl::raw::Get(kvl::Value(kvl::Field(cursor, v_a)))), Looked(o));
        kvl::Field(cursor, v_a) = 10;
        kvl::Field(cursor, v_a) += 1;
        EXPECT_EQ(Num(*o->GetVarRefForWrite(v_a.id)), kReal11);
        EXPECT_EQ(Num(kvl::raw::Get(kvl::Value(kvl::Field(cursor, v_a)))), kReal11);
        // A variable made through the cursor is its from then on.
        kvl::Field(cursor, v_b) = 5;
        kvl::Field(cursor, v_b) += kvl::Field(cursor, v_a);
        EXPECT_EQ(Num(*o->GetVarRef(v_b.id)), Num(kvl::raw::Get(kvl::Value(16.0))));
        EXPECT_EQ(Num(kvl::raw::Get(kvl::Value(kvl::Field(o, v_b)))), Num(kvl::raw::Get(kvl::Value(16.0))));
    }
}

// A cursor made while its object has no variables at all (no map yet): it
// finds the cells once they are made, by another path or through itself, and
// lets go of one that leaves, as kvl::Field on the object does.
TEST_F(KvlFieldCells, ACursorMadeBeforeItsObjectHasAnyVariable) {
    ZZObjectBase* o = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    ASSERT_EQ(o->varMap, nullptr);
    kvl::FieldCursor cursor(o, v_a, v_b);
    kvl::Field(cursor, v_a) = 4;  // the object's first map, which has no stamp yet
    o->AddReal(v_b.id, 1);        // made by another path
    kvl::Field(cursor, v_b) += kvl::Field(cursor, v_a);
    EXPECT_EQ(Num(*o->GetVarRef(v_b.id)), Num(kvl::raw::Get(kvl::Value(5.0))));
    RemoveA(o);
    NewStruct(99);  // takes the freed cell
    o->AddReal(v_a.id, 7);
    EXPECT_EQ(Num(kvl::raw::Get(kvl::Value(kvl::Field(cursor, v_a)))), Num(kvl::raw::Get(kvl::Value(7.0))));
    kvl::Field(cursor, v_b) += kvl::Field(cursor, v_a);
    EXPECT_EQ(Num(*o->GetVarRef(v_b.id)), Num(kvl::raw::Get(kvl::Value(12.0))));
}

// What a statement did: "error" when it raised, then what the variable holds.
std::string Outcome(ZZObjectBase* o, int32_t id, const std::function<void()>& op) {
    const std::string s = KvlRaised(op);
    const RValue* v = o->FindSlot(id);
    return s + (v ? Describe(*v) : std::string("absent"));
}

// A global builtin variable holding a text, as a struct's code sees one.
std::string g_label = "ab";
void RegisterLabel() {
    BuiltinVar_Add(
        "label", [](CInstance*, int32_t, RValue& r) { return RValue_NewStringRef(&r, g_label.c_str()), true; },
        [](CInstance*, int32_t, RValue* v) {
            g_label = RValue_GetKind(v) == KIND_STRING ? RValue_StringText(v) : "?";
            return true;
        },
        0);
}

// Every form a statement takes on a variable, through a cursor and through
// kvl::Field, for every pair of what the variable holds (absent included)
// and the operand: the same result, the same error, the same variable left.
TEST_F(KvlFieldCells, ACursorAnswersAsFieldForEveryFormAndPairOfKinds) {
    using Op = std::function<void(ZZObjectBase*, kvl::FieldCursor<2>&, bool, const kvl::Value&)>;
    // Written once for both ways: through the cursor when `viaCursor`.
#define KVL_BOTH(stmt_cursor, stmt_field) \
    [](ZZObjectBase* o, kvl::FieldCursor<2>& c, bool viaCursor, const kvl::Value& v) { \
        (void)o, (void)c, (void)v;                                                        \
        if (viaCursor) stmt_cursor;                                                       \
        else stmt_field;                                                                  \
    }
    // The numbers below as values (a value made in the statement would be
    // refused as one that called something).
    static const kvl::Value kTwo = 2, kHalf = 0.5, kThree = 3;
    const std::pair<const char*, Op> forms[] = {
        {"=", KVL_BOTH(kvl::Field(c, v_a) = v, kvl::Field(o, v_a) = v)},
        {"+=", KVL_BOTH(kvl::Field(c, v_a) += v, kvl::Field(o, v_a) += v)},
        {"-=", KVL_BOTH(kvl::Field(c, v_a) -= v, kvl::Field(o, v_a) -= v)},
        {"*=", KVL_BOTH(kvl::Field(c, v_a) *= v, kvl::Field(o, v_a) *= v)},
        {"/=", KVL_BOTH(kvl::Field(c, v_a) /= v, kvl::Field(o, v_a) /= v)},
        {"%=", KVL_BOTH(kvl::Field(c, v_a) %= v, kvl::Field(o, v_a) %= v)},
        {"++", KVL_BOTH(++kvl::Field(c, v_a), ++kvl::Field(o, v_a))},
        {"--", KVL_BOTH(--kvl::Field(c, v_a), --kvl::Field(o, v_a))},
        {"b = a + v", KVL_BOTH(kvl::Field(c, v_b) = kvl::Field(c, v_a) + v, kvl::Field(o, v_b) = kvl::Field(o, v_a) + v)},
        {"b += a", KVL_BOTH(kvl::Field(c, v_b) += kvl::Field(c, v_a), kvl::Field(o, v_b) += kvl::Field(o, v_a))},
        {"a < v", KVL_BOTH(kvl::Field(c, v_b) = kvl::Field(c, v_a) < v, kvl::Field(o, v_b) = kvl::Field(o, v_a) < v)},
        // Both variables of the cursor, and a number written in the code (of a
        // cursor and of a variable), against the same through a value.
        {"b = v; a += b", KVL_BOTH((kvl::Field(c, v_b) = v, kvl::Field(c, v_a) += kvl::Field(c, v_b)),
                                   (kvl::Field(o, v_b) = v, kvl::Field(o, v_a) += kvl::Field(o, v_b)))},
        {"b = v; a -= b", KVL_BOTH((kvl::Field(c, v_b) = v, kvl::Field(c, v_a) -= kvl::Field(c, v_b)),
                                   (kvl::Field(o, v_b) = v, kvl::Field(o, v_a) -= kvl::Field(o, v_b)))},
        {"b = v; a *= b", KVL_BOTH((kvl::Field(c, v_b) = v, kvl::Field(c, v_a) *= kvl::Field(c, v_b)),
                                   (kvl::Field(o, v_b) = v, kvl::Field(o, v_a) *= kvl::Field(o, v_b)))},
        {"a += 2", KVL_BOTH(kvl::Field(c, v_a) += 2, kvl::Field(o, v_a) += kTwo)},
        {"a -= 0.5", KVL_BOTH(kvl::Field(c, v_a) -= 0.5, kvl::Field(o, v_a) -= kHalf)},
        {"a *= 3", KVL_BOTH(kvl::Field(c, v_a) *= 3, kvl::Field(o, v_a) *= kThree)},
        {"a += 2 (no cursor)", KVL_BOTH(kvl::Field(o, v_a) += 2, kvl::Field(o, v_a) += kTwo)},
        {"a -= 0.5 (no cursor)", KVL_BOTH(kvl::Field(o, v_a) -= 0.5, kvl::Field(o, v_a) -= kHalf)},
    };
#undef KVL_BOTH
    const std::vector<kvl::Value> kinds = KvlValueKinds();

    ZZObjectBase* byCursor = NewStruct(0);
    ZZObjectBase* byField = NewStruct(0);
    kvl::FieldCursor<2> cursor(byCursor, v_a, v_b);  // held over every case, as over a loop
    kvl::FieldCursor<2> unused(byField, v_a, v_b);
    for (const auto& [name, op] : forms)
        for (int held = -1; held < int(kinds.size()); ++held)
            for (const kvl::Value& v : kinds) {
                for (ZZObjectBase* o : {byCursor, byField}) {
                    if (held < 0) {
                        if (o->FindSlot(v_a.id)) RemoveA(o);
                    } else {
                        kvl::Field(o, v_a) = kinds[size_t(held)];
                    }
                    kvl::Field(o, v_b) = 1;
                }
                const std::string expected =
                    Outcome(byField, v_a.id, [&] { op(byField, unused, false, v); }) + " / " +
                    Describe(*byField->FindSlot(v_b.id));
                const std::string got = Outcome(byCursor, v_a.id, [&] { op(byCursor, cursor, true, v); }) +
                                        " / " + Describe(*byCursor->FindSlot(v_b.id));
                EXPECT_EQ(got, expected) << name << " on "
                                         << (held < 0 ? std::string("absent") : Describe(kvl::raw::Get(kinds[size_t(held)])))
                                         << " with " << Describe(kvl::raw::Get(v));
            }
}

// A variable the cursor was not made for, an unbound reference and a builtin
// variable go through the lookup each time, with the same results.
TEST_F(KvlFieldCells, ACursorReadsWhatItHoldsNoCellOfThroughTheLookup) {
    BuiltinVar_SetFamilies({nullptr, RegisterLabel, nullptr, nullptr, nullptr});
    BuiltinVar_Init();
    CodeLinkVarRef v_label{"label", BuiltinVar_Find("label")};
    CodeLinkVarRef v_unbound{"unbound", -1};
    ASSERT_GE(v_label.id, 0);
    ZZObjectBase* o = NewStruct(3);
    o->AddReal(v_b.id, 4);
    kvl::FieldCursor cursor(o, v_a, v_label, v_unbound);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Describe(kvl::raw::Get(kvl::Value(kvl::Field(cursor, v_b)))), Describe(*o->GetVarRef(v_b.id)));
        kvl::Field(cursor, v_b) += kvl::Field(cursor, v_a);
        EXPECT_EQ(Num(*o->GetVarRef(v_b.id)), Num(kvl::raw::Get(kvl::Value(i == 0 ? 7.0 : 10.0))));
        EXPECT_EQ(Describe(kvl::raw::Get(kvl::Value(kvl::Field(cursor, v_unbound)))),
                  Describe(kvl::raw::Get(kvl::Value(kvl::Field(o, v_unbound)))));
        // The builtin's value is read anew on each read, also after a write.
        EXPECT_EQ(Describe(kvl::raw::Get(kvl::Value(kvl::Field(cursor, v_label)))),
                  Describe(kvl::raw::Get(kvl::Value(kvl::Field(o, v_label)))));
        kvl::Field(cursor, v_label) = kvl::Field(cursor, v_label) + "c"_k;
        EXPECT_EQ(g_label, i == 0 ? "abc" : "abcc");
        EXPECT_EQ(Describe(kvl::raw::Get(kvl::Value(kvl::Field(cursor, v_label)))),
                  Describe(kvl::raw::Get(kvl::String(g_label.c_str()))));
    }
    // Also when the cursor was not made for it.
    kvl::FieldCursor without(o, v_a);
    EXPECT_EQ(Describe(kvl::raw::Get(kvl::Value(kvl::Field(without, v_label)))),
              Describe(kvl::raw::Get(kvl::String(g_label.c_str()))));
    kvl::Field(without, v_label) = "x"_k;
    EXPECT_EQ(g_label, "x");
    EXPECT_EQ(o->FindSlot(v_label.id), nullptr);  // never made a variable of the struct
    BuiltinVar_SetFamilies({});
    BuiltinVar_Init();
    g_label = "ab";
}


// A borrowed read answers what a counted copy of the variable answers, for
// every kind a variable holds, a builtin variable, an accessor, a variable
// the struct lacks and one after each change to the object; the counted
// ones are left with the counts they had (a borrowed read takes none and
// gives none back: the sanitizer build sees a count taken or dropped too
// often as a leak or a use after free).
TEST_F(KvlFieldCells, ABorrowedReadAnswersAsACountedCopy) {
    BuiltinVar_SetFamilies({nullptr, RegisterLabel, nullptr, nullptr, nullptr});
    BuiltinVar_Init();
    CodeLinkVarRef v_label{"label", BuiltinVar_Find("label")};
    CodeLinkVarRef v_missing{"missing", Variable_FindOrAddId("missing")};
    auto same = [&](ZZObjectBase* o, const CodeLinkVarRef& ref, const std::string& what) {
        const std::string copied = KvlRaised([&] { kvl::Value v = kvl::Field(o, ref); });
        std::string borrowed = KvlRaised([&] { kvl::Borrowed b = kvl::Borrow(kvl::Field(o, ref)); });
        EXPECT_EQ(borrowed, copied) << what;
        if (copied != "ok ") return;
        kvl::Value v = kvl::Field(o, ref);
        const kvl::Borrowed b = kvl::Borrow(kvl::Field(o, ref));
        EXPECT_EQ(Describe(kvl::raw::Get(b.Copy())), Describe(kvl::raw::Get(v))) << what;
        EXPECT_EQ(b.Kind(), v.Kind()) << what;
        if (v.Kind() == KIND_OBJECT) EXPECT_EQ(b.AsObject(), v.AsObject()) << what;
        EXPECT_EQ(b.Length(), kvl::Value(kvl::Length(v)).AsInt()) << what;
        // The same record, but for a builtin whose getter makes a new text each read.
        if (ref.id != v_label.id) EXPECT_TRUE(b.Is(v)) << what;
        if (b.Text() || v.Text()) EXPECT_STREQ(b.Text(), v.Text()) << what;
        EXPECT_EQ(KvlRaised([&] { (void)bool(b); }), KvlRaised([&] { (void)bool(v); })) << what;
        if (KvlRaised([&] { (void)bool(v); }) == "ok ") EXPECT_EQ(bool(b), bool(v)) << what;
    };
    for (const kvl::Value& kind : KvlValueKinds()) {
        ZZObjectBase* o = NewStruct(0);
        kvl::Field(o, v_a) = kind;
        same(o, v_a, Describe(kvl::raw::Get(kind)));
    }
    ZZObjectBase* holder = NewStruct(0);
    ZZObjectBase* inner = NewStruct(8);
    kvl::Frame f(holder, nullptr, "kvl_Script_test");
    kvl::Value innerValue;
    RValue_InitObject(kvl::raw::Slot(innerValue), inner);
    kvl::Field(holder, v_a) = f.Array(1.5, "t"_k, innerValue);
    kvl::Field(holder, v_b) = innerValue;
    same(holder, v_a, "an array");
    same(holder, v_b, "a struct");
    same(holder, v_label, "a builtin variable");
    same(holder, v_missing, "a variable the struct lacks");
    holder->AddObject(v_b.id, NewAccessor());
    same(holder, v_b, "an accessor");
    for (const Case& c : Changes()) {
        ZZObjectBase* o = NewStruct(2);
        same(o, v_a, c.what);
        c.change(o);
        same(o, v_a, c.what);
    }

    // Elements are borrowed from the array, with kvl::At's errors.
    const kvl::Borrowed array = kvl::Borrow(kvl::Field(holder, v_a));
    EXPECT_EQ(array.At(0).AsReal(), 1.5);
    EXPECT_STREQ(array.At(1).Text(), "t");
    const kvl::Borrowed element = array.At(2);
    EXPECT_EQ(element.AsObject(), inner);
    EXPECT_EQ(kvl::Field(element.AsObject(), v_a).AsReal(), 8);
    for (int32_t i : {-1, 3}) {
        kvl::Value copy = kvl::Field(holder, v_a);
        EXPECT_EQ(KvlRaised([&] { kvl::Borrowed e = array.At(i); }), KvlRaised([&] { kvl::Value e = kvl::At(copy, i); }));
    }
    const kvl::Borrowed number = kvl::Borrow(kvl::Field(inner, v_a));
    EXPECT_EQ(KvlRaised([&] { kvl::Borrowed e = number.At(0); }), "error ");
    // Is names the very array, not an equal one.
    kvl::Value other = f.Array(1.5, "t"_k, innerValue);
    EXPECT_FALSE(array.Is(other));
    EXPECT_TRUE(array.Is(kvl::Borrow(kvl::Field(holder, v_a))));
    BuiltinVar_SetFamilies({});
    BuiltinVar_Init();
    g_label = "ab";
}

}  // namespace
