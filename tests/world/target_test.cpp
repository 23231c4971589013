// Variable access by target and with-statement iteration over a small world:
// base <- mid <- leaf objects, and a room of their instances.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/code/global_vars.h"
#include "runner/core/reftype.h"
#include "runner/vm/vm.h"
#include "runner/world/variable_access.h"
#include "runner/world/with_iterator.h"
#include "support/values.h"
#include "world_fixture.h"

namespace {

double g_writable = 0;

void RegisterTestBuiltins() {
    BuiltinVar_Add(
        "fixed", [](CInstance*, int32_t, RValue& r) { return RValue_InitReal(&r, 7), true; }, nullptr, 0);
    BuiltinVar_Add(
        "writable", [](CInstance*, int32_t, RValue& r) { return RValue_InitReal(&r, g_writable), true; },
        [](CInstance*, int32_t, RValue* v) { return g_writable = RValue_AsReal(v), true; }, 0);
    // The game's, not the instance's, as delta_time is.
    BuiltinVar_Add(
        "game_wide", [](CInstance*, int32_t, RValue& r) { return RValue_InitReal(&r, 16666), true; }, nullptr,
        kBuiltinVar_AnyScope);
}

class Targets : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        RuntimeState_MakeGlobals();
        BuiltinVar_SetFamilies({RegisterTestBuiltins, nullptr, nullptr, nullptr, nullptr});
        BuiltinVar_Init();
        hp_ = Variable_FindOrAddId("hp");
        AddObject(0, -1, "base");
        AddObject(1, 0, "mid");
        AddObject(2, 1, "leaf");
        AddObject(3, -1, "lonely");
    }
    void TearDown() override {
        BuiltinVar_SetFamilies({});
        WorldTest::TearDown();
    }
    CInstance* WithHp(int32_t object, double hp) {
        CInstance* i = Make(object);
        RValue v;
        RValue_InitReal(&v, hp);
        i->SetVar(hp_, ARRAY_WHOLE_VALUE_INDEX, &v);
        return i;
    }
    double Hp(CInstance* i) { return RValue_AsReal(i->GetVarRef(hp_)); }

    int32_t hp_ = -1;
};

TEST_F(Targets, ReadsSelectTheFirstInstanceOfTheTarget) {
    CInstance* leaf = WithHp(2, 1);
    CInstance* mid = WithHp(1, 2);
    CInstance* hidden = WithHp(3, 3);
    hidden->flags |= INSTANCE_FLAG_DEACTIVATED;
    CInstance* gone = WithHp(1, 4);
    gone->flags |= INSTANCE_FLAG_DESTROYED;
    (void)mid;

    struct Case {
        int32_t target;
        bool found;
        double hp;
    };
    const Case cases[] = {
        {-3, true, 1},          // the room: first live instance
        {0, true, 1},           // an ancestor object selects its descendants' instances
        {1, true, 1},
        {3, false, 0},          // its only instance is deactivated
        {hidden->id, true, 3},  // ... but by id it reads
        {gone->id, false, 0},
        {leaf->id + 1000, false, 0},
        {-1, false, 0},  // self and other mean nothing without a context
        {99, false, 0},
    };
    for (const Case& c : cases) {
        RValue r;
        r.kind = KIND_UNSET;
        EXPECT_EQ(Variable_GetFromTargetId(c.target, hp_, ARRAY_WHOLE_VALUE_INDEX, &r, false, false), c.found)
            << c.target;
        EXPECT_EQ(g_NoInstanceFlag, !c.found) << c.target;
        if (c.found) {
            EXPECT_EQ(RValue_AsReal(&r), c.hp) << c.target;
        }
    }
}

