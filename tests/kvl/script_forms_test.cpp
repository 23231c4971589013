// Forms that compiled and did something other than their script: a with
// range kept under a name moved self where it was declared (the statement
// before the loop wrote the first target, the one after it the last),
// argument_count divided as a C++ integer, and s.m() had no form (the caller
// ran as self). Each is run here as the script means it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/variables.h"
#include "runner/world/struct_functions.h"
#include "support/runtime_state.h"
#include "support/value_text.h"

namespace {

class KvlScriptForms : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        Error_SetThrowing(true);
    }
    void TearDown() override { RuntimeState_Reset(); }
};

CodeLinkVarRef v_n{"n", -1};
CodeLinkVarRef v_name{"name", -1};
CodeLinkVarRef v_m{"m", -1};

// function whoami() { return name; }
KVL_SCRIPT(kvl_Script_whoami) {
    kvl::Frame f(self, other, result);
    return f.Return(f.Self(v_name));
}

// function half() { return argument_count / 2; }
KVL_SCRIPT(kvl_Script_half) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv);
    return f.Return(args.count() / 2);
}

// with (b) { n += 10; } kept as a named range first: nothing moves until the
// loop runs, and everything after the loop is self's again, also after a
// break out of it.
TEST_F(KvlScriptForms, AWithRangeMovesSelfOnlyForItsLoop) {
    v_n.id = Variable_FindOrAddId("n");
    kvl::Value a = kvl::NewStruct();
    kvl::Value b = kvl::NewStruct();
    kvl::Field(a.AsObject(), v_n) = 0;
    kvl::Field(b.AsObject(), v_n) = 0;
    {
        kvl::Frame f(a.AsObject(), nullptr, "kvl_Script_test");
        auto w = f.With(b);
        f.Self(v_n) += 1;  // before the loop: a
        for (auto target : w) f.Self(v_n) += 10;
        f.Self(v_n) += 100;  // after it: a
        for (auto target : w) {
            f.Self(v_n) += 1000;
            break;
        }
        f.Self(v_n) += 10000;  // after a break: a
        EXPECT_EQ(f.self(), a.AsObject());
    }
    EXPECT_EQ(kvl::Field(a.AsObject(), v_n).AsReal(), 10101);
    EXPECT_EQ(kvl::Field(b.AsObject(), v_n).AsReal(), 1010);
}

// argument_count is a real: halved it gives a half, not a C++ quotient.
TEST_F(KvlScriptForms, ArgumentCountIsAReal) {
    kvl::Frame f(nullptr, nullptr, "kvl_Script_test");
    const struct {
        int passed;
        double half;
    } cases[] = {{0, 0}, {1, 0.5}, {3, 1.5}, {4, 2}};
    for (const auto& c : cases) {
        kvl::Value r;
        switch (c.passed) {
            case 0: r = f.Call(kvl_Script_half); break;
            case 1: r = f.Call(kvl_Script_half, 1); break;
            case 3: r = f.Call(kvl_Script_half, 1, 2, 3); break;
            default: r = f.Call(kvl_Script_half, 1, 2, 3, 4); break;
        }
        EXPECT_EQ(r.AsReal(), c.half) << c.passed << " arguments";
    }
}

// s.m() runs m with s as self when m is unbound, with its own self when it is
// bound; m() of the same value read first runs it with the caller as self.
TEST_F(KvlScriptForms, AMethodOfAStructRunsWithTheSelfTheScriptGivesIt) {
    v_name.id = Variable_FindOrAddId("name");
    v_m.id = Variable_FindOrAddId("m");
    kvl::Value caller = kvl::NewStruct();
    kvl::Value s = kvl::NewStruct();
    kvl::Value owner = kvl::NewStruct();
    kvl::Field(caller.AsObject(), v_name) = "caller"_k;
    kvl::Field(s.AsObject(), v_name) = "s"_k;
    kvl::Field(owner.AsObject(), v_name) = "owner"_k;
    kvl::Frame f(caller.AsObject(), nullptr, "kvl_Script_test");
    const struct {
        kvl::Value method;
        const char* member;  // s.m()
        const char* read;    // var m = s.m; m()
    } cases[] = {
        {kvl::Method(kvl_Script_whoami), "s", "caller"},
        {kvl::Method(kvl_Script_whoami, owner.AsObject()), "owner", "owner"},
    };
    for (const auto& c : cases) {
        f.Of(s, v_m) = c.method;
        const kvl::Value member = f.CallMember(s, v_m);
        const kvl::Value read = f.CallMethod(f.Of(s, v_m));
        EXPECT_STREQ(member.Text(), c.member);
        EXPECT_STREQ(read.Text(), c.read);
    }
}

