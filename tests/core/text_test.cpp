#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "runner/base/memory.h"
#include "runner/core/reftype.h"
#include "runner/core/value_objects.h"
#include "runner/core/value_text.h"
#include "support/capture.h"
#include "test_values.h"

namespace {

std::string Display(const RValue& v) {
    char* start = nullptr;
    char* pos = nullptr;
    size_t cap = 0;
    RValue_AppendText(&pos, &start, &cap, &v);
    std::string text = start ? std::string(start, pos) : "";
    if (start) {
        EXPECT_EQ(*pos, '\0');
    }
    KV_FREE(start);
    return text;
}

TEST(DisplayText, Scalars) {
    TestObject plain;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        RValue v;
        const char* text;
    };
    RValue s = Str("top level");
    const Case cases[] = {
        {Real(3), "3"},
        {Real(0.5), "0.50"},
        {Real(-0.0), "0"},
        {Real(-2.126), "-2.13"},
        {Real(std::nan("")), "NaN"},
        {Real(inf), "inf"},
        {Real(-inf), "-inf"},
        {Real(1e20), "100000000000000000000.00"},
        {Real(9007199254740992.0), "9007199254740992"},
        {Real(-9223372036854775808.0), "-9223372036854775808"},
        {Real(9223372036854775808.0), "9223372036854775808.00"},
        {s, "top level"},
        {Kind(KIND_STRING), ""},
        {Kind(KIND_INT32, -5), "-5"},
        {Kind(KIND_INT64, INT64_MIN), "-9223372036854775808"},
        {Kind(KIND_BOOL, int64_t(0x3FF0000000000000)), "1"},
        {Kind(KIND_BOOL, 0), "0"},
        {Kind(KIND_UNDEFINED), "undefined"},
        {Kind(KIND_PTR), "null"},
        {Kind(KIND_OBJECT), "null"},
        {Kind(KIND_OBJECT, int64_t(&plain)), ""},  // no callable "toString"
        {Kind(KIND_VEC3), ""},
        {Kind(KIND_ACCESSOR, 1), ""},
        {Kind(KIND_NULL), ""},
        {Kind(KIND_ITERATOR), ""},
        {Kind(KIND_REF, RefValue_Make(REFTYPE_SPRITE, 3)), "ref sprite 3"},  // no sprite is loaded
        {Kind(KIND_REF, RefValue_Make(REFTYPE_SPRITE, -1)), "ref sprite -1"},
        {Kind(KIND_REF, RefValue_Make(0x2000002, 4)), "ref ds_map 4"},
        {Kind(KIND_REF, RefValue_Make(0x777, 2)), "ref unknown 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Display(c.v), c.text) << RValue_KindName(&c.v);
    RValue p = Kind(KIND_PTR, 0x1234);
    EXPECT_EQ(Display(p), "0x1234");
    RValue_Release(&s);

    ClearError();
    EXPECT_EQ(Display(Kind(KIND_UNSET)), "");
    EXPECT_EQ(LastError(), "STRING argument is unset");
    ClearError();
}

TEST(DisplayText, ArraysQuoteTheirStringsAndStopAtCycles) {
    RValue nested = ArrayOf({Real(1), Str("a"), ArrayOf({Real(2.5)})});
    EXPECT_EQ(Display(nested), "[ 1,\"a\",[ 2.50 ] ]");
    EXPECT_EQ(g_TextQuoteDepth, 0);

    RValue empty = ArrayOf({});
    EXPECT_EQ(Display(empty), "[  ]");

    RValue self = ArrayOf({Kind(KIND_UNDEFINED)});
    self.arr->elements[0] = self;
    EXPECT_EQ(Display(self), "[ \"Warning: recursive array found\" ]");
    RValue holdsNullRecord = ArrayOf({Kind(KIND_ARRAY)});
    EXPECT_EQ(Display(holdsNullRecord), "[ \"Warning: recursive array found\" ]");
    ArrayRecord_Release(holdsNullRecord.arr);
    EXPECT_FALSE(PtrRegistry_Contains(self.arr));
    self.arr->elements[0].kind = KIND_UNDEFINED;

    ArrayRecord_Release(nested.arr);
    ArrayRecord_Release(empty.arr);
    ArrayRecord_Release(self.arr);
}

// A struct with named members whose "toString" prints them the way the
// struct runtime's text form does: "{ name : value, ... }" with strings quoted.
class NamedStruct : public ZZObjectBase {
public:
    NamedStruct() : ZZObjectBase(0, KIND_UNSET) {}
    ~NamedStruct() override {
        for (auto& m : members) RValue_Release(&m.second);
    }
    RValue* GetVarRef(int32_t) override { return nullptr; }
    RValue* GetVarRefForWrite(int32_t) override { return nullptr; }
    void Add(const char* name, RValue v) { members.emplace_back(name, v); }
    RValue value() { return Kind(KIND_OBJECT, int64_t(this)); }
    std::vector<std::pair<std::string, RValue>> members;
    const char* plainText = nullptr;  // when set, "toString" returns this instead

    static bool ToString(ZZObjectBase* object, RValue* result) {
        auto* s = dynamic_cast<NamedStruct*>(object);
        if (!s) return false;
        if (s->plainText) {
            RValue_SetStringCopy(result, s->plainText);
            return true;
        }
        char* start = nullptr;
        char* pos = nullptr;
        size_t cap = 0;
        Text_AppendString(&pos, &start, &cap, "{ ");
        ++g_TextQuoteDepth;
        for (size_t i = 0; i < s->members.size(); ++i) {
            if (i) Text_AppendString(&pos, &start, &cap, ", ");
            Text_AppendString(&pos, &start, &cap, s->members[i].first.c_str());
            Text_AppendString(&pos, &start, &cap, " : ");
            RValue_AppendText(&pos, &start, &cap, &s->members[i].second);
        }
        --g_TextQuoteDepth;
        Text_AppendString(&pos, &start, &cap, " }");
        RValue_SetStringCopy(result, start);
        KV_FREE(start);
        return true;
    }
};

class StructText : public ::testing::Test {
protected:
    void SetUp() override { g_StructToStringHook = &NamedStruct::ToString; }
    void TearDown() override { g_StructToStringHook = nullptr; }
};

TEST_F(StructText, NestedArraysAndStructs) {
    NamedStruct inner, outer, empty, plain;
    plain.plainText = "plain \"text\"";
    inner.Add("n", Real(2.5));
    outer.Add("a", Real(1));
    outer.Add("b", Str("x"));
    outer.Add("list", ArrayOf({Real(2), inner.value(), ArrayOf({})}));
    outer.Add("e", empty.value());
    EXPECT_EQ(Display(outer.value()), "{ a : 1, b : \"x\", list : [ 2,{ n : 2.50 },[  ] ], e : {  } }");
    // What "toString" returns is printed as it is, even inside an array.
    RValue both = ArrayOf({plain.value(), Str("s")});
    EXPECT_EQ(Display(both), "[ plain \"text\",\"s\" ]");
    EXPECT_EQ(g_TextQuoteDepth, 0);
    ArrayRecord_Release(outer.members[2].second.arr);
    outer.members[2].second = Real(0);
    ArrayRecord_Release(both.arr);
}

TEST_F(StructText, CyclesPrintAWarning) {
    NamedStruct self;
    self.Add("me", self.value());
    self.Add("after", Real(3));
    EXPECT_EQ(Display(self.value()), "{ me : \"Warning: recursive struct found\", after : 3 }");

    // An array held by a struct it holds, entered from either side.
    NamedStruct holder;
    RValue list = ArrayOf({holder.value()});
    holder.Add("list", list);
    EXPECT_EQ(Display(list), "[ { list : \"Warning: recursive array found\" } ]");
    EXPECT_EQ(Display(holder.value()), "{ list : [ \"Warning: recursive struct found\" ] }");
    EXPECT_FALSE(PtrRegistry_Contains(&holder));
    EXPECT_FALSE(PtrRegistry_Contains(list.arr));
    holder.members.clear();
    ArrayRecord_Release(list.arr);

    // Without a callable "toString" a struct prints nothing.
    g_StructToStringHook = nullptr;
    EXPECT_EQ(Display(self.value()), "");
}

RValue* ElementGetter(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue** args) {
    RValue_Release(result);
    result->real = double(args[0]->i64) * 10;
    result->kind = KIND_REAL;
    return result;
}

// An accessor element prints what its getter answers.
class ElementAccessor : public ZZObjectBase {
public:
    explicit ElementAccessor(ZZObjectBase* store) : ZZObjectBase(3, KIND_UNSET) {
        objectKind = OBJECT_KIND_ACCESSOR;
        cells[0] = Kind(KIND_PTR, int64_t(store));
        cells[1] = Kind(KIND_PTR, int64_t(reinterpret_cast<void*>(&ElementGetter)));
        cells[2] = Kind(KIND_PTR, 0);
    }
    RValue* GetVarRef(int32_t id) override { return &cells[id]; }
    RValue* GetVarRefForWrite(int32_t id) override { return &cells[id]; }
    RValue cells[3];
};

TEST(DisplayText, AccessorElementsPrintTheirGetterResult) {
    TestObject store;
    ElementAccessor accessor(&store);
    RValue a = ArrayOf({Real(1), Kind(KIND_OBJECT, int64_t(&accessor)), Real(3)});
    EXPECT_EQ(Display(a), "[ 1,10,3 ]");
    ArrayRecord_Release(a.arr);
}

TEST(FunctionText, NameFollowsWhenThereIsOne) {
    RValue text = Str("old");
    Function_ToText(&text, "kvl_Script_add");
    EXPECT_EQ(std::string(RValue_StringText(&text)), "function kvl_Script_add");
    Function_ToText(&text, nullptr);
    EXPECT_EQ(std::string(RValue_StringText(&text)), "function");
    RValue_Release(&text);
}

TEST(DisplayText, BufferGrowsAndMoves) {
    char* start = nullptr;
    char* pos = nullptr;
    size_t cap = 0;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        Text_AppendString(&pos, &start, &cap, "abc");
        expected += "abc";
    }
    RValue n = Real(7);
    RValue_AppendText(&pos, &start, &cap, &n);
    expected += "7";
    EXPECT_EQ(std::string(start, pos), expected);
    EXPECT_GE(cap, expected.size() + 1);
    KV_FREE(start);
}

TEST(PtrRegistry, KeepsPointersSorted) {
    int items[30];
    for (int i = 29; i >= 0; i -= 2) PtrRegistry_Add(&items[i]);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(PtrRegistry_Contains(&items[i]), i % 2 == 1) << i;
    EXPECT_EQ(PtrRegistry_Add(&items[0]), 0u);
    for (int i = 29; i >= 1; i -= 2) PtrRegistry_Remove(&items[i]);
    PtrRegistry_Remove(&items[0]);
    EXPECT_FALSE(PtrRegistry_Contains(&items[0]));

    ConsoleCapture capture;
    PtrRegistry_Remove(&items[5]);
    EXPECT_TRUE(capture.contains("This should not happen\n"));
    PtrRegistry_Free();
}

TEST(ShortestText, Numbers) {
    struct Case {
        double x;
        int32_t digits;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.1, 0, "0.1"},
        {1e21, 0, "1e+21"},
        {1e20, 0, "100000000000000000000"},
        {123.456, 0, "123.456"},
        {1e-7, 0, "1e-7"},
        {0.000001, 0, "0.000001"},
        {-1.5, 0, "-1.5"},
        {100, 0, "100"},
        {5e-324, 0, "5e-324"},
        {1.7976931348623157e308, 0, "1.7976931348623157e+308"},
        {1.2345e-7, 0, "1.2345e-7"},
        {0, 0, "0"},
        {-0.0, 0, "-0"},
        {std::nan(""), 0, "NaN"},
        {inf, 0, "Infinity"},
        {-inf, 0, "-Infinity"},
        {0.1, 20, "0.10000000000000000555"},
        {1234.5678, 3, "1230"},
        {2.5, 1, "2"},
        {1.0 / 3, 5, "0.33333"},
    };
    for (const Case& c : cases) {
        char buffer[256];
        char* end = Number_ToShortestText(buffer, c.x, c.digits, sizeof buffer);
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(std::string(buffer, end), c.text);
        EXPECT_EQ(*end, '\0');
    }
}

TEST(ShortestText, ShortBuffersGiveNothing) {
    char buffer[64];
    EXPECT_EQ(Number_ToShortestText(buffer, 1.5, 0, 9), nullptr);       // below digits + 10
    EXPECT_EQ(Number_ToShortestText(buffer, 1.5, 20, 29), nullptr);
    EXPECT_EQ(Number_ToShortestText(buffer, 0.1, 20, 25), nullptr);    // 20 digits need k + 6 bytes
    EXPECT_NE(Number_ToShortestText(buffer, 0.1, 20, 30), nullptr);
    EXPECT_EQ(Number_ToShortestText(buffer, -1.2345678901234567e-300, 0, 23), nullptr);  // needs 25 bytes
    EXPECT_NE(Number_ToShortestText(buffer, -1.2345678901234567e-300, 0, 25), nullptr);
}

}  // namespace
