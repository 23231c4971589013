#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "runner/builtins/array_functions.h"
#include "runner/builtins/value_functions.h"
#include "runner/core/array.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_helpers.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

namespace {

class ArrayBuiltins : public ::testing::Test {
public:
    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        ValueFunctions_Register();
        Error_ClearPending();
    }
    void TearDown() override {
        strings_.clear();
        Error_ClearPending();
        RuntimeState_Reset();
    }

    // An array of the given values, as a raw value holding one count; counted
    // items are taken over (so nested AR and Str need no release).
    static RValue AR(std::initializer_list<RValue> items) {
        RValue v{};
        v.arr = Array_New();
        v.kind = KIND_ARRAY;
        for (RValue item : items) {
            ArrayRecord_Append(v.arr, &item);
            RValue_Release(&item);
        }
        return v;
    }
    static HeldValue A(std::initializer_list<RValue> items) { return HeldValue(AR(items)); }
    // A string the fixture holds until the test ends.
    const RValue& S(const char* text) { return strings_.emplace_back(Str(text)); }
    static uint32_t KindOf(const RValue& v) { return RValue_GetKind(&v); }

    // Calls a builtin through the table as the program does; the error it
    // raised is left in error_ (empty for none).
    template <class... T>
    HeldValue Call(const char* name, const T&... given) {
        return CallBuiltinReporting(name, &error_, given...);
    }

    static RValue Undef() { return Kind(KIND_UNDEFINED); }

    std::string error_;
    std::deque<HeldValue> strings_;
};

// ---- what shortening leaves behind ------------------------------------------------------

