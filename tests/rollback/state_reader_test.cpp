// Reading saved frames back: into the live room (write, load, write gives
// the same bytes; extra managed instances destroyed, missing ones made again
// with their ids and layers, shared and cyclic structs, methods and curves back as they were), as
// standalone instances, and a table of malformed frames, each refused with
// its error and no crash.
#include <gtest/gtest.h>

#include <memory>

#include "runner/base/error_capture.h"
#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/room/layer_manager.h"
#include "runner/rollback/state_deserializer.h"
#include "runner/rollback/state_serializer.h"
#include "rollback/rollback_fixture.h"

namespace {

// A frame's instance section with its id list.
struct Saved {
    std::string bytes;
    std::vector<int32_t> ids;  // {N, id 1, ..., id N, layer 1, ..., layer N}
};

Saved Save() {
    Buffer_Standard buffer(128, BUFFER_GROW, 1);
    int32_t* ids = nullptr;
    int32_t idsLength = 0, count = 0;
    EXPECT_TRUE(Rollback::SerializeInstances(&buffer, &ids, &idsLength, &count));
    Saved s{std::string(reinterpret_cast<const char*>(buffer.data), buffer.position), std::vector<int32_t>(ids, ids + idsLength / 4)};
    KV_FREE(ids);
    return s;
}

bool Load(const Saved& s) {
    Buffer_Standard buffer(const_cast<char*>(s.bytes.data()), uint32_t(s.bytes.size()), BUFFER_FIXED, 1, false);
    return Rollback::DeserializeInstances(&buffer, s.ids.data(), int32_t(s.ids.size() * 4));
}

int32_t LiveManaged() { return int32_t(Rollback::SelectManagedInstances().size()); }

class StateReaderTest : public RollbackRoomTest {
protected:
    // Two managed players: a holds a struct shared with b that holds itself,
    // a method bound to it, an unbound method, a curve and an array.
    void Populate() {
        a_ = Managed(0, 10, 20);
        b_ = Managed(1, 30, 40);
        ZZObjectBase* shared = NewStruct();
        RValue sv = Object(shared);
        shared->AddRValueByName("me", &sv);
        shared->AddRealByName("hp", 5);
        a_->AddRValueByName("pack", &sv);
        b_->AddRValueByName("pack", &sv);
        const int32_t fn = Function_FindBuiltin("method_get_self");
        RValue args[2] = {sv, Real(fn)};
        RValue bound{};
        F_Method(bound, nullptr, nullptr, 2, args);
        a_->AddRValueByName("bound", &bound);
        RValue unboundArgs[2] = {RValue{}, Real(fn)};
        unboundArgs[0].kind = KIND_UNDEFINED;
        RValue unbound{};
        F_Method(unbound, nullptr, nullptr, 2, unboundArgs);
        a_->AddRValueByName("free", &unbound);
        CAnimCurve* curve = AnimCurveManager::NewCurve();
        curve->name = Sequence_CopyText("fade");
        auto* channel = new CAnimCurveChannel();
        channel->name = Sequence_CopyText("alpha");
        auto* point = new CCurvePoint();
        point->posx = 1;
        point->value = 0.5f;
        channel->AddPoint(point);
        curve->AddChannel(channel);
        RValue cv = Object(curve);
        b_->AddRValueByName("curve", &cv);
        SetArray(a_, "list", {Real(1), Ref(REFTYPE_INSTANCE, b_->id), Ref(REFTYPE_SPRITE, 2)});
        a_->AddStringByName("name", "Ada");
    }
    CInstance* a_ = nullptr;
    CInstance* b_ = nullptr;
};

TEST_F(StateReaderTest, WriteLoadWriteGivesTheSameBytes) {
    Populate();
    const Saved first = Save();
    // The game moves on: fields and variables change, a struct is replaced.
    a_->x = 99;
    a_->alarm[0] = 5;
    a_->AddRealByName("pack", 0);
    b_->AddStringByName("curve", "gone");
    b_->path_state = nullptr;
    ASSERT_TRUE(Load(first));
    const Saved second = Save();
    EXPECT_EQ(second.bytes, first.bytes) << FirstDifference(second.bytes, first.bytes);
    EXPECT_EQ(second.ids, first.ids);

    // The shared struct came back as one struct held by both, holding itself.
    RValue* pa = a_->FindVarByName("pack");
    RValue* pb = b_->FindVarByName("pack");
    ASSERT_TRUE(pa && pb && RValue_GetKind(pa) == KIND_OBJECT && RValue_GetKind(pb) == KIND_OBJECT);
    EXPECT_EQ(pa->obj, pb->obj);
    EXPECT_EQ(pa->obj->FindVarByName("me")->obj, pa->obj);
    EXPECT_STREQ(pa->obj->className, "___struct___");
    // The method is bound to it again, and references keep their kinds.
    auto* m = static_cast<CScriptRef*>(a_->FindVarByName("bound")->obj);
    EXPECT_EQ(m->boundSelf.obj, pa->obj);
    const RValue* list = a_->FindVarByName("list");
    EXPECT_EQ(list->arr->elements[1].i64 >> 32, REFTYPE_INSTANCE);
    EXPECT_EQ(int32_t(list->arr->elements[1].i64), b_->id);
    EXPECT_EQ(list->arr->elements[2].i64 >> 32, REFTYPE_SPRITE);
}

// A frame loaded over live values that moved on since it was saved, loaded
// before (its structs are the loader's, which a load reads into again): the
// room must come back as the frame holds it, whatever changed, so a save
// after the load gives the frame's bytes again. Each case changes the live
// room another way.
TEST_F(StateReaderTest, ALoadOverChangedValuesGivesTheFrameBack) {
    struct Case {
        const char* what;
        void (*change)(CInstance* a, CInstance* b);
        bool saved = true;  // whether a save shows the change
    };
    auto pack = [](CInstance* i) { return i->FindVarByName("pack")->obj; };
    static ZZObjectBase* (*packOf)(CInstance*) = +pack;
    const Case cases[] = {
        {"numbers, a bool and a text changed",
         [](CInstance* a, CInstance* b) {
             a->AddRealByName("hp", 1);
             a->AddBoolByName("alive", false);
             b->AddStringByName("name", "Bo");
         }},
        {"references pointed elsewhere, one made a text",
         [](CInstance* a, CInstance* b) {
             a->AddReferenceByName("target", (int64_t(REFTYPE_INSTANCE) << 32) | uint32_t(b->id));
             b->AddReferenceByName("look", (int64_t(REFTYPE_SPRITE) << 32) | 9u);
             b->AddStringByName("target", "nobody");
         }},
        {"a text made a number and a number a text",
         [](CInstance* a, CInstance*) {
             a->AddRealByName("name", 3);
             a->AddStringByName("hp", "full");
         }},
        {"an array grown, another shrunk",
         [](CInstance* a, CInstance* b) {
             RValue* list = a->FindVarByName("list");
             RValue v = Real(9);
             Array_StoreElement(list, &v, nullptr, 6);
             Array_Resize(b->FindVarByName("list")->arr, 1);
         }},
        {"an array replaced by a struct, an element by an array",
         [](CInstance* a, CInstance* b) {
             a->AddObjectByName("list", NewStruct());
             RValue* list = b->FindVarByName("list");
             RValue inner{};
             inner.kind = KIND_ARRAY;
             inner.arr = Array_New();
             Array_StoreElement(list, &inner, nullptr, 0);
             RValue_Release(&inner);
         }},
        {"a struct given a variable, another one losing one",
         [](CInstance* a, CInstance* b) {
             packOf(a)->AddRealByName("extra", 7);
             RValue* y = packOf(b)->varMap->Remove(Variable_FindOrAddId("y"));
             RValue_Release(y);
             RValuePool_Free(y, nullptr);
         }},
        {"a struct replaced by a number, another set to undefined inside",
         [](CInstance* a, CInstance* b) {
             a->AddRealByName("pack", 0);
             RValue u{};
             u.kind = KIND_UNDEFINED;
             packOf(b)->AddRValueByName("x", &u);
         }},
        {"both made to hold one struct, which the frame holds apart",
         [](CInstance* a, CInstance* b) {
             RValue v = Object(packOf(a));
             b->AddRValueByName("pack", &v);
         }},
        {"a text holding a NUL after the frame's letters",
         [](CInstance*, CInstance* b) {
             b->AddStringByName("name", "Ada.list");  // the frame's next name after its NUL
             RefString* text = b->FindVarByName("name")->str;
             const_cast<char*>(text->text)[3] = 0;
         },
         false},
        {"the nested structs in an array changed and swapped",
         [](CInstance* a, CInstance*) {
             RValue* kids = packOf(a)->FindVarByName("kids");
             std::swap(kids->arr->elements[0], kids->arr->elements[1]);
             kids->arr->elements[0].obj->AddRealByName("n", 42);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {  // a room of its own for each case
            TearDown();
            SetUp();
        }
        a_ = Managed(0, 10, 20);
        b_ = Managed(1, 30, 40);
        for (CInstance* i : {a_, b_}) {
            ZZObjectBase* p = NewStruct();
            p->AddRealByName("x", i->x);
            p->AddRealByName("y", i->y);
            RValue kid1 = Object(NewStruct()), kid2 = Object(NewStruct());
            kid1.obj->AddRealByName("n", 1);
            kid2.obj->AddStringByName("tag", "two");
            SetArray(p, "kids", {kid1, kid2});
            i->AddObjectByName("pack", p);
            i->AddRealByName("hp", 5);
            i->AddBoolByName("alive", true);
            i->AddStringByName("name", "Ada");
            SetArray(i, "list", {Real(1), Real(2), Real(3)});
            i->AddReferenceByName("target", (int64_t(REFTYPE_INSTANCE) << 32) | uint32_t(i->id));
            i->AddReferenceByName("look", (int64_t(REFTYPE_SPRITE) << 32) | 3u);
        }
        const Saved first = Save();
        ASSERT_TRUE(Load(first));  // the structs are now the loader's
        ZZObjectBase* const packA = packOf(a_);
        ASSERT_EQ(Save().bytes, first.bytes);
        c.change(a_, b_);
        if (c.saved) ASSERT_NE(Save().bytes, first.bytes);
        ASSERT_TRUE(Load(first));
        const Saved again = Save();
        EXPECT_EQ(again.bytes, first.bytes) << FirstDifference(again.bytes, first.bytes);
        ZZObjectBase* pa = packOf(a_);
        ZZObjectBase* pb = packOf(b_);
        EXPECT_NE(pa, pb);
        EXPECT_EQ(pa->prototype, Struct_ObjectPrototype());
        EXPECT_STREQ(pa->className, "___struct___");
        EXPECT_EQ(RefString_Length(b_->FindVarByName("name")->str), 3u);
        // What was unchanged read into again, not made anew.
        if (std::string(c.what).rfind("numbers", 0) == 0) EXPECT_EQ(pa, packA);
    }
}

// Saves and loads expect each name's value to be of the kind seen under it
// the frame before. A value that changes kind, to one of another size or a
// text, must be written and read back as what it is now, on an instance and
// in a struct it holds.
TEST_F(StateReaderTest, AValueChangingKindUnderItsNameComesBackAsItIs) {
    struct Case {
        const char* what;
        RValue before;
        RValue after;
    };
    auto int32 = [](int32_t n) {
        RValue v{};
        RValue_InitInt32(&v, n);
        return v;
    };
    RValue undefined{};
    undefined.kind = KIND_UNDEFINED;
    RValue yes{};
    RValue_InitBool(&yes, true);
    const Case cases[] = {
        {"a number made an int32", Real(2.5), int32(77)},
        {"an int32 made a number", int32(77), Real(2.5)},
        {"a bool made undefined", yes, undefined},
        {"undefined made a number", undefined, Real(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        CInstance* a = Managed(0, 1, 2);
        ZZObjectBase* inner = NewStruct();
        a->AddObjectByName("pack", inner);
        // Several names: the first of a run is written another way.
        static const char* const kNames[] = {"k1", "k2", "k3"};
        for (ZZObjectBase* o : {static_cast<ZZObjectBase*>(a), inner}) {
            for (const char* name : kNames) {
                RValue v = c.before;
                o->AddRValueByName(name, &v);
            }
            o->AddRealByName("after", 3);
        }
        // Two frames saved and loaded: both sides have seen the kinds.
        const Saved first = Save();
        ASSERT_TRUE(Load(first));
        ASSERT_EQ(Save().bytes, first.bytes);
        // The load may have made the struct anew.
        for (ZZObjectBase* o : {static_cast<ZZObjectBase*>(a), a->FindVarByName("pack")->obj}) {
            for (const char* name : kNames) {
                RValue v = c.after;
                o->AddRValueByName(name, &v);
            }
        }
        const Saved changed = Save();
        ASSERT_TRUE(Load(first));
        ASSERT_EQ(Save().bytes, first.bytes);
        ASSERT_TRUE(Load(changed));
        EXPECT_EQ(Save().bytes, changed.bytes) << FirstDifference(Save().bytes, changed.bytes);
        for (ZZObjectBase* o : {static_cast<ZZObjectBase*>(a), a->FindVarByName("pack")->obj}) {
            for (const char* name : kNames) {
                const RValue* v = o->FindVarByName(name);
                ASSERT_TRUE(v);
                EXPECT_EQ(RValue_GetKind(v), RValue_GetKind(&c.after)) << name;
                EXPECT_EQ(v->i64, c.after.i64) << name;
            }
            EXPECT_EQ(o->FindVarByName("after")->real, 3);
        }
    }
}

TEST_F(StateReaderTest, LoadedCurvesStayOutOfTheCurveTable) {
    Populate();
    const Saved s = Save();
    const int32_t curves = AnimCurveManager::Count();
    for (int32_t k = 0; k < 5; ++k) ASSERT_TRUE(Load(s));
    EXPECT_EQ(AnimCurveManager::Count(), curves);
    auto* curve = static_cast<CAnimCurve*>(b_->FindVarByName("curve")->obj);
    EXPECT_STREQ(curve->name, "fade");
    ASSERT_EQ(curve->channels.size(), 1u);
    EXPECT_EQ(curve->channels[0]->points[0]->value, 0.5f);
}

TEST_F(StateReaderTest, TheRoomIsBroughtInLineWithTheFrame) {
    Populate();
    const Saved s = Save();
    CInstance* unmanaged = room_->CreateInstance(0, 0, 0);
    unmanaged->flags = INSTANCE_FLAG_CREATED;
    CInstance* later = Managed(0, 7, 7);  // made after the frame: destroyed by the load
    ASSERT_TRUE(Load(s));
    EXPECT_TRUE(later->flags & INSTANCE_FLAG_DESTROYED);
    EXPECT_FALSE(unmanaged->flags & INSTANCE_FLAG_DESTROYED);
    room_->RemoveDeadInstances();
    EXPECT_EQ(LiveManaged(), 2);

    // b leaves the room altogether: it is made again with its id, its layer
    // and its saved fields, and what named it finds it again.
    const int32_t oldId = b_->id;
    b_->flags |= INSTANCE_FLAG_DESTROYED;
    room_->RemoveDeadInstances();
    ASSERT_EQ(LiveManaged(), 1);
    ErrorRaiseCapture capture;
    ASSERT_TRUE(Load(s));
    EXPECT_FALSE(capture.Raised()) << capture.Text();
    const std::vector<CInstance*> now = Rollback::SelectManagedInstances();
    ASSERT_EQ(now.size(), 2u);
    CInstance* remade = now[0] == a_ ? now[1] : now[0];
    EXPECT_EQ(remade->id, oldId);
    EXPECT_EQ(Instance_FindById(oldId), remade);
    EXPECT_EQ(remade->object_index, 1);
    EXPECT_EQ(remade->x, 30);
    EXPECT_EQ(remade->y, 40);
    const RValue* list = a_->FindVarByName("list");
    EXPECT_EQ(Instance_FindById(int32_t(list->arr->elements[1].i64)), remade);
}

// A saved instance gone from the room comes back on the layer it was saved on,
// with its saved depth, and a struct naming it resolves to it.
TEST_F(StateReaderTest, AnInstanceMadeAgainTakesItsLayerAndIsNamedAgain) {
    CLayer* layer = LayerManager_AddLayer(room_, 100, "Players", LAYER_SPACE_ROOM);
    a_ = Managed(0, 0, 0);
    b_ = Managed(1, 5, 6);
    b_->flags &= ~uint32_t(INSTANCE_FLAG_ON_LAYER);
    LayerManager_AddInstance(room_, layer, b_, 0);
    b_->depth = 40;
    ZZObjectBase* memo = NewStruct();
    RValue bv = Object(b_);
    memo->AddRValueByName("target", &bv);
    RValue mv = Object(memo);
    a_->AddRValueByName("memo", &mv);
    const Saved s = Save();
    const int32_t oldId = b_->id;
    b_->flags |= INSTANCE_FLAG_DESTROYED;
    room_->RemoveDeadInstances();
    ASSERT_EQ(LayerManager_GetInstanceLayerId(room_, oldId), -1);
    ErrorRaiseCapture capture;
    ASSERT_TRUE(Load(s));
    EXPECT_FALSE(capture.Raised()) << capture.Text();
    CInstance* remade = Instance_FindById(oldId);
    ASSERT_NE(remade, nullptr);
    EXPECT_EQ(remade->object_index, 1);
    EXPECT_EQ(LayerManager_GetInstanceLayerId(room_, oldId), layer->id);
    EXPECT_EQ(remade->layer, layer->id);
    EXPECT_EQ(remade->depth, 40);
    EXPECT_EQ(a_->FindVarByName("memo")->obj->FindVarByName("target")->obj, remade);
    EXPECT_EQ(LiveManaged(), 2);
}

// The id of a saved instance that is gone may be held by another instance:
// one of the saved object is taken as the saved instance, one of another
// object refuses the load.
TEST_F(StateReaderTest, AnIdHeldByAnotherInstanceIsTakenOrRefused) {
    struct Case {
        int32_t holderObject;
        bool loads;
    };
    for (const Case c : {Case{1, true}, Case{0, false}}) {
        TearDown();
        SetUp();
        a_ = Managed(0, 0, 0);
        b_ = Managed(1, 30, 40);
        const Saved s = Save();
        const int32_t oldId = b_->id;
        b_->flags |= INSTANCE_FLAG_DESTROYED;
        room_->RemoveDeadInstances();
        auto* holder = new CInstance(1, 2, oldId, c.holderObject, true);
        room_->AddInstance(holder);
        holder->flags &= ~uint32_t(INSTANCE_FLAG_MANAGED);  // so the load's walk does not take it
        ErrorRaiseCapture capture;
        EXPECT_EQ(Load(s), c.loads) << c.holderObject;
        EXPECT_EQ(Instance_FindById(oldId), holder);
        if (c.loads) {
            EXPECT_FALSE(capture.Raised()) << capture.Text();
            EXPECT_EQ(holder->x, 30);
            EXPECT_TRUE(holder->flags & INSTANCE_FLAG_MANAGED);
        } else {
            EXPECT_EQ(std::string(capture.Text()), "Instance " + std::to_string(oldId) +
                                                       " of the rollback state cannot be made again: an instance of "
                                                       "object 0 (o_player) holds its id.");
            EXPECT_EQ(holder->x, 1);
        }
    }
}

TEST_F(StateReaderTest, AStructNamingAnInstanceThatIsGoneRaises) {
    a_ = Managed(0, 0, 0);
    // Not managed, so not in the frame: nothing brings it back.
    CInstance* u = room_->CreateInstance(0, 0, 1);
    u->flags = INSTANCE_FLAG_CREATED;
    ZZObjectBase* s = NewStruct();
    RValue uv = Object(u);
    s->AddRValueByName("target", &uv);
    RValue sv = Object(s);
    a_->AddRValueByName("memo", &sv);
    const Saved saved = Save();
    const int32_t oldId = u->id;
    u->flags |= INSTANCE_FLAG_DESTROYED;
    room_->RemoveDeadInstances();
    ErrorRaiseCapture capture;
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(std::string(capture.Text()),
              "Couldn't find instance " + std::to_string(oldId) + " of object 1 (o_ghost) referenced in rollback data.");
}

TEST_F(StateReaderTest, StandaloneInstancesTakeTheRecordsAndNoRoom) {
    Populate();
    const Saved s = Save();
    Buffer_Standard buffer(const_cast<char*>(s.bytes.data()), uint32_t(s.bytes.size()), BUFFER_FIXED, 1, false);
    std::vector<CInstance*> out;
    ASSERT_TRUE(Rollback::DeserializeStandaloneInstances(&buffer, &out));
    EXPECT_EQ(buffer.position, s.bytes.size());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->id, 0);
    EXPECT_EQ(out[0]->x, 10);
    EXPECT_EQ(out[1]->object_index, 1);
    EXPECT_EQ(out[0]->FindVarByName("pack")->obj, out[1]->FindVarByName("pack")->obj);
    EXPECT_STREQ(RValue_StringText(out[0]->FindVarByName("name")), "Ada");
    EXPECT_EQ(LiveManaged(), 2);  // the room is as it was
    for (CInstance* i : out) EXPECT_FALSE(i->inObjectLists);  // nor are its objects' lists
}

// Malformed frames: the first bytes of a one-instance section whose record
// holds one variable "v", then the value under test.
TEST_F(StateReaderTest, MalformedValuesAreRefusedWithTheirError) {
    Managed(0, 0, 0);
    const Saved base = Save();
    const std::string head = base.bytes.substr(0, base.bytes.size() - 4);  // up to the variable count
    struct Case {
        const char* what;
        std::string value;
        bool loads;
        const char* raised;
    };
    const Case cases[] = {
        {"ordinal out of range", Bytes().u32(KIND_REF).s32(3).b, true,
         "Instance mapping is enabled but we tried to deserialise an out of range index. 3 is not in [0, 1]."},
        {"back-reference to nothing", Bytes().u32(KIND_OBJECT).s32(0).s32(0).u8(1).s32(9).b, true,
         "RefID 9 has no object (malformed input?)."},
        {"unknown reference kind", Bytes().u32(KIND_OBJECT).s32(0).s32(0).u8(7).b, false,
         "Invalid ReferenceKind 7 (malformed input?)."},
        {"a weak reference", Bytes().u32(KIND_OBJECT).s32(0).s32(6).u8(0).s32(0).s32(0).b, true,
         "No idea how to create OBJECT_KIND=6."},
        {"a pointer", Bytes().u32(KIND_PTR).u64(0xDEADBEEF).b, true, "Invalid RValue in deserialisation."},
        {"an unknown kind", Bytes().u32(KIND_VEC3).b, false, "Invalid RValue in deserialisation."},
        {"an array longer than the frame", Bytes().u32(KIND_ARRAY).u8(0).s32(0).s32(0x7FFFFFFF).b, false,
         "Array length 2147483647 is more than the rollback state holds (malformed input?)."},
        {"a negative variable count", Bytes().u32(KIND_OBJECT).s32(0).s32(0).u8(0).s32(0).s32(-1).b, false,
         "Variable count -1 is more than the rollback state holds (malformed input?)."},
        {"a curve with too many channels", Bytes().u32(KIND_OBJECT).s32(0).s32(11).u8(0).s32(0).text("c").s32(1000).s32(0).b,
         false, "Channel count 1000 is more than the rollback state holds (malformed input?)."},
        {"a text without its end", Bytes().u32(KIND_STRING).b + "abc", false, ""},
        {"a cut double", Bytes().u32(KIND_REAL).b + "abc", false, ""},
        {"an id given twice", Bytes().u32(KIND_ARRAY).u8(0).s32(4).s32(1).u32(KIND_ARRAY).u8(0).s32(4).s32(0).b, false,
         "RefID 4 is given twice (malformed input?)."},
    };
    for (const Case& c : cases) {
        const std::string frame = head + Bytes().s32(1).text("v").b + c.value;
        Buffer_Standard buffer(const_cast<char*>(frame.data()), uint32_t(frame.size()), BUFFER_FIXED, 1, false);
        std::vector<int32_t> ids = base.ids;
        ErrorRaiseCapture capture;
        EXPECT_EQ(Rollback::DeserializeInstances(&buffer, ids.data(), int32_t(ids.size() * 4)), c.loads) << c.what;
        EXPECT_STREQ(capture.Text(), c.raised) << c.what;
        if (c.loads) {
            const RValue* v = Rollback::SelectManagedInstances()[0]->FindVarByName("v");
            ASSERT_NE(v, nullptr) << c.what;
            const uint32_t k = RValue_GetKind(v);
            EXPECT_TRUE(k == KIND_UNDEFINED || (k == KIND_OBJECT && !v->obj)) << c.what << " holds kind " << k;
        }
    }
}

TEST_F(StateReaderTest, CutFramesAndCountsAreRefused) {
    Populate();
    const Saved s = Save();
    // Every prefix of a good frame is refused or loads without reading past it.
    for (size_t cut = 0; cut < s.bytes.size(); cut += 7) {
        std::string part = s.bytes.substr(0, cut);
        Buffer_Standard buffer(part.data(), uint32_t(part.size()), BUFFER_FIXED, 1, false);
        ErrorRaiseCapture capture;
        std::vector<CInstance*> out;
        EXPECT_FALSE(Rollback::DeserializeStandaloneInstances(&buffer, &out)) << cut;
        EXPECT_LE(buffer.position, part.size());
    }
    // An id list that claims more ids than it has.
    std::vector<int32_t> ids = s.ids;
    ids[0] = 50;
    Buffer_Standard buffer(const_cast<char*>(s.bytes.data()), uint32_t(s.bytes.size()), BUFFER_FIXED, 1, false);
    ErrorRaiseCapture capture;
    EXPECT_FALSE(Rollback::DeserializeInstances(&buffer, ids.data(), int32_t(ids.size() * 4)));
    EXPECT_STREQ(capture.Text(), "Instance id list of 50 ids in 20 bytes (malformed input?).");
}

}  // namespace
