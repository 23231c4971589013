// The array builtins with callbacks, searches, sets and sorting, called
// through the builtin table as the program calls them. The callback is a test
// builtin passed by its function id (the builtins wrap it in a method, as they
// do a script's id): it records every call and answers through g_answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runner/base/random.h"
#include "runner/builtins/value_functions.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

namespace {

struct Recorded {
    std::vector<std::string> args;  // the texts of the arguments
    ZZObjectBase* self;
    ZZObjectBase* other;
};
std::vector<Recorded> g_calls;
// What the callback answers; undefined when unset.
std::function<void(RValue& result, int argc, RValue* args)> g_answer;

void TestCallback(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Recorded r{{}, Object_FromInstance(self), Object_FromInstance(other)};
    for (int i = 0; i < argc; ++i) r.args.push_back(TextOf(args[i]));
    g_calls.push_back(r);
    if (g_answer) g_answer(result, argc, args);
}

RValue Undefined() { return Kind(KIND_UNDEFINED); }

// An array value of the items (whose counts it takes over).
HeldValue Arr(std::vector<RValue> items) {
    RValue v{};
    v.arr = Array_New();
    v.kind = KIND_ARRAY;
    for (RValue& x : items) {
        ArrayRecord_Append(v.arr, &x);
        RValue_Release(&x);
    }
    return HeldValue(v);
}
HeldValue Nums(std::vector<double> xs) {
    std::vector<RValue> items;
    for (double x : xs) items.push_back(Real(x));
    return Arr(items);
}

// The message of the runtime error a call raises, "" when none.
std::string Raised(const std::function<void()>& call) {
    try {
        call();
    } catch (ZZKVLException& e) {
        const RValue* v = Exception_ValueOf(&e);
        if (RValue_GetKind(v) != KIND_OBJECT) return "<not a struct>";
        return StringText(v->obj->FindVarByName("message"));
    }
    return "";
}

// The positions the callback saw, from its second argument.
std::vector<std::string> Positions() {
    std::vector<std::string> out;
    for (const Recorded& r : g_calls) out.push_back(r.args.size() > 1 ? r.args[1] : "?");
    return out;
}
std::vector<std::string> CallTexts() {
    std::vector<std::string> out;
    for (const Recorded& r : g_calls) {
        std::string s = "(";
        for (size_t i = 0; i < r.args.size(); ++i) s += (i ? ", " : "") + r.args[i];
        out.push_back(s + ")");
    }
    return out;
}

class ArrayCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        ValueFunctions_Register();
        Function_Add("test_callback", TestCallback, -1, 0);
        Function_Find("test_callback", &callbackId_);
        Error_SetThrowing(true);
        g_calls.clear();
        g_answer = nullptr;
    }
    void TearDown() override {
        g_answer = nullptr;
        g_calls.clear();
        Error_SetThrowing(false);
        RuntimeState_Reset();
    }

    RValue Fn() const { return Real(callbackId_); }

    // Calls a builtin by name with bitwise copies of the arguments, as the
    // interpreter does.
    static HeldValue Call(const char* name, std::vector<RValue> args, ZZObjectBase* self = nullptr,
                          ZZObjectBase* other = nullptr) {
        return CallBuiltin(name, args, Object_AsInstance(self), Object_AsInstance(other));
    }

    int32_t callbackId_ = -1;
};

// ---- the stretch ------------------------------------------------------------------------

