// Animation curves from bytecode: the animcurve_* builtins and the curve,
// channel and point properties, reached by programs in a data file loaded
// with the registration start-up installs. The file's ACRV chunk gives
// "curve_fade" in slot 0 (channels "alpha" and "x"), an empty slot 1 and
// "curve_one" in slot 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "asm.h"
#include "runner/code/code.h"
#include "runner/code/code_runner.h"
#include "runner/code/js_object.h"
#include "runner/core/reftype.h"
#include "runner/core/value_objects.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/frame_loop.h"
#include "runner/run/main_entry.h"
#include "runner/run/process.h"
#include "runner/run/run_state.h"
#include "runner/sequence/anim_curve.h"
#include "runner/sprite/sprite.h"
#include "runner/vm/vm.h"
#include "runner/world/instance.h"
#include "support/runtime_state.h"
#include "support/values.h"
#include "support/script_wad.h"
#include "support/wad_fixture.h"

namespace {

class AnimCurveScript : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        RuntimeState_Reset();
        World();
        Runner_InstallHooks();
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
        RunState_Reset();
    }
    void TearDown() override {
        Error_SetThrowing(false);
        Room_SetCurrent(nullptr, -1);
        delete room_;
        World();
        AnimCurveManager::Reset();
        RuntimeState_Reset();
        RunState_Reset();
        WadFixture::TearDown();
    }
    static void World() {
        Room_FreeAll();
        Instance_ResetAll();
        Sprite_FreeAll();
        VM_Reset();
    }

    // One script per program (f0, f1, ...), loaded with start-up's registration.
    bool Build(const std::vector<std::string>& programs) {
        const bool built = ScriptWad_Load(programs, 3, &image_, [](CWadWriter& w) {
            WadCurve fade{false, "curve_fade", {}};
            fade.channels.push_back({"alpha", 0, 16, {{0, 0}, {1, 10}}});
            fade.channels.push_back({"x", 0, 16, {{0, 5}, {1, 5}}});
            WadCurve one{false, "curve_one", {}};
            one.channels.push_back({"only", 0, 16, {{0, 1}}});
            w.AddCurves({fade, WadCurve{true, {}, {}}, one});
        });
        if (!built) return false;
        room_ = new CRoom();
        Room_SetCurrent(room_, 0);
        return true;
    }

    // Runs script i with the arguments; `error` gets what it raised ("" for nothing).
    static HeldValue Run(int32_t i, std::vector<RValue> args, std::string* error) {
        Error_ClearPending();
        Error_SetLastErrorText("");
        HeldValue result;
        RValue_InitUnset(&result);
        EXPECT_TRUE(Script_Perform(CALLABLE_SCRIPT_BASE + i, nullptr, nullptr, int32_t(args.size()), &result,
                                   args.data()));
        for (RValue& a : args) RValue_Release(&a);
        *error = Error_GetLastErrorText() ? Error_GetLastErrorText() : "";
        Error_ClearPending();
        return result;
    }

    // A value as the tables below write it: numbers as "%g", curves, channels
    // and points by kind and name, other structs as "struct".
    static std::string Describe(const RValue& v) {
        char text[64];
        switch (RValue_GetKind(&v)) {
            case KIND_REAL:
            case KIND_BOOL: std::snprintf(text, sizeof text, "%g", v.real); return text;
            case KIND_UNDEFINED: return "undefined";
            case KIND_UNSET: return "unset";
            case KIND_STRING: return std::string("\"") + RValue_StringText(&v) + "\"";
            case KIND_ARRAY: {
                std::string s = "[";
                for (int32_t i = 0; v.arr && i < v.arr->length; ++i) s += (i ? "," : "") + Describe(v.arr->elements[i]);
                return s + "]";
            }
            case KIND_OBJECT: {
                if (!v.obj) return "null";
                if (auto* c = SequenceObject_As<CAnimCurve>(v.obj, OBJECT_KIND_ANIMCURVE))
                    return std::string("curve ") + (c->name ? c->name : "-");
                if (auto* c = SequenceObject_As<CAnimCurveChannel>(v.obj, OBJECT_KIND_ANIMCURVE_CHANNEL))
                    return std::string("channel ") + (c->name ? c->name : "-");
                if (v.obj->objectKind == OBJECT_KIND_CURVE_POINT) return "point";
                return "struct";
            }
            default: return "kind " + std::to_string(RValue_GetKind(&v));
        }
    }

    // A new channel of linear points (x, y), kept by the global struct.
    static CAnimCurveChannel* Channel(const char* name, std::initializer_list<std::pair<float, float>> points) {
        auto* c = new CAnimCurveChannel();
        GC_GetGlobalObject()->AddObjectByName(name, c);
        c->name = Sequence_CopyText(name);
        for (auto [x, y] : points) c->AddPoint(Point(x, y));
        return c;
    }
    static CCurvePoint* Point(float x, float y) {
        auto* p = new CCurvePoint();
        p->posx = x, p->value = y;
        return p;
    }
    static RValue ArrayOf(std::initializer_list<ZZObjectBase*> items, double extra = -1) {
        RValue a{};
        ArrayRecord* r = RValue_NewOwnedArray(&a);
        for (ZZObjectBase* o : items) {
            RValue v = Obj(o);
            ArrayRecord_Append(r, &v);
        }
        if (extra >= 0) {
            RValue n = Real(extra);
            ArrayRecord_Append(r, &n);
        }
        return a;
    }
    static ZZObjectBase* PlainStruct() {
        ZZObjectBase* s;
        JS_NewStruct(&s);
        GC_GetGlobalObject()->AddObjectByName("plain", s);
        return s;
    }

    std::vector<uint8_t> image_;
    CRoom* room_ = nullptr;
};

