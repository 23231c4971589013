// The saved frame's instance section byte for byte: golden vectors for the
// values a managed instance holds (numbers, texts, a missing text, arrays and
// a null array, structs shared between instances and holding themselves,
// instances inside structs, methods with and without a bound self, a curve,
// instance references listed and unlisted, references of other types), and
// which instances a frame holds.
#include <gtest/gtest.h>

#include "runner/base/error_capture.h"
#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/code/methods.h"
#include "runner/core/variables.h"
#include "runner/rollback/state_serializer.h"
#include "rollback/rollback_fixture.h"
#include "support/capture.h"

namespace {

using Rollback::kRefBack;
using Rollback::kRefNew;
using Rollback::kRefRoot;
using Rollback::kRefUnregistered;
using Rollback::kTypedReference;

}  // namespace

std::string RollbackRoomTest::Section() {
    Buffer_Standard buffer(128, BUFFER_GROW, 1);
    int32_t* ids = nullptr;
    int32_t idsLength = 0, count = 0;
    EXPECT_TRUE(Rollback::SerializeInstances(&buffer, &ids, &idsLength, &count));
    // The ids, then the layer each was on (none here).
    EXPECT_EQ(idsLength, 8 * count + 4);
    EXPECT_EQ(ids[0], count);
    for (int32_t k = 0; k < count; ++k) EXPECT_EQ(ids[count + 1 + k], -1);
    KV_FREE(ids);
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.position);
}

