// JSON text to script values and ds containers and back, through the
// builtins as scripts call them.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "io/sandbox_fixture.h"
#include "runner/code/methods.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/io/debug_callbacks.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_list.h"
#include "runner/io/ds_map.h"
#include "runner/io/json.h"

namespace {

std::vector<std::string> g_keys;
// A filter: records the key and answers the value, or "F" for the key "x".
void TestFilter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    g_keys.push_back(argc > 0 ? StringText(&args[0]) : "?");
    if (argc > 0 && StringText(&args[0]) == "x") {
        RValue_SetStringCopy(&result, "F");
        return;
    }
    if (argc > 1) RValue_Assign(&result, &args[1]);
}

// A filter that answers the value it is given: it sends a parse through
// json-c's tree, the way every filtered parse goes.
void SameFilter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 1) RValue_Assign(&result, &args[1]);
}

// Everything a parse made, kinds and bits included, members in storage order.
std::string Describe(const RValue& v) {
    char b[64];
    switch (RValue_GetKind(&v)) {
        case KIND_REAL: std::snprintf(b, sizeof b, "r%a", v.real); return b;
        case KIND_INT64: return "l" + std::to_string(v.i64);
        case KIND_BOOL: return v.real != 0 ? "true" : "false";
        case KIND_UNDEFINED: return "undefined";
        case KIND_REF:
            return "ref" + std::to_string(RefValue_Type(v.i64)) + "/" + std::to_string(RefValue_Index(v.i64));
        case KIND_STRING: {
            const std::string text = StringText(&v);
            return "s" + std::to_string(text.size()) + "'" + text + "'";
        }
        case KIND_ARRAY: {
            std::string d = "[";
            for (int32_t i = 0; i < v.arr->length; ++i) d += Describe(v.arr->elements[i]) + ",";
            return d + "]";
        }
        case KIND_OBJECT: {
            std::string d = std::string(v.obj->className ? v.obj->className : "?") + "{";
            const VarMap* map = v.obj->varMap;
            for (int32_t i = 0; map && i < map->capacity; ++i) {
                const VarMapEntry& e = map->entries[i];
                if (e.hash == 0) continue;
                const char* name = Variable_GetName(e.id);
                d += std::string(name ? name : "?") + ":" + Describe(*e.cell) + std::to_string(e.cell->flags) + ",";
            }
            return d + "}";
        }
        default: return "kind" + std::to_string(RValue_GetKind(&v));
    }
}

// A document made at random, then mutated when asked (a byte changed,
// dropped or put in).
std::string RandomDocument(std::mt19937& rng, bool mutate) {
    const char* scalars[] = {"1",
                             "-0",
                             "0.5",
                             "2.5e3",
                             "-7E-2",
                             "1e999",
                             "2147483648",
                             "12345678901234567890",
                             "true",
                             "false",
                             "null",
                             "\"\"",
                             "\"v\\n\"",
                             "\"\\u00e9\\ud83d\\ude00\"",
                             "\"@@nan$$\"",
                             "\"@i64@ff$i64$\"",
                             "\"@ref ds_map(0)\"",
                             "\"\\u0000\"",
                             "\"a/b\""};
    const char* names[] = {"\"k\"", "\"x\"", "\"k\"", "\"\"", "\"\\u00e9\"", "\"a\\u0000b\""};
    const char* spaces[] = {"", "", " ", "\n\t"};
    const std::function<std::string(int)> make = [&](int depth) -> std::string {
        const uint32_t pick = rng() % (depth > 4 ? 1 : 4);
        const std::string space = spaces[rng() % std::size(spaces)];
        if (pick == 0) return space + scalars[rng() % std::size(scalars)] + space;
        const int n = int(rng() % 4);
        std::string t = pick == 1 ? "{" : "[";
        for (int k = 0; k < n; ++k) {
            if (k) t += ",";
            if (pick == 1) t += space + names[rng() % std::size(names)] + space + ":";
            t += make(depth + 1);
        }
        return t + (pick == 1 ? "}" : "]");
    };
    const char mutations[] = "{}[],:\" \\/'0-.eEx\x01\xff";
    std::string text = make(0);
    if (mutate && !text.empty()) {
        const size_t at = rng() % text.size();
        const char c = mutations[rng() % (sizeof mutations - 1)];
        switch (rng() % 3) {
            case 0: text[at] = c; break;
            case 1: text.erase(at, 1); break;
            default: text.insert(at, 1, c);
        }
    }
    return text;
}

