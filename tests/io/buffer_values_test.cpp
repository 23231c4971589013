// Buffer objects: the data types and their bytes, alignment, the end of each
// kind of buffer, peek and poke, seeking, resizing, fast buffers and halves.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/core/buffer.h"
#include "support/values.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const IBuffer& b, uint32_t from, uint32_t n) { return Bytes(b.data + from, b.data + from + n); }

int64_t PayloadOf(const RValue& v) {
    switch (RValue_GetKind(&v)) {
        case KIND_INT32: return v.i32;
        case KIND_INT64: return v.i64;
        default: return 0;
    }
}

// Every data type written from a value and read back: the bytes stored, the
// kind and value read, and how far the position moved.
TEST(BufferValues, EachDataTypeStoresItsBytesAndReadsBack) {
    struct Case {
        const char* name;
        int32_t type;
        RValue value;
        Bytes bytes;
        uint32_t readKind;
        int64_t integer;  // int32 and int64 results
        double real;      // real results
    };
    const double f32 = double(0.1f);
    const Case cases[] = {
        {"u8 keeps the low byte", BUFFER_U8, Real(300), {0x2C}, KIND_INT32, 44, 0},
        {"s8 reads sign-extended", BUFFER_S8, Real(200), {0xC8}, KIND_INT32, -56, 0},
        {"u16 of -1", BUFFER_U16, Real(-1), {0xFF, 0xFF}, KIND_INT32, 65535, 0},
        {"s16 of 0xFFFF", BUFFER_S16, Real(65535), {0xFF, 0xFF}, KIND_INT32, -1, 0},
        {"u32 reads as int64", BUFFER_U32, Real(4294967295.0), {0xFF, 0xFF, 0xFF, 0xFF}, KIND_INT64, 4294967295LL, 0},
        {"u32 of -1", BUFFER_U32, Real(-1), {0xFF, 0xFF, 0xFF, 0xFF}, KIND_INT64, 4294967295LL, 0},
        {"s32", BUFFER_S32, Real(-2), {0xFE, 0xFF, 0xFF, 0xFF}, KIND_INT32, -2, 0},
        {"f16", BUFFER_F16, Real(1.5), {0x00, 0x3E}, KIND_REAL, 0, 1.5},
        {"f32", BUFFER_F32, Real(0.1), {0xCD, 0xCC, 0xCC, 0x3D}, KIND_REAL, 0, f32},
        {"f64", BUFFER_F64, Real(0.1), {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, KIND_REAL, 0, 0.1},
        {"bool of 2", BUFFER_BOOL, Real(2), {0x01}, KIND_INT32, 1, 0},
        {"bool false", BUFFER_BOOL, Bool(false), {0x00}, KIND_INT32, 0, 0},
        {"u64 of int64 -1", BUFFER_U64, Kind(KIND_INT64, -1), Bytes(8, 0xFF), KIND_INT64, -1, 0},
        {"u64 of 2^53",
         BUFFER_U64,
         Real(9007199254740992.0),
         {0, 0, 0, 0, 0, 0, 0x20, 0},
         KIND_INT64,
         9007199254740992LL,
         0},
        {"u8 of an int64 keeps its low byte", BUFFER_U8, Kind(KIND_INT64, 0x1FF), {0xFF}, KIND_INT32, 255, 0},
    };
    for (const Case& c : cases) {
        IBuffer b(16, BUFFER_FIXED, 1);
        ASSERT_EQ(b.Write(c.type, &c.value), BUFFER_OK) << c.name;
        EXPECT_EQ(b.position, c.bytes.size()) << c.name;
        EXPECT_EQ(b.usedSize, c.bytes.size()) << c.name;
        EXPECT_EQ(BytesOf(b, 0, uint32_t(c.bytes.size())), c.bytes) << c.name;
        EXPECT_EQ(size_t(Buffer_SizeOfType(c.type)), c.bytes.size()) << c.name;
        b.Seek(0, 0);
        HeldValue out;
        ASSERT_EQ(b.Read(c.type, &out), BUFFER_OK) << c.name;
        EXPECT_EQ(b.position, c.bytes.size()) << c.name;
        ASSERT_EQ(RValue_GetKind(&out), c.readKind) << c.name;
        if (c.readKind == KIND_REAL) EXPECT_EQ(out.real, c.real) << c.name;
        else EXPECT_EQ(PayloadOf(out), c.integer) << c.name;
    }
}

// The two string types: a terminator or none; reading stops at a zero byte or
// the end of the block and always moves past one terminator.
TEST(BufferValues, StringsAndTexts) {
    IBuffer b(8, BUFFER_FIXED, 1);
    HeldValue ab = Str("ab");
    ASSERT_EQ(b.Write(BUFFER_TEXT, &ab), BUFFER_OK);
    EXPECT_EQ(b.position, 2u);
    const RValue zero = Real(0);
    ASSERT_EQ(b.Write(BUFFER_U8, &zero), BUFFER_OK);
    ASSERT_EQ(b.Write(BUFFER_STRING, &ab), BUFFER_OK);
    EXPECT_EQ(BytesOf(b, 0, 6), (Bytes{'a', 'b', 0, 'a', 'b', 0}));
    for (int32_t type : {BUFFER_STRING, BUFFER_TEXT}) {
        b.Seek(0, 0);
        HeldValue out;
        ASSERT_EQ(b.Read(type, &out), BUFFER_OK);
        EXPECT_EQ(std::string(RValue_StringText(&out)), "ab");
        EXPECT_EQ(b.position, 3u);
    }

    IBuffer full(4, BUFFER_FIXED, 1);
    std::memcpy(full.data, "abcd", 4);
    HeldValue out;
    ASSERT_EQ(full.Read(BUFFER_STRING, &out), BUFFER_OK);
    EXPECT_EQ(std::string(RValue_StringText(&out)), "abcd");
    EXPECT_EQ(full.position, 5u);

    // A number written as text takes its display form.
    IBuffer number(8, BUFFER_GROW, 1);
    const RValue five = Real(5);
    ASSERT_EQ(number.Write(BUFFER_STRING, &five), BUFFER_OK);
    EXPECT_EQ(BytesOf(number, 0, 2), (Bytes{'5', 0}));

    // The runner's own string entries.
    IBuffer runner(0, BUFFER_GROW, 4);
    ASSERT_EQ(runner.WriteString("xyz"), BUFFER_OK);
    ASSERT_EQ(runner.WriteString(""), BUFFER_OK);
    EXPECT_EQ(runner.position, 5u) << "the second string is aligned to 4";
    runner.Seek(0, 0);
    for (const char* expected : {"xyz", ""}) {
        char* text = runner.ReadString();
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, expected);
        KV_FREE(text);
    }
    EXPECT_EQ(runner.ReadString(), nullptr) << "past the end";
}