TEST_F(Targets, ReadsFromNumbersAndValues) {
    CInstance* leaf = WithHp(2, 5);
    RValue v;
    RValue_InitReal(&v, 9);
    GC_GetGlobalObject()->SetVar(hp_, ARRAY_WHOLE_VALUE_INDEX, &v);

    RValue r;
    RValue_InitReal(&r, 42);
    EXPECT_TRUE(Variable_GetFromNumber(-4, hp_, ARRAY_WHOLE_VALUE_INDEX, &r, false, false));
    EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_UNDEFINED));
    RValue_InitReal(&r, 42);
    EXPECT_TRUE(Variable_GetFromNumber(leaf->id + 1000, hp_, ARRAY_WHOLE_VALUE_INDEX, &r, false, false));
    EXPECT_EQ(RValue_AsReal(&r), 42);  // untouched
    EXPECT_TRUE(Variable_GetFromNumber(-5, hp_, ARRAY_WHOLE_VALUE_INDEX, &r, false, false));
    EXPECT_EQ(RValue_AsReal(&r), 9);

    RValue target;
    RValue_InitRef(&target, REFTYPE_INSTANCE, leaf->id);
    EXPECT_TRUE(Variable_GetFromValue(&target, hp_, ARRAY_WHOLE_VALUE_INDEX, &r, false, false));
    EXPECT_EQ(RValue_AsReal(&r), 5);

    RValue_InitReal(&target, 3);  // no live instance
    EXPECT_FALSE(Variable_GetFromValue(&target, hp_, ARRAY_WHOLE_VALUE_INDEX, &r, false, false));
    EXPECT_NE(std::strstr(Error_LastText(), "Unable to find any instance for object index '3' name 'lonely'"),
              nullptr);
}

TEST_F(Targets, AStructReadsOnlyTheGameWideInstanceBuiltins) {
    ZZObjectBase* bare = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    GC_PushRoot(bare);
    RValue r;
    EXPECT_TRUE(Variable_GetFromObject(bare, BuiltinVar_Find("game_wide"), ARRAY_WHOLE_VALUE_INDEX, &r, false, false));
    EXPECT_EQ(RValue_AsReal(&r), 16666);
    // Any other instance builtin's id names an ordinary variable there.
    EXPECT_FALSE(Variable_GetFromObject(bare, BuiltinVar_Find("fixed"), ARRAY_WHOLE_VALUE_INDEX, &r, false, false));
    GC_PopRoots(1);
}

TEST_F(Targets, MissingVariablesAndBuiltinsOnOneObject) {
    CInstance* i = Make(0);
    const int32_t missing = Variable_FindOrAddId("missing");
    RValue r;
    RValue_InitReal(&r, 1);
    EXPECT_FALSE(Variable_GetFromObject(i, missing, ARRAY_WHOLE_VALUE_INDEX, &r, false, false));
    EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_UNSET));
    EXPECT_TRUE(Variable_GetFromObject(i, missing, ARRAY_WHOLE_VALUE_INDEX, &r, true, false));
    ASSERT_NE(i->FindSlot(missing), nullptr);
    EXPECT_EQ(RValue_GetKind(i->FindSlot(missing)), uint32_t(KIND_ARRAY));

    const int32_t fixed = BuiltinVar_Find("fixed");
    const int32_t writable = BuiltinVar_Find("writable");
    RValue v;
    RValue_InitReal(&v, 11);
    EXPECT_FALSE(i->SetVar(fixed, ARRAY_WHOLE_VALUE_INDEX, &v));
    EXPECT_NE(std::strstr(Error_LastText(), "unable to set built in variable fixed"), nullptr);
    EXPECT_TRUE(i->SetVar(writable, ARRAY_WHOLE_VALUE_INDEX, &v));
    EXPECT_EQ(g_writable, 11);

    // On a struct a builtin's id is an ordinary variable.
    HeldValue s = NewStructValue();
    EXPECT_TRUE(s.obj->SetVar(fixed, ARRAY_WHOLE_VALUE_INDEX, &v));
    ASSERT_NE(s.obj->FindSlot(fixed), nullptr);
    EXPECT_EQ(RValue_AsReal(s.obj->FindSlot(fixed)), 11);
}

