// The three ways a reader treats the buffer's position, one row per reader
// and way: an optional offset seeks there and comes back (0 counts as given),
// none reads from the position and leaves it where reading ended; a required
// offset always comes back, and left out it reaches buffer_seek, which raises
// its type error before anything is read; the byte-order mark works at the
// position. Fewer arguments behave as undefined ones.
#include <gtest/gtest.h>

#include "plume_fixture.h"
#include "support/record_writer.h"

namespace {

using kvl::Value;
using W = RecordWriter;

constexpr const char* kSeekError = "buffer_seek argument 3 incorrect type (undefined) expecting a Number (ZZGI32)";

TEST_F(PlumeTest, PositionPatterns) {
    struct Case {
        const char* what;
        CodeLinkVarRef* reader;
        std::vector<uint8_t> bytes;  // a value at 0, another at 2
        uint32_t before;
        std::vector<Value> args;  // after the buffer
        const char* value;        // or the error
        uint32_t after;
    };
    const std::vector<uint8_t> csv = W().Text("a\nb");
    const std::vector<uint8_t> table = W().U8(0xEE).U8(0xEE).U8(1).U32(1).U32(1).U8(5).U8(0xEE);
    const std::vector<uint8_t> binary = W().U8(6).U8(0xEE).U8(5).U8(0xEE);
    const std::vector<uint8_t> pack = W().U8(0xC3).U8(0xEE).U8(0xC2).U8(0xEE);
    const Case kCases[] = {
        {"CSV offset given", &plume::v_PlumeBufferReadCSV, csv, 1, {Value(2)}, R"([["b"]])", 1},
        {"CSV offset 0 counts as given", &plume::v_PlumeBufferReadCSV, csv, 2, {Value(0)}, R"([["a"],["b"]])", 2},
        {"CSV no offset", &plume::v_PlumeBufferReadCSV, W().Text(std::string("a\nb\0c", 5)), 2, {}, R"([["b"]])", 4},
        {"CSV offset undefined",
         &plume::v_PlumeBufferReadCSV,
         W().Text(std::string("a\nb\0c", 5)),
         2,
         {Value()},
         R"([["b"]])",
         4},
        {"2D array offset given", &plume::v_PlumeBufferRead2DArray, table, 0, {Value(2)}, "[[5i]]", 0},
        {"2D array no offset", &plume::v_PlumeBufferRead2DArray, table, 2, {}, "[[5i]]", 12},
        {"binary offset", &plume::v_PlumeBufferReadBinary, binary, 1, {Value(2)}, "false", 1},
        {"binary without offset", &plume::v_PlumeBufferReadBinary, binary, 1, {}, kSeekError, 1},
        {"MessagePack offset", &plume::v_PlumeBufferReadMessagePack, pack, 3, {Value(2)}, "false", 3},
        {"MessagePack without offset", &plume::v_PlumeBufferReadMessagePack, pack, 3, {}, kSeekError, 3},
        {"NSV offset", &plume::v_PlumeBufferReadNSV, W().U64(1).U64(1).Str("n"), 4, {Value(0)}, R"([["n"]])", 4},
        {"NSV without offset", &plume::v_PlumeBufferReadNSV, W().U64(1).U64(1).Str("n"), 4, {}, kSeekError, 4},
        {"byte-order mark at the position",
         &plume::v_PlumeBufferReadBOM,
         W().U8(1).Bytes({0xEF, 0xBB, 0xBF}),
         1,
         {},
         "true",
         4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewBuffer(c.bytes, c.before);
        KeepsBuffer keep(id);
        std::vector<Value> args{Ref(id)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string error;
        const Value v = Call(*c.reader, args, &error);
        EXPECT_EQ(error.empty() ? Show(v) : error, c.value);
        EXPECT_EQ(Buf(id)->position, c.after);
        keep.Check(false);
    }
}

// Readers that restore the position restore it when they raise, too.
TEST_F(PlumeTest, PositionComesBackAfterAnError) {
    struct Case {
        CodeLinkVarRef* reader;
        std::vector<uint8_t> bytes;
    };
    const Case kCases[] = {
        {&plume::v_PlumeBufferReadBinary, W().U8(2).U64(3).U8(6)},
        {&plume::v_PlumeBufferReadMessagePack, W().U8(0x93).U8(0xC3)},
        {&plume::v_PlumeBufferReadNSV, W().U64(1).U64(2).Str("a")},
        {&plume::v_PlumeBufferRead2DArray, W().U8(1).U32(2).U32(2).U8(1)},
        {&plume::v_PlumeBufferReadGrid, W().U8(1).U32(2).U32(2).U8(1)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.reader->name);
        const int32_t id = NewBuffer(c.bytes, 3);
        KeepsBuffer keep(id);
        std::string error;
        Call(*c.reader, {Ref(id), Value(0)}, &error);
        EXPECT_EQ(error, "Attempting to read from outside the buffer, returning 0");
        keep.Check();
    }
}

}  // namespace