TEST(BufferValues, AlignmentRoundsSequentialAccessOnly) {
    struct Request {
        int32_t requested, alignment;
    };
    for (const Request& r : {Request{-5, 1}, Request{0, 1}, Request{1, 1}, Request{3, 4}, Request{8, 8},
                             Request{600, 1024}, Request{1024, 1024}, Request{5000, 1024}}) {
        IBuffer b(4, BUFFER_FIXED, r.requested);
        EXPECT_EQ(b.alignment, r.alignment) << r.requested;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % uintptr_t(r.alignment), 0u) << r.requested;
    }

    IBuffer b(16, BUFFER_FIXED, 8);
    const RValue one = Real(1), two = Real(2);
    ASSERT_EQ(b.Write(BUFFER_U8, &one), BUFFER_OK);
    ASSERT_EQ(b.Write(BUFFER_U8, &two), BUFFER_OK);
    EXPECT_EQ(b.data[8], 2);
    EXPECT_EQ(b.position, 9u);
    b.Seek(0, 0);
    HeldValue out;
    b.Read(BUFFER_U8, &out);
    EXPECT_EQ(out.i32, 1);
    b.Read(BUFFER_U8, &out);
    EXPECT_EQ(out.i32, 2);

    // Peek and poke ignore it.
    b.Poke(3, BUFFER_U16, &two);
    EXPECT_EQ(b.data[3], 2);
    b.Peek(3, BUFFER_U16, &out);
    EXPECT_EQ(out.i32, 2);
    EXPECT_EQ(b.position, 9u);

    // A write that does not fit still leaves the position rounded.
    IBuffer small(6, BUFFER_FIXED, 4);
    small.Seek(0, 1);
    const RValue word = Real(7);
    EXPECT_EQ(small.Write(BUFFER_S32, &word), BUFFER_NO_FIT);
    EXPECT_EQ(small.position, 4u);

    // Rounding a position far past the end keeps it there: nothing lands at 0.
    small.Seek(0, UINT32_MAX);
    EXPECT_EQ(small.Write(BUFFER_U8, &word), BUFFER_NO_FIT);
    EXPECT_EQ(small.data[0], 0);
}