TEST_F(Targets, WritesReachEverySelectedInstance) {
    CInstance* a = WithHp(2, 0);
    CInstance* b = WithHp(1, 0);
    CInstance* c = WithHp(3, 0);
    RValue v;
    RValue_InitReal(&v, 8);

    EXPECT_TRUE(Variable_SetOnTargetId(0, hp_, ARRAY_WHOLE_VALUE_INDEX, &v));
    EXPECT_EQ(Hp(a), 8);
    EXPECT_EQ(Hp(b), 8);
    EXPECT_EQ(Hp(c), 0);

    RValue_InitReal(&v, 6);
    EXPECT_TRUE(Variable_SetOnTargetId(-3, hp_, ARRAY_WHOLE_VALUE_INDEX, &v));
    EXPECT_EQ(Hp(c), 6);
    EXPECT_FALSE(Variable_SetOnTargetId(-4, hp_, ARRAY_WHOLE_VALUE_INDEX, &v));

    // Destroyed, but waiting to change object: neither a write nor a report.
    c->flags |= INSTANCE_FLAG_DESTROYED;
    Instance_ChangedObjectList.push_back(c);
    Error_ClearPending();
    RValue_InitReal(&v, 1);
    EXPECT_FALSE(Variable_SetOnTargetId(3, hp_, ARRAY_WHOLE_VALUE_INDEX, &v));
    EXPECT_FALSE(Error_Pending());
    EXPECT_EQ(Hp(c), 6);
    Instance_ChangedObjectList.clear();
    EXPECT_FALSE(Variable_SetOnTargetId(3, hp_, ARRAY_WHOLE_VALUE_INDEX, &v));
    EXPECT_TRUE(Error_Pending());
}

TEST_F(Targets, TheActivationChangedSetComesLast) {
    CInstance* listed = Make(2);
    CInstance* waking = Make(2);
    room_->RemoveInstance(waking);  // off every list; only the set below names it
    Instance_ActivationChangedSet.Add(waking);
    EXPECT_EQ(Instance_FindByObjectOrId(2), waking);
    Instance_ActivationChangedSet.Clear();
    EXPECT_EQ(Instance_FindByObjectOrId(2), listed);

    // Stores straight into maps do not search it.
    Instance_ActivationChangedSet.Add(waking);
    RValue v;
    RValue_InitReal(&v, 2);
    room_->RemoveInstance(listed);
    EXPECT_TRUE(Variable_StoreOnTargetId(1, hp_, ARRAY_WHOLE_VALUE_INDEX, &v));
    EXPECT_EQ(waking->FindSlot(hp_), nullptr);
    Instance_Unlink(waking);
}

TEST_F(Targets, OwnersAreDescribedByName) {
    CInstance* leaf = Make(2);
    HeldValue s = NewStructValue();
    const struct {
        const char* className;
        const char* shown;
    } cases[] = {{"kvl_Script_Point", "Point"}, {"___struct___12", "struct"}, {"Thing", "Thing"}};
    for (auto c : cases) {
        s.obj->className = c.className;
        EXPECT_STREQ(Variable_DescribeOwner(s.obj, nullptr, -1, hp_), c.shown);
    }
    EXPECT_STREQ(Variable_DescribeOwner(nullptr, nullptr, leaf->id, hp_), "leaf");
    EXPECT_STREQ(Variable_DescribeOwner(nullptr, nullptr, 3, hp_), "<unknown_object>");
    EXPECT_TRUE(g_NoInstanceFlag);

    // The codes -6 and -8 name the global object for a global builtin or a
    // user variable flagged global, else self.
    Variable_Global_Init();
    const int32_t flagged = Variable_FindOrAddId("flagged");
    g_UserVariableFlags.items[flagged - VARIABLE_USER_BASE] = 1;
    GC_GetGlobalObject()->className = "TheGlobals";
    const struct {
        int32_t target, id;
        const char* shown;
    } scoped[] = {
        {-6, hp_, "leaf"},
        {-8, flagged, "TheGlobals"},
        {-6, BuiltinVar_InstanceCount, "TheGlobals"},
        {-8, BuiltinVar_InstanceCount - 1, "leaf"},
    };
    for (auto c : scoped) EXPECT_STREQ(Variable_DescribeOwner(leaf, nullptr, c.target, c.id), c.shown) << c.id;
    Variable_Global_Free();
}

// What the probe below saw while Code_Execute ran it.
struct Probe {
    CCode* entry;
    ZZObjectBase* self;
    ZZObjectBase* bare;  // a struct without a prototype
    int32_t id;
    bool read;
    double value;
    std::string error;
} g_probe;