// One rule of offset and length for every builtin that walks a stretch: the
// positions the callback sees, and the elements the copying builtins take, in
// visiting order, over [10, 11, 12, 13].
TEST_F(ArrayCallbacks, EveryWalkFollowsTheStretchRule) {
    const struct {
        const char* what;
        std::vector<double> offsetAndLength;
        std::vector<int> visits;  // empty with warns: the offset is outside
        bool warns;
    } cases[] = {
        {"whole array", {}, {0, 1, 2, 3}, false},
        {"offset 2", {2}, {2, 3}, false},
        {"length -1 from 0", {0, -1}, {0}, false},
        {"backwards from the end", {-1, -3}, {3, 2, 1}, false},
        {"backwards from 3", {3, -2}, {3, 2}, false},
        {"backwards from 0: one available", {0, -2}, {0}, false},
        {"offset -4 starts at 0", {-4}, {0, 1, 2, 3}, false},
        {"offset 4 is outside", {4}, {}, true},
        {"offset -5 is outside", {-5}, {}, true},
        {"fractions truncate", {1.9, 1.5}, {1}, false},
        {"offset -0.5 counts from the end", {-0.5}, {3}, false},
        {"length 0", {0, 0}, {}, false},
        {"long length clamps", {1, 100}, {1, 2, 3}, false},
        {"long negative length clamps", {-2, -100}, {2, 1, 0}, false},
    };
    const char* kWarning = " :: index is not within the array bounds.\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> positions, elements;
        for (int p : c.visits) {
            positions.push_back(std::to_string(p));
            elements.push_back(std::to_string(10 + p));
        }
        auto with = [&](std::vector<RValue> head) {
            for (double x : c.offsetAndLength) head.push_back(Real(x));
            return head;
        };
        HeldValue a = Nums({10, 11, 12, 13});
        auto textsOf = [](const HeldValue& array) {
            std::vector<std::string> out;
            for (int32_t i = 0; i < RValue_ArrayLength(&array); ++i) out.push_back(TextOf(array.arr->elements[i]));
            return out;
        };

        ConsoleCapture capture;
        g_calls.clear();
        g_answer = nullptr;
        HeldValue r = Call("array_foreach", with({a, Fn()}));
        EXPECT_EQ(Positions(), positions) << "array_foreach";
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_UNDEFINED));
        EXPECT_EQ(capture.contains(std::string("array_for_each") + kWarning), c.warns);

        g_answer = [](RValue& result, int, RValue*) { RValue_InitBool(&result, true); };
        HeldValue filtered = Call("array_filter", with({a, Fn()}));
        EXPECT_EQ(textsOf(filtered), elements) << "array_filter";
        HeldValue copied = Call("array_copy_while", with({a, Fn()}));
        EXPECT_EQ(textsOf(copied), elements) << "array_copy_while";
        g_answer = [](RValue& result, int, RValue* args) { RValue_InitReal(&result, args[1].real); };
        HeldValue mapped = Call("array_map", with({a, Fn()}));
        EXPECT_EQ(textsOf(mapped), positions) << "array_map";
        HeldValue unique = Call("array_unique", with({a}));
        EXPECT_EQ(textsOf(unique), elements) << "array_unique";
        HeldValue reversed = Call("array_reverse", with({a}));
        std::reverse(elements.begin(), elements.end());
        EXPECT_EQ(textsOf(reversed), elements) << "array_reverse";

        for (const char* name : {"array_filter", "array_map", "array_copy_while", "array_unique", "array_reverse"}) {
            EXPECT_EQ(capture.contains(std::string(name) + kWarning), c.warns) << name;
        }
    }
}

TEST_F(ArrayCallbacks, AnEmptyArrayWarnsOnlyForANonZeroOffset) {
    for (double offset : {0.0, 1.0, -1.0}) {
        HeldValue empty = Nums({});
        ConsoleCapture capture;
        HeldValue r = Call("array_find_index", {empty, Fn(), Real(offset)});
        EXPECT_EQ(r.real, -1);
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(capture.contains("array_find_index :: index is not within the array bounds."), offset != 0) << offset;
    }
}

// Each builtin's starting result comes back when the offset is outside.
TEST_F(ArrayCallbacks, AnOffsetOutsideGivesTheStartingResult) {
    const struct {
        const char* name;
        bool callback;
        std::string result;
    } cases[] = {
        {"array_find_index", true, "-1"},
        {"array_any", true, "0"},
        {"array_all", true, "1"},
        {"array_filter_ext", true, "0"},
        {"array_map_ext", true, "0"},
        {"array_map", true, "[  ]"},
        {"array_unique_ext", false, "0"},
        {"array_reverse_ext", false, "0"},
        {"array_shuffle", false, "undefined"},
        {"array_shuffle_ext", false, "undefined"},
    };
    for (const auto& c : cases) {
        HeldValue a = Nums({1, 2, 3});
        std::vector<RValue> args = {a};
        if (c.callback) args.push_back(Fn());
        args.push_back(Real(3));
        ConsoleCapture capture;
        HeldValue r = Call(c.name, args);
        EXPECT_EQ(TextOf(r), c.result) << c.name;
        EXPECT_TRUE(capture.contains(std::string(c.name) + " :: index is not within the array bounds.")) << c.name;
        EXPECT_EQ(TextOf(a), "[ 1,2,3 ]") << c.name;
    }
    EXPECT_TRUE(g_calls.empty());
}

// ---- the order of calls ----------------------------------------------------------------------

