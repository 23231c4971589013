// The ds text form: byte-exact texts of every kind, the older versions, the
// legacy encoding, the old map text, and damaged texts.
#include "runner/io/ds_text.h"

#include <cstring>
#include <string>

#include "io/ds_fixture.h"
#include "runner/base/memory.h"
#include "runner/core/array.h"
#include "runner/io/byte_stream.h"
#include "runner/io/ds_grid.h"
#include "support/capture.h"
#include "support/value_text.h"

namespace {

class DsTextTest : public DsTest {};

// Builds a text field by field, little-endian, as the writers lay it out.
struct Hex {
    std::string text;
    Hex& bytes(const void* p, size_t n) {
        static const char* d = "0123456789ABCDEF";
        for (size_t i = 0; i < n; ++i) {
            const auto b = static_cast<const uint8_t*>(p)[i];
            text += d[b >> 4];
            text += d[b & 15];
        }
        return *this;
    }
    Hex& i32(int32_t v) { return bytes(&v, 4); }
    Hex& i64(int64_t v) { return bytes(&v, 8); }
    Hex& f64(double v) { return bytes(&v, 8); }
    Hex& str(const char* s) { return i32(int32_t(std::strlen(s))).bytes(s, std::strlen(s)); }
    // A version-3 value.
    Hex& real(double v) { return i32(KIND_REAL).f64(v); }
    Hex& string(const char* s) { return i32(KIND_STRING).str(s); }
};

std::string Take(char* text) {
    std::string s = text ? text : "<none>";
    if (text) KV_FREE(text);
    return s;
}

template <class C>
std::string Written(const C& c) {
    return Take(c.Write());
}

void AddTo(CDS_List& l, const RValue& v) { l.Add(&v); }

std::string ListText(const CDS_List& l) {
    std::string s;
    for (int32_t i = 0; i < l.count; ++i) {
        if (i) s += ',';
        s += TextOf(l.items[i]);
    }
    return s;
}

TEST_F(DsTextTest, ListsAreWrittenByteForByte) {
    CDS_List empty;
    EXPECT_EQ(Written(empty), "2F01000000000000");

    CDS_List l;
    AddTo(l, Real(1));
    HeldValue ab = Str("ab");
    AddTo(l, ab);
    AddTo(l, Bool(true));
    AddTo(l, Int32(-2));
    AddTo(l, Int64(1LL << 40));
    AddTo(l, Kind(KIND_UNDEFINED));
    RValue marked = Ref(REFTYPE_DS_MAP, 3);
    marked.kind |= DS_MARK_MAP;
    AddTo(l, marked);
    const std::string expected = Hex{}
                                     .i32(303)
                                     .i32(7)
                                     .real(1)
                                     .string("ab")
                                     .i32(KIND_BOOL)
                                     .f64(1)
                                     .i32(KIND_INT32)
                                     .i32(-2)
                                     .i32(KIND_INT64)
                                     .i64(1LL << 40)
                                     .i32(KIND_UNDEFINED)
                                     .i32(KIND_REF)  // the mark is never written
                                     .i64(RefValue_Make(REFTYPE_DS_MAP, 3))
                                     .text;
    EXPECT_EQ(Written(l), expected);
    EXPECT_EQ(Hex{}.i32(303).i32(1).real(1).text, "2F0100000100000000000000000000000000F03F");

    // Read back: the same values, and the reference without its mark.
    CDS_List back;
    ASSERT_TRUE(back.Read(expected.c_str(), false));
    EXPECT_EQ(ListText(back), "1,ab,1,-2,1099511627776,undefined,ref ds_map 3");
    EXPECT_EQ(back.items[6].kind, uint32_t(KIND_REF));
    EXPECT_EQ(back.capacity, 7);
    EXPECT_EQ(Written(back), expected);
}

TEST_F(DsTextTest, ValuesWithoutAnEncodingWriteTheirKindAloneAndReadAsUndefined) {
    CDS_List l;
    ZZObjectBase* s = NewStruct();
    AddTo(l, Obj(s));
    ConsoleCapture console;
    const std::string text = Written(l);
    EXPECT_EQ(text, Hex{}.i32(303).i32(1).i32(KIND_OBJECT).text);
    EXPECT_EQ(console.all(), "Attempting to WriteValue for unsupported type 6\n");
    CDS_List back;
    ASSERT_TRUE(back.Read(text.c_str(), false));
    EXPECT_EQ(ListText(back), "undefined");
    EXPECT_TRUE(console.contains("Attempting to ReadValue for unsupported type 6\n"));
}

TEST_F(DsTextTest, NestedArraysRoundTrip) {
    CDS_List l;
    HeldValue inner;
    RValue_CreateRealArray(&inner, 2, 1.0, 2.0);
    HeldValue outer;
    RValue_NewOwnedArray(&outer);
    RValue_ArrayPush(&outer, &inner);
    HeldValue c = Str("c");
    RValue_ArrayPush(&outer, &c);
    AddTo(l, outer);
    const std::string text = Written(l);
    EXPECT_EQ(text, Hex{}.i32(303).i32(1).i32(KIND_ARRAY).i32(2).i32(KIND_ARRAY).i32(2).real(1).real(2).string("c").text);
    CDS_List back;
    ASSERT_TRUE(back.Read(text.c_str(), false));
    EXPECT_EQ(ListText(back), "[ [ 1,2 ],\"c\" ]");
}

TEST_F(DsTextTest, ArraysNestedToTheLimitRoundTripDeeperOrCyclicOnesAreRefused) {
    // As deep as the reader goes, written and read back whole.
    const auto chain = [](int32_t levels) {
        HeldValue v;
        RValue_NewOwnedArray(&v);
        for (int32_t i = 1; i < levels; ++i) {
            HeldValue outer;
            RValue_NewOwnedArray(&outer);
            RValue_ArrayPush(&outer, &v);
            v = std::move(outer);
        }
        return v;
    };
    CDS_List l;
    AddTo(l, chain(kDsTextMaxDepth));
    CDS_List back;
    ASSERT_TRUE(back.Read(Written(l).c_str(), false));
    int32_t levels = 0;
    for (const RValue* v = &back.items[0]; RValue_GetKind(v) == KIND_ARRAY; v = &v->arr->elements[0]) {
        ++levels;
        if (!v->arr->length) break;
    }
    EXPECT_EQ(levels, kDsTextMaxDepth);

    // One level deeper, or an array inside itself, would not read back: no text.
    HeldValue deeper = chain(kDsTextMaxDepth + 1), cyclic;
    RValue_NewOwnedArray(&cyclic);
    RValue_ArrayPush(&cyclic, &cyclic);
    for (const RValue* v : {&deeper, &cyclic}) {
        CDS_List refused;
        AddTo(refused, *v);
        raised().clear();
        EXPECT_EQ(Written(refused), "<none>");
        ASSERT_EQ(raised().size(), 1u);
        EXPECT_NE(raised()[0].find(" :: arrays nested deeper than 512"), std::string::npos) << raised()[0];
    }
}

TEST_F(DsTextTest, EveryKindRoundTripsByteForByte) {
    // A stack.
    CDS_Stack stack;
    HeldValue a = Str("A"), b = Str("B");
    stack.Push(&a);
    const RValue two = Real(2);
    stack.Push(&two);
    const std::string stackText = Written(stack);
    EXPECT_EQ(stackText, Hex{}.i32(103).i32(2).string("A").real(2).text);
    CDS_Stack stackBack;
    ASSERT_TRUE(stackBack.Read(stackText.c_str(), false));
    EXPECT_EQ(Written(stackBack), stackText);

    // A queue after two enqueues and one dequeue: every one of its 16 cells.
    CDS_Queue queue;
    queue.Enqueue(&a);
    queue.Enqueue(&two);
    HeldValue out;
    Ds_MoveOut(&out, queue.Dequeue());
    Hex q;
    q.i32(203).i32(2).i32(1).i32(16).real(0).real(2);
    for (int i = 2; i < 16; ++i) q.real(0);
    EXPECT_EQ(Written(queue), q.text);
    CDS_Queue queueBack;
    ASSERT_TRUE(queueBack.Read(q.text.c_str(), false));
    EXPECT_EQ(queueBack.head, 1);
    EXPECT_EQ(queueBack.tail, 2);
    EXPECT_EQ(queueBack.capacity, 16);
    EXPECT_EQ(Written(queueBack), q.text);

    // A priority queue: the priorities, then the values.
    CDS_Priority priority;
    const RValue five = Real(5), three = Real(3);
    priority.Add(&a, &five);
    priority.Add(&b, &three);
    const std::string priorityText = Written(priority);
    EXPECT_EQ(priorityText, Hex{}.i32(503).i32(2).real(5).real(3).string("A").string("B").text);
    CDS_Priority priorityBack;
    ASSERT_TRUE(priorityBack.Read(priorityText.c_str(), false));
    EXPECT_EQ(Written(priorityBack), priorityText);

    // A 2 x 2 grid, column by column.
    CDS_Grid grid(2, 2);
    for (int32_t i = 0; i < 4; ++i) {
        const RValue v = Real(i);
        Ds_Store(&grid, DS_KIND_GRID, &grid.cells[i], &v);  // (0,0)=0 (1,0)=1 (0,1)=2 (1,1)=3
    }
    const std::string gridText = Written(grid);
    EXPECT_EQ(gridText, Hex{}.i32(603).i32(2).i32(2).real(0).real(2).real(1).real(3).text);
    CDS_Grid gridBack(5, 1);
    ASSERT_TRUE(gridBack.Read(gridText.c_str(), false));
    EXPECT_EQ(gridBack.width, 2);
    EXPECT_EQ(Written(gridBack), gridText);

    // A map in its iteration order.
    CDS_Map map;
    map.Add(&a, &five);
    const std::string mapText = Written(map);
    EXPECT_EQ(mapText, Hex{}.i32(403).i32(1).string("A").real(5).text);
    CDS_Map mapBack;
    ASSERT_TRUE(mapBack.Read(mapText.c_str()));
    EXPECT_EQ(Written(mapBack), mapText);
}

TEST_F(DsTextTest, OlderVersionsAndTheLegacyEncodingAreRead) {
    struct Case {
        const char* what;
        std::string text;
        bool legacy;
        const char* values;
    };
    const Case cases[] = {
        {"version 2, an array of one row is flat",
         Hex{}.i32(302).i32(1).i32(KIND_ARRAY).i32(1).i32(2).real(1).real(2).text, false, "[ 1,2 ]"},
        {"version 2, two rows", Hex{}.i32(302).i32(1).i32(KIND_ARRAY).i32(2).i32(1).real(1).i32(1).real(2).text, false,
         "[ [ 1 ],[ 2 ] ]"},
        {"version 2, no rows", Hex{}.i32(302).i32(1).i32(KIND_ARRAY).i32(0).text, false, "[  ]"},
        {"version 1, rows", Hex{}.i32(301).i32(2).i32(KIND_ARRAY).i32(1).i32(1).string("x").string("y").text, false,
         "[ [ \"x\" ] ],y"},
        {"version 1, other kinds carry nothing", Hex{}.i32(301).i32(3).i32(KIND_INT32).i32(KIND_OBJECT).real(4).text,
         false, "0,undefined,4"},
        {"a pointer never comes back as one", Hex{}.i32(303).i32(1).i32(KIND_PTR).i64(0x1234).text, false, "4660"},
        {"legacy: the string part whatever the kind", Hex{}.i32(103 + 200).i32(2).i32(0).f64(9).str("s").i32(1).f64(0).str("").text,
         true, "s,"},
        {"lower-case digits", "2f0100000100000000000000000000000000f03f", false, "1"},
        {"a text cut short reads zeros", Hex{}.i32(303).i32(2).real(1).i32(KIND_REAL).text, false, "1,0"},
    };
    for (const Case& c : cases) {
        CDS_List l;
        ASSERT_TRUE(l.Read(c.text.c_str(), c.legacy)) << c.what;
        EXPECT_EQ(ListText(l), c.values) << c.what;
    }
}

TEST_F(DsTextTest, AnotherKindsTextIsRefused) {
    CDS_List l;
    AddTo(l, Real(4));
    const std::string queueText = Hex{}.i32(203).i32(0).i32(0).i32(0).text;
    EXPECT_FALSE(l.Read(queueText.c_str(), false));
    EXPECT_EQ(ListText(l), "4") << "a refused text leaves the list";
    EXPECT_FALSE(l.Read("", false));
    EXPECT_FALSE(l.Read(nullptr, false));

    CDS_Map m;
    const RValue k = Real(1);
    m.Add(&k, &k);
    EXPECT_FALSE(m.Read(queueText.c_str()));
    EXPECT_EQ(m.Size(), 0) << "the map is emptied first";
    EXPECT_FALSE(m.Read("7"));

    CDS_Stack s;
    EXPECT_FALSE(s.Read(Hex{}.i32(104).i32(0).text.c_str(), false));
    CDS_Grid g(1, 1);
    EXPECT_FALSE(g.Read(Hex{}.i32(600).text.c_str(), false));
    CDS_Priority p;
    EXPECT_FALSE(p.Read(Hex{}.i32(303).text.c_str(), false));
}

TEST_F(DsTextTest, MapsKeepTheFirstOfRepeatedKeysTheOldTextKeepsBoth) {
    CDS_Map m;
    const std::string text = Hex{}.i32(403).i32(2).string("k").real(1).string("k").real(2).text;
    ASSERT_TRUE(m.Read(text.c_str()));
    EXPECT_EQ(m.Size(), 1);
    HeldValue k = Str("k");
    EXPECT_EQ(RealOf(m.Find(&k)->value), 1);

    // The old text: type character, key, value; bit 0 a string key, bit 1 a
    // string value; numbers as the double's 16 digits, high byte first.
    CDS_Map old;
    ASSERT_TRUE(old.Read("1:61:3FF0000000000000,1:61:4000000000000000,2:3FF0000000000000:6263,0:0:0"));
    EXPECT_EQ(old.Size(), 4);
    HeldValue a = Str("a");
    EXPECT_EQ(RealOf(old.Find(&a)->value), 1) << "the first of the two";
    const RValue one = Real(1);
    EXPECT_EQ(StringText(&old.Find(&one)->value), "bc");
    const RValue zero = Real(0);
    ASSERT_NE(old.Find(&zero), nullptr);
    EXPECT_EQ(RealOf(old.Find(&zero)->value), 0);
    int32_t n = 0;
    old.ForEach([&](const DsMapEntry& e) { n += e.key.kind == KIND_STRING; });
    EXPECT_EQ(n, 2) << "both entries of \"a\" are kept";

    // Malformed fields fill what they can and never read past the text.
    CDS_Map bad;
    ASSERT_TRUE(bad.Read("1:6:3FF00000000000001122334455,3:6G:"));
    EXPECT_EQ(bad.Size(), 2);
}

TEST_F(DsTextTest, DamagedTextsAreCutOrRefusedNeverOverrun) {
    // Inconsistent queue fields are refused and leave the queue.
    struct QueueCase {
        const char* what;
        int32_t tail, head, capacity;
    };
    const QueueCase queues[] = {
        {"head past tail", 1, 2, 4}, {"tail past capacity", 5, 0, 4}, {"negative head", 1, -1, 4},
        {"capacity beyond the text", 0, 0, 1000},
    };
    for (const QueueCase& c : queues) {
        CDS_Queue q;
        const RValue v = Real(8);
        q.Enqueue(&v);
        Hex h;
        h.i32(203).i32(c.tail).i32(c.head).i32(c.capacity);
        for (int i = 0; i < 4; ++i) h.real(i);
        EXPECT_FALSE(q.Read(h.text.c_str(), false)) << c.what;
        EXPECT_EQ(q.Size(), 1) << c.what;
    }

    struct ListCase {
        const char* what;
        std::string text;
        const char* values;
    };
    const ListCase lists[] = {
        {"a negative string count", Hex{}.i32(303).i32(1).i32(KIND_STRING).i32(-5).text, ""},
        {"a count far beyond the text", Hex{}.i32(303).i32(0x7FFFFFFF).real(1).text, "1,0,0"},
        {"a negative count", Hex{}.i32(303).i32(-3).real(1).text, ""},
        {"a huge array count", Hex{}.i32(303).i32(1).i32(KIND_ARRAY).i32(0x7FFFFFFF).real(3).text, "[ 3,0,0 ]"},
        {"odd hex: the last digit is ignored", Hex{}.i32(303).i32(1).real(1).text + "7", "1"},
        {"a non-digit pair ends the text", Hex{}.i32(303).i32(1).text + "ZZ" + Hex{}.real(1).text, ""},
    };
    for (const ListCase& c : lists) {
        CDS_List l;
        ASSERT_TRUE(l.Read(c.text.c_str(), false)) << c.what;
        EXPECT_EQ(ListText(l), c.values) << c.what;
    }

    // Arrays nested past the limit stop the read there.
    Hex deep;
    deep.i32(303).i32(2);
    for (int i = 0; i < kDsTextMaxDepth + 10; ++i) deep.i32(KIND_ARRAY).i32(1);
    deep.real(5);
    CDS_List l;
    ASSERT_TRUE(l.Read(deep.text.c_str(), false));
    ASSERT_EQ(l.count, 2);
    int depth = 0;
    for (const RValue* v = &l.items[0]; RValue_GetKind(v) == KIND_ARRAY && v->arr->length > 0; v = &v->arr->elements[0])
        ++depth;
    EXPECT_EQ(depth, kDsTextMaxDepth);
    EXPECT_EQ(TextOf(l.items[1]), "0") << "the rest of the text is not read";

    // A grid size no grid may have, or more cells than the text holds.
    CDS_Grid g(1, 1);
    EXPECT_FALSE(g.Read(Hex{}.i32(603).i32(-1).i32(2).text.c_str(), false));
    EXPECT_FALSE(g.Read(Hex{}.i32(603).i32(65536).i32(65536).text.c_str(), false));
    EXPECT_FALSE(g.Read(Hex{}.i32(603).i32(100).i32(100).real(1).text.c_str(), false));
    EXPECT_EQ(g.width, 1);
}

}  // namespace
