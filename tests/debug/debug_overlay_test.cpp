// The debug overlay's builtins: views, sections and controls with their
// defaults, handles that are not the overlay's refused quietly, references
// made by ref_create, and button callbacks kept in global variables and run in
// the next asynchronous pass once pressed.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/core/variables.h"
#include "runner/debug/debug_overlay.h"
#include "runner/io/debug_callbacks.h"
#include "runner/world/instance.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"

namespace {

int g_pressed = 0;
void F_Pressed(RValue&, CInstance*, CInstance*, int, RValue*) { ++g_pressed; }

class DebugOverlayBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        DebugOverlayFunctions_Register();
        Function_Add("test_pressed", F_Pressed, 1, 1);
        Function_Find("test_pressed", &pressed_);
        Error_SetThrowing(true);
        g_pressed = 0;
    }
    void TearDown() override {
        DebugCallbacks_Clear();
        DebugOverlay_ClearModel();
        RuntimeState_Reset();
    }
    static HeldValue Call(const char* name, std::vector<RValue> args) { return CallTaking(name, std::move(args)); }
    static std::string Raised(const char* name, std::vector<RValue> args) {
        return RaisedTaking(name, std::move(args));
    }
    static DBGControl* Control(const HeldValue& v) {
        return RValue_GetKind(&v) == KIND_PTR ? DebugOverlay_FindControl(v.ptr) : nullptr;
    }
    static RValue Handle(const HeldValue& v) {
        RValue h{};
        h.kind = KIND_PTR;
        h.ptr = v.ptr;
        return h;
    }
    int32_t pressed_ = -1;
};

RValue DbgRef(int32_t index) {
    RValue v{};
    RValue_InitRef(&v, REFTYPE_DBGREF, index);
    return v;
}

TEST_F(DebugOverlayBuiltins, SectionBeforeAnyViewAndTheControlsDefaults) {
    HeldValue section = Call("dbg_section", {Str("stats")});
    DBGView* view = DebugOverlay_CurrentView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->name, "Default");
    EXPECT_EQ((std::vector<int32_t>{view->x, view->y, view->width, view->height}),
              (std::vector<int32_t>{-1, -1, 500, 400}));
    EXPECT_EQ(view->current, section.ptr);
    EXPECT_EQ(DebugOverlay_Flags() & (kDebugOverlayOpenBit | kDebugOverlayViewsBit),
              kDebugOverlayOpenBit | kDebugOverlayViewsBit);

    const int32_t r = DebugRef_Create("hp", GC_GetGlobalObject(), Variable_FindOrAddId("hp"), kDebugNoIndex);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::vector<double> numbers;  // the first three settings
        std::string text;
    } cases[] = {
        {"dbg_slider", {DbgRef(r)}, {2.2250738585072014e-308, 1.7976931348623157e308, -1}, ""},
        // The integer slider's default maximum is held to the largest integer.
        {"dbg_slider_int", {DbgRef(r)}, {0, double(INT32_MAX), -1}, ""},
        {"dbg_slider_int", {DbgRef(r), Real(-1e12), Real(2.9), Str("x"), Real(1.5)}, {double(INT32_MIN), 2, 1}, ""},
        {"dbg_text_separator", {Str("right"), Real(2)}, {1.0, 0, 0}, "right"},
        {"dbg_text_separator", {Str("middle"), Real(1)}, {0.5, 0, 0}, "middle"},
        {"dbg_text_input", {DbgRef(r)}, {0, 0, 0}, "s"},
    };
    for (const Case& c : cases) {
        DBGControl* control = Control(Call(c.name, c.args));
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ((std::vector<double>{control->numbers[0], control->numbers[1], control->numbers[2]}), c.numbers)
            << c.name;
        EXPECT_EQ(control->text, c.text) << c.name;
    }
    // An array of references makes one control each with the same label; the last is answered.
    ArrayRecord* pair = Array_New();
    for (RValue ref : {DbgRef(r), DbgRef(r)}) ArrayRecord_Append(pair, &ref);
    RValue refs{};
    refs.kind = KIND_ARRAY;
    refs.arr = pair;
    HeldValue last = Call("dbg_checkbox", {refs, Str("alive")});
    DBGControl* checkbox = Control(last);
    ASSERT_NE(checkbox, nullptr);
    EXPECT_EQ(checkbox->label, "alive");
    EXPECT_EQ(checkbox->section->controls.back().get(), checkbox);
    EXPECT_EQ(checkbox->section->controls.size(), size_t(std::size(cases)) + 2);
    EXPECT_EQ(Control(Call("dbg_watch", {DbgRef(r)}))->label, "hp") << "no label shows the reference's name";
}