TEST_F(ArrayCallbacks, ReduceCallsWithAccumulatorElementAndPosition) {
    g_answer = [](RValue& result, int, RValue* args) { RValue_InitReal(&result, args[0].real + args[1].real); };
    const struct {
        std::vector<RValue> extra;  // initial value, offset, length
        std::vector<double> array;
        std::string result;
        std::vector<std::string> calls;
    } cases[] = {
        {{}, {1, 2, 3}, "6", {"(1, 2, 1)", "(3, 3, 2)"}},
        {{}, {5}, "5", {}},
        {{Real(7)}, {}, "7", {}},
        {{Real(10)}, {1, 2}, "13", {"(10, 1, 0)", "(11, 2, 1)"}},
        {{Undefined()}, {}, "undefined", {}},
        {{Real(0), Real(-1), Real(-2)}, {1, 2, 3, 4}, "7", {"(0, 4, 3)", "(4, 3, 2)"}},
        {{Real(100), Real(1), Real(2)}, {1, 2, 3, 4}, "105", {"(100, 2, 1)", "(102, 3, 2)"}},
    };
    for (const auto& c : cases) {
        g_calls.clear();
        HeldValue a = Nums(c.array);
        std::vector<RValue> args = {a, Fn()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        HeldValue r = Call("array_reduce", args);
        EXPECT_EQ(TextOf(r), c.result) << TextOf(a);
        EXPECT_EQ(CallTexts(), c.calls) << TextOf(a);
    }

    HeldValue empty = Nums({});
    EXPECT_EQ(Raised([&] {
                  Call("array_reduce", {empty, Fn()});
              }),
              "array_reduce :: called with both empty array and no initial value");
    // Its out-of-bounds message goes to the console without the warning's frame.
    ConsoleCapture capture;
    HeldValue a = Nums({1});
    HeldValue r = Call("array_reduce", {a, Fn(), Real(0), Real(5)});
    EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_UNDEFINED));
    EXPECT_EQ(capture.all(), "array_reduce :: index is not within the array bounds.\n");
}

TEST_F(ArrayCallbacks, FilterAndMapCallInVisitingOrder) {
    HeldValue a = Nums({1, 2, 3, 4});
    // Keep the even elements, walking backwards: kept in visiting order.
    g_answer = [](RValue& result, int, RValue* args) { RValue_InitBool(&result, int(args[0].real) % 2 == 0); };
    HeldValue kept = Call("array_filter", {a, Fn(), Real(3), Real(-4)});
    EXPECT_EQ(CallTexts(), (std::vector<std::string>{"(4, 3)", "(3, 2)", "(2, 1)", "(1, 0)"}));
    EXPECT_EQ(TextOf(kept), "[ 4,2 ]");
    EXPECT_EQ(kept.arr->length, 2);

    // map(a, f, 3, -2) gives [f(4, 3), f(3, 2)].
    g_calls.clear();
    g_answer = [](RValue& result, int, RValue* args) { RValue_InitReal(&result, args[0].real * 10 + args[1].real); };
    HeldValue mapped = Call("array_map", {a, Fn(), Real(3), Real(-2)});
    EXPECT_EQ(CallTexts(), (std::vector<std::string>{"(4, 3)", "(3, 2)"}));
    EXPECT_EQ(TextOf(mapped), "[ 43,32 ]");
    EXPECT_EQ(Raised([&] { Call("array_map", {a}); }), "array_map : requires at least 2 arguments");

    // In place: filter_ext packs the kept elements from the start and leaves the rest.
    g_calls.clear();
    g_answer = [](RValue& result, int, RValue* args) { RValue_InitBool(&result, int(args[0].real) % 2 == 0); };
    HeldValue b = Nums({1, 2, 3, 4, 5, 6});
    HeldValue count = Call("array_filter_ext", {b, Fn()});
    EXPECT_EQ(count.real, 3);
    EXPECT_EQ(TextOf(b), "[ 2,4,6,4,5,6 ]");
    HeldValue c = Nums({1, 2, 3, 4, 5, 6});
    count = Call("array_filter_ext", {c, Fn(), Real(-1), Real(-4)});
    EXPECT_EQ(count.real, 2);
    EXPECT_EQ(TextOf(c), "[ 1,2,3,4,4,6 ]");

    g_answer = [](RValue& result, int, RValue* args) { RValue_InitReal(&result, args[0].real * -1); };
    HeldValue d = Nums({1, 2, 3});
    count = Call("array_map_ext", {d, Fn(), Real(1)});
    EXPECT_EQ(count.real, 2);
    EXPECT_EQ(TextOf(d), "[ 1,-2,-3 ]");
}