namespace {

using StateFormatTest = RollbackRoomTest;

TEST_F(StateFormatTest, AnInstanceWithScalarsWithAndWithoutAPath) {
    CInstance* a = Managed(0, 100, 50);
    a->AddRealByName("hp", 3.5);
    SetString(a, "name", "Ada");
    RValue missing{};
    missing.kind = KIND_STRING;  // a string value without its string record
    a->AddRValueByName("nothing", &missing);
    RValue lives;
    RValue_InitInt32(&lives, 2);
    a->AddRValueByName("lives", &lives);
    a->AddInt64ByName("big", int64_t(1) << 40);
    a->AddBoolByName("ready", true);
    RValue undef{};
    undef.kind = KIND_UNDEFINED;
    a->AddRValueByName("later", &undef);
    RValue unset;
    RValue_InitUnset(&unset);
    a->AddRValueByName("unset", &unset);  // left out and not counted

    Bytes vars;
    vars.s32(7);
    vars.var("hp").u32(KIND_REAL).f64(3.5);
    vars.var("name").u32(KIND_STRING).text("Ada");
    vars.var("nothing").u32(KIND_STRING).u8(0x04).u8(0x00);
    vars.var("lives").u32(KIND_INT32).s32(2);
    vars.var("big").u32(KIND_INT64).u64(uint64_t(1) << 40);
    vars.var("ready").u32(KIND_BOOL).f64(1);
    vars.var("later").u32(KIND_UNDEFINED);

    Bytes plain;
    plain.s32(1).raw(ExpectedHead(0, 100, 50).b).raw(vars.b);
    std::string got = Section();
    EXPECT_EQ(got, plain.b) << FirstDifference(got, plain.b);

    PathTimelineState* p = a->PathState();
    p->path_index = 2;
    p->path_position = 0.5f;
    p->path_positionprevious = 0.25f;
    p->path_speed = 4;
    p->path_scale = 1;
    p->path_endaction = 1;
    p->path_xstart = 100;
    p->path_ystart = 200;
    Bytes withPath;
    withPath.s32(1).raw(ExpectedHead(0, 100, 50, true).b).raw(vars.b);
    got = Section();
    EXPECT_EQ(got, withPath.b) << FirstDifference(got, withPath.b);
}

TEST_F(StateFormatTest, SharedStructsCyclesAndInstancesInsideStructs) {
    CInstance* a = Managed(0, 1, 1);
    CInstance* b = Managed(1, 2, 2);
    ZZObjectBase* shared = NewStruct();
    RValue sv = Object(shared);
    a->AddRValueByName("pack", &sv);
    b->AddRValueByName("pack", &sv);
    RValue av = Object(a), bv = Object(b);
    shared->AddRValueByName("self_", &sv);   // holds itself
    shared->AddRValueByName("owner", &av);   // the first record's own instance, then another's
    SetArray(a, "list", {Real(1), Object(shared)});
    RValue nullArray{};
    nullArray.kind = KIND_ARRAY;
    a->AddRValueByName("none", &nullArray);
    b->AddRValueByName("other", &bv);  // an instance held directly: its own record's root

    Bytes e;
    e.s32(2);
    e.raw(ExpectedHead(0, 1, 1).b).s32(3);
    // pack (id 0): new struct 0 with self_ (back-reference) and owner (the root, -1)
    e.var("pack").u32(KIND_OBJECT).s32(0).s32(OBJECT_KIND_STRUCT).u8(kRefNew).s32(0);
    e.s32(2);
    e.var("self_").u32(KIND_OBJECT).s32(0).s32(OBJECT_KIND_STRUCT).u8(kRefBack).s32(0);
    e.var("owner").u32(KIND_OBJECT).s32(0).s32(OBJECT_KIND_INSTANCE).s32(-1).s32(0);
    // list (array 1): a number and the struct again
    e.var("list").u32(KIND_ARRAY).u8(kRefNew).s32(1).s32(2);
    e.u32(KIND_REAL).f64(1);
    e.u32(KIND_OBJECT).s32(0).s32(OBJECT_KIND_STRUCT).u8(kRefBack).s32(0);
    e.var("none").u32(KIND_ARRAY).u8(kRefUnregistered).s32(0);
    // second record: the struct is only referred to; the instance is its own root
    e.raw(ExpectedHead(1, 2, 2).b).s32(2);
    e.var("pack").u32(KIND_OBJECT).s32(0).s32(OBJECT_KIND_STRUCT).u8(kRefBack).s32(0);
    e.var("other").u32(KIND_OBJECT).s32(0).s32(OBJECT_KIND_INSTANCE).s32(-1).s32(1);
    const std::string got = Section();
    EXPECT_EQ(got, e.b) << FirstDifference(got, e.b);

    // Seen from b's record the struct's owner is another instance: id and object.
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    Rollback::StateSerializer writer({a, b});
    EXPECT_TRUE(writer.WriteValue(&buffer, b, &av));
    Bytes other;
    other.u32(KIND_OBJECT).s32(0).s32(OBJECT_KIND_INSTANCE).s32(a->id).s32(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), buffer.position), other.b);
}

TEST_F(StateFormatTest, MethodsWithAndWithoutABoundSelf) {
    CInstance* a = Managed(0, 0, 0);
    const int32_t fn = Function_FindBuiltin("method_get_self");
    ASSERT_GE(fn, 0);
    ZZObjectBase* target = NewStruct();
    target->AddRealByName("k", 9);
    RValue args[2] = {Object(target), Real(fn)};
    RValue bound{};
    F_Method(bound, nullptr, nullptr, 2, args);
    ASSERT_EQ(RValue_GetKind(&bound), KIND_OBJECT);
    RValue unboundArgs[2] = {RValue{}, Real(fn)};
    unboundArgs[0].kind = KIND_UNDEFINED;
    RValue unbound{};
    F_Method(unbound, nullptr, nullptr, 2, unboundArgs);
    ASSERT_EQ(RValue_GetKind(&unbound), KIND_OBJECT);
    a->AddRValueByName("bound", &bound);
    a->AddRValueByName("free", &unbound);

    Bytes e;
    e.s32(1).raw(ExpectedHead(0, 0, 0).b).s32(2);
    e.var("bound").u32(KIND_OBJECT).s32(0).s32(OBJECT_KIND_METHOD).u8(kRefNew).s32(0);
    e.s32(fn).s32(1);
    e.u32(KIND_OBJECT).s32(0).s32(OBJECT_KIND_STRUCT).u8(kRefNew).s32(1).s32(1);
    e.var("k").u32(KIND_REAL).f64(9);
    e.s32(1).var("length").u32(KIND_REAL).f64(1);  // the method's own variables
    e.var("free").u32(KIND_OBJECT).s32(0).s32(OBJECT_KIND_METHOD).u8(kRefNew).s32(2);
    e.s32(fn).s32(0);
    e.s32(1).var("length").u32(KIND_REAL).f64(1);
    const std::string got = Section();
    EXPECT_EQ(got, e.b) << FirstDifference(got, e.b);
}