// A ds map or list as text: values with their kinds and flags, nested
// containers with their ids, in iteration order. A mark's tag is shown
// without its serial, which counts every container ever made.
std::string DescribeDs(uint32_t mark, int32_t id) {
    const auto item = [](const RValue& v) {
        if (v.kind & DS_MARKS)
            return DescribeDs(v.kind & DS_MARKS, int32_t(v.real)) + std::to_string(v.flags & ~DS_TAG_SERIAL_MASK);
        return Describe(v) + std::to_string(v.flags);
    };
    std::string d = std::string(mark == DS_MARK_MAP ? "map" : "list") + std::to_string(id);
    if (mark == DS_MARK_MAP) {
        const CDS_Map* map = DsMap_Get(id);
        if (!map) return d + "?";
        d += "{";
        map->ForEach([&](const DsMapEntry& e) { d += item(e.key) + ":" + item(e.value) + ","; });
        return d + "}";
    }
    CDS_List* list = DsList_Get(id);
    if (!list) return d + "?";
    d += "[";
    for (int32_t i = 0; i < list->Size(); ++i) d += item(*list->At(i)) + ",";
    return d + "]";
}

class Json : public FileBuiltinsTest {
protected:
    void SetUp() override {
        FileBuiltinsTest::SetUp();
        RuntimeState_RegisterBuiltins();
        RuntimeState_MakeGlobals();
        Ds_ResetTables();
        Function_Add("test_filter", TestFilter, -1, 0);
        ASSERT_TRUE(Function_Find("test_filter", &filterId_));
        Function_Add("test_same", SameFilter, -1, 0);
        ASSERT_TRUE(Function_Find("test_same", &sameId_));
        g_keys.clear();
    }
    void TearDown() override {
        Ds_DestroyAll();
        Ds_ResetTables();
        FileBuiltinsTest::TearDown();
    }
    std::string Stringify(const RValue& v) {
        RValue copy{};
        copy.kind = KIND_UNDEFINED;
        RValue_Assign(&copy, &v);
        return Text("json_stringify", {copy});
    }
    HeldValue Parse(const char* text) { return Call("json_parse", {Str(text)}); }
    RValue Filter() const { return Real(filterId_); }
    // What json_parse makes of the text, or its error, with the third
    // argument; through json-c's tree with `viaTree`.
    std::string Outcome(const std::string& text, bool keepSpecial, bool viaTree) {
        HeldValue v =
            Call("json_parse", {Str(text.c_str()), viaTree ? Real(sameId_) : Kind(KIND_UNDEFINED), Bool(keepSpecial)});
        return error_.empty() ? Describe(v) : "error: " + error_;
    }

    int32_t filterId_ = -1;
    int32_t sameId_ = -1;
};

