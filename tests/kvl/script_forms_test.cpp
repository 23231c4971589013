// Forms that compiled and did something other than their script: a with
// range kept under a name moved self where it was declared (the statement
// before the loop wrote the first target, the one after it the last),
// argument_count divided as a C++ integer, and s.m() had no form (the caller
// ran as self). Each is run here as the script means it.
#include <gtest/gtest.h>

#include <string>

#include "kvl/kvl.h"
#include "runner/core/variables.h"
#include "support/runtime_state.h"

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

}  // namespace