TEST_F(StateFormatTest, ACurveWithItsChannelsAndPointsInline) {
    CInstance* a = Managed(0, 0, 0);
    CAnimCurve* curve = AnimCurveManager::NewCurve();
    curve->name = Sequence_CopyText("fade");
    auto* channel = new CAnimCurveChannel();
    channel->name = Sequence_CopyText("alpha");
    channel->type = ANIMCURVE_BEZIER;
    channel->iterations = 8;
    auto* point = new CCurvePoint();
    point->posx = 0.5f;
    point->value = 1;
    point->inHandleX = -0.1f;
    point->inHandleY = 0.2f;
    point->outHandleX = 0.3f;
    point->outHandleY = -0.4f;
    channel->AddPoint(point);
    curve->AddChannel(channel);
    RValue cv = Object(curve);
    a->AddRValueByName("curve", &cv);

    Bytes e;
    e.s32(1).raw(ExpectedHead(0, 0, 0).b).s32(1);
    e.var("curve").u32(KIND_OBJECT).s32(0).s32(OBJECT_KIND_ANIMCURVE).u8(kRefNew).s32(0);
    e.text("fade").s32(1).s32(0);
    e.text("alpha").s32(ANIMCURVE_BEZIER).s32(8).s32(1);
    e.f32(0.5f).f32(1).f32(-0.1f).f32(0.2f).f32(0.3f).f32(-0.4f);
    e.s32(0);  // the curve's own variables
    const std::string got = Section();
    EXPECT_EQ(got, e.b) << FirstDifference(got, e.b);
}

TEST_F(StateFormatTest, ReferencesByOrdinalUndefinedWhenUnlistedAndTypedOtherwise) {
    CInstance* a = Managed(0, 0, 0);
    CInstance* b = Managed(0, 5, 5);
    CInstance* unmanaged = room_->CreateInstance(0, 0, 1);
    unmanaged->flags = INSTANCE_FLAG_CREATED;
    RValue toB = Ref(REFTYPE_INSTANCE, b->id), toUnmanaged = Ref(REFTYPE_INSTANCE, unmanaged->id);
    RValue sprite = Ref(REFTYPE_SPRITE, 3), map = Ref(REFTYPE_DS_MAP, 0);
    a->AddRValueByName("friend", &toB);
    a->AddRValueByName("stranger", &toUnmanaged);
    a->AddRValueByName("look", &sprite);
    a->AddRValueByName("table", &map);

    Bytes e;
    e.s32(2).raw(ExpectedHead(0, 0, 0).b).s32(4);
    e.var("friend").u32(KIND_REF).s32(1);        // b's ordinal
    e.var("stranger").s32(KIND_UNDEFINED);       // not in the frame: undefined, no payload
    e.var("look").u32(KIND_REF).s32(kTypedReference).s32(REFTYPE_SPRITE).s32(3);
    e.var("table").u32(KIND_REF).s32(kTypedReference).s32(REFTYPE_DS_MAP).s32(0);
    e.raw(ExpectedHead(0, 5, 5).b).s32(0);
    const std::string got = Section();
    EXPECT_EQ(got, e.b) << FirstDifference(got, e.b);

    // Without an instance map a reference keeps its raw number.
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    Rollback::StateSerializer writer({});
    writer.WriteValue(&buffer, nullptr, &toUnmanaged);
    Bytes raw;
    raw.u32(KIND_REF).s32(unmanaged->id);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), buffer.position), raw.b);
}