TEST_F(DebugOverlayBuiltins, HandlesThatAreNotTheOverlaysAreFalse) {
    HeldValue view = Call("dbg_view", {Str("v"), Bool(true)});
    HeldValue text = Call("dbg_text", {Str("hello")});
    for (const char* name : {"dbg_view_exists", "dbg_section_exists", "dbg_control_exists", "dbg_view_delete",
                             "dbg_section_delete", "dbg_control_delete", "dbg_set_view", "dbg_set_section"}) {
        EXPECT_EQ(RealOf(Call(name, {Real(3)})), 0) << name;
        EXPECT_EQ(RealOf(Call(name, {Str("v")})), 0) << name;
        RValue stray{};
        stray.kind = KIND_PTR;
        stray.ptr = &g_pressed;
        EXPECT_EQ(RealOf(Call(name, {stray})), 0) << name;
    }
    EXPECT_EQ(RealOf(Call("dbg_control_exists", {Handle(text)})), 1);
    EXPECT_EQ(RealOf(Call("dbg_control_delete", {Handle(text)})), 1);
    EXPECT_EQ(RealOf(Call("dbg_control_delete", {Handle(text)})), 0);
    EXPECT_EQ(RealOf(Call("dbg_view_delete", {Handle(view)})), 1);
    EXPECT_EQ(DebugOverlay_CurrentView(), nullptr);
    EXPECT_EQ(RealOf(Call("is_mouse_over_debug_overlay", {})), 0);
    EXPECT_EQ(RealOf(Call("is_keyboard_used_debug_overlay", {})), 0);
    EXPECT_EQ(RealOf(Call("dbg_get_gamepad_input", {})), -1);
}

TEST_F(DebugOverlayBuiltins, ButtonsKeepTheirCallbacksInGlobalsAndPressesRunNextPass) {
    HeldValue button = Call("dbg_button", {Str("go"), Real(pressed_)});
    HeldValue sprite = Call("dbg_sprite_button", {Real(pressed_), DbgRef(DebugRef_Create("s", GC_GetGlobalObject(),
                                                                                          Variable_FindOrAddId("s"),
                                                                                          kDebugNoIndex)),
                                                  DbgRef(0)});
    ZZObjectBase* globals = GC_GetGlobalObject();
    for (const char* name : {"@@DbgRef0@@", "@@DbgRef1@@"}) {
        const RValue* stored = globals->FindSlot(Variable_FindId(name));
        ASSERT_NE(stored, nullptr) << name;
        EXPECT_EQ(RealOf(*stored), pressed_);
    }
    DBGControl* b = Control(button);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((std::vector<double>{b->numbers[0], b->numbers[1]}), (std::vector<double>{150, 25}));
    EXPECT_EQ(Control(sprite)->numbers[8], -1);
    EXPECT_TRUE(DebugOverlay_PressButton(b));
    EXPECT_EQ(g_pressed, 0) << "a press waits for the asynchronous pass";
    DebugCallbacks_Run();
    EXPECT_EQ(g_pressed, 1);
    EXPECT_EQ(Raised("dbg_button", {Str("no"), Real(-7)}), "argument 1 needs to be function");
    EXPECT_EQ(Raised("dbg_sprite_button", {Real(-7), DbgRef(0), DbgRef(0)}), "argument 0 needs to be function");
}