// call NAME with argument0..argument(n-1) and return what it answered.
std::string Call(const char* name, int n) {
    std::string text;
    for (int i = n - 1; i >= 0; --i) text += "push.v builtin.argument" + std::to_string(i) + "\n";
    return text + "call " + name + " " + std::to_string(n) + "\nret.v";
}

TEST_F(AnimCurveScript, TheBuiltinsFindCurvesAndChannelsByIndexNameAndStruct) {
    ASSERT_TRUE(Build({Call("animcurve_get", 1), Call("animcurve_get_channel", 2),
                       Call("animcurve_get_channel_index", 2), Call("animcurve_channel_evaluate", 2),
                       Call("animcurve_exists", 1)}));
    enum { kGet, kGetChannel, kChannelIndex, kEvaluate, kExists };
    CAnimCurve* fade = AnimCurveManager::GetCurve(0);
    ASSERT_NE(fade, nullptr);
    ASSERT_EQ(AnimCurveManager::Capacity(), 3);
    RValue ref{};
    RValue_InitRef(&ref, 0x100000A, 2);  // a curve reference to slot 2
    ZZObjectBase* plain = PlainStruct();
    struct Case {
        int program;
        std::vector<RValue> args;
        const char* result;
        const char* error;
    } cases[] = {
        {kGet, {Real(0)}, "curve curve_fade", ""},
        {kGet, {ref}, "curve curve_one", ""},
        {kGet, {Obj(fade)}, "curve curve_fade", ""},
        {kGet, {Real(1)}, "-1", "animcurve_get() - specified curve not valid"},
        {kGet, {Obj(plain)}, "-1", "animcurve_get() - specified curve not valid"},
        {kGet, {Real(3)}, "-1", "invalid reference to (animcurve) - requested 3 max is 3"},
        {kGetChannel, {Real(0), Str("x")}, "channel x", ""},
        {kGetChannel, {Obj(fade), Real(1)}, "channel x", ""},
        {kGetChannel, {Real(0), Str("X")}, "-1", ""},  // names compare exactly, and no match is no error
        {kGetChannel, {Real(1), Real(0)}, "-1", ""},   // an empty slot ends quietly
        {kGetChannel, {Real(0), Real(99)}, "-1", "animcurve_get_channel() - specified channel index out of range"},
        {kGetChannel, {Real(0), Real(-1)}, "-1", "animcurve_get_channel() - specified channel index out of range"},
        {kGetChannel,
         {Obj(plain), Real(0)},
         "-1",
         "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)"},
        {kChannelIndex, {Real(0), Str("x")}, "1", ""},
        {kChannelIndex, {Obj(fade), Str("nope")}, "-1", ""},
        {kChannelIndex, {Real(1), Str("x")}, "-1", "animcurve_get() - specified curve not valid"},
        {kChannelIndex, {Real(0), Real(1)}, "-1", "animcurve_get_channel() - second parameter must be channel name"},
        {kEvaluate, {Obj(fade->channels[0]), Real(0.25)}, "2.5", ""},
        {kEvaluate, {Obj(fade->channels[0]), Real(7)}, "10", ""},
        {kEvaluate,
         {Obj(fade), Real(0)},
         "0",
         "animcurve_channel_evaluate() - first parameter is not valid animation curve channel"},
        {kExists, {Real(0)}, "1", ""},
        {kExists, {ref}, "1", ""},
        {kExists, {Real(1)}, "0", ""},
        {kExists, {Real(99)}, "0", ""},  // past the table: no error
        {kExists, {Kind(KIND_UNDEFINED)}, "0", ""},
        {kExists, {Obj(fade)}, "1", ""},
        {kExists, {Obj(plain)}, "0", ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.program) + " " + (c.args.empty() ? "" : Describe(c.args[0])) +
                     (c.args.size() > 1 ? ", " + Describe(c.args[1]) : ""));
        std::string error;
        const HeldValue result = Run(c.program, c.args, &error);
        EXPECT_EQ(Describe(result), c.result);
        if (*c.error) EXPECT_NE(error.find(c.error), std::string::npos) << error;
        else EXPECT_EQ(error, "");
    }
}