// The element is read at its visit, and the copying builtins take it after
// the call; positions are fixed before the first call, so appended elements
// are not visited; a shortened array ends the walk.
TEST_F(ArrayCallbacks, CallbacksThatChangeTheArray) {
    HeldValue a = Nums({1, 2, 3});
    RValue* target = &a;
    g_answer = [target](RValue& result, int, RValue* args) {
        const int32_t p = int32_t(args[1].real);
        const RValue later = Real(99), appended = Real(7), changed = Real(100 + p);
        if (p == 0) Array_StoreElement(target, &later, nullptr, 2);
        Array_StoreElement(target, &appended, nullptr, target->arr->length);
        Array_StoreElement(target, &changed, nullptr, p);
        RValue_InitBool(&result, true);
    };
    HeldValue kept = Call("array_filter", {a, Fn()});
    EXPECT_EQ(CallTexts(), (std::vector<std::string>{"(1, 0)", "(2, 1)", "(99, 2)"}));
    EXPECT_EQ(TextOf(kept), "[ 100,101,102 ]");
    EXPECT_EQ(a.arr->length, 6);

    // A callback that empties the array: the walk ends at once.
    g_calls.clear();
    HeldValue b = Nums({1, 2, 3, 4});
    ArrayRecord* record = b.arr;
    g_answer = [record](RValue& result, int, RValue*) {
        record->length = 0;  // the elements are numbers: nothing to release
        RValue_InitBool(&result, true);
    };
    HeldValue copied = Call("array_copy_while", {b, Fn()});
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(TextOf(copied), "[  ]");
    b.arr->length = 4;
    g_calls.clear();
    HeldValue mapped = Call("array_map_ext", {b, Fn(), Real(3), Real(-4)});
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(mapped.real, 0);
}

TEST_F(ArrayCallbacks, TestsStopAtTheirAnswer) {
    // Accept the elements above 2.
    g_answer = [](RValue& result, int, RValue* args) { RValue_InitReal(&result, args[0].real > 2 ? 0.75 : 0.25); };
    const struct {
        const char* name;
        std::vector<double> array;
        std::vector<RValue> stretch;
        std::string result;
        size_t calls;
    } cases[] = {
        {"array_find_index", {1, 2, 3, 4}, {}, "2", 3},
        {"array_find_index", {1, 2, 3, 4}, {Real(-1), Real(-3)}, "3", 1},
        {"array_find_index", {1, 2}, {}, "-1", 2},
        {"array_any", {1, 3, 4}, {}, "1", 2},
        {"array_any", {1, 2}, {}, "0", 2},
        {"array_any", {}, {}, "0", 0},
        {"array_all", {3, 1, 4}, {}, "0", 2},
        {"array_all", {3, 4}, {}, "1", 2},
        {"array_all", {}, {}, "1", 0},
        {"array_copy_while", {4, 3, 1, 5}, {}, "[ 4,3 ]", 3},
        {"array_copy_while", {4, 3, 1, 5}, {Real(-1), Real(-4)}, "[ 5 ]", 2},
    };
    for (const auto& c : cases) {
        g_calls.clear();
        HeldValue a = Nums(c.array);
        std::vector<RValue> args = {a, Fn()};
        args.insert(args.end(), c.stretch.begin(), c.stretch.end());
        HeldValue r = Call(c.name, args);
        EXPECT_EQ(TextOf(r), c.result) << c.name << " " << TextOf(a);
        EXPECT_EQ(g_calls.size(), c.calls) << c.name << " " << TextOf(a);
    }
}

TEST_F(ArrayCallbacks, CreateExtCallsWithEachIndex) {
    g_answer = [](RValue& result, int, RValue* args) { RValue_InitReal(&result, args[0].real * 2); };
    HeldValue made = Call("array_create_ext", {Real(3), Fn()});
    EXPECT_EQ(TextOf(made), "[ 0,2,4 ]");
    EXPECT_EQ(CallTexts(), (std::vector<std::string>{"(0)", "(1)", "(2)"}));
    for (const auto& args : std::vector<std::vector<RValue>>{{Real(0), Fn()}, {Real(3), Real(-1)}, {Real(3)}, {}}) {
        g_calls.clear();
        HeldValue r = Call("array_create_ext", args);
        EXPECT_EQ(TextOf(r), "[  ]");
        EXPECT_TRUE(g_calls.empty());
    }
    // A size no int holds is refused as given, not wrapped to 0.
    std::string error;
    std::vector<RValue> huge = {Real(1099511627776.0), Fn()};
    HeldValue refused = CallBuiltinCatching("array_create_ext", huge, &error);
    EXPECT_EQ(error, "array_create_ext :: invalid size 1099511627776");
    EXPECT_TRUE(g_calls.empty());
}

