// The binary value reader through its global method value: every type byte
// with the exact kind it reads back as, the shapes of structs and arrays, and
// the records it refuses (an unknown type, a record cut short, counts that
// claim more than is left, nesting past the limit, keys the member store
// refuses). The position always comes back, errors included.
#include <gtest/gtest.h>

#include "plume_fixture.h"
#include "support/record_writer.h"

namespace {

using kvl::Value;
using W = RecordWriter;

TEST_F(PlumeTest, BinaryValues) {
    const uint64_t big = (uint64_t(1) << 62) + 1;
    const std::vector<ReadCase> kCases = {
        {"undefined", W().U8(7), 0, "undefined"},
        {"false", W().U8(5), 0, "false"},
        {"true", W().U8(6), 0, "true"},
        {"number", W().U8(4).F64(1.5), 0, "1.5"},
        {"int32", W().U8(8).U32(0xFFFFFFFF), 0, "-1i"},
        {"int64, exactly", W().U8(9).U64(big), 0, "4611686018427387905L"},
        {"reference: a number, rounded", W().U8(11).U64(big), 0, "4.6116860184273879e+18"},
        {"pointer", W().U8(10).U64(0x1234), 0, "ptr 1234"},
        {"string", W().U8(3).Str("hi"), 0, "\"hi\""},
        {"string cut by the end", W().U8(3).Text("hi"), 0, "\"hi\""},
        {"empty array", W().U8(2).U64(0), 0, "[]"},
        {"empty struct", W().U8(1).U64(0), 0, "{}"},
        {"a key again keeps the later value", W().U8(1).U64(2).Str("a").U8(8).U32(1).Str("a").U8(8).U32(2), 0,
         "{a:2i}"},
        {"a struct in an array in a struct",
         W().U8(1).U64(2).Str("s").U8(2).U64(2).U8(1).U64(1).Str("x").U8(7).U8(6).Str("n").U8(4).F64(2), 0,
         "{n:2,s:[{x:undefined},true]}"},
        {"at the offset", W().U8(0xEE).U8(6), 1, "true"},
        {"a count from 2^31 reads as empty, as a repeat count", W().U8(2).U64(0x80000000u), 0, "[]"},
        {"type 12", W().U8(6).U8(12), 1, "Plume:\nUnsupported datatype 12 (position = 1)\n "},
        {"type 0 inside an array", W().U8(2).U64(1).U8(0), 0, "Plume:\nUnsupported datatype 0 (position = 9)\n "},
        {"cut in a number", W().U8(4).U8(0), 0, "Attempting to read from outside the buffer, returning 0"},
        {"cut in a count", W().U8(2).U32(1), 0, "Attempting to read from outside the buffer, returning 0"},
        {"a count past the bytes left makes nothing", W().U8(2).U64(0x7FFFFFFF).Fill(7, 5), 0,
         "Attempting to read from outside the buffer, returning 0"},
        {"an empty key", W().U8(1).U64(1).Str("").U8(7), 0, "variable_struct_set: illegal to use empty names"},
        {"an internal key", W().U8(1).U64(1).Str("@@x").U8(7), 0,
         "illegal to use internal names (names that start with @@)"},
    };
    RunReadCases(plume::v_PlumeBufferReadBinary, kCases);
}

TEST_F(PlumeTest, BinaryNestingHasALimit) {
    W deep;
    for (int i = 0; i < 600; ++i) deep.U8(2).U64(1);
    deep.U8(7);
    W fine;
    for (int i = 0; i < 500; ++i) fine.U8(2).U64(1);
    fine.U8(7);
    RunReadCases(plume::v_PlumeBufferReadBinary,
                 {{"600 levels", deep, 0, "Plume:\nData nested deeper than 512 levels (position = 4608)\n "}});
    const int32_t id = NewBuffer(fine.bytes());
    const std::string shown = Show(Call(plume::v_PlumeBufferReadBinary, {Ref(id), Value(0)}));
    EXPECT_EQ(shown, std::string(500, '[') + "undefined" + std::string(500, ']'));
}

TEST_F(PlumeTest, BinaryHelperReadsAtThePositionAndMovesIt) {
    const int32_t id = NewBuffer(W().U8(8).U32(5).U8(6), 0);
    EXPECT_EQ(Show(Call(plume::v___PlumeFromBinaryValue, {Ref(id)})), "5i");
    EXPECT_EQ(Buf(id)->position, 5u);
    EXPECT_EQ(Show(Call(plume::v___PlumeFromBinaryValue, {Ref(id)})), "true");
    EXPECT_EQ(Buf(id)->position, 6u);
}

}  // namespace