TEST_F(DebugOverlayBuiltins, RefCreateOfStructsAndOtherReferences) {
    RValue s{};
    ZZObjectBase* target = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    s.kind = KIND_OBJECT;
    s.obj = target;
    HeldValue var = Call("ref_create", {s, Str("items")});
    ASSERT_EQ(RValue_GetKind(&var), KIND_REF);
    const int32_t base = int32_t(var.i64 & 0xFFFFFFFF);
    EXPECT_EQ(DebugRef_Target(DebugRef_Find(base)), target);
    HeldValue element = Call("ref_create", {DbgRef(base), Real(2)});
    const DebugRef* e = DebugRef_Find(int32_t(element.i64 & 0xFFFFFFFF));
    EXPECT_EQ(e->kind, DebugRefKind::Element);
    EXPECT_EQ(e->index, 2);
    HeldValue member = Call("ref_create", {DbgRef(base), Str("hp"), Real(1)});
    const DebugRef* m = DebugRef_Find(int32_t(member.i64 & 0xFFFFFFFF));
    EXPECT_EQ(m->kind, DebugRefKind::Member);
    EXPECT_EQ(m->index, 1);
    EXPECT_EQ(m->variable, Variable_FindId("hp"));
    RValue sprite{};
    RValue_InitRef(&sprite, REFTYPE_SPRITE, 0);
    EXPECT_EQ(Raised("ref_create", {sprite, Str("x")}), "argument 0 invalid handle, expecting dbgref got sprite");
    EXPECT_EQ(Raised("ref_create", {DbgRef(base), sprite}), "argument 1 invalid handle, expecting dbgref got sprite");
    EXPECT_NE(Raised("ref_create", {DbgRef(99), Real(1)}).find("invalid reference"), std::string::npos);
}

}  // namespace