// A method bound to a struct runs with that struct as self and the builtin's
// self as other; an unbound one with the builtin's self and other.
TEST_F(ArrayCallbacks, BoundMethodsRunWithTheirSelf) {
    HeldValue bound = NewStructValue();
    HeldValue caller = NewStructValue();
    HeldValue callerOther = NewStructValue();
    HeldValue method = Call("method", {bound, Fn()});
    ASSERT_EQ(RValue_GetKind(&method), uint32_t(KIND_OBJECT));
    HeldValue a = Nums({1});
    Call("array_foreach", {a, method}, caller.obj, callerOther.obj);
    Call("array_foreach", {a, Fn()}, caller.obj, callerOther.obj);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].self, bound.obj);
    EXPECT_EQ(g_calls[0].other, caller.obj);
    EXPECT_EQ(g_calls[1].self, caller.obj);
    EXPECT_EQ(g_calls[1].other, callerOther.obj);
}

TEST_F(ArrayCallbacks, ArgumentErrors) {
    HeldValue a = Nums({1, 2});
    HeldValue notCallable = Str("f");
    const struct {
        const char* name;
        std::vector<RValue> args;
        std::string message;
    } cases[] = {
        {"array_any", {Real(1), Fn()}, "array_any :: argument 0 is not an array"},
        {"array_any", {a, notCallable}, "array_any :: argument 1 is neither a method or a function"},
        {"array_foreach", {a}, "array_foreach :: argument 1 is neither a method or a function"},
        {"array_unique", {}, "array_unique :: argument 0 is not an array"},
        {"array_sort", {a, Real(-5)}, "array_sort :: argument 1 is neither a method or a function"},
        {"array_union", {a}, "array_union :: needs at least 2 arguments to operate on"},
        {"array_union", {a, Real(1)}, "array_union :: argument 1 is not an array"},
        {"array_intersection", {a}, "array_intersection :: needs at least 2 arguments to operate on"},
        {"array_intersection", {Real(1), a}, "array_intersection :: argument 0 is not an array"},
        {"array_concat", {a}, "array_concat :: needs at least 2 arguments to operate on"},
        {"array_contains_ext", {a, Real(1)}, "array_contains_ext :: argument 1 is not an array"},
    };
    for (const auto& c : cases) EXPECT_EQ(Raised([&] { Call(c.name, c.args); }), c.message) << c.name;
    // An error inside the callback passes through, the changes before it kept.
    int calls = 0;
    g_answer = [&calls](RValue& result, int, RValue* args) {
        if (++calls == 2) Error_Raise("inside the callback");
        RValue_InitReal(&result, args[0].real * 10);
    };
    EXPECT_EQ(Raised([&] { Call("array_map_ext", {a, Fn()}); }), "inside the callback");
    EXPECT_EQ(TextOf(a), "[ 10,2 ]");
}

// Immutable arrays are refused by every builtin that changes its array, and
// read by the others.
TEST_F(ArrayCallbacks, ImmutableArraysAreRefusedInPlace) {
    g_answer = [](RValue& result, int, RValue*) { RValue_InitBool(&result, false); };
    for (const char* name : {"array_filter_ext", "array_map_ext", "array_unique_ext", "array_reverse_ext",
                             "array_shuffle_ext", "array_sort"}) {
        HeldValue a = Nums({3, 1, 2});
        a.arr->flags |= ARRAY_FLAG_IMMUTABLE;
        const bool sort = std::string(name) == "array_sort";
        const bool callback =
            std::string(name).find("filter") != std::string::npos || std::string(name).find("map") != std::string::npos;
        std::vector<RValue> args = {a};
        if (callback) args.push_back(Fn());
        if (sort) args.push_back(Bool(true));
        EXPECT_EQ(Raised([&] { Call(name, args); }), std::string(name) + " :: argument 0 cannot be an immutable array");
        EXPECT_EQ(TextOf(a), "[ 3,1,2 ]") << name;
    }
    EXPECT_TRUE(g_calls.empty());
    HeldValue a = Nums({3, 1, 3});
    a.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    EXPECT_EQ(TextOf(Call("array_unique", {a})), "[ 3,1 ]");
    EXPECT_EQ(TextOf(Call("array_reverse", {a})), "[ 3,1,3 ]");
}

