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
    EXPECT_EQ(DebugRef_Get(base)->object, target);
    HeldValue element = Call("ref_create", {DbgRef(base), Real(2)});
    const DebugRef* e = DebugRef_Get(int32_t(element.i64 & 0xFFFFFFFF));
    EXPECT_EQ(e->kind, DebugRefKind::Element);
    EXPECT_EQ(e->index, 2);
    HeldValue member = Call("ref_create", {DbgRef(base), Str("hp"), Real(1)});
    const DebugRef* m = DebugRef_Get(int32_t(member.i64 & 0xFFFFFFFF));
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