// What each kind of buffer does at its end.
TEST(BufferValues, TheEndOfEachKindOfBuffer) {
    const RValue word = Real(0x01020304);
    {
        IBuffer fixed(3, BUFFER_FIXED, 1);
        EXPECT_EQ(fixed.Write(BUFFER_S32, &word), BUFFER_NO_FIT);
        EXPECT_EQ(BytesOf(fixed, 0, 3), Bytes(3, 0)) << "nothing written";
        HeldValue out;
        EXPECT_EQ(fixed.Read(BUFFER_S32, &out), BUFFER_INVALID);
        EXPECT_EQ(out.real, BUFFER_READ_MARKER);
        EXPECT_EQ(fixed.position, 0u);
        fixed.Seek(0, 3);
        const RValue byte = Real(1);
        EXPECT_EQ(fixed.Write(BUFFER_U8, &byte), BUFFER_NO_FIT);
        EXPECT_EQ(fixed.Read(BUFFER_STRING, &out), BUFFER_INVALID);
        EXPECT_EQ(out.real, BUFFER_READ_MARKER);
        // An unknown type fails without the marker inside the buffer.
        fixed.Seek(0, 0);
        EXPECT_EQ(fixed.Write(99, &byte), BUFFER_INVALID);
        EXPECT_EQ(fixed.Read(99, &out), BUFFER_INVALID);
        EXPECT_EQ(out.real, 0);
    }
    {
        // Appending bytes one by one doubles the block; the bytes stay.
        IBuffer grow(1, BUFFER_GROW, 1);
        for (int32_t i = 0; i < 40; ++i) {
            const RValue v = Real(i);
            ASSERT_EQ(grow.Write(BUFFER_U8, &v), BUFFER_OK);
            EXPECT_EQ(grow.size, std::bit_ceil(uint32_t(i + 1))) << i;
        }
        for (int32_t i = 0; i < 40; ++i) ASSERT_EQ(grow.data[i], i);
        HeldValue out;
        EXPECT_EQ(grow.Read(BUFFER_U8, &out), BUFFER_OK) << "inside the grown block";
        grow.Seek(2, 0);
        EXPECT_EQ(grow.Read(BUFFER_U8, &out), BUFFER_INVALID) << "reads never grow";
        EXPECT_EQ(out.real, BUFFER_READ_MARKER);

        IBuffer empty(0, BUFFER_GROW, 1);
        ASSERT_EQ(empty.Write(BUFFER_S32, &word), BUFFER_OK);
        EXPECT_EQ(empty.size, 4u);

        // Past the largest block a buffer may have: refused before anything is
        // allocated.
        empty.Seek(0, int64_t(BUFFER_MAX_SIZE) - 2);
        EXPECT_EQ(empty.Write(BUFFER_S32, &word), BUFFER_INVALID);
        EXPECT_EQ(empty.size, 4u);
    }
    {
        // A value continues at offset 0; a value ending at the end leaves the
        // position at 0.
        IBuffer wrap(10, BUFFER_WRAP, 1);
        for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(wrap.Write(BUFFER_S32, &word), BUFFER_OK);
        EXPECT_EQ(BytesOf(wrap, 8, 2), (Bytes{4, 3}));
        EXPECT_EQ(BytesOf(wrap, 0, 2), (Bytes{2, 1}));
        EXPECT_EQ(wrap.position, 2u);
        EXPECT_EQ(wrap.usedSize, 10u);
        IBuffer exact(8, BUFFER_WRAP, 1);
        exact.Write(BUFFER_S32, &word);
        exact.Write(BUFFER_S32, &word);
        EXPECT_EQ(exact.position, 0u);
        EXPECT_EQ(exact.usedSize, 8u);
    }
}