// ---- searching -------------------------------------------------------------------------------

TEST_F(ArrayCallbacks, SearchesCompareWithTheEpsilon) {
    HeldValue a = Arr({Real(1), Str("x"), Real(2.000001), Real(1)});
    HeldValue x = Str("x");
    const struct {
        std::vector<RValue> args;  // after the array
        std::string index, contains;
    } cases[] = {
        {{x}, "1", "1"},        {{Real(2)}, "2", "1"},  // within the math epsilon
        {{Real(1)}, "0", "1"},  {{Real(1), Real(1)}, "3", "1"}, {{Real(1), Real(-2), Real(-2)}, "-1", "0"},
        {{Real(5)}, "-1", "0"}, {{Undefined()}, "-1", "0"},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args = {a};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(TextOf(Call("array_get_index", args)), c.index) << TextOf(c.args[0]);
        EXPECT_EQ(TextOf(Call("array_contains", args)), c.contains) << TextOf(c.args[0]);
    }
}

TEST_F(ArrayCallbacks, ContainsExtWithAndWithoutAll) {
    const struct {
        std::vector<double> array, values;
        std::vector<RValue> rest;  // all, offset, length
        bool expected;
    } cases[] = {
        {{1, 2, 3}, {}, {}, true},
        {{}, {}, {Bool(true), Real(5)}, true},  // no values: true before the stretch
        {{}, {1}, {}, false},
        {{1, 2, 3}, {5, 2}, {}, true},
        {{1, 2, 3}, {5, 6}, {}, false},
        {{1, 2, 3}, {3, 1}, {Bool(true)}, true},
        {{1, 2, 3}, {3, 4}, {Bool(true)}, false},
        // Every value must occur: repeated matches of one value do not count for another.
        {{1, 1}, {1, 2}, {Bool(true)}, false},
        {{1, 2}, {1, 1}, {Bool(true)}, true},
        {{1, 2, 3, 4}, {4}, {Bool(false), Real(0), Real(3)}, false},
        {{1, 2, 3, 4}, {4, 1}, {Bool(true), Real(-1), Real(-4)}, true},
    };
    for (const auto& c : cases) {
        HeldValue a = Nums(c.array);
        HeldValue v = Nums(c.values);
        std::vector<RValue> args = {a, v};
        args.insert(args.end(), c.rest.begin(), c.rest.end());
        HeldValue r = Call("array_contains_ext", args);
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_BOOL));
        EXPECT_EQ(r.real != 0, c.expected) << TextOf(a) << " " << TextOf(v) << " " << c.rest.size();
    }
}

// ---- sets ------------------------------------------------------------------------------------

TEST_F(ArrayCallbacks, SetOperationsMatchValuesByHash) {
    const struct {
        const char* name;
        std::vector<std::vector<RValue>> arrays;
        std::string expected;
    } cases[] = {
        {"array_unique", {{Real(1), Str("1"), Real(1), Real(1.0)}}, "[ 1,\"1\" ]"},
        // A real and an int32 of one number have different hashes.
        {"array_unique", {{Real(1), Kind(KIND_INT32, 1)}}, "[ 1,1 ]"},
        {"array_unique", {{Str("x"), Str("y"), Str("x")}}, "[ \"x\",\"y\" ]"},
        // Two texts whose CRC-32 agree are still two values.
        {"array_unique", {{Str("plumless"), Str("buckeroo"), Str("plumless")}}, "[ \"plumless\",\"buckeroo\" ]"},
        {"array_union", {{Real(1), Real(2)}, {Real(2), Real(3)}, {Real(3), Real(1)}}, "[ 1,2,3 ]"},
        {"array_union", {{Str("a")}, {}, {Str("a"), Str("b")}}, "[ \"a\",\"b\" ]"},
        {"array_intersection",
         {{Real(1), Real(2), Real(2), Real(3)}, {Real(2), Real(3), Real(4)}, {Real(3), Real(2)}},
         "[ 2,3 ]"},
        {"array_intersection", {{Str("a"), Str("b")}, {Str("b"), Str("c")}}, "[ \"b\" ]"},
        {"array_intersection", {{Real(1), Real(1)}, {Real(1), Real(1)}}, "[ 1 ]"},
        {"array_intersection", {{Real(1)}, {Real(1)}, {}}, "[  ]"},
        {"array_intersection", {{Real(1), Real(2)}, {Real(2), Real(2)}, {Real(1)}}, "[  ]"},
        {"array_intersection", {{Str("plumless")}, {Str("buckeroo")}}, "[  ]"},
        {"array_concat", {{Real(1)}, {Real(2), Real(3)}, {}}, "[ 1,2,3 ]"},
    };
    {
        HeldValue p = Str("plumless"), b = Str("buckeroo");
        ASSERT_EQ(RValue_ToHash(&p), RValue_ToHash(&b)) << "the pair no longer collides";
    }
    for (const auto& c : cases) {
        std::vector<HeldValue> held;
        std::vector<RValue> args;
        for (const auto& items : c.arrays) {
            held.push_back(Arr(items));
            args.push_back(held.back());
        }
        HeldValue r = Call(c.name, args);
        EXPECT_EQ(TextOf(r), c.expected) << c.name;
        EXPECT_EQ(r.arr->owner, g_CurrentArrayOwner);
    }
}