TEST_F(StateFormatTest, OnlyLiveManagedInstancesAreSavedInRoomOrder) {
    Managed(0, 1, 0);
    CInstance* destroyed = Managed(0, 2, 0);
    destroyed->flags |= INSTANCE_FLAG_DESTROYED;
    CInstance* deferred = Managed(0, 3, 0);
    deferred->flags |= INSTANCE_FLAG_DESTROY_DEFERRED;
    CInstance* plain = Managed(0, 4, 0);
    plain->flags &= ~INSTANCE_FLAG_MANAGED;
    Managed(1, 5, 0);
    Bytes e;
    e.s32(2).raw(ExpectedHead(0, 1, 0).b).s32(0).raw(ExpectedHead(1, 5, 0).b).s32(0);
    const std::string got = Section();
    EXPECT_EQ(got, e.b) << FirstDifference(got, e.b);
}

TEST_F(StateFormatTest, KindsTheFormatDoesNotCarryRaise) {
    ErrorRaiseCapture capture;
    RValue vec{};
    vec.kind = KIND_VEC3;
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    Rollback::StateSerializer writer({});
    writer.WriteValue(&buffer, nullptr, &vec);
    EXPECT_TRUE(capture.Raised());
    EXPECT_STREQ(capture.Text(), "Can't serialize RValue with kind=4 (vec3).");
    EXPECT_EQ(buffer.position, 4u);  // the kind word alone
}

TEST_F(StateFormatTest, ANameGivenToAnIdAfterASaveIsWrittenByTheNext) {
    CInstance* a = Managed(0, 0, 0);
    a->AddRealByName("hp", 1);
    const int32_t late = VARIABLE_USER_BASE + Variable_UserCount() + 3;  // no name has it yet
    a->AddReal(late, 2);
    const std::string unnamed = Section();  // the writer keeps each map's names from here on
    EXPECT_NE(unnamed.find("<unknown variable>"), std::string::npos);
    ASSERT_TRUE(Variable_AddName("late", late));
    const std::string named = Section();
    EXPECT_EQ(named.find("<unknown variable>"), std::string::npos);
    EXPECT_NE(named.find(std::string("late\0", 5) + std::string("\0\0\0\0", 4)), std::string::npos);  // its name, then KIND_REAL
}

TEST_F(StateFormatTest, TheStaleCheckWarnsAboutInstancesTheFrameDrops) {
    CInstance* a = Managed(0, 0, 0);
    CInstance* gone = room_->CreateInstance(0, 0, 1);
    gone->flags = INSTANCE_FLAG_CREATED;  // not managed: no frame holds it
    ZZObjectBase* s = NewStruct();
    RValue toGone = Ref(REFTYPE_INSTANCE, gone->id), toA = Ref(REFTYPE_INSTANCE, a->id);
    s->AddRValueByName("target", &toGone);
    RValue sv = Object(s);
    a->AddRValueByName("memo", &sv);
    SetArray(a, "marks", {toGone, toA});
    ConsoleCapture console;
    Rollback::StaleRefChecker checker(Rollback::SelectManagedInstances());
    checker.CheckInstance(a);
    checker.CheckInstance(a);  // walked once: the struct and the array are not walked again
    const std::string lines = console.all();
    const std::string tail =
        "' does not exist in the current room. Likely caused by creating the object in a different room. This "
        "reference will be replaced with 'undefined' in Rollback state.\n";
    EXPECT_EQ(lines, "Warning! Object referenced in variable 'target" + tail + "Warning! Object referenced in variable 'marks" + tail);
}

}  // namespace