void ProbeEvent(ZZObjectBase*, ZZObjectBase*) {
    g_probe.entry = Code_RunningEntry();
    g_probe.self = Code_RunningSelf();
    RValue r;
    RValue_InitUnset(&r);
    g_probe.read = Variable_GetFromObject(g_probe.bare, g_probe.id, ARRAY_WHOLE_VALUE_INDEX, &r, false, false);
    g_probe.value = RValue_GetKind(&r) == KIND_REAL ? r.real : -1;
    // Self as a number selects nothing here; the report names self by its id.
    Variable_GetFromNumber(-1, g_probe.id, ARRAY_WHOLE_VALUE_INDEX, &r, false, false);
    g_probe.error = Error_LastText();
}

TEST_F(Targets, RunningEntryLendsItsStaticsAndSelfToReads) {
    CInstance* leaf = Make(2);
    ZZObjectBase* bare = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    ASSERT_EQ(bare->prototype, nullptr);
    GC_PushRoot(bare);
    const int32_t counter = Variable_FindOrAddId("counter");
    ZZObjectBase* statics = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    statics->AddReal(counter, 4);

    CodeLinkEntry link = {"kvl_Object_leaf_Step_0", reinterpret_cast<void*>(ProbeEvent), nullptr};
    CCode entry(0, 1);
    entry.linkEntry = &link;
    entry.statics = statics;
    g_probe = {nullptr, nullptr, bare, counter, false, 0, ""};
    EXPECT_EQ(Code_RunningEntry(), nullptr);
    Code_Execute(leaf, leaf, &entry, nullptr, 0);
    EXPECT_EQ(g_probe.entry, &entry);
    EXPECT_EQ(g_probe.self, leaf);
    EXPECT_TRUE(g_probe.read) << "found in the running entry's statics";
    EXPECT_EQ(g_probe.value, 4);
    EXPECT_EQ(g_probe.error, "Variable Get " + std::to_string(leaf->id) + " (" + std::to_string(counter) + ", " +
                                 std::to_string(ARRAY_WHOLE_VALUE_INDEX) + ")");
    // Restored afterwards; outside any code nothing stands in.
    EXPECT_EQ(Code_RunningEntry(), nullptr);
    EXPECT_EQ(Code_RunningSelf(), nullptr);
    RValue r;
    EXPECT_FALSE(Variable_GetFromObject(bare, counter, ARRAY_WHOLE_VALUE_INDEX, &r, false, false));

    // An interpreter frame speaks for the code it runs.
    VMFrame frame{};
    frame.code = &entry;
    frame.self = leaf;
    g_VMCurrentFrame = &frame;
    EXPECT_EQ(Code_RunningEntry(), &entry);
    EXPECT_EQ(Code_RunningSelf(), leaf);
    EXPECT_TRUE(Variable_GetFromObject(bare, counter, ARRAY_WHOLE_VALUE_INDEX, &r, false, false));
    g_VMCurrentFrame = nullptr;
    GC_PopRoots(1);
}

// ---- with ----------------------------------------------------------------------------------

std::vector<ZZObjectBase*> Visit(ZZObjectBase*& self, ZZObjectBase*& other, const RValue& target,
                                 int32_t* result = nullptr) {
    std::vector<ZZObjectBase*> seen;
    WithIterator it;
    const int32_t n = WithIterator_Begin(&it, &self, &other, &target);
    if (result) *result = n;
    if (n > 0) {
        do {
            seen.push_back(self);
        } while (WithIterator_Next(&it, &self));
    }
    WithIterator_Finish(&it, &self, &other);
    return seen;
}

HeldValue Number(double n) { return Real(n); }

TEST_F(Targets, WithVisitsTheRoomLastToFirst) {
    CInstance* a = Make(3);
    CInstance* b = Make(2);
    CInstance* c = Make(3);
    Make(1)->flags |= INSTANCE_FLAG_DEACTIVATED;
    Make(1)->flags &= ~uint32_t(INSTANCE_FLAG_CREATED);  // not yet through its Create event
    CInstance outer(100999);
    ZZObjectBase* self = &outer;
    ZZObjectBase* other = nullptr;
    int32_t n = 0;
    EXPECT_EQ(Visit(self, other, Number(-3), &n), (std::vector<ZZObjectBase*>{c, b, a}));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(self, &outer);
    EXPECT_EQ(other, nullptr);
}