// Each shortening leaves its own content in the slots it vacates, and
// lengthening within the capacity shows that content again. The elements are
// strings: a vacated slot that still held one would show a released string.
TEST_F(ArrayBuiltins, VacatedSlotsShowWhatTheShorteningLeft) {
    struct Row {
        const char* what;
        std::function<void(ArrayBuiltins&, RValue&)> shorten;
        uint32_t lastKind;  // of element 2 once the length is 3 again
    };
    const Row rows[] = {
        {"array_resize to 1", [](ArrayBuiltins& t, RValue& a) { t.Call("array_resize", a, Real(1)); }, KIND_UNDEFINED},
        {"array_pop", [](ArrayBuiltins& t, RValue& a) { t.Call("array_pop", a); }, KIND_UNDEFINED},
        {"array_shift", [](ArrayBuiltins& t, RValue& a) { t.Call("array_shift", a); }, KIND_UNSET},
        {"array_delete with a move", [](ArrayBuiltins& t, RValue& a) { t.Call("array_delete", a, Real(0), Real(1)); },
         KIND_REAL},
        {"array_delete of the last", [](ArrayBuiltins& t, RValue& a) { t.Call("array_delete", a, Real(2), Real(1)); },
         KIND_UNDEFINED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HeldValue a = A({Str("a"), Str("b"), Str("c")});
        const int32_t capacity = a.arr->capacity;
        row.shorten(*this, a);
        EXPECT_EQ(error_, "");
        ASSERT_LT(a.arr->length, 3);
        Call("array_resize", a, Real(3));
        ASSERT_EQ(a.arr->length, 3);
        EXPECT_EQ(a.arr->capacity, capacity) << "storage never shrinks or moves here";
        EXPECT_EQ(RValue_GetKind(&a.arr->elements[2]), row.lastKind);
        if (row.lastKind == KIND_REAL) {
            EXPECT_EQ(a.arr->elements[2].real, 0);
        }
    }
    // array_resize to 1 leaves undefined in both slots it vacated.
    HeldValue b = A({Str("a"), Str("b"), Str("c")});
    Call("array_resize", b, Real(1));
    Call("array_resize", b, Real(3));
    EXPECT_EQ(TextOf(b), "[ \"a\",undefined,undefined ]");

    // Fresh storage reads as 0, whichever store lengthened the array.
    HeldValue c = Call("array_create", Real(2), S("x"));
    Call("array_set", c, Real(5), Real(7));
    EXPECT_EQ(TextOf(c), "[ \"x\",\"x\",0,0,0,7 ]");
}

// ---- the main paths -----------------------------------------------------------------------

TEST_F(ArrayBuiltins, CreateLengthAndRead) {
    EXPECT_EQ(TextOf(Call("array_create", Real(3))), "[ 0,0,0 ]");
    EXPECT_EQ(TextOf(Call("array_create", Real(0), S("x"))), "[  ]");
    EXPECT_EQ(TextOf(Call("array_create")), "[  ]");
    HeldValue inner = A({Real(1)});
    HeldValue shared = Call("array_create", Real(2), inner);
    EXPECT_EQ(shared.arr->elements[0].arr, inner.arr);
    EXPECT_EQ(shared.arr->elements[1].arr, inner.arr);

    HeldValue a = A({Real(1), AR({Real(2), Real(3)}), Str("s")});
    struct Row {
        const char* name;
        std::vector<RValue> args;
        double expected;
    } rows[] = {
        {"array_length", {a}, 3},          {"array_length", {Real(4)}, 0},      {"array_length_1d", {a}, 3},
        {"array_length_2d", {a, Real(1)}, 2}, {"array_length_2d", {a, Real(0)}, 0}, {"array_length_2d", {a, Real(3)}, 0},
        {"array_length_2d", {a, Real(-1)}, 0}, {"array_height_2d", {a}, 3},     {"array_height_2d", {Real(1)}, 0},
    };
    for (const Row& row : rows) {
        std::vector<RValue> copies = row.args;
        HeldValue r = CallBuiltin(row.name, copies);
        EXPECT_EQ(RealOf(r), row.expected) << row.name << " " << TextOf(row.args[0]);
    }
    EXPECT_EQ(RealOf(Call("array_height_2d", a, a)), 0) << "exactly one argument";

    EXPECT_EQ(TextOf(Call("array_get", a, Real(2))), "s");
    EXPECT_EQ(TextOf(Call("@@array_get_2D@@", a, Real(1), Real(1))), "3");
    EXPECT_EQ(TextOf(Call("array_first", a)), "1");
    EXPECT_EQ(TextOf(Call("array_last", a)), "s");
    HeldValue empty = A({});
    EXPECT_EQ(KindOf(Call("array_first", empty)), KIND_UNDEFINED);
    EXPECT_EQ(KindOf(Call("array_last", empty)), KIND_UNDEFINED);
    EXPECT_EQ(KindOf(Call("array_pop", empty)), KIND_UNDEFINED);
    EXPECT_EQ(KindOf(Call("array_shift", empty)), KIND_UNDEFINED);
}

TEST_F(ArrayBuiltins, StoreForms) {
    HeldValue a = A({Real(1), Real(2), Real(3)});
    EXPECT_EQ(KindOf(Call("array_set", a, Real(3), Real(4))), KIND_UNDEFINED);
    EXPECT_EQ(TextOf(Call("array_set_pre", a, Real(0), Real(10))), "10");
    EXPECT_EQ(TextOf(Call("array_set_post", a, Real(1), Real(20))), "2");
    EXPECT_EQ(TextOf(a), "[ 10,20,3,4 ]");

    // The two-dimensional forms grow the outer array and make its element an array.
    HeldValue g = A({Real(1)});
    Call("array_set_2D", g, Real(2), Real(1), S("x"));
    EXPECT_EQ(error_, "");
    EXPECT_EQ(TextOf(g), "[ 1,0,[ 0,\"x\" ] ]");
    EXPECT_EQ(TextOf(Call("array_set_2D_pre", g, Real(2), Real(0), Real(5))), "5");
    EXPECT_EQ(TextOf(Call("array_set_2D_post", g, Real(2), Real(1), Real(6))), "x");
    EXPECT_EQ(TextOf(g), "[ 1,0,[ 5,6 ] ]");
    // post reads first: an index past the inner array is stored, then reported.
    Call("array_set_2D_post", g, Real(2), Real(3), Real(9));
    EXPECT_EQ(error_, "array_set_2d_post :: variable Index [3] out of range [2]");
    EXPECT_EQ(TextOf(g), "[ 1,0,[ 5,6,0,9 ] ]");

    // Through an element reference, as compiled chained stores do.
    HeldValue ref = Call("@@array_get@@", g, Real(2), Bool(true));
    ASSERT_EQ(RValue_GetKind(&ref), KIND_PTR);
    Call("array_set", ref, Real(0), Real(50));
    EXPECT_EQ(TextOf(Call("@@array_get@@", ref, Real(0))), "50");
    RValue value = Real(51);
    Array_SetChecked(&ref, 1, &value);
    EXPECT_EQ(TextOf(g), "[ 1,0,[ 50,51,0,9 ] ]");

    HeldValue owner = NewStructValue();
    Call("@@array_set_owner@@", Kind(KIND_INT64, reinterpret_cast<int64_t>(owner.obj)));
    EXPECT_EQ(g_CurrentArrayOwner, owner.obj);
    HeldValue made = Call("array_create", Real(1));
    EXPECT_EQ(made.arr->owner, owner.obj) << "result arrays belong to the current owner";
    g_CurrentArrayOwner = nullptr;
}

TEST_F(ArrayBuiltins, StructuralChanges) {
    struct Row {
        const char* what;
        std::function<void(ArrayBuiltins&, RValue&)> change;
        const char* expected;
    };
    const Row rows[] = {
        {"push", [](ArrayBuiltins& t, RValue& a) { t.Call("array_push", a, Real(5), Real(6)); }, "[ 1,2,3,4,5,6 ]"},
        {"insert -1", [](ArrayBuiltins& t, RValue& a) { t.Call("array_insert", a, Real(-1), t.S("x")); },
         "[ 1,2,3,\"x\",4 ]"},
        {"insert -10", [](ArrayBuiltins& t, RValue& a) { t.Call("array_insert", a, Real(-10), t.S("x")); },
         "[ \"x\",1,2,3,4 ]"},
        {"insert two at 1", [](ArrayBuiltins& t, RValue& a) { t.Call("array_insert", a, Real(1), Real(8), Real(9)); },
         "[ 1,8,9,2,3,4 ]"},
        {"insert past the end", [](ArrayBuiltins& t, RValue& a) { t.Call("array_insert", a, Real(6), t.S("x")); },
         "[ 1,2,3,4,0,0,\"x\" ]"},
        {"delete -1, 1", [](ArrayBuiltins& t, RValue& a) { t.Call("array_delete", a, Real(-1), Real(1)); },
         "[ 1,2,3 ]"},
        {"delete 2, -2", [](ArrayBuiltins& t, RValue& a) { t.Call("array_delete", a, Real(2), Real(-2)); }, "[ 1,4 ]"},
        {"delete 1, 99", [](ArrayBuiltins& t, RValue& a) { t.Call("array_delete", a, Real(1), Real(99)); }, "[ 1 ]"},
        {"delete 1.9, 1.9", [](ArrayBuiltins& t, RValue& a) { t.Call("array_delete", a, Real(1.9), Real(1.9)); },
         "[ 1,3,4 ]"},
        {"shift", [](ArrayBuiltins& t, RValue& a) { EXPECT_EQ(TextOf(t.Call("array_shift", a)), "1"); }, "[ 2,3,4 ]"},
        {"pop", [](ArrayBuiltins& t, RValue& a) { EXPECT_EQ(TextOf(t.Call("array_pop", a)), "4"); }, "[ 1,2,3 ]"},
        {"resize 6", [](ArrayBuiltins& t, RValue& a) { t.Call("array_resize", a, Real(6)); }, "[ 1,2,3,4,0,0 ]"},
        {"resize -1", [](ArrayBuiltins& t, RValue& a) { t.Call("array_resize", a, Real(-1)); }, "[  ]"},
        {"copy from 2 backwards 3", [](ArrayBuiltins& t, RValue& a) {
             HeldValue s = A({Real(5), Real(6), Real(7), Real(8)});
             t.Call("array_copy", a, Real(0), s, Real(2), Real(-3));
         }, "[ 7,6,5,4 ]"},
        {"copy to -1", [](ArrayBuiltins& t, RValue& a) {
             HeldValue s = A({Real(5), Real(6)});
             t.Call("array_copy", a, Real(-1), s, Real(0), Real(2));
         }, "[ 1,2,3,5,6 ]"},
        // Within one array the copy reads the values as they were before it.
        {"copy down within", [](ArrayBuiltins& t, RValue& a) { t.Call("array_copy", a, Real(0), a, Real(1), Real(3)); },
         "[ 2,3,4,4 ]"},
        {"copy up within", [](ArrayBuiltins& t, RValue& a) { t.Call("array_copy", a, Real(1), a, Real(0), Real(4)); },
         "[ 1,1,2,3,4 ]"},
        {"copy reversed within", [](ArrayBuiltins& t, RValue& a) { t.Call("array_copy", a, Real(0), a, Real(3), Real(-4)); },
         "[ 4,3,2,1 ]"},
    };
    for (const Row& row : rows) {
        HeldValue a = A({Real(1), Real(2), Real(3), Real(4)});
        row.change(*this, a);
        EXPECT_EQ(error_, "") << row.what;
        EXPECT_EQ(TextOf(a), row.expected) << row.what;
    }

    // Pushing nothing only sets the grow flag.
    HeldValue b = A({Real(1)});
    Call("array_push", b);
    EXPECT_EQ(TextOf(b), "[ 1 ]");
    EXPECT_TRUE(b.arr->flags & ARRAY_FLAG_GROW);

    HeldValue one = A({Real(1)}), two = A({Real(2), Real(3)}), none = A({});
    HeldValue joined = Call("array_concat", one, two, none);
    EXPECT_EQ(TextOf(joined), "[ 1,2,3 ]");
    EXPECT_NE(joined.arr, one.arr);
}

TEST_F(ArrayBuiltins, Equality) {
    struct Row {
        HeldValue a, b;
        bool equal;
    };
    Row rows[] = {
        {A({Real(1), AR({Real(2), Real(3)})}), AR({Real(1), AR({Real(2), Real(3)})}), true},
        {A({Real(1)}), AR({Real(1), Real(2)}), false},
        {A({Real(1), AR({Real(2)})}), AR({Real(1), AR({Real(3)})}), false},
        {A({Real(0.1)}), AR({Real(0.1 + 1e-6)}), true},
        {A({Real(0.1)}), AR({Real(0.1 + 1e-4)}), false},
        {A({Str("a")}), AR({Str("a")}), true},
        {A({Str("a")}), AR({Real(1)}), false},
    };
    for (Row& row : rows) EXPECT_EQ(RealOf(Call("array_equals", row.a, row.b)), row.equal) << TextOf(row.a);
    EXPECT_EQ(KindOf(Call("array_equals", Real(1), Real(1))), KIND_BOOL);
    EXPECT_EQ(RealOf(Call("array_equals", Real(1), Real(1))), 0) << "only arrays are equal";
}

// An array that holds itself: the comparison ends, and two self-holding arrays
// of the same shape are equal.
TEST_F(ArrayBuiltins, EqualityEndsOnArraysThatHoldThemselves) {
    HeldValue a = A({Real(1)}), b = A({Real(1)}), c = A({Real(2)});
    Call("array_push", a, a);
    Call("array_push", b, b);
    Call("array_push", c, c);
    ASSERT_EQ(a.arr->elements[1].arr, a.arr);
    EXPECT_EQ(RealOf(Call("array_equals", a, a)), 1);
    EXPECT_EQ(RealOf(Call("array_equals", a, b)), 1);
    EXPECT_EQ(RealOf(Call("array_equals", a, c)), 0);
    // Through a longer cycle: d = [1, [1, d]].
    HeldValue d = A({Real(1)}), inner = A({Real(1)});
    Call("array_push", inner, d);
    Call("array_push", d, inner);
    EXPECT_EQ(RealOf(Call("array_equals", d, a)), 1);
    EXPECT_EQ(error_, "");

    // Nesting without a cycle is bounded too: too deep raises, never recursing on.
    HeldValue x = A({}), y = A({});
    for (int i = 0; i < 1500; ++i) {
        HeldValue nx = Call("array_create", Real(1), x), ny = Call("array_create", Real(1), y);
        RValue_Assign(&x, &nx);
        RValue_Assign(&y, &ny);
    }
    EXPECT_EQ(RealOf(Call("array_equals", x, y)), 0);
    EXPECT_EQ(error_, "array_equals :: arrays nested deeper than 1024");
}

// ---- refusals -----------------------------------------------------------------------------

TEST_F(ArrayBuiltins, ImmutableArraysAreRefused) {
    struct Row {
        const char* name;
        std::function<void(ArrayBuiltins&, RValue&)> call;
        int argument;
    };
    const Row rows[] = {
        {"array_push", [](ArrayBuiltins& t, RValue& a) { t.Call("array_push", a, Real(9)); }, 0},
        {"array_pop", [](ArrayBuiltins& t, RValue& a) { t.Call("array_pop", a); }, 0},
        {"array_shift", [](ArrayBuiltins& t, RValue& a) { t.Call("array_shift", a); }, 0},
        {"array_insert", [](ArrayBuiltins& t, RValue& a) { t.Call("array_insert", a, Real(0), Real(9)); }, 0},
        {"array_delete", [](ArrayBuiltins& t, RValue& a) { t.Call("array_delete", a, Real(0), Real(1)); }, 0},
        {"array_resize", [](ArrayBuiltins& t, RValue& a) { t.Call("array_resize", a, Real(0)); }, 0},
        {"array_copy", [](ArrayBuiltins& t, RValue& a) {
             HeldValue s = A({Real(9)});
             t.Call("array_copy", a, Real(0), s, Real(0), Real(1));
         }, 0},
    };
    for (const Row& row : rows) {
        HeldValue a = A({Real(1), Real(2)});
        a.arr->flags |= ARRAY_FLAG_IMMUTABLE;
        row.call(*this, a);
        EXPECT_EQ(error_, std::string(row.name) + " :: argument " + std::to_string(row.argument) +
                              " cannot be an immutable array");
        EXPECT_EQ(TextOf(a), "[ 1,2 ]") << row.name;
    }
    // An immutable source is read as any other.
    HeldValue source = A({Real(7)}), destination = A({Real(1)});
    source.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    Call("array_copy", destination, Real(0), source, Real(0), Real(1));
    EXPECT_EQ(error_, "");
    EXPECT_EQ(TextOf(destination), "[ 7 ]");
}

// A ptr value is followed only while it is a live element reference: a raw
// address (even one that points at an array cell), a forged stamp, or a
// reference whose array has moved or shrunk since is refused, and nothing is
// read or written through it.
TEST_F(ArrayBuiltins, OnlyLiveElementReferencesAreFollowed) {
    HeldValue a = A({AR({Real(1)}), Real(2)});
    HeldValue live = Call("@@array_get@@", a, Real(0), Bool(true));
    ASSERT_EQ(RValue_GetKind(&live), KIND_PTR);
    ASSERT_EQ(live.ptr, &a.arr->elements[0]);

    RValue raw = Kind(KIND_PTR, reinterpret_cast<int64_t>(&a.arr->elements[0]));
    RValue forged = live;
    forged.ptr = &a.arr->elements[1];  // a cell the stamp was never given for
    RValue cell = a;                   // an array value outside any array
    RValue outside = live;
    outside.ptr = &cell;

    HeldValue moved = A({AR({Real(1)})});
    HeldValue stale = Call("@@array_get@@", moved, Real(0), Bool(true));
    Call("array_resize", moved, Real(1000));  // the storage moves
    HeldValue shrunk = A({Real(0), AR({Real(1)})});
    HeldValue cut = Call("@@array_get@@", shrunk, Real(1), Bool(true));
    Call("array_resize", shrunk, Real(1));

    const std::pair<const char*, RValue> refused[] = {
        {"raw address", raw}, {"forged stamp", forged}, {"outside any array", outside},
        {"array moved", stale}, {"element cut off", cut},
    };
    struct Form {
        const char* name;
        std::function<void(ArrayBuiltins&, const RValue&)> call;
        const char* error;
    };
    const Form forms[] = {
        {"@@array_get@@", [](ArrayBuiltins& t, const RValue& r) { t.Call("@@array_get@@", r, Real(0)); },
         "array_get :: argument 0 is not an array 3(00000003)"},
        {"@@array_get_2D@@", [](ArrayBuiltins& t, const RValue& r) { t.Call("@@array_get_2D@@", r, Real(0), Real(0)); },
         "array_get_2D :: argument 0 is not an array"},
        {"array_set", [](ArrayBuiltins& t, const RValue& r) { t.Call("array_set", r, Real(0), Real(9)); },
         "array_set :: argument 0 is not an array"},
        {"array_set_pre", [](ArrayBuiltins& t, const RValue& r) { t.Call("array_set_pre", r, Real(0), Real(9)); },
         "array_set_pre :: argument 0 is not an array"},
        {"array_set_post", [](ArrayBuiltins& t, const RValue& r) { t.Call("array_set_post", r, Real(0), Real(9)); },
         "trying to index a variable which is not an array"},
        {"array_set_2D", [](ArrayBuiltins& t, const RValue& r) { t.Call("array_set_2D", r, Real(0), Real(0), Real(9)); },
         "array_set_2d :: argument 0 is not an array"},
        {"array_set_2D_pre",
         [](ArrayBuiltins& t, const RValue& r) { t.Call("array_set_2D_pre", r, Real(0), Real(0), Real(9)); },
         "array_set_2d_pre :: argument 0 is not an array"},
        {"array_set_2D_post",
         [](ArrayBuiltins& t, const RValue& r) { t.Call("array_set_2D_post", r, Real(0), Real(0), Real(9)); },
         "array_set_2d_post :: argument 0 is not an array"},
        {"Array_SetChecked",
         [](ArrayBuiltins& t, const RValue& r) {
             RValue target = r, value = Real(9);
             Error_ClearPending();
             Array_SetChecked(&target, 0, &value);
             t.error_ = LastError();
             Error_ClearPending();
         },
         "array_set :: argument 0 is not an array"},
    };
    for (const auto& [what, reference] : refused)
        for (const Form& form : forms) {
            form.call(*this, reference);
            EXPECT_EQ(error_, form.error) << form.name << " with " << what;
        }
    EXPECT_EQ(TextOf(a), "[ [ 1 ],2 ]");
    EXPECT_EQ(TextOf(cell), "[ [ 1 ],2 ]");
    EXPECT_EQ(shrunk.arr->length, 1);

    // The live reference still works.
    Call("array_set", live, Real(1), Real(5));
    EXPECT_EQ(error_, "");
    EXPECT_EQ(TextOf(Call("@@array_get@@", live, Real(1))), "5");
    EXPECT_EQ(TextOf(a), "[ [ 1,5 ],2 ]");
}

TEST_F(ArrayBuiltins, Errors) {
    HeldValue a = A({Real(1), Real(2), Real(3)});
    HeldValue nested = A({AR({Real(1)}), Real(2)});
    struct Row {
        std::function<void(ArrayBuiltins&)> call;
        const char* error;
    };
    const Row rows[] = {
        {[&](ArrayBuiltins& t) { t.Call("array_get", a, Real(-1)); }, "array_get :: Index [2147483647] out of range [3]"},
        {[&](ArrayBuiltins& t) { t.Call("array_get", a, Real(3)); }, "array_get :: Index [3] out of range [3]"},
        {[&](ArrayBuiltins& t) { t.Call("array_get", Real(1), Real(0)); },
         "array_get :: argument 0 is not an array 0(00000000)"},
        {[&](ArrayBuiltins& t) { t.Call("array_get", a); }, "array_get :: takes 2 arguments"},
        {[&](ArrayBuiltins& t) { t.Call("@@array_get_2D@@", a, Real(0)); }, "array_get_2D :: takes 3 arguments"},
        {[&](ArrayBuiltins& t) { t.Call("@@array_get_2D@@", a, Real(0), Real(0)); },
         "array_get_2D :: first referenced entry is not an array"},
        {[&](ArrayBuiltins& t) { t.Call("@@array_get_2D@@", nested, Real(0), Real(1)); },
         "array_get_2d :: variable Index [1] out of range [1]"},
        {[&](ArrayBuiltins& t) { t.Call("@@array_get_2D@@", nested, Real(5), Real(0)); },
         "array_get_2d :: variable Index [5] out of range [2]"},
        {[&](ArrayBuiltins& t) { t.Call("array_set", a, Real(-1), Real(0)); },
         "array_set :: variable Index [-1] out of range [3]"},
        {[&](ArrayBuiltins& t) { t.Call("array_set", a, Real(0)); }, "array_set :: takes 3 arguments"},
        {[&](ArrayBuiltins& t) { t.Call("array_set", t.S("a"), Real(0), Real(0)); },
         "array_set :: argument 0 is not an array"},
        {[&](ArrayBuiltins& t) { t.Call("array_set_pre", a, Real(-2), Real(0)); },
         "array_set_pre :: variable Index [-2] out of range [3]"},
        {[&](ArrayBuiltins& t) { t.Call("array_set_pre", a, Real(0)); }, "array_set_pre :: takes 3 arguments"},
        {[&](ArrayBuiltins& t) { t.Call("array_set_post", a, Real(3), Real(0)); },
         "array_set_post :: variable Index [3] out of range [3]"},
        {[&](ArrayBuiltins& t) { t.Call("array_set_post", Real(0), Real(0), Real(0)); },
         "trying to index a variable which is not an array"},
        {[&](ArrayBuiltins& t) { t.Call("array_set_2D", a, Real(0), Real(0)); }, "array_set_2d :: takes 4 arguments"},
        {[&](ArrayBuiltins& t) { t.Call("array_set_2D", Real(0), Real(0), Real(0), Real(0)); },
         "array_set_2d :: argument 0 is not an array"},
        {[&](ArrayBuiltins& t) { t.Call("array_set_2D", a, Real(-1), Real(0), Real(0)); },
         "array_set_2d :: variable Index [-1] out of range [3]"},
        {[&](ArrayBuiltins& t) { t.Call("array_set_2D", nested, Real(0), Real(-1), Real(0)); },
         "array_set_2d :: variable Index [-1] out of range [1]"},
        {[&](ArrayBuiltins& t) { t.Call("array_set_2D_pre", a, Real(0), Real(0)); },
         "array_set_2d_pre :: takes 4 arguments"},
        {[&](ArrayBuiltins& t) { t.Call("array_set_2D_pre", Real(0), Real(0), Real(0)); },
         "array_set_2d_pre :: argument 0 is not an array"},
        {[&](ArrayBuiltins& t) { t.Call("array_set_2D_post", Real(0), Real(0)); },
         "array_set_2d_post :: argument 0 is not an array"},
        {[&](ArrayBuiltins& t) { t.Call("array_insert", a, Real(0)); }, "array_insert :: takes at least 3 arguments."},
        {[&](ArrayBuiltins& t) { t.Call("array_delete", a, Real(0)); }, "array_delete :: takes 3 arguments."},
        {[&](ArrayBuiltins& t) { t.Call("array_copy", a, Real(0), a, Real(0)); }, "array_copy :: takes 5 arguments"},
        {[&](ArrayBuiltins& t) { t.Call("array_copy", a, Real(0), Real(0), Real(0), Real(1)); },
         "array_copy :: argument 2 is not an array"},
        {[&](ArrayBuiltins& t) { t.Call("array_concat", a); },
         "array_concat :: needs at least 2 arguments to operate on"},
        {[&](ArrayBuiltins& t) { t.Call("array_concat", a, Real(1)); }, "array_concat :: argument 1 is not an array"},
        {[&](ArrayBuiltins& t) { t.Call("array_equals", a); }, "array_equals :: takes 2 arguments"},
        {[&](ArrayBuiltins& t) { t.Call("array_pop"); }, "array_pop :: argument 0 is not an array"},
        {[&](ArrayBuiltins& t) { t.Call("array_push", Real(1), Real(2)); }, "array_push :: argument 0 is not an array"},
        // Sizes are read whole: no int holds these, and none wraps into another size.
        {[&](ArrayBuiltins& t) { t.Call("array_create", Real(1099511627776.0)); },
         "array_create :: invalid size 1099511627776"},
        {[&](ArrayBuiltins& t) { t.Call("array_create", Real(std::nan("")), Real(1)); },
         "array_create :: invalid size NaN"},
        {[&](ArrayBuiltins& t) { t.Call("array_resize", a, Real(1099511627776.0)); },
         "array_resize :: invalid size 1099511627776"},
        {[&](ArrayBuiltins& t) { t.Call("array_resize", a, Real(-HUGE_VAL)); },
         "array_resize :: invalid size -Infinity"},
    };
    for (const Row& row : rows) {
        row.call(*this);
        EXPECT_EQ(error_, row.error);
    }
    EXPECT_EQ(TextOf(a), "[ 1,2,3 ]") << "no refused call changed the array";
    EXPECT_EQ(TextOf(nested), "[ [ 1 ],2 ]");

    // array_concat's refusal still leaves its new empty array as the result.
    EXPECT_EQ(TextOf(Call("array_concat", a, Real(1))), "[  ]");

    // array_delete outside the array only warns.
    HeldValue empty = A({});
    ConsoleCapture capture;
    Call("array_delete", empty, Real(0), Real(1));
    EXPECT_EQ(error_, "");
    EXPECT_TRUE(capture.contains("array_delete :: index is not within the array bounds.")) << capture.all();
    Call("array_delete", a, Real(-4), Real(1));
    EXPECT_EQ(TextOf(a), "[ 1,2,3 ]");
}

}  // namespace