TEST_F(ArrayCallbacks, UniqueExtAndReverseExtWorkInPlace) {
    HeldValue a = Nums({3, 1, 3, 2, 1});
    EXPECT_EQ(Call("array_unique_ext", {a}).real, 3);
    EXPECT_EQ(TextOf(a), "[ 3,1,2,2,1 ]");
    HeldValue b = Nums({1, 1, 2, 3, 3});
    EXPECT_EQ(Call("array_unique_ext", {b, Real(-1), Real(-5)}).real, 3);
    EXPECT_EQ(TextOf(b), "[ 1,1,1,2,3 ]");

    HeldValue s = Str("shared");
    RValue copy;
    RValue_Copy(&copy, &s);
    HeldValue c = Arr({Real(1), Real(2), copy, Real(4), Real(5)});
    ASSERT_EQ(RefString_GetRefCount(s.str), 2);
    EXPECT_EQ(Call("array_reverse_ext", {c}).real, 5);
    EXPECT_EQ(TextOf(c), "[ 5,4,\"shared\",2,1 ]");
    EXPECT_EQ(RefString_GetRefCount(s.str), 2);
    EXPECT_EQ(Call("array_reverse_ext", {c, Real(3), Real(-3)}).real, 3);
    EXPECT_EQ(TextOf(c), "[ 5,2,\"shared\",4,1 ]");
}

// ---- shuffling -------------------------------------------------------------------------------