// function who() { return name + " by " + other.name; }
KVL_SCRIPT(kvl_Script_who) {
    kvl::Frame f(self, other, result);
    kvl::Value by = f.Other(v_name);
    return f.Return(f.Self(v_name) + " by "_k + by);
}
// function fails() { ... an error on its third line }
KVL_SCRIPT(kvl_Script_fails) {
    kvl::Frame f(self, other, result);
    f.Line(3), Error_Raise("%s failed", "fails");
    return f.Return();
}

// What s.m(1) gives, or the error it raises with the top line of its trace.
std::string MemberOutcome(kvl::Frame& f, const kvl::Value& s) {
    try {
        return TextOf(kvl::raw::Get(f.CallMember(s, v_m, 1)));
    } catch (const kvl::Exception& e) {
        const int32_t message = Variable_FindId("message");
        const int32_t stack = Variable_FindId("stacktrace");
        const RValue* m = e.value.obj && message >= 0 ? e.value.obj->FindSlot(message) : nullptr;
        const RValue* t = e.value.obj && stack >= 0 ? e.value.obj->FindSlot(stack) : nullptr;
        std::string text = "threw " + (m ? TextOf(*m) : TextOf(e.value));
        if (t && RValue_ArrayLength(t) > 0) text += " at " + TextOf(*Array_ElementPtr(t->arr, 0));
        return text;
    }
}

// s.m() reads m at each call wherever s finds it (its own variable, else the
// nearest prototype's, as a static method is found), runs it with s as self
// and the caller as other, and raises its errors with their lines: the same
// as the same method bound to s, which takes the general call.
TEST_F(KvlScriptForms, AStructsMethodIsFoundAtEachCallWhereverItLives) {
    v_name.id = Variable_FindOrAddId("name");
    v_m.id = Variable_FindOrAddId("m");
    kvl::Value caller = kvl::NewStruct();
    kvl::Value s = kvl::NewStruct();
    kvl::Value statics = kvl::NewStruct();
    kvl::Value base = kvl::NewStruct();
    kvl::Field(caller.AsObject(), v_name) = "caller"_k;
    kvl::Field(s.AsObject(), v_name) = "s"_k;
    kvl::Field(statics.AsObject(), v_name) = "statics"_k;
    s.AsObject()->prototype = statics.AsObject();
    statics.AsObject()->prototype = base.AsObject();
    kvl::Frame f(caller.AsObject(), nullptr, "kvl_Script_test");
    const kvl::Value removeName = "m"_k;
    const auto remove = [&](const kvl::Value& from) {
        Variable_StructRemove(nullptr, nullptr, &kvl::raw::Get(from), &kvl::raw::Get(removeName));
    };
    const struct {
        const char* what;
        std::function<void()> change;  // made before the call
        KVLScriptFunction found;       // the unbound method s then finds, if any
        const char* outcome;
    } steps[] = {
        {"the base's", [&] { kvl::Field(base.AsObject(), v_m) = kvl::Method(kvl_Script_who); }, kvl_Script_who,
         "s by caller"},
        {"the statics' over it", [&] { kvl::Field(statics.AsObject(), v_m) = kvl::Method(kvl_Script_whoami); },
         kvl_Script_whoami, "s"},
        {"s's own over them", [&] { kvl::Field(s.AsObject(), v_m) = kvl::Method(kvl_Script_who); }, kvl_Script_who,
         "s by caller"},
        {"s's own bound elsewhere",
         [&] { kvl::Field(s.AsObject(), v_m) = kvl::Method(kvl_Script_who, statics.AsObject()); }, nullptr,
         "statics by caller"},
        {"s's own removed", [&] { remove(s); }, kvl_Script_whoami, "s"},
        {"the statics' replaced", [&] { kvl::Field(statics.AsObject(), v_m) = kvl::Method(kvl_Script_fails); },
         kvl_Script_fails, "threw fails failed at kvl_Script_fails (line 3)"},
        {"the statics' removed", [&] { remove(statics); }, kvl_Script_who, "s by caller"},
        {"no method at all", [&] { remove(base); }, nullptr, "threw "},
        {"a text in the statics", [&] { kvl::Field(statics.AsObject(), v_m) = "m"_k; }, nullptr, "threw "},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const std::string outcome = MemberOutcome(f, s);
        EXPECT_EQ(outcome.substr(0, std::string(step.outcome).size()), step.outcome) << outcome;
        EXPECT_EQ(g_StackTraceHead->name, f.name());
        if (!step.found) continue;
        // The same method bound to s, held by another struct: the general call.
        kvl::Value holder = kvl::NewStruct();
        kvl::Field(holder.AsObject(), v_m) = kvl::Method(step.found, s.AsObject());
        EXPECT_EQ(MemberOutcome(f, holder), outcome);
    }
}

}  // namespace