TEST_F(Json, StringifyEncodesEveryKind) {
    struct Case {
        RValue value;
        const char* text;
    } cases[] = {
        {Real(1), "1.0"},
        {Real(0.1), "0.10000000000000001"},
        {Real(NAN), "\"@@nan$$\""},
        {Real(-INFINITY), "\"@@-infinity$$\""},
        {Kind(KIND_INT32, 7), "7"},
        {Kind(KIND_INT64, 2147483646), "2147483646"},
        {Kind(KIND_INT64, 2147483647), "2147483647.0"},
        {Kind(KIND_INT64, (1ll << 53) + 1), "\"@i64@20000000000001$i64$\""},
        {Kind(KIND_INT64, -1ll << 63), "-9.2233720368547758e+18"},
        {Kind(KIND_INT64, INT64_MAX), "\"@i64@7fffffffffffffff$i64$\""},
        {Kind(KIND_INT64, -3000000000000000001ll), "\"@i64@d65ddbe509d3ffff$i64$\""},
        {Bool(true), "true"},
        {Kind(KIND_UNDEFINED), "null"},
        {Kind(KIND_PTR, 0), "null"},
        {Kind(KIND_REF, RefValue_Make(REFTYPE_DS_MAP, 3)), "\"@ref ds_map(3)\""},
        {Kind(KIND_REF, RefValue_Make(REFTYPE_SPRITE, 9)), "\"@ref sprite(-1)\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Stringify(c.value), c.text) << c.text;
    HeldValue s(Str("x/y\"\n"));
    EXPECT_EQ(Stringify(s), "\"x\\/y\\\"\\n\"");
    EXPECT_EQ(Error("json_stringify", {}), "json_stringify expects a parameter");
}

// The printed text, byte for byte: numbers, escapes, empty containers, the
// pretty layout, the nesting cap and a map whose keys print alike.
TEST_F(Json, StringifyTextByteForByte) {
    struct Case {
        const char* what;
        RValue value;        // used when `json` is null
        const char* json;    // else the value json_parse makes of it
        bool pretty;
        const char* text;
    } cases[] = {
        {"negative zero", Real(-0.0), nullptr, false, "-0.0"},
        {"whole below 1e17", Real(1e16), nullptr, false, "10000000000000000.0"},
        {"exponent, no point added", Real(1e17), nullptr, false, "1e+17"},
        {"exponent with digits", Real(-2.5e-7), nullptr, false, "-2.4999999999999999e-07"},
        {"smallest", Real(5e-324), nullptr, false, "4.9406564584124654e-324"},
        {"largest", Real(1.7976931348623157e308), nullptr, false, "1.7976931348623157e+308"},
        {"2^31", Real(2147483648.0), nullptr, false, "2147483648.0"},
        {"negative int32", Kind(KIND_INT32, uint32_t(-5)), nullptr, false, "-5"},
        {"negative int64", Kind(KIND_INT64, -2147483646), nullptr, false, "-2147483646"},
        {"controls and slash", Str("\x01\x1f\x7f\b\f\r\t/\\"), nullptr, false,
         "\"\\u0001\\u001f\x7f\\b\\f\\r\\t\\/\\\\\""},
        {"UTF-8 as it is", Str("\xc3\xa9<&>'"), nullptr, false, "\"\xc3\xa9<&>'\""},
        {"pretty nested", {}, R"({"a":[1,{},[]],"b":{"c":null}})", true,
         "{\n  \"a\":[\n    1.0,\n    {\n    },\n    [\n    ]\n  ],\n  \"b\":{\n    \"c\":null\n  }\n}"},
        {"plain empties", {}, R"([{},[]])", false, "[{},[]]"},
        {"pretty empty", {}, "[]", true, "[\n]"},
        {"pretty scalar", Real(2), nullptr, true, "2.0"},
    };
    for (Case& c : cases) {
        HeldValue parsed;
        if (c.json) parsed = Parse(c.json);
        RValue arg{};
        arg.kind = KIND_UNDEFINED;
        RValue_Assign(&arg, c.json ? &parsed : &c.value);
        if (!c.json) RValue_Release(&c.value);
        HeldValue out = Call("json_stringify", {arg, Bool(c.pretty)});
        EXPECT_EQ(StringText(&out), c.text) << c.what;
    }

    // Nesting deeper than the cap prints null in place of the container whose
    // members would pass it: the text parses back.
    HeldValue deep = Parse("[]");
    for (int i = 0; i < 600; ++i) {
        RValue outer{};
        ArrayRecord_Append(RValue_NewOwnedArray(&outer), &deep);
        deep = HeldValue(outer);
    }
    const size_t levels = size_t(kJsonMaxDepth) - 1;
    const std::string text = Stringify(deep);
    EXPECT_EQ(text, std::string(levels, '[') + "null" + std::string(levels, ']'));
    HeldValue back;
    std::string message;
    EXPECT_TRUE(Json_ParseText(&back, text.c_str(), &message)) << message;

    // A map whose real key 1 and string key "1" print alike: one member, in
    // the place of the first the walk meets, with the value of the last.
    const int32_t m = DsMap_ReserveId(new CDS_Map());
    RValue k1 = Real(1), ks = Str("1"), kz = Str("z"), v1 = Real(10), vs = Real(20), vz = Real(30);
    DsMap_Get(m)->Add(&k1, &v1);
    DsMap_Get(m)->Add(&kz, &vz);
    DsMap_Get(m)->Add(&ks, &vs);
    std::vector<std::pair<std::string, std::string>> members;  // the walk, names merged
    DsMap_Get(m)->ForEach([&](const DsMapEntry& e) {
        const std::string name = RValue_GetKind(&e.key) == KIND_STRING ? RValue_StringText(&e.key) : "1";
        const std::string value = e.value.real == 10 ? "10.0" : e.value.real == 20 ? "20.0" : "30.0";
        for (auto& [n, v] : members)
            if (n == name) return void(v = value);
        members.emplace_back(name, value);
    });
    ASSERT_EQ(members.size(), 2u);
    const std::string expected =
        "{\"" + members[0].first + "\":" + members[0].second + ",\"" + members[1].first + "\":" + members[1].second + "}";
    EXPECT_EQ(Text("json_encode", {Real(m)}), expected);
    RValue_Release(&ks);
    RValue_Release(&kz);
}

// Reals of every magnitude print as json-c prints them, so old and new saves
// read alike.
TEST_F(Json, RealsPrintAsTheParserLibraryPrintsThem) {
    std::mt19937_64 rng(52);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        // Whole numbers and short fractions as often as arbitrary bit patterns.
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (i % 3 == 1) d = double(int64_t(bits % 2000000000000000000ull) - 1000000000000000000ll) / double(1 << (i % 20));
        if (i % 3 == 2) d = std::ldexp(double(bits >> 40), int(bits % 80) - 40);
        if (!std::isfinite(d)) continue;
        json_object* o = json_object_new_double(d);
        const std::string want = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
        json_object_put(o);
        RValue v = Real(d);
        ASSERT_EQ(Json_Stringify(&v, false), want) << std::hexfloat << d;
    }
}

TEST_F(Json, StructsKeepStorageOrderSkipMethodsAndCutCycles) {
    HeldValue s = Parse(R"({"a":1,"b":"x/y","c":[true,null]})");
    ASSERT_EQ(RValue_GetKind(&s), uint32_t(KIND_OBJECT));
    EXPECT_STREQ(s.obj->className, "___struct___");
    EXPECT_EQ(Stringify(s), R"({"a":1.0,"b":"x\/y","c":[true,null]})");
    // A struct holding itself: the inner occurrence is null; the inherited
    // toString method is not a member.
    s.obj->AddRValueByName("me", &s);
    EXPECT_EQ(Stringify(s), R"({"a":1.0,"b":"x\/y","c":[true,null],"me":null})");
    // A prototype's members follow the struct's own; a name printed already is not printed again.
    HeldValue child = Parse(R"({"a":1})"), parent = Parse(R"({"a":2,"p":3})");
    ZZObjectBase* shared = child.obj->prototype;
    child.obj->prototype = parent.obj;
    EXPECT_EQ(Stringify(child), R"({"a":1.0,"p":3.0})");
    RValue copy{};
    copy.kind = KIND_UNDEFINED;
    RValue_Assign(&copy, &child);
    HeldValue filtered = Call("json_stringify", {copy, Bool(false), Filter()});
    EXPECT_EQ(StringText(&filtered), R"({"a":1.0,"p":3.0})");
    child.obj->prototype = shared;
    HeldValue pretty = Call("json_stringify", {Parse(R"({"k":[1]})"), Bool(true)});
    EXPECT_NE(StringText(&pretty).find('\n'), std::string::npos);
}

// A print that no filter watches (nor any script code: a ds map key's text
// may call "toString") reads only the occupied entries of a struct's map and
// skips prototypes that print nothing; one with a filter walks every map to
// its end and every prototype. Both print the same text: records of 1 to 20
// members, some with a member removed or unset, one with a printing
// prototype, and a ds map keyed by a struct among them.
TEST_F(Json, StructsPrintAlikeWithAndWithoutAFilter) {
    std::string doc = "[";
    for (int i = 0; i < 40; ++i) {
        doc += i ? ",{" : "{";
        for (int k = 0; k <= i % 20; ++k) doc += (k ? ",\"m" : "\"m") + std::to_string(k) + "\":" + std::to_string(i * k) + ".5";
        doc += "}";
    }
    HeldValue records = Parse((doc + "]").c_str());
    ASSERT_EQ(RValue_GetKind(&records), uint32_t(KIND_ARRAY));
    const int32_t m1 = Variable_FindId("m1"), m2 = Variable_FindId("m2");
    for (int32_t i = 0; i < records.arr->length; ++i) {
        ZZObjectBase* o = records.arr->elements[i].obj;
        if (i % 3 == 0) {
            if (RValue* cell = o->varMap->Find(m1)) {
                o->varMap->Remove(m1);
                RValue_Release(cell);
                cell->kind = KIND_UNDEFINED;
                RValuePool_Free(cell, nullptr);
            }
        }
        if (i % 5 == 0)
            if (RValue* cell = o->varMap->Find(m2)) cell->kind = KIND_UNSET;
    }
    HeldValue parent = Parse(R"({"m0":-1,"p":3})");
    ZZObjectBase* child = records.arr->elements[7].obj;
    ZZObjectBase* shared = child->prototype;
    child->prototype = parent.obj;
    const auto both = [&](const RValue& v, const char* what) {
        RValue copy{};
        copy.kind = KIND_UNDEFINED;
        RValue_Assign(&copy, &v);
        HeldValue watched = Call("json_stringify", {copy, Bool(false), Real(sameId_)});
        const std::string plain = Stringify(v);
        EXPECT_EQ(plain, StringText(&watched)) << what;
        return plain;
    };
    const std::string text = both(records, "records");
    EXPECT_NE(text.find(R"({"m0":0.5,"m1":7.5,"m2":14.5,"m3":21.5,"m4":28.5,"m5":35.5,"m6":42.5,"m7":49.5,"p":3.0})"),
              std::string::npos);
    EXPECT_NE(text.find(R"({"m0":0.5,"m2":6.5,"m3":9.5})"), std::string::npos);  // record 3: m1 removed
    EXPECT_NE(text.find(R"({"m0":0.5,"m1":5.5,"m3":15.5,)"), std::string::npos);  // record 5: m2 unset

    // A ds map keyed by a struct, between the records.
    const int32_t map = DsMap_ReserveId(new CDS_Map());
    HeldValue key = Parse(R"({"q":1})");
    RValue one = Real(1);
    DsMap_Get(map)->Add(&key, &one);
    RValue marked = Real(map);
    marked.kind |= DS_MARK_MAP;
    RValue outer{};
    ArrayRecord* list = RValue_NewOwnedArray(&outer);
    for (int32_t i = 0; i < records.arr->length; ++i) {
        if (i == 20) ArrayRecord_Append(list, &marked);
        ArrayRecord_Append(list, &records.arr->elements[i]);
    }
    HeldValue mixed(outer);
    both(mixed, "records and a map");
    child->prototype = shared;
}

TEST_F(Json, StringifyFilterSeesValuesTopDownAndReplacesThem) {
    HeldValue s = Parse(R"({"x":1,"y":[2]})");
    HeldValue out = Call("json_stringify", {Parse(R"({"x":1,"y":[2]})"), Bool(false), Filter()});
    EXPECT_EQ(StringText(&out), R"({"x":"F","y":[2.0]})");
    EXPECT_EQ(g_keys, (std::vector<std::string>{"", "x", "y", "0"}));
}

TEST_F(Json, ParseDecodesSpecialStringsAndNumbers) {
    HeldValue v = Parse(R"J([5, 9007199254740993, 1.5, "@@infinity$$", "@@nan$$", "@i64@ffffffffffffffff$i64$",
                          "@i64@12$i64$", "@i64@123", "@ref nothing(1)", "@ref ds_map(0)", true, null, "@x", "@i64@$i64$"])J");
    ASSERT_EQ(RValue_GetKind(&v), uint32_t(KIND_ARRAY));
    const std::vector<std::string> expected = {
        "5", "l9007199254740993", "1.50", "inf", "nan", "l-1", "l18", "'@i64@123'", "undefined",
        "ref -1", "true", "undefined", "'@x'", "'@i64@$i64$'"};
    ASSERT_EQ(v.arr->length, int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const RValue* e = &v.arr->elements[i];
        std::string got;
        switch (RValue_GetKind(e)) {
            case KIND_REAL:
                got = std::isnan(e->real) ? "nan" : std::isinf(e->real) ? "inf" : TextOf(*e);
                break;
            case KIND_INT64: got = "l" + std::to_string(e->i64); break;
            case KIND_STRING: got = "'" + StringText(e) + "'"; break;
            case KIND_BOOL: got = e->real != 0 ? "true" : "false"; break;
            case KIND_UNDEFINED: got = "undefined"; break;
            case KIND_REF: got = "ref " + std::to_string(RefValue_Index(e->i64)); break;
            default: got = "?";
        }
        EXPECT_EQ(got, expected[i]) << "element " << i;
    }
    // With the third argument the special strings stay strings.
    HeldValue kept = Call("json_parse", {Str(R"({"x":"@@infinity$$"})"), Kind(KIND_UNDEFINED), Bool(true)});
    EXPECT_EQ(StringText(kept.obj->FindVarByName("x")), "@@infinity$$");
    HeldValue decoded = Parse(R"({"x":"@@infinity$$"})");
    EXPECT_TRUE(std::isinf(decoded.obj->FindVarByName("x")->real));
}