// In a wrap buffer the alignment follows the stream across the end: with
// size 10 and alignment 4 the values land at 0, 4, 8-9+0-1, then 2.
TEST(BufferValues, WrapOffsetKeepsTheStreamAligned) {
    IBuffer b(10, BUFFER_WRAP, 4);
    const int32_t values[] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    const uint32_t positions[] = {4, 8, 2, 6};
    const int32_t offsets[] = {0, 0, 2, 2};
    for (int i = 0; i < 4; ++i) {
        const RValue v = Real(values[i]);
        ASSERT_EQ(b.Write(BUFFER_S32, &v), BUFFER_OK);
        EXPECT_EQ(b.position, positions[i]) << i;
        EXPECT_EQ(b.wrapOffset, offsets[i]) << i;
    }
    EXPECT_EQ(BytesOf(b, 0, 10), (Bytes{0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x22, 0x22, 0x33, 0x33}));
    b.Seek(0, 0);
    EXPECT_EQ(b.wrapOffset, 0);
    HeldValue out;
    const int32_t read[] = {0x44443333, 0x22224444, 0x33333333, 0x44444444};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(b.Read(BUFFER_S32, &out), BUFFER_OK);
        EXPECT_EQ(out.i32, read[i]) << i;
    }
    // A relative seek across the end moves the wrap offset by the size per turn.
    b.Seek(0, 3);
    EXPECT_EQ(b.Seek(1, -5), 8u);
    EXPECT_EQ(b.wrapOffset, 2);
    EXPECT_EQ(b.Seek(1, 25), 3u);
    EXPECT_EQ(b.wrapOffset, 0);
}

// Nothing about an empty wrap buffer loops or touches memory.
TEST(BufferValues, AnEmptyWrapBufferRefusesEverything) {
    IBuffer b(0, BUFFER_WRAP, 4);
    const RValue v = Real(1);
    HeldValue out = Kind(KIND_UNDEFINED);
    EXPECT_EQ(b.Write(BUFFER_U8, &v), BUFFER_NO_FIT);
    EXPECT_EQ(b.Read(BUFFER_U8, &out), BUFFER_INVALID);
    EXPECT_EQ(out.real, BUFFER_READ_MARKER);
    HeldValue peeked = Kind(KIND_UNDEFINED);
    b.Peek(5, BUFFER_U8, &peeked);
    EXPECT_EQ(peeked.kind, uint32_t(KIND_UNDEFINED));
    b.Poke(5, BUFFER_U8, &v);
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(b.WriteBytes(bytes, 1, 4), 0);
    EXPECT_EQ(b.ReadBytes(bytes, 1, 4), 0);
    EXPECT_EQ(b.Seek(1, -1000000), 0u);
    EXPECT_EQ(b.usedSize, 0u);
}

