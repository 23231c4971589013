// The MessagePack reader through its global method value: every family of
// type bytes with the kind it reads as, big-endian numbers, the bin and ext
// marker structs, keys, and the input it refuses; the buffer's bytes and
// position always as before.
#include <gtest/gtest.h>

#include "plume_fixture.h"
#include "support/record_writer.h"

namespace {

using kvl::Value;
using W = RecordWriter;

constexpr const char* kOutside = "Attempting to read from outside the buffer, returning 0";

TEST_F(PlumeTest, MessagePackValues) {
    RunReadCases(
        plume::v_PlumeBufferReadMessagePack,
        {
            {"positive fixint 0", W().U8(0x00), 0, "0L"},
            {"positive fixint 127", W().U8(0x7F), 0, "127L"},
            {"negative fixint -32", W().U8(0xE0), 0, "-32L"},
            {"negative fixint -1", W().U8(0xFF), 0, "-1L"},
            {"nil", W().U8(0xC0), 0, "undefined"},
            {"false", W().U8(0xC2), 0, "false"},
            {"true", W().U8(0xC3), 0, "true"},
            {"uint 8", W().Bytes({0xCC, 0xFF}), 0, "255i"},
            {"uint 16", W().Bytes({0xCD, 0x01, 0x02}), 0, "258i"},
            {"uint 32", W().U8(0xCE).Be(0xFFFFFFFF, 4), 0, "4294967295L"},
            {"uint 64: the same bits as int 64", W().U8(0xCF).Fill(0xFF, 8), 0, "-1L"},
            {"int 8", W().Bytes({0xD0, 0xFF}), 0, "-1i"},
            {"int 16", W().Bytes({0xD1, 0xFF, 0xFE}), 0, "-2i"},
            {"int 32", W().U8(0xD2).Be(0xFFFFFFFD, 4), 0, "-3i"},
            {"int 64", W().U8(0xD3).Be(uint64_t(1) << 40, 8), 0, "1099511627776L"},
            {"float 32", W().U8(0xCA).Be(0x3FC00000, 4), 0, "1.5"},
            {"float 64", W().U8(0xCB).Be(0x3FF8000000000000, 8), 0, "1.5"},
            {"empty fixstr", W().U8(0xA0), 0, "\"\""},
            {"fixstr", W().Bytes({0xA3, 'a', 'b', 'c', 'z'}), 0, "\"abc\""},
            {"str 8 to the buffer's last byte", W().Bytes({0xD9, 3, 'a', 'b', 'c'}), 0, "\"abc\""},
            {"str 16", W().U8(0xDA).Be(2, 2).Text("hi"), 0, "\"hi\""},
            {"str 32 cut by the end", W().U8(0xDB).Be(9, 4).Text("hi"), 0, "\"hi\""},
            {"fixmap", W().Bytes({0x81, 0xA1, 'a', 0x01}), 0, "{a:1L}"},
            {"a key of another type by its text", W().Bytes({0x81, 0x01, 0xC3}), 0, "{1:true}"},
            {"a key again keeps the later value", W().Bytes({0x82, 0xA1, 'a', 1, 0xA1, 'a', 2}), 0, "{a:2L}"},
            {"fixarray", W().Bytes({0x92, 0x01, 0x02}), 0, "[1L,2L]"},
            {"empty array and map", W().Bytes({0x92, 0x90, 0x80}), 0, "[[],{}]"},
            {"array 16 and map 16", W().U8(0xDC).Be(1, 2).U8(0xDE).Be(1, 2).Bytes({0xA1, 'k', 0xC0}), 0,
             "[{k:undefined}]"},
            {"bin 8", W().Bytes({0xC4, 0x02, 0xAB, 0xCD}), 0, R"({data:[171i,205i],messagepackDatatype:"bin"})"},
            {"bin 16", W().U8(0xC5).Be(1, 2).U8(7), 0, R"({data:[7i],messagepackDatatype:"bin"})"},
            {"fixext 1", W().Bytes({0xD4, 0x05, 0x07}), 0, R"({data:[7i],messagepackDatatype:"ext",type:5i})"},
            {"ext 8 with a negative type", W().Bytes({0xC7, 0x01, 0xFF, 0x07}), 0,
             R"({data:[7i],messagepackDatatype:"ext",type:-1i})"},
            {"at the offset; later bytes unread", W().Bytes({0xC3, 0x05, 0xC1}), 1, "5L"},
            {"an empty key", W().Bytes({0x81, 0xA0, 0x01}), 0, "variable_struct_set: illegal to use empty names"},
            {"an internal key", W().Bytes({0x81, 0xA3, '@', '@', 'x', 0x01}), 0,
             "illegal to use internal names (names that start with @@)"},
            {"cut in a number", W().Bytes({0xCD, 0x01}), 0, kOutside},
            {"cut in an array", W().Bytes({0x93, 0x01}), 0, kOutside},
            {"a bin longer than the bytes left", W().U8(0xC6).Be(0xFFFFFFFF, 4).Fill(0, 5), 0, kOutside},
            {"a map longer than the bytes left", W().U8(0xDF).Be(0xFFFFFFFF, 4).Fill(0, 5), 0, kOutside},
        });
}

// A str holding a zero byte: the text ends there, the position goes past the
// declared length, so the value after it is read as itself.
TEST_F(PlumeTest, MessagePackStringWithAZeroByteKeepsItsLength) {
    RunReadCases(plume::v_PlumeBufferReadMessagePack,
                 {{"str then true", W().Bytes({0x92, 0xA3, 'a', 0, 'b', 0xC3}), 0, "[\"a\",true]"}});
}

// An array claiming 2^32 - 1 values with five 0xC1 bytes behind it: refused
// before any element is read (each 0xC1 would print its warning) or made.
TEST_F(PlumeTest, MessagePackCountsAreCheckedBeforeAnythingIsRead) {
    const size_t before = console()->lines().size();
    RunReadCases(plume::v_PlumeBufferReadMessagePack,
                 {{"array 32", W().U8(0xDD).Be(0xFFFFFFFF, 4).Fill(0xC1, 5), 0, kOutside}});
    EXPECT_EQ(console()->lines().size(), before);
}

TEST_F(PlumeTest, MessagePackWarningsAndDepth) {
    const size_t before = console()->lines().size();
    RunReadCases(plume::v_PlumeBufferReadMessagePack, {{"0xC1", W().Bytes({0x92, 0xC1, 0x03}), 0, "[undefined,3L]"}});
    ASSERT_EQ(console()->lines().size(), before + 1);
    EXPECT_EQ(console()->lines().back(),
              "PlumeBufferReadMessagePack(): Warning! Datatype 0xC1 found, but this value should never be used\n");
    RunReadCases(plume::v_PlumeBufferReadMessagePack,
                 {{"100 000 nested arrays", W().Fill(0x91, 100000), 0,
                   "Plume:\nData nested deeper than 512 levels (position = 513)\n "}});
}

// The functions the reader is made of, each at the position, moving it.
TEST_F(PlumeTest, MessagePackParts) {
    struct Case {
        CodeLinkVarRef* function;
        std::vector<uint8_t> bytes;
        Value second;
        const char* value;
        uint32_t after;
    };
    const Case kCases[] = {
        {&plume::v___PlumeFromMessagepackValue, W().Bytes({0xCC, 9, 0xC3}), Value(), "9i", 2},
        {&plume::v___PlumeFromMessagepackStruct, W().Bytes({0xA1, 'a', 0xC2}), Value(1), "{a:false}", 3},
        {&plume::v___PlumeFromMessagepackArray, W().Bytes({0x01, 0x02}), Value(2), "[1L,2L]", 2},
        {&plume::v___PlumeFromMessagepackString, W().Text("abc!"), Value(3), "\"abc\"", 3},
        {&plume::v___PlumeFromMessagepackBin, W().Bytes({1, 2}), Value(2),
         R"({data:[1i,2i],messagepackDatatype:"bin"})", 2},
        {&plume::v___PlumeFromMessagepackExt, W().Bytes({3, 4}), Value(1),
         R"({data:[4i],messagepackDatatype:"ext",type:3i})", 2},
        {&plume::v___PlumeFromMessagepackLittleEndian, W().Bytes({0x01, 0x02, 0xFF}), Value(3), "258i", 2},
        {&plume::v___PlumeFromMessagepackLittleEndian, W().Be(0xFFFFFFFF, 4), Value(5), "4294967295L", 4},
        {&plume::v___PlumeFromMessagepackLittleEndian, W().Be(0x3FF8000000000000, 8), Value(9), "1.5", 8},
        {&plume::v___PlumeFromMessagepackLittleEndian, W().Bytes({0xFE}), Value(2), "-2i", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.function->name);
        const int32_t id = NewBuffer(c.bytes);
        std::vector<Value> args{Ref(id)};
        if (!c.second.IsUndefined()) args.push_back(c.second);
        EXPECT_EQ(Show(Call(*c.function, args)), c.value);
        EXPECT_EQ(Buf(id)->position, c.after);
    }
}

}  // namespace