TEST_F(Json, ParseFilterSeesMembersBeforeContainersAndArraysBackwards) {
    HeldValue v = Call("json_parse", {Str("[1, 2, 3]"), Filter()});
    EXPECT_EQ(g_keys, (std::vector<std::string>{"2", "1", "0", ""}));
    EXPECT_EQ(v.arr->length, 3);
    g_keys.clear();
    HeldValue s = Call("json_parse", {Str(R"({"x":{"y":1}})"), Filter()});
    EXPECT_EQ(g_keys, (std::vector<std::string>{"y", "x", ""}));
    EXPECT_EQ(StringText(s.obj->FindVarByName("x")), "F") << "the filter's answer is stored";
}

TEST_F(Json, ParseErrorsAndTrailingText) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"a":1} x)", "JSON parse error : extra characters at the end of JSON"},
        {"{\"a\":1} \r\n\t ", ""},
        {"{", "JSON parse error : unexpected end of data"},
        {"[1 2]", "JSON parse error : array value separator ',' expected"},
        {"null", ""},
    };
    for (const Case& c : cases) {
        HeldValue v = Call("json_parse", {Str(c.text)});
        EXPECT_EQ(error_, c.error) << c.text;
    }
    EXPECT_EQ(Error("json_parse", {Real(1)}), "json_parse : expects a string argument");
    g_GameOptions.flags |= OPTION_JSON_LENIENT;
    EXPECT_EQ(Error("json_parse", {Str(R"({"a":1} x)")}), "") << "the game allows trailing text";
    g_GameOptions.flags = 0;
    // Nesting to the limit parses; one level deeper is refused, not followed.
    const auto nested = [](int32_t levels) {
        return std::string(size_t(levels), '[') + std::string(size_t(levels), ']');
    };
    EXPECT_EQ(Error("json_parse", {Str(nested(kJsonMaxDepth).c_str())}), "");
    EXPECT_EQ(Error("json_parse", {Str(nested(kJsonMaxDepth + 1).c_str())}), "JSON parse error : nesting too deep");
}