TEST(BufferValues, PeekAndPokeStayInsideTheBuffer) {
    const RValue v = Real(0x0A0B0C0D);
    IBuffer fixed(8, BUFFER_FIXED, 1);
    fixed.Poke(6, BUFFER_S32, &v);
    fixed.Poke(-1, BUFFER_U8, &v);
    fixed.Poke(0, 0, &v);
    EXPECT_EQ(BytesOf(fixed, 0, 8), Bytes(8, 0)) << "past the end, negative offsets and bad types write nothing";
    EXPECT_EQ(fixed.usedSize, 0u);
    fixed.Poke(4, BUFFER_S32, &v);
    EXPECT_EQ(BytesOf(fixed, 4, 4), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(fixed.usedSize, 8u);
    EXPECT_EQ(fixed.position, 0u);

    struct Peek {
        int64_t offset;
        int32_t type;
        uint32_t kind;  // undefined: nothing read
    };
    for (const Peek& p :
         {Peek{-1, BUFFER_U8, KIND_UNDEFINED}, Peek{5, BUFFER_S32, KIND_UNDEFINED}, Peek{4, BUFFER_S32, KIND_INT32},
          Peek{8, BUFFER_STRING, KIND_STRING}, Peek{0, 42, KIND_REAL}}) {
        HeldValue out = Kind(KIND_UNDEFINED);
        fixed.Peek(p.offset, p.type, &out);
        EXPECT_EQ(RValue_GetKind(&out), p.kind) << p.offset << " " << p.type;
    }

    // A wrap buffer reduces the offset and wraps the bytes, both ways.
    IBuffer wrap(4, BUFFER_WRAP, 1);
    wrap.Poke(6, BUFFER_S32, &v);
    EXPECT_EQ(BytesOf(wrap, 0, 4), (Bytes{0x0B, 0x0A, 0x0D, 0x0C}));
    EXPECT_EQ(wrap.usedSize, 4u);
    HeldValue out;
    wrap.Peek(10, BUFFER_S32, &out);
    EXPECT_EQ(out.i32, 0x0A0B0C0D);
}

TEST(BufferValues, FastBuffersMoveSingleBytes) {
    Buffer_Fast b(2, BUFFER_FAST, 8);
    const RValue v = Real(258);
    EXPECT_EQ(b.Write(BUFFER_S16, &v), BUFFER_NOT_ALLOWED);
    EXPECT_EQ(b.Write(BUFFER_U8, &v), BUFFER_OK);
    EXPECT_EQ(b.Write(BUFFER_U8, &v), BUFFER_OK) << "no alignment";
    EXPECT_EQ(b.Write(BUFFER_U8, &v), BUFFER_NO_FIT);
    EXPECT_EQ(b.usedSize, 2u);
    EXPECT_EQ(b.WriteString("x"), BUFFER_NOT_ALLOWED);

    b.Seek(0, 0);
    HeldValue out;
    EXPECT_EQ(b.Read(BUFFER_U8, &out), BUFFER_OK);
    EXPECT_EQ(out.kind, uint32_t(KIND_REAL));
    EXPECT_EQ(out.real, 2);
    EXPECT_EQ(b.Read(BUFFER_S8, &out), BUFFER_NOT_ALLOWED);
    b.Seek(0, 2);
    EXPECT_EQ(b.Read(BUFFER_U8, &out), BUFFER_NO_FIT);
    EXPECT_EQ(out.real, 0) << "no read marker";

    HeldValue peeked = Kind(KIND_UNDEFINED);
    b.Peek(5, BUFFER_U8, &peeked);
    EXPECT_EQ(peeked.kind, uint32_t(KIND_REAL)) << "real 0 even when nothing is read";
    b.Poke(1, BUFFER_U8, &v);
    b.Poke(2, BUFFER_U8, &v);
    const RValue w = Real(0x0505);
    b.Poke(0, BUFFER_U16, &w);
    b.Peek(1, BUFFER_U8, &peeked);
    EXPECT_EQ(peeked.real, 2);
    EXPECT_EQ(b.data[0], 2) << "only u8 is poked";
}

TEST(BufferValues, SeekFromEachBase) {
    struct Case {
        int32_t type;
        uint32_t start;
        int32_t base;
        int64_t offset;
        uint32_t position;
    };
    const Case cases[] = {
        {BUFFER_FIXED, 3, 2, 2, 8},   {BUFFER_FIXED, 3, 2, 20, 0},         {BUFFER_FIXED, 3, 2, -3, 10},
        {BUFFER_FIXED, 3, 1, -5, 0},  {BUFFER_FIXED, 3, 1, 100, 103},      {BUFFER_FIXED, 3, 0, -4, 0},
        {BUFFER_FIXED, 3, 0, 15, 15}, {BUFFER_FIXED, 3, 7, 1, 3},          {BUFFER_WRAP, 3, 1, -5, 8},
        {BUFFER_WRAP, 3, 1, 27, 0},   {BUFFER_WRAP, 3, 1, -2000000000, 3},
    };
    for (const Case& c : cases) {
        IBuffer b(10, c.type, 1);
        b.Seek(0, c.start);
        EXPECT_EQ(b.Seek(c.base, c.offset), c.position) << c.type << " " << c.base << " " << c.offset;
        EXPECT_EQ(b.position, c.position);
    }
}

TEST(BufferValues, ResizeKeepsTheBytesThatFit) {
    IBuffer b(8, BUFFER_FIXED, 4);
    std::memcpy(b.data, "abcdefgh", 8);
    b.Seek(0, 6);
    b.usedSize = 7;
    b.Resize(4);
    EXPECT_EQ(b.size, 4u);
    EXPECT_EQ(b.position, 0u) << "the position was past the new end";
    EXPECT_EQ(b.usedSize, 4u);
    b.Resize(-1);
    EXPECT_EQ(b.size, 4u);
    b.Resize(6);
    EXPECT_EQ(BytesOf(b, 0, 6), (Bytes{'a', 'b', 'c', 'd', 0, 0}));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 4, 0u);

    // Caller memory is never freed or written by a buffer that does not own it.
    uint8_t caller[4] = {1, 2, 3, 4};
    {
        IBuffer over(caller, 4, BUFFER_GROW, 1, false);
        const RValue v = Real(9);
        over.Seek(0, 4);
        ASSERT_EQ(over.Write(BUFFER_U8, &v), BUFFER_OK);
        EXPECT_TRUE(over.ownsMemory);
        EXPECT_NE(over.data, caller);
        EXPECT_EQ(BytesOf(over, 0, 5), (Bytes{1, 2, 3, 4, 9}));
    }
    EXPECT_EQ(caller[3], 4);
}