namespace {

// A struct kept alive by the object container, with the given numbers.
ZZObjectBase* KeptStruct() {
    ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    ObjectContainer_Add(s);
    return s;
}
RValue Numbers(std::initializer_list<double> values) {
    RValue list{};
    list.kind = KIND_ARRAY;
    list.arr = Array_New();
    for (double x : values) {
        RValue v = Real(x);
        ArrayRecord_Append(list.arr, &v);
    }
    return list;
}
int32_t IdOf(const HeldValue& ref) { return int32_t(ref.i64 & 0xFFFFFFFF); }
double Read(int32_t id) {
    HeldValue v;
    return DebugRef_Get(id, &v) ? RealOf(v) : -999;
}

// Every shape of reference reads and writes its place: a variable, one of its
// elements, the element another reference selects, an element or member of
// what a parent reference holds; names carry "@" and the index.
TEST_F(DebugOverlayBuiltins, ReferencesReadAndStoreThroughEveryShape) {
    ZZObjectBase* s = KeptStruct();
    ZZObjectBase* child = KeptStruct();
    RValue items = Numbers({10, 20, 30});
    s->AddRValueByName("items", &items);
    RValue_Release(&items);
    s->AddRealByName("hp", 5);
    s->AddRealByName("at", 1);
    s->AddObjectByName("child", child);
    child->AddRealByName("speed", 3);

    const int32_t hp = IdOf(Call("ref_create", {Obj(s), Str("hp")}));
    const int32_t at = IdOf(Call("ref_create", {Obj(s), Str("at")}));
    const int32_t whole = IdOf(Call("ref_create", {Obj(s), Str("items")}));
    const int32_t second = IdOf(Call("ref_create", {Obj(s), Str("items"), Real(2)}));
    const int32_t byAt = IdOf(Call("ref_create", {Obj(s), Str("items"), DbgRef(at)}));
    const int32_t element = IdOf(Call("ref_create", {DbgRef(whole), Real(0)}));
    const int32_t elementByAt = IdOf(Call("ref_create", {DbgRef(whole), DbgRef(at)}));
    const int32_t childRef = IdOf(Call("ref_create", {Obj(s), Str("child")}));
    const int32_t speed = IdOf(Call("ref_create", {DbgRef(childRef), Str("speed")}));
    const int32_t ofNumber = IdOf(Call("ref_create", {DbgRef(hp), Real(0)}));

    struct Case {
        int32_t id;
        const char* name;
        double value, stored;
        double (*after)(ZZObjectBase*);  // where the store lands
    } cases[] = {
        {hp, "hp", 5, 7, [](ZZObjectBase* o) { return RValue_ToReal(o->FindVarByName("hp")); }},
        {second, "items@2", 30, 33,
         [](ZZObjectBase* o) { return RValue_ToReal(RValue_ArrayElementPtr(o->FindVarByName("items"), 2)); }},
        {byAt, "items@at", 20, 21,
         [](ZZObjectBase* o) { return RValue_ToReal(RValue_ArrayElementPtr(o->FindVarByName("items"), 1)); }},
        {element, "items@0", 10, 11,
         [](ZZObjectBase* o) { return RValue_ToReal(RValue_ArrayElementPtr(o->FindVarByName("items"), 0)); }},
        {elementByAt, "items@at", 21, 22,
         [](ZZObjectBase* o) { return RValue_ToReal(RValue_ArrayElementPtr(o->FindVarByName("items"), 1)); }},
        {speed, "child", 3, 4,
         [](ZZObjectBase* o) { return RValue_ToReal(o->FindVarByName("child")->obj->FindVarByName("speed")); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DebugRef_Find(c.id)->name, c.name) << c.name;
        EXPECT_EQ(Read(c.id), c.value) << c.name;
        RValue v = Real(c.stored);
        EXPECT_TRUE(DebugRef_Set(c.id, &v)) << c.name;
        EXPECT_EQ(c.after(s), c.stored) << c.name;
    }
    // The index reference is followed as it changes; unreadable, the whole
    // variable is read instead.
    s->AddRealByName("at", 2);
    EXPECT_EQ(Read(byAt), 33);
    EXPECT_EQ(Read(elementByAt), 33);
    RValue v = Real(1);
    EXPECT_FALSE(DebugRef_Set(ofNumber, &v)) << "a number holds no element";
    HeldValue out;
    EXPECT_FALSE(DebugRef_Get(ofNumber, &out));
}

// A reference never keeps its target alive: once the struct is collected, or
// the instance destroyed, every reference on it reads as gone; ids stay.
TEST_F(DebugOverlayBuiltins, ReferencesToACollectedTargetReadAsGone) {
    ZZObjectBase* loose = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    loose->AddRealByName("hp", 5);
    const int32_t hp = DebugRef_Create("hp", loose, Variable_FindOrAddId("hp"), kDebugNoIndex);
    const int32_t element = DebugRef_CreateElement(hp, 0);
    EXPECT_EQ(Read(hp), 5);
    GC_CollectFull();
    HeldValue out;
    EXPECT_FALSE(DebugRef_Get(hp, &out));
    EXPECT_FALSE(DebugRef_Get(element, &out));
    RValue v = Real(1);
    EXPECT_FALSE(DebugRef_Set(hp, &v));
    EXPECT_EQ(DebugRef_Create("hp", KeptStruct(), Variable_FindOrAddId("hp"), kDebugNoIndex), element + 1);

    // A destroyed instance is gone at once, before the collector frees it.
    auto* instance = new CInstance(100001);
    ObjectContainer_Add(instance);
    instance->AddRealByName("hp", 3);
    const int32_t onInstance = DebugRef_Create("hp", instance, Variable_FindOrAddId("hp"), kDebugNoIndex);
    EXPECT_EQ(Read(onInstance), 3);
    instance->flags |= INSTANCE_FLAG_DESTROYED;
    EXPECT_FALSE(DebugRef_Get(onInstance, &out));
    EXPECT_FALSE(DebugRef_Set(onInstance, &v));
}

}  // namespace