// Plain JSON is read straight into values, everything else through json-c;
// both ways make the same values, bit for bit, and the same errors.
TEST_F(Json, DirectReadMatchesTheTreeRead) {
    const std::string deep511 = std::string(511, '[') + std::string(511, ']');
    const std::string deep512 = std::string(512, '[') + std::string(512, ']');
    const std::string deep513 = std::string(513, '[') + std::string(513, ']');
    std::string deepObjects;
    for (int i = 0; i < 511; ++i) deepObjects += "{\"k\":";
    deepObjects += "1" + std::string(511, '}');
    struct Case {
        std::string text;
        bool direct;  // read without json-c's tree
    } cases[] = {
        {"0", true},
        {"-0", true},
        {"-0.0", true},
        {"0.0", true},
        {"1e5", true},
        {"1E+2", true},
        {"-2.5e-3", true},
        {"2147483647", true},
        {"2147483648", true},
        {"-2147483647", true},
        {"-2147483648", true},
        {"999999999999999999", true},
        {"-999999999999999999", true},
        {"9223372036854775807", false},
        {"99999999999999999999", false},
        {"0.1000000000000000055511151231257827", true},
        {"1.7976931348623157e308", true},
        {"4.9406564584124654e-324", true},
        {"1e400", false},
        {"1e-400", false},
        {"01", false},
        {"1.", false},
        {".5", false},
        {"+1", false},
        {"-", false},
        {"1x", false},
        {"NaN", false},
        {"Infinity", false},
        {"-Infinity", false},
        {"TRUE", false},
        {"true", true},
        {"false", true},
        {"null", true},
        {" \t\r\n[1 , 2 ]\n ", true},
        {"[1,]", false},
        {"[,1]", false},
        {"{\"a\":1,}", false},
        {"{'a':1}", false},
        {"['a']", false},
        {"{a:1}", false},
        {"[1]//c", false},
        {"/*c*/[1]", false},
        {"[1]\v", false},
        {"\f[1]", false},
        {"[1] x", false},
        {"", false},
        {"   ", false},
        {"[", false},
        {"{\"a\"", false},
        {"{\"a\":", false},
        {"\"abc", false},
        {"\"\\u00e9\\u20AC\\ud83d\\ude00\"", true},
        {"\"\\ud83d\"", false},
        {"\"\\ude00\"", false},
        {"\"\\ud83dx\"", false},
        {"\"\\u12G4\"", false},
        {"\"a\\u0000b\"", true},
        {"{\"a\\u0000b\":1}", true},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", true},
        {"\"\\x\"", false},
        {"\"tab\there\"", false},
        {"\"\xc3\xa9\xff\xfe\"", true},
        {"\"@@nan$$\"", true},
        {"[\"@@infinity$$\",\"@@-infinity$$\",\"@i64@ffffffffffffffff$i64$\",\"@i64@1$i64$x\"]", true},
        {"[\"@ref ds_map(0)\",\"@ref sprite(nothing)\",\"@ref nothing(1)\",\"@ref ds_list(\"]", true},
        {"{\"a\":1,\"b\":[true,null,{\"c\":\"d\"}],\"a\":\"again\"}", true},
        {"{\"a\":[1],\"a\":2}", true},
        {"{\"\":{}}", true},
        {"[[],{},[[]]]", true},
        {deep511, true},
        {deep512, false},
        {deep513, false},
        {deepObjects, true},
    };
    // Names the game knows already: the direct reader takes only those.
    for (const char* name : {"a", "b", "c", "k", "z", ""}) Variable_FindOrAddId(name);
    for (const Case& c : cases) {
        const std::string shown = c.text.substr(0, 60);
        EXPECT_EQ(Json_ReadsDirectly(c.text.c_str()), c.direct) << shown;
        for (const bool keep : {false, true})
            EXPECT_EQ(Outcome(c.text, keep, false), Outcome(c.text, keep, true)) << shown << (keep ? " kept" : "");
    }
    // Text after the value that the game allows: json-c's reading decides.
    g_GameOptions.flags |= OPTION_JSON_LENIENT;
    for (const char* text : {"[1] x", "1 x", "truex", "[1]/*", "[1]\v"})
        EXPECT_EQ(Outcome(text, false, false), Outcome(text, false, true)) << text;
    g_GameOptions.flags = 0;

    // Documents made at random, half of them then mutated (a byte changed,
    // dropped or put in): whichever way each is read, the outcome is the tree's.
    std::mt19937 rng(97);
    int32_t direct = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = RandomDocument(rng, i % 2);
        direct += Json_ReadsDirectly(text.c_str());
        ASSERT_EQ(Outcome(text, false, false), Outcome(text, false, true)) << text;
    }
    EXPECT_GT(direct, 100) << "the random documents reach the direct reader";
}