TEST_F(AnimCurveScript, ScriptsBuildCurvesAndDestroyOnlyTheirOwn) {
    // c = animcurve_create(); ch = animcurve_channel_new(); ch.name = "y";
    // p = animcurve_point_new(); p.posx = 1; p.value = 4; ch.points = [?, p]
    // (a point at 0 from argument0), c.channels[0] = ch; answer
    // animcurve_channel_evaluate(animcurve_get_channel(c, "y"), 0.5).
    const std::string build = R"(
        call animcurve_create 0
        pop.v.v global.c
        call animcurve_channel_new 0
        pop.v.v global.ch
        push.s "y"
        conv.s.v
        push.v global.ch
        pop.v.v target.name
        call animcurve_point_new 0
        pop.v.v global.p
        push.d 1
        conv.d.v
        push.v global.p
        pop.v.v target.posx
        push.d 4
        conv.d.v
        push.v global.p
        pop.v.v target.value
        push.v builtin.argument0
        push.v global.ch
        pushi 0
        pop.v.v target.points[]
        push.v global.p
        push.v global.ch
        pushi 1
        pop.v.v target.points[]
        push.v global.ch
        push.v global.c
        pushi 0
        pop.v.v target.channels[]
        push.d 0.5
        conv.d.v
        push.s "y"
        conv.s.v
        push.v global.c
        call animcurve_get_channel 2
        call animcurve_channel_evaluate 2
        ret.v)";
    const std::string destroyThenExists = R"(
        push.v builtin.argument0
        call animcurve_destroy 1
        popz.v
        push.v builtin.argument0
        call animcurve_exists 1
        ret.v)";
    ASSERT_TRUE(Build({build, destroyThenExists, Call("animcurve_destroy", 1)}));
    std::string error;
    CCurvePoint* start = Point(0, 2);
    GC_GetGlobalObject()->AddObjectByName("start", start);
    EXPECT_EQ(Describe(Run(0, {Obj(start)}, &error)), "3");
    EXPECT_EQ(error, "");
    CAnimCurve* made = AnimCurveManager::GetCurve(1);  // the first free slot
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->fromDataFile);
    EXPECT_EQ(made->index, 1);
    EXPECT_EQ(AnimCurveManager::Count(), 3);

    // A made curve goes, and its struct no longer counts as existing.
    EXPECT_EQ(Describe(Run(1, {Obj(made)}, &error)), "0");
    EXPECT_EQ(error, "");
    EXPECT_EQ(AnimCurveManager::GetCurve(1), nullptr);
    EXPECT_EQ(made->index, -1);
    // Destroyed once, it is no curve any more for a second destroy by index.
    Run(2, {Real(1)}, &error);
    EXPECT_NE(error.find("animcurve_destroy() - specified curve not valid"), std::string::npos) << error;
    // The data file's curves stay.
    for (RValue arg : {Real(0), Obj(AnimCurveManager::GetCurve(2))}) {
        EXPECT_EQ(Describe(Run(1, {arg}, &error)), "1");
        EXPECT_NE(error.find("animcurve_destroy() - can't delete a curve created in the IDE"), std::string::npos)
            << error;
    }
}

// ---- properties -------------------------------------------------------------------------

// A fresh curve per case: channels "a" (linear, (0, 0) to (1, 10), evaluated
// once so its samples are made), "b" and "c", and a spare point made before
// that evaluation.
struct Curve {
    CAnimCurve* curve;
    CAnimCurveChannel *a, *b, *c;
    CCurvePoint* spare;
    int32_t curveStamp;  // before the case ran
};

constexpr int32_t kWhole = ARRAY_WHOLE_VALUE_INDEX;

struct PropertyCase {
    const char* owner;  // "curve", "channel" (a), "point" (a's second)
    const char* property;
    int32_t index;
    std::function<RValue(const Curve&)> write;  // null: a read
    const char* result;                         // what a read answers
    const char* error;
    std::function<void(const Curve&)> check;
};