TEST(BufferValues, BlocksAndByteRuns) {
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    IBuffer grow(4, BUFFER_GROW, 8);
    EXPECT_EQ(grow.WriteBlock(BUFFER_S8, bytes, 1), BUFFER_NOT_ALLOWED);
    grow.Seek(0, 1);
    ASSERT_EQ(grow.WriteBlock(BUFFER_U8, bytes, 6), BUFFER_OK);
    EXPECT_EQ(grow.size, 8u) << "twice the size, which holds the end";
    EXPECT_EQ(grow.position, 7u) << "no alignment";
    EXPECT_EQ(grow.usedSize, 7u);
    IBuffer wrap(4, BUFFER_WRAP, 1);
    EXPECT_EQ(wrap.WriteBlock(BUFFER_U8, bytes, 6), BUFFER_NO_FIT) << "blocks do not wrap";

    // Byte runs read across the end of a wrap buffer.
    wrap.WriteBytes(bytes, 1, 4);
    wrap.Seek(0, 3);
    uint8_t read[6] = {};
    EXPECT_EQ(wrap.ReadBytes(read, 2, 3), 6);
    EXPECT_EQ(Bytes(read, read + 6), (Bytes{4, 1, 2, 3, 4, 1}));
    EXPECT_EQ(wrap.position, 1u);
    IBuffer fixed(4, BUFFER_FIXED, 1);
    fixed.WriteBytes(bytes, 1, 4);
    fixed.Seek(0, 2);
    EXPECT_EQ(fixed.ReadBytes(read, 1, 6), 2);
    EXPECT_EQ(fixed.ReadBytes(read, 1, 6), 0);
    EXPECT_EQ(fixed.ReadBytes(nullptr, 1, 6), 0);
}

// ---- half floats -------------------------------------------------------------------

// The value of a half, computed from its fields the long way.
double HalfValue(uint16_t h) {
    const int sign = (h & 0x8000) ? -1 : 1;
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    if (exponent == 0) return sign * std::ldexp(mantissa, -24);
    if (exponent == 31) return mantissa ? std::numeric_limits<double>::quiet_NaN() : sign * INFINITY;
    return sign * std::ldexp(1024 + mantissa, exponent - 25);
}

TEST(BufferHalf, EveryPatternConvertsExactly) {
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        const float f = HalfToFloat(uint16_t(h));
        const double expected = HalfValue(uint16_t(h));
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(f)) << std::hex << h;
            // The payload lands at the top of the single mantissa, the sign kept.
            const uint32_t bits = std::bit_cast<uint32_t>(f);
            ASSERT_EQ((bits >> 13) & 0x3FF, h & 0x3FF) << std::hex << h;
            ASSERT_EQ(bits >> 31, h >> 15) << std::hex << h;
            continue;
        }
        ASSERT_EQ(double(f), expected) << std::hex << h;
        ASSERT_EQ(std::signbit(f), (h & 0x8000) != 0) << std::hex << h;
        ASSERT_EQ(FloatToHalf(f), h) << std::hex << h << ": an exact half converts back to itself";
    }
}

// Halfway between two normal halves goes away from zero; just below halfway
// goes to the nearer one.
TEST(BufferHalf, NormalResultsRoundHalfAwayFromZero) {
    for (uint32_t h = 0x0400; h < 0x7C00; ++h) {
        for (uint32_t sign : {0u, 0x8000u}) {
            const double low = HalfValue(uint16_t(h | sign));
            // Above the largest half: where the next one would be.
            const double high = h == 0x7BFF ? (sign ? -65536.0 : 65536.0) : HalfValue(uint16_t((h + 1) | sign));
            const double middle = (low + high) / 2;
            ASSERT_EQ(FloatToHalf(middle), uint16_t((h + 1) | sign)) << std::hex << h;
            ASSERT_EQ(FloatToHalf(std::nextafter(float(middle), 0.0f)), uint16_t(h | sign)) << std::hex << h;
        }
    }
}

TEST(BufferHalf, EdgeValues) {
    struct Case {
        double value;
        uint16_t half;
    };
    const Case cases[] = {
        {65504, 0x7BFF},        {65519, 0x7BFF},
        {65520, 0x7C00},        {70000, 0x7C00},
        {INFINITY, 0x7C00},     {-INFINITY, 0xFC00},
        {-0.0, 0x8000},         {1e-14, 0},
        {std::nan(""), 0x7E00}, {1 + std::ldexp(1, -11), 0x3C01},
        {6.0e-5, 0x03EE},       {std::ldexp(1, -24), 0x0001},
        {1e300, 0x7C00},        {-2, 0xC000},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
}

}  // namespace