// json_decode reads plain JSON whose top level is an object straight into ds
// maps and lists, anything else through json-c; both ways make the same
// containers with the same ids, and a read the direct way declines leaves
// nothing of what it made.
TEST_F(Json, DecodeDirectReadMatchesTheTreeRead) {
    const auto deep = [](int lists) { return "{\"k\":" + std::string(lists, '[') + std::string(lists, ']') + "}"; };
    struct Case {
        std::string text;
        bool direct;  // read without json-c's tree
    } cases[] = {
        {"{}", true},
        {" {\"a\":1,\"b\":[true,false,null,\"s\",{\"c\":-2.5e3}],\"d\":{}} \n", true},
        {"{\"big\":2147483648,\"small\":-2147483647,\"r\":0.1,\"z\":-0}", true},
        {"{\"n\":9223372036854775807}", false},
        {"{\"s\":\"@@nan$$\",\"i\":\"@i64@ff$i64$\",\"r\":\"@ref ds_map(0)\",\"t\":\"\\t\\u00e9\"}", true},
        {"{\"a\\u0000b\":\"x\\u0000y\",\"\":1}", true},
        {"{\"a\":1,\"a\":[2]}", false},
        {"{\"a\":[{\"b\":1}],\"c\":{\"d\":[]},\"a\":2}", false},
        {"{\"a\\u0000b\":1,\"a\\u0000c\":2}", false},
        {"{\"a\":{\"b\":[1,{\"c\":tru}]}}", false},
        {"{\"a\":[1,]}", false},
        {"{\"a\":1} x", false},
        {"{\"a\":1}//", false},
        {"[1,2]", false},
        {"\"text\"", false},
        {"plain words", false},
        {"", false},
        {"{", false},
        {deep(510), true},
        {deep(511), false},
    };
    int32_t last = 0, length = 0;
    const auto live = [&] { return DsMap_CountLive(&last, &length) + DsList_CountLive(&last, &length); };
    // The containers a read made, destroyed again; "none" for no map.
    const auto read = [&](const std::string& text, bool direct) {
        const int32_t id = Json_DecodeDsMap(text.c_str(), -1, direct);
        if (id < 0) return std::string("none");
        const std::string made = DescribeDs(DS_MARK_MAP, id);
        DsMap_DestroyIndex(id);
        return made;
    };
    for (const Case& c : cases) {
        const std::string shown = c.text.substr(0, 60);
        ASSERT_EQ(live(), 0);
        EXPECT_EQ(Json_DecodesDirectly(c.text.c_str()), c.direct) << shown;
        EXPECT_EQ(live(), 0) << shown;
        EXPECT_EQ(read(c.text, true), read(c.text, false)) << shown;
    }
    // A map already made keeps its ids out of the way.
    const int32_t held = Json_DecodeDsMap("{\"x\":[[]]}", -1);
    ASSERT_GE(held, 0);
    for (const char* text : {"{\"a\":[{}],\"b\":{}}", "{\"a\":[{}],\"a\":{}}"})
        EXPECT_EQ(read(text, true), read(text, false)) << text;
    DsMap_DestroyIndex(held);

    // Random documents as the top level's member: whichever way each is read,
    // the containers are the tree's.
    std::mt19937 rng(197);
    int32_t direct = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string text = "{\"r\":" + RandomDocument(rng, i % 2) + "}";
        direct += Json_DecodesDirectly(text.c_str());
        ASSERT_EQ(read(text, true), read(text, false)) << text;
        ASSERT_EQ(live(), 0) << text;
    }
    EXPECT_GT(direct, 100) << "the random documents reach the direct reader";
}