std::string PropertyProgram(const PropertyCase& c) {
    const std::string index = c.index == kWhole ? "" : "pushi " + std::to_string(c.index) + "\n";
    const std::string place = std::string("target.") + c.property + (c.index == kWhole ? "" : "[]");
    if (c.write) return "push.v builtin.argument1\npush.v builtin.argument0\n" + index + "pop.v.v " + place + "\nexit.i";
    return "push.v builtin.argument0\n" + index + "push.v " + place + "\nret.v";
}

TEST_F(AnimCurveScript, CurveChannelAndPointPropertiesReadAndWrite) {
    auto value = [](double v) { return [v](const Curve&) { return Real(v); }; };
    const char* const appendOnly =
        " property is invalid\nYou can only overwrite an existing entry or add a new one just following the "
        "existing entries";
    const std::string channelsAt5 = std::string("Array index 5 passed to channels") + appendOnly;
    const std::string pointsAt3 = std::string("Array index 3 passed to points") + appendOnly;
    const PropertyCase cases[] = {
        // Reads.
        {"curve", "channels", kWhole, nullptr, "[channel a,channel b,channel c]", "", nullptr},
        {"curve", "channels", 1, nullptr, "channel b", "", nullptr},
        {"curve", "channels", 9, nullptr, "unset", "Trying to access entry 9 in an array with 3 elements", nullptr},
        {"channel", "points", -1, nullptr, "unset", "Trying to access entry -1 in an array with 2 elements",
         nullptr},
        {"channel", "name", kWhole, nullptr, "\"a\"", "", nullptr},
        {"channel", "type", 0, nullptr, "unset", "trying to index a property which is not an array", nullptr},
        {"point", "value", kWhole, nullptr, "10", "", nullptr},
        // "type" and "iterations" empty the samples; the next evaluation makes
        // them by the new type.
        {"channel", "type", kWhole, value(2), "", "",
         [](const Curve& k) {
             EXPECT_EQ(k.a->type, 2);
             EXPECT_EQ(k.a->SampleCount(), 0);
             k.a->Evaluate(0.5f);
             EXPECT_EQ(k.a->SampleCount(), 2 * 16 + 1);
         }},
        {"channel", "iterations", kWhole, value(4.7), "", "",
         [](const Curve& k) {
             EXPECT_EQ(k.a->iterations, 4);
             EXPECT_EQ(k.a->SampleCount(), 0);
         }},
        {"channel", "type", 0, value(2), "", "trying to index a property which is not an array",
         [](const Curve& k) { EXPECT_EQ(k.a->type, 0); }},
        // A whole point list acts at once; a point put at an index waits for
        // the channel or one of its points to change.
        {"channel", "points", kWhole,
         [](const Curve& k) {
             CCurvePoint* end = Point(1, 20);
             GC_GetGlobalObject()->AddObjectByName("end", end);
             return ArrayOf({k.spare, end});
         },
         "", "", [](const Curve& k) { EXPECT_FLOAT_EQ(k.a->Evaluate(0.5f), 15); }},
        {"channel", "points", 0, [](const Curve& k) { return Obj(k.spare); }, "", "",
         [](const Curve& k) {
             EXPECT_EQ(k.a->points[0], k.spare);
             EXPECT_FLOAT_EQ(k.a->Evaluate(0.5f), 5);
             k.a->points[1]->MarkChanged();
             EXPECT_FLOAT_EQ(k.a->Evaluate(0.5f), 10);
         }},
        {"channel", "points", 2, [](const Curve& k) { return Obj(k.spare); }, "", "",
         [](const Curve& k) { EXPECT_EQ(k.a->PointCount(), 3); }},
        {"channel", "points", 3, [](const Curve& k) { return Obj(k.spare); }, "", pointsAt3.c_str(),
         [](const Curve& k) { EXPECT_EQ(k.a->PointCount(), 2); }},
        {"channel", "points", 0, [](const Curve& k) { return Obj(k.b); }, "", "Parameter passed to points property is not a point",
         nullptr},
        {"channel", "points", kWhole, [](const Curve& k) { return ArrayOf({k.spare}, 3); }, "",
         "Entry 1 in array passed to points property is not a point",
         [](const Curve& k) { EXPECT_EQ(k.a->PointCount(), 2); }},
        // A point's value marks it: the next evaluation sees it.
        {"point", "value", kWhole, value(20), "", "",
         [](const Curve& k) { EXPECT_FLOAT_EQ(k.a->Evaluate(0.5f), 10); }},
        {"point", "posx", kWhole, value(0.5), "", "",
         [](const Curve& k) { EXPECT_FLOAT_EQ(k.a->Evaluate(0.25f), 5); }},
        // Channels: append just after the end, nowhere further.
        {"curve", "channels", 3, [](const Curve& k) { return Obj(k.b); }, "", "",
         [](const Curve& k) {
             ASSERT_EQ(k.curve->channels.size(), 4u);
             EXPECT_EQ(k.curve->channels[3], k.b);
             EXPECT_GT(k.curve->changeStamp, k.curveStamp);
         }},
        {"curve", "channels", 5, [](const Curve& k) { return Obj(k.b); }, "", channelsAt5.c_str(),
         [](const Curve& k) { EXPECT_EQ(k.curve->channels.size(), 3u); }},
        {"curve", "channels", 0, [](const Curve& k) { return Obj(k.spare); }, "",
         "Parameter passed to channels property is not an animation curve channel",
         [](const Curve& k) { EXPECT_EQ(k.curve->channels[0], k.a); }},
        {"curve", "channels", kWhole, [](const Curve& k) { return ArrayOf({k.c, k.a}); }, "", "",
         [](const Curve& k) {
             ASSERT_EQ(k.curve->channels.size(), 2u);
             EXPECT_EQ(k.curve->channels[0], k.c);
             EXPECT_EQ(k.curve->FindChannel("a"), k.a);
             EXPECT_GT(k.curve->changeStamp, k.curveStamp);
         }},
        {"curve", "channels", kWhole, [](const Curve& k) { return ArrayOf({k.c}, 1); }, "",
         "Entry 1 in array passed to channels property is not an animation curve channel",
         [](const Curve& k) { EXPECT_EQ(k.curve->channels.size(), 3u); }},
        {"curve", "channels", kWhole, value(5), "", "",  // not an array: ignored
         [](const Curve& k) {
             EXPECT_EQ(k.curve->channels.size(), 3u);
             EXPECT_EQ(k.curve->changeStamp, k.curveStamp);
         }},
        // Names take the text of any value.
        {"curve", "name", kWhole, value(12), "", "", [](const Curve& k) { EXPECT_STREQ(k.curve->name, "12"); }},
        {"channel", "name", kWhole, [](const Curve&) { return Str("alpha"); }, "", "",
         [](const Curve& k) { EXPECT_STREQ(k.a->name, "alpha"); }},
        {"curve", "name", 0, value(12), "", "trying to index a property which is not an array",
         [](const Curve& k) { EXPECT_EQ(k.curve->name, nullptr); }},
    };
    std::vector<std::string> programs;
    for (const PropertyCase& c : cases) programs.push_back(PropertyProgram(c));
    ASSERT_TRUE(Build(programs));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const PropertyCase& c = cases[i];
        SCOPED_TRACE(std::string(c.owner) + "." + c.property + (c.index == kWhole ? "" : "[" + std::to_string(c.index) + "]") +
                     (c.write ? " written" : " read"));
        Curve k{AnimCurveManager::NewCurve(), Channel("a", {{0, 0}, {1, 10}}), Channel("b", {}), Channel("c", {}),
                Point(0, 10), 0};
        GC_GetGlobalObject()->AddObjectByName("spare", k.spare);
        for (CAnimCurveChannel* ch : {k.a, k.b, k.c}) k.curve->AddChannel(ch);
        EXPECT_FLOAT_EQ(k.a->Evaluate(0.5f), 5);
        k.curveStamp = k.curve->changeStamp;
        ZZObjectBase* owner = std::string(c.owner) == "curve"     ? static_cast<ZZObjectBase*>(k.curve)
                              : std::string(c.owner) == "channel" ? static_cast<ZZObjectBase*>(k.a)
                                                                  : k.a->points[1];
        std::vector<RValue> args = {Obj(owner)};
        if (c.write) args.push_back(c.write(k));
        std::string error;
        HeldValue result;
        if (!c.write && c.index != kWhole) {
            // The interpreter reads a property whole and indexes the array
            // itself; compiled code hands the index to the getter.
            RValue_LoadOrGet(&result, owner->prototype->FindVarByName(c.property), owner, c.index);
            error = Error_Pending() ? Error_LastText() : "";
            Error_ClearPending();
        } else {
            result = Run(int32_t(i), args, &error);
        }
        if (!c.write) {
            EXPECT_EQ(Describe(result), c.result);
        }
        if (*c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
        if (c.check) c.check(k);
        AnimCurveManager::DestroyCurve(k.curve);
    }
}

}  // namespace