TEST_F(Targets, WithOverAnObjectWalksItsListsOnce) {
    CInstance* a = Make(2);
    CInstance* b = Make(1);
    CInstance* c = Make(3);
    // c changed to leaf this stage; b sits in both lists; a new one waits to be filed.
    c->object = Object_FindByIndex(2);
    Instance_ChangedObjectList = {c, b};
    CInstance* fresh = Make(2);
    room_->RemoveInstance(fresh);
    fresh->object = Object_FindByIndex(2);
    Instance_PendingCreationList = {fresh};

    ZZObjectBase* self = nullptr;
    ZZObjectBase* other = nullptr;
    // Collected a, c, b, fresh: the last first, then from the end backwards.
    EXPECT_EQ(Visit(self, other, Number(0)), (std::vector<ZZObjectBase*>{fresh, b, c, a}));
    EXPECT_EQ(Instance_WithList.count, 0);
    Instance_ChangedObjectList.clear();
    Instance_PendingCreationList.clear();
    c->object = Object_FindByIndex(3);

    CInstance* only = Make(3);
    only->flags |= INSTANCE_FLAG_DEACTIVATED;
    c->flags |= INSTANCE_FLAG_DESTROYED;
    int32_t n = 1;
    EXPECT_TRUE(Visit(self, other, Number(3), &n).empty());
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(Visit(self, other, Number(77), &n).empty());  // names no object
}

// A statement over an object reads its instances from a copy of the object's
// list, taken while the list is unchanged: each statement below follows the
// list as it is then (an instance added, one removed, one created inside the
// body of another statement over the same object), also for two objects
// whose copies share a slot, and the outer statement keeps the targets it
// started with.
TEST_F(Targets, WithOverAnObjectFollowsItsListAcrossChanges) {
    AddObject(67, -1, "shares_lonely's_slot");  // 67 & 63 == 3
    ZZObjectBase* self = nullptr;
    ZZObjectBase* other = nullptr;
    CInstance* a = Make(3);
    CInstance* b = Make(3);
    CInstance* far = Make(67);
    EXPECT_EQ(Visit(self, other, Number(3)), (std::vector<ZZObjectBase*>{b, a}));
    EXPECT_EQ(Visit(self, other, Number(3)), (std::vector<ZZObjectBase*>{b, a}));
    EXPECT_EQ(Visit(self, other, Number(67)), (std::vector<ZZObjectBase*>{far}));
    CInstance* c = Make(3);
    EXPECT_EQ(Visit(self, other, Number(3)), (std::vector<ZZObjectBase*>{c, b, a}));
    room_->RemoveInstance(b);
    EXPECT_EQ(Visit(self, other, Number(3)), (std::vector<ZZObjectBase*>{c, a}));
    EXPECT_EQ(Visit(self, other, Number(67)), (std::vector<ZZObjectBase*>{far}));

    std::vector<ZZObjectBase*> outer, inner;
    CInstance* made = nullptr;
    WithIterator it;
    const HeldValue lonely = Number(3);
    if (WithIterator_Begin(&it, &self, &other, &lonely) > 0) {
        do {
            outer.push_back(self);
            if (!made) {
                made = Make(3);
                inner = Visit(self, other, Number(3));
            }
        } while (WithIterator_Next(&it, &self));
    }
    WithIterator_Finish(&it, &self, &other);
    EXPECT_EQ(outer, (std::vector<ZZObjectBase*>{c, a}));
    EXPECT_EQ(inner, (std::vector<ZZObjectBase*>{made, c, a}));
    EXPECT_EQ(Visit(self, other, Number(3)), (std::vector<ZZObjectBase*>{made, c, a}));
}