// New member names get their ids as the tree's conversion meets them: a
// value's names before its own, an array's elements from the last. The ids
// set the order every struct keeps those members in.
TEST_F(Json, NewNamesTakeIdsInTheTreeOrder) {
    const char* text = R"([{"jn_first":1,"jn_outer":{"jn_inner":2}},{"jn_last":3}])";
    EXPECT_FALSE(Json_ReadsDirectly(text)) << "names no variable has yet";
    HeldValue v = Parse(text);
    ASSERT_EQ(error_, "");
    const int32_t last = Variable_FindId("jn_last"), inner = Variable_FindId("jn_inner");
    const int32_t outer = Variable_FindId("jn_outer"), first = Variable_FindId("jn_first");
    ASSERT_GE(last, 0);
    EXPECT_LT(last, first);
    EXPECT_LT(first, inner);
    EXPECT_LT(inner, outer);
    EXPECT_TRUE(Json_ReadsDirectly(text)) << "read straight once the names are known";
}

TEST_F(Json, DecodeAndEncodeDsMapsWithNestedMarks) {
    HeldValue m = Call("json_decode", {Str("[1, 2]")});
    ASSERT_EQ(RValue_GetKind(&m), uint32_t(KIND_REF));
    EXPECT_EQ(RefValue_Type(m.i64), REFTYPE_DS_MAP);
    RValue key = Str("default");
    DsMapEntry* e = DsMap_Get(RefValue_Index(m.i64))->Find(&key);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->value.kind & DS_MARK_LIST) << "the list is owned by the map";
    RValue_Release(&key);

    HeldValue words = Call("json_decode", {Str("plain words")});
    EXPECT_EQ(Text("json_encode", {Real(RefValue_Index(words.i64))}), R"({"default":"plain words"})");
    HeldValue number = Call("json_decode", {Real(2.5)});
    EXPECT_EQ(Text("json_encode", {Real(RefValue_Index(number.i64))}), R"({"default":2.5})");

    // A number key prints as a member name; read back it is a string key with a real.
    const int32_t five = DsMap_ReserveId(new CDS_Map());
    RValue k5 = Real(5), t = Bool(true);
    DsMap_Get(five)->Add(&k5, &t);
    EXPECT_EQ(Text("json_encode", {Real(five)}), R"({"5":true})");
    HeldValue back = Call("json_decode", {Str(R"({"5":true})")});
    RValue ks = Str("5");
    const DsMapEntry* e5 = DsMap_Get(RefValue_Index(back.i64))->Find(&ks);
    ASSERT_NE(e5, nullptr);
    EXPECT_EQ(RValue_GetKind(&e5->value), uint32_t(KIND_REAL));
    EXPECT_EQ(e5->value.real, 1);
    RValue_Release(&ks);

    const char* nested = R"({"a":{"b":[1.0,{"c":"@@nan$$"},null]}})";
    HeldValue n = Call("json_decode", {Str(nested)});
    EXPECT_EQ(Text("json_encode", {Real(RefValue_Index(n.i64))}), nested);
    // A map that owns itself prints null where it recurs.
    CDS_Map* self = DsMap_Get(five);
    RValue me = Real(five);
    me.kind |= DS_MARK_MAP;
    RValue kme = Str("me");
    self->Add(&kme, &me);
    RValue_Release(&kme);
    EXPECT_EQ(Text("json_encode", {Real(five)}), R"({"me":null,"5":true})") << "bucket order";
    self->Delete(&kme);

    EXPECT_EQ(Text("json_encode", {Real(-1)}), "");
    EXPECT_EQ(Text("json_encode", {Real(999)}), "");
    EXPECT_EQ(Json_DecodeDsMap("[1]", -1), -1) << "a top level that is no object";
    EXPECT_EQ(Json_DecodeDsMap("{", -1), -1);
}

TEST_F(Json, CoresForOtherOwners) {
    RValue out;
    std::string message;
    EXPECT_FALSE(Json_ParseText(&out, "{", &message));
    EXPECT_EQ(message, "unexpected end of data");
    EXPECT_TRUE(Json_ParseText(&out, nullptr));
    EXPECT_EQ(RValue_GetKind(&out), uint32_t(KIND_UNDEFINED));
    // The debug overlay's calls take a JSON argument now that a parser is in.
    HeldValue callable = Real(filterId_);
    const int32_t before = DebugCallbacks_Count();
    char* text = static_cast<char*>(std::malloc(8));
    std::strcpy(text, "[1,2]");
    EXPECT_TRUE(DebugButtonCallback_Queue(&callable, text));
    EXPECT_EQ(DebugCallbacks_Count(), before + 1);
    DebugCallbacks_Clear();
}

}  // namespace
