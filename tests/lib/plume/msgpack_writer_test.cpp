// The MessagePack writer: the integer and size boundaries as one table, the
// marker structs, the errors, the big-endian helper, and the reader reading
// back what it writes. Rows marked "mended" differ from what the library
// wrote: a real integral only by the epsilon lost its fraction.
#include <gtest/gtest.h>

#include <limits>

#include "runner/core/array.h"
#include "writer_fixture.h"

namespace {

using kvl::Value;
using namespace writer_test;

std::vector<uint8_t> Hex(std::initializer_list<int> bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An array of n numbers from `from` up.
Value Counting(int n, int from = 0) {
    RValue a{};
    RValue_NewArrayLiteral(nullptr, a, 0, nullptr);
    for (int i = 0; i < n; ++i) {
        RValue e{};
        e.real = from + i;
        e.kind = KIND_REAL;
        RValue_ArrayPush(&a, &e);
    }
    return kvl::raw::Adopt(a);
}

Value Marker(const char* kind, Value data, Value type = Value()) {
    if (type.IsUndefined()) return Obj({{"messagepackDatatype", Str(kind)}, {"data", data}, {"extra", Value(1)}});
    return Obj({{"messagepackDatatype", Str(kind)}, {"type", type}, {"data", data}, {"extra", Value(1)}});
}

TEST_F(PlumeWriterTest, MessagePackBytes) {
    struct Case {
        const char* what;
        Value value;
        std::vector<uint8_t> bytes;
        const char* error = "";
    };
    const std::string s32(32, 'x');
    std::vector<uint8_t> counted16;
    for (int i = 0; i < 16; ++i) counted16.push_back(uint8_t(i));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case kCases[] = {
        {"127", Value(127), Hex({0x7F})},
        {"128", Value(128), Hex({0xCC, 0x80})},
        {"255", Value(255), Hex({0xCC, 0xFF})},
        {"256", Value(256), Hex({0xCD, 0x01, 0x00})},
        {"65535", Value(65535), Hex({0xCD, 0xFF, 0xFF})},
        {"65536", Value(65536), Hex({0xCE, 0x00, 0x01, 0x00, 0x00})},
        {"4294967295", Value(4294967295.0), Hex({0xCE, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"4294967296", Value(4294967296.0), Hex({0xCF, 0, 0, 0, 1, 0, 0, 0, 0})},
        {"mended: 0 is a fixint, not uint 8", Value(0), Hex({0x00})},
        {"mended: -1 is a negative fixint, not uint 8", Value(-1), Hex({0xFF})},
        {"-31", Value(-31), Hex({0xE1})},
        {"-32", Value(-32), Hex({0xD0, 0xE0})},
        {"-128", Value(-128), Hex({0xD0, 0x80})},
        {"-129", Value(-129), Hex({0xD1, 0xFF, 0x7F})},
        {"-32768", Value(-32768), Hex({0xD1, 0x80, 0x00})},
        {"-32769", Value(-32769), Hex({0xD2, 0xFF, 0xFF, 0x7F, 0xFF})},
        {"-2147483648", Value(-2147483648.0), Hex({0xD2, 0x80, 0, 0, 0})},
        {"-2147483649", Value(-2147483649.0), Hex({0xD3, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF})},
        {"int32 3 as the real 3", I32(3), Hex({0x03})},
        {"int64 -1", I64(-1), Hex({0xFF})},
        {"int64 2^40", I64(int64_t(1) << 40), Hex({0xCF, 0, 0, 1, 0, 0, 0, 0, 0})},
        {"a real beyond 64 bits saturates", Value(1e30), Hex({0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"3.0", Value(3.0), Hex({0x03})},
        {"1.5", Value(1.5), Hex({0xCB, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0})},
        {"mended: 3.000001 keeps its fraction", Value(3.000001),
         Hex({0xCB, 0x40, 0x08, 0x00, 0x00, 0x86, 0x37, 0xBD, 0x06})},
        {"NaN is a float", Value(nan), Hex({0xCB, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0})},
        {"an infinity is a float", Value(std::numeric_limits<double>::infinity()),
         Hex({0xCB, 0x7F, 0xF0, 0, 0, 0, 0, 0, 0})},
        {"true", Value(true), Hex({0xC3})},
        {"false", Value(false), Hex({0xC2})},
        {"undefined", Value(), Hex({0xC0})},
        {"empty string", Str(""), Hex({0xA0})},
        {"31 bytes: fixstr", Str(std::string(31, 'x').c_str()), Cat(Hex({0xBF}), Bytes(std::string(31, 'x')))},
        {"32 bytes: str 8", Str(s32.c_str()), Cat(Hex({0xD9, 0x20}), Bytes(s32))},
        {"256 bytes: str 16", Str(std::string(256, 'y').c_str()), Cat(Hex({0xDA, 0x01, 0x00}), Bytes(std::string(256, 'y')))},
        {"UTF-8 bytes counted", Str("\xC3\xA9"), Hex({0xA2, 0xC3, 0xA9})},
        {"empty array", Arr({}), Hex({0x90})},
        {"empty struct", Obj({}), Hex({0x80})},
        {"16 elements: array 16", Counting(16), Cat(Hex({0xDC, 0x00, 0x10}), counted16)},
        {"bin, empty", Marker("bin", Arr({})), Hex({0xC4, 0x00})},
        {"bin, two bytes; a byte keeps its low 8 bits", Marker("bin", Arr({Value(1), Value(257)})),
         Hex({0xC4, 0x02, 0x01, 0x01})},
        {"bin, data not an array", Marker("bin", Value(5)), Hex({0xC4, 0x00})},
        {"ext 1: fixext 1", Marker("ext", Arr({Value(9)}), Value(-2)), Hex({0xD4, 0xFE, 0x09})},
        {"ext 16: fixext 16", Marker("ext", Counting(16), Value(5)), Cat(Hex({0xD8, 0x05}), counted16)},
        {"ext 3: ext 8", Marker("ext", Arr({Value(1), Value(2), Value(3)}), Value(7)),
         Hex({0xC7, 0x03, 0x07, 0x01, 0x02, 0x03})},
        {"ext 0: ext 8", Marker("ext", Arr({}), Value(1)), Hex({0xC7, 0x00, 0x01})},
        {"\"BIN\" is an ordinary map", Obj({{"messagepackDatatype", Str("BIN")}}),
         Cat(Cat(Hex({0x81, 0xB3}), Bytes("messagepackDatatype")), Hex({0xA3, 'B', 'I', 'N'}))},
        {"a pointer raises", Arr({Value(1), Ptr(1)}), Hex({0x92, 0x01}), "Plume:\nUnsupported datatype \"ptr\"\n "},
        {"null raises", Null(), {}, "Plume:\nUnsupported datatype \"null\"\n "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string error;
        Value returned;
        EXPECT_EQ(Written(plume::v_PlumeBufferWriteMessagePack, {c.value}, &error, 1, 1, 16, 0, &returned), c.bytes);
        EXPECT_EQ(error, c.error);
        if (error.empty()) {
            EXPECT_EQ(Show(returned).rfind("ref ", 0), 0u) << "the buffer comes back";
        }
    }
    // The example: a map of two pairs, in the order the names are listed.
    const std::vector<uint8_t> a = Hex({0xA1, 0x61, 0x01}), b = Hex({0xA1, 0x62, 0x92, 0xA1, 0x78, 0xC3});
    const std::vector<uint8_t> example =
        Written(plume::v_PlumeBufferWriteMessagePack, {Obj({{"a", Value(1)}, {"b", Arr({Str("x"), Value(true)})}})});
    EXPECT_TRUE(example == Cat(Cat(Hex({0x82}), a), b) || example == Cat(Cat(Hex({0x82}), b), a));
    // A method: the string of its text.
    const Value method = Global(plume::v_PlumeMD5);
    const std::string text = StringOf(method);
    EXPECT_EQ(Written(plume::v_PlumeBufferWriteMessagePack, {method}),
              Cat(Hex({0xA0 | int(text.size())}), Bytes(text)));
}

// The reader reads back every kind the writer writes.
TEST_F(PlumeWriterTest, MessagePackReadsBack) {
    const Value tree = Obj({{"n", Arr({Value(0), Value(-1), Value(300), Value(-70000), Value(1.25), I64(1)})},
                            {"s", Str("t\xC3\xA9xt")},
                            {"flags", Arr({Value(true), Value(false), Value()})},
                            {"bin", Marker("bin", Arr({Value(1), Value(2)}))}});
    const std::vector<uint8_t> bytes = Written(plume::v_PlumeBufferWriteMessagePack, {tree});
    const int32_t id = NewBuffer(bytes);
    std::string error;
    const Value back = Call(plume::v_PlumeBufferReadMessagePack, {Ref(id), Value(0)}, &error);
    EXPECT_EQ(error, "");
    // Written again, what was read gives the same bytes: a marker writes its data alone.
    EXPECT_EQ(Written(plume::v_PlumeBufferWriteMessagePack, {back}), bytes);
    Buffer_Free(id);
}

// The script-level helpers: big-endian bytes of any datatype, one string.
TEST_F(PlumeWriterTest, MessagePackHelpers) {
    struct Case {
        const char* what;
        int32_t datatype;
        Value value;
        std::vector<uint8_t> bytes;
    };
    const Case kCases[] = {
        {"u8", 1, Value(0x1AB), Hex({0xAB})},
        {"u16", 3, Value(0x1234), Hex({0x12, 0x34})},
        {"s16", 4, Value(-129), Hex({0xFF, 0x7F})},
        {"u32", 5, Value(0x01020304), Hex({0x01, 0x02, 0x03, 0x04})},
        {"f64", 9, Value(1.5), Hex({0x3F, 0xF8, 0, 0, 0, 0, 0, 0})},
        {"u64", 12, Value(4294967296.0), Hex({0, 0, 0, 1, 0, 0, 0, 0})},
        {"string: nothing", 11, Str("x"), {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Written(plume::v___PlumeToMessagepackLittleEndian, {Value(c.datatype), c.value}), c.bytes);
    }
    EXPECT_EQ(Written(plume::v___PlumeToMessagepackString, {Str("ab")}), Hex({0xA2, 'a', 'b'}));
}

}  // namespace