// Statements nested deeper than the blocks kept for reuse, over targets of
// different sizes (the room, one object, one instance), each run twice so
// that later ones take blocks earlier ones gave back: every level visits its
// own targets, whatever the levels inside it took and gave back.
TEST_F(Targets, NestedWithStatementsKeepTheirOwnTargets) {
    CInstance* a = Make(3);
    CInstance* b = Make(2);
    CInstance* c = Make(3);
    CInstance* d = Make(0);
    const std::vector<ZZObjectBase*> room = {d, c, b, a}, lonely = {c, a}, one = {b};
    HeldValue all = Number(-3), object = Number(3), id;
    RValue_InitRef(&id, REFTYPE_INSTANCE, b->id);
    const std::pair<const RValue*, const std::vector<ZZObjectBase*>*> levels[] = {
        {&all, &room}, {&object, &lonely}, {&all, &room},   {&id, &one},
        {&all, &room}, {&object, &lonely}, {&id, &one},     {&all, &room},
    };
    constexpr int kLevels = int(std::size(levels));
    std::vector<std::string> wrong;
    // Enters the statement of `level`, and inside its first target's body
    // the next level; the targets each level saw are checked on the way out.
    std::function<void(int, ZZObjectBase*&, ZZObjectBase*&)> enter = [&](int level, ZZObjectBase*& self,
                                                                         ZZObjectBase*& other) {
        if (level == kLevels) return;
        std::vector<ZZObjectBase*> seen;
        WithIterator it;
        ZZObjectBase* const outer = self;
        if (WithIterator_Begin(&it, &self, &other, levels[level].first) > 0) {
            do {
                seen.push_back(self);
                if (seen.size() == 1) enter(level + 1, self, other);
            } while (WithIterator_Next(&it, &self));
        }
        WithIterator_Finish(&it, &self, &other);
        if (seen != *levels[level].second) wrong.push_back("level " + std::to_string(level));
        if (self != outer) wrong.push_back("self after level " + std::to_string(level));
    };
    for (int round = 0; round < 2; ++round) {
        ZZObjectBase* self = nullptr;
        ZZObjectBase* other = nullptr;
        enter(0, self, other);
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST_F(Targets, WithOverSingleTargets) {
    CInstance* a = Make(2);
    CInstance outerSelf(100998), outerOther(100997);
    HeldValue s = NewStructValue();
    HeldValue byId;
    RValue_InitRef(&byId, REFTYPE_INSTANCE, a->id);

    struct Case {
        const char* what;
        const RValue* target;
        int32_t result;
        ZZObjectBase* self;
        ZZObjectBase* other;
    };
    HeldValue self1 = Number(-1), other2 = Number(-2), noone = Number(-4), global = Number(-5);
    HeldValue undefinedValue = Kind(KIND_UNDEFINED);
    const Case cases[] = {
        {"struct", &s, 1, s.obj, &outerSelf},
        {"self", &self1, 1, &outerSelf, &outerSelf},
        {"other", &other2, 1, &outerOther, &outerSelf},
        {"id", &byId, 1, a, &outerSelf},
        {"noone", &noone, -1, nullptr, nullptr},
        {"global", &global, -1, nullptr, nullptr},
        {"undefined", &undefinedValue, -1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ZZObjectBase* self = &outerSelf;
        ZZObjectBase* other = &outerOther;
        WithIterator it;
        EXPECT_EQ(WithIterator_Begin(&it, &self, &other, c.target), c.result) << c.what;
        if (c.result > 0) {
            EXPECT_EQ(self, c.self) << c.what;
            EXPECT_EQ(other, c.other) << c.what;
            EXPECT_FALSE(WithIterator_Next(&it, &self)) << c.what;
        }
        WithIterator_Finish(&it, &self, &other);
        EXPECT_EQ(self, &outerSelf);
        EXPECT_EQ(other, &outerOther);
    }

    HeldValue array;
    RValue_InitInt32(&array, 0);
    const RValue one = Real(1);
    Array_SetElement(&array, &one, nullptr, 0);
    ZZObjectBase* self = &outerSelf;
    ZZObjectBase* other = nullptr;
    EXPECT_TRUE(Visit(self, other, array).empty());
    EXPECT_NE(std::strstr(Error_LastText(), "invalid with reference"), nullptr);
}

TEST_F(Targets, KvlWithBlockRunsTheBodyPerTarget) {
    CInstance* a = WithHp(3, 1);
    CInstance* b = WithHp(3, 2);
    CInstance outer(100996);
    kvl::Frame f(&outer, nullptr, "with_test");
    double sum = 0;
    int32_t runs = 0;
    for (auto target : f.With(3)) {
        EXPECT_EQ(target, f.self());
        sum += RValue_AsReal(f.self()->GetVarRef(hp_));
        EXPECT_EQ(f.other(), &outer);
        ++runs;
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(sum, 3);
    EXPECT_EQ(f.self(), &outer);
    (void)a;
    (void)b;
}

}  // namespace