TEST_F(ArrayCallbacks, ShuffleIsReproducibleUnderAFixedSeed) {
    HeldValue a = Nums({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Random_SetSeed(42);
    const std::string first = TextOf(Call("array_shuffle", {a}));
    Random_SetSeed(42);
    const std::string second = TextOf(Call("array_shuffle", {a}));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, TextOf(a));
    EXPECT_EQ(TextOf(a), "[ 0,1,2,3,4,5,6,7,8,9 ]");
    // In place with the same draws: the same order.
    Random_SetSeed(42);
    Call("array_shuffle_ext", {a});
    EXPECT_EQ(TextOf(a), first);
    std::vector<double> sorted;
    for (int32_t i = 0; i < a.arr->length; ++i) sorted.push_back(a.arr->elements[i].real);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    HeldValue b = Nums({10, 11, 12, 13});
    EXPECT_EQ(TextOf(Call("array_shuffle", {b, Real(0), Real(-2)})), "[ 10 ]");
    const std::string two = TextOf(Call("array_shuffle", {b, Real(3), Real(-2)}));
    EXPECT_TRUE(two == "[ 12,13 ]" || two == "[ 13,12 ]") << two;
    Call("array_shuffle_ext", {b, Real(1), Real(2)});
    EXPECT_EQ(b.arr->elements[0].real, 10);
    EXPECT_EQ(b.arr->elements[3].real, 13);
}

// ---- sorting ---------------------------------------------------------------------------------

std::vector<double> RealsOf(const RValue& a) {
    std::vector<double> out;
    for (int32_t i = 0; i < a.arr->length; ++i) out.push_back(a.arr->elements[i].real);
    return out;
}

TEST_F(ArrayCallbacks, SortsWithTheBuiltinOrderOrAComparator) {
    HeldValue a = Nums({3, 1, 2});
    Call("array_sort", {a, Bool(true)});
    EXPECT_EQ(TextOf(a), "[ 1,2,3 ]");
    Call("array_sort", {a, Bool(false)});
    EXPECT_EQ(TextOf(a), "[ 3,2,1 ]");
    HeldValue texts = Arr({Str("b"), Str("c"), Str("a")});
    Call("array_sort", {texts, Bool(true)});
    EXPECT_EQ(TextOf(texts), "[ \"a\",\"b\",\"c\" ]");

    // A comparator over 500 values: the order of std::sort with the same comparison.
    std::vector<double> xs;
    Random_SetSeed(7);
    for (int i = 0; i < 500; ++i) xs.push_back(Random_IntBelow(100));
    HeldValue big = Nums(xs);
    g_answer = [](RValue& result, int, RValue* args) { RValue_InitReal(&result, args[1].real - args[0].real); };
    Call("array_sort", {big, Fn()});
    std::sort(xs.begin(), xs.end(), std::greater<>());
    EXPECT_EQ(RealsOf(big), xs);
    EXPECT_EQ(g_calls[0].args.size(), 2u);

    g_answer = nullptr;
    EXPECT_EQ(Raised([&] { Call("array_sort", {a, Fn()}); }), "I32 argument is undefined");
}

// The comparator sorts another array each time it is called: each sort keeps
// its own comparator, so both arrays end in their own order.
TEST_F(ArrayCallbacks, ComparatorsMayThemselvesSort) {
    HeldValue inner = Nums({1, 5, 2, 4, 3});
    HeldValue outer = Nums({9, 7, 8, 6, 10, 1, 3, 2, 5, 4, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11});
    int32_t innerId = -1;
    // The inner comparator: descending.
    Function_Add(
        "test_descending",
        [](RValue& result, CInstance*, CInstance*, int, RValue* args) {
            RValue_InitReal(&result, args[1].real - args[0].real);
        },
        2, 0);
    Function_Find("test_descending", &innerId);
    int32_t sortId = -1;
    Function_Find("array_sort", &sortId);
    int innerSorts = 0;
    g_answer = [&](RValue& result, int, RValue* args) {
        RValue call[2] = {inner, Real(innerId)};
        RValue* pointers[2] = {&call[0], &call[1]};
        RValue ignored = Undefined();
        Function_CallByIndex(nullptr, nullptr, ignored, 2, sortId, pointers);
        ++innerSorts;
        RValue_InitReal(&result, args[0].real - args[1].real);
    };
    Call("array_sort", {outer, Fn()});
    EXPECT_GT(innerSorts, 19);
    EXPECT_EQ(RealsOf(inner), (std::vector<double>{5, 4, 3, 2, 1}));
    std::vector<double> expected;
    for (int i = 1; i <= 20; ++i) expected.push_back(i);
    EXPECT_EQ(RealsOf(outer), expected);
}

// Whatever a comparator answers or does, the array stays a permutation of
// what it held and nothing outside it is touched.
TEST_F(ArrayCallbacks, HostileComparatorsLeaveAPermutation) {
    std::vector<double> xs;
    for (int i = 0; i < 300; ++i) xs.push_back(i % 37);
    auto sortedOf = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    Random_SetSeed(3);
    HeldValue a = Nums(xs);
    g_answer = [](RValue& result, int, RValue*) { RValue_InitReal(&result, double(Random_IntBelow(3)) - 1); };
    Call("array_sort", {a, Fn()});
    EXPECT_EQ(sortedOf(RealsOf(a)), sortedOf(xs));

    // An error after some exchanges.
    int calls = 0;
    g_answer = [&calls](RValue& result, int, RValue* args) {
        if (++calls == 400) Error_Raise("stop");
        RValue_InitReal(&result, args[0].real - args[1].real);
    };
    HeldValue b = Nums(xs);
    EXPECT_EQ(Raised([&] { Call("array_sort", {b, Fn()}); }), "stop");
    EXPECT_EQ(sortedOf(RealsOf(b)), sortedOf(xs));

    // A comparator that lengthens the array past its capacity: when that moves
    // the storage, the sort stops there.
    HeldValue c = Nums(xs);
    RValue* target = &c;
    calls = 0;
    bool moved = false;
    g_answer = [&calls, &moved, target](RValue& result, int, RValue* args) {
        if (++calls == 50) {
            const RValue* before = target->arr->elements;
            const RValue far = Real(-1);
            Array_StoreElement(target, &far, nullptr, 4000);
            moved = target->arr->elements != before;
        }
        RValue_InitReal(&result, args[0].real - args[1].real);
    };
    Call("array_sort", {c, Fn()});
    if (moved) {
        EXPECT_EQ(calls, 50);
    }
    ASSERT_EQ(c.arr->length, 4001);
    std::vector<double> head = RealsOf(c);
    head.resize(xs.size());
    EXPECT_EQ(sortedOf(head), sortedOf(xs));
}

}  // namespace
