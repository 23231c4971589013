// The table records through their global method values: the 2D-array record
// and its conversion to structs, the grid record into a ds_grid and the NSV
// record, with the position rules of each and the records they refuse.
#include <gtest/gtest.h>

#include "plume_fixture.h"
#include "runner/io/ds_grid.h"
#include "support/record_writer.h"

namespace {

using kvl::Value;
using W = RecordWriter;

constexpr const char* kOutside = "Attempting to read from outside the buffer, returning 0";

TEST_F(PlumeTest, TwoDimensionalArrays) {
    RunReadCases(
        plume::v_PlumeBufferRead2DArray,
        {
            {"u8 cells by column", W().U8(1).U32(2).U32(3).Bytes({1, 2, 3, 4, 5, 6}), 0, "[[1i,2i,3i],[4i,5i,6i]]"},
            {"width 0", W().U8(1).U32(0).U32(3), 0, "[]"},
            {"height 0", W().U8(1).U32(2).U32(0), 0, "[[],[]]"},
            {"u32 cells are 64-bit integers, strings strings", W().U8(5).U32(1).U32(1).U32(7), 0, "[[7L]]"},
            {"string cells", W().Fill(0, 3).U8(11).U32(1).U32(2).Str("a").Str(""), 3, R"([["a",""]])"},
            {"cut in a cell", W().U8(3).U32(1).U32(2).U16(1).U8(0), 0, kOutside},
            {"more cells than bytes", W().U8(9).U32(0xFFFF).U32(0xFFFF).Fill(0, 5), 0, kOutside},
        });
    // Without an offset: from the position, left after the last cell.
    const int32_t id = NewBuffer(W().U8(0xEE).U8(1).U32(1).U32(1).U8(9).U8(0xEE), 1);
    EXPECT_EQ(Show(Call(plume::v_PlumeBufferRead2DArray, {Ref(id)})), "[[9i]]");
    EXPECT_EQ(Buf(id)->position, 11u);
}

TEST_F(PlumeTest, TwoDimensionalArrayToStructs) {
    struct Case {
        const char* what;
        Value config;
        const char* structs;
    };
    Value table = MakeTable({{"name", "hp"}, {"bat", "5"}, {"rat", "abc"}, {"owl"}, {}});
    const Case kCases[] = {
        {"no configuration", Value(), R"([{hp:"5",name:"bat"},{hp:"abc",name:"rat"},{name:"owl"},{}])"},
        {"hp numeric (text without a number stays)", Config("hp", Value(), true),
         R"([{hp:5,name:"bat"},{hp:"abc",name:"rat"},{name:"owl"},{}])"},
        {"name left out", Config("name", true, Value()), R"([{hp:"5"},{hp:"abc"},{},{}])"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Show(Call(plume::v_Plume2DArrayToStructArray, {table, c.config})), c.structs);
    }
    EXPECT_EQ(Show(Call(plume::v_Plume2DArrayToStructArray, {MakeTable({{"a", "a"}, {"1", "2"}})})), R"([{a:"2"}])");
    EXPECT_EQ(Show(Call(plume::v_Plume2DArrayToStructArray, {MakeTable({{"a"}})})), "[]");
    std::string error;
    Call(plume::v_Plume2DArrayToStructArray, {MakeTable({{"a"}, {"1", "2"}})}, &error);
    EXPECT_EQ(error, "index out of bounds request 1 maximum size is 1");
    Call(plume::v_Plume2DArrayToStructArray, {MakeTable({{""}, {"1"}})}, &error);
    EXPECT_EQ(error, "variable_struct_set: illegal to use empty names");
}

TEST_F(PlumeTest, Grids) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t before;
        Value offset;
        const char* cells;  // column by column
        uint32_t after;
    };
    const Case kCases[] = {
        {"2 x 2 u8: column-major, 32-bit integers", W().U8(1).U32(2).U32(2).Bytes({1, 2, 3, 4}), 0, Value(0),
         "2x2 (0,0)=1i (0,1)=2i (1,0)=3i (1,1)=4i", 0},
        {"u32 cells are 64-bit integers", W().U8(5).U32(1).U32(1).U32(9), 0, Value(0), "1x1 (0,0)=9L", 0},
        {"strings", W().U8(11).U32(1).U32(2).Str("a").Str("bc"), 0, Value(0), "1x2 (0,0)=\"a\" (0,1)=\"bc\"", 0},
        {"width 0: the header only", W().U8(1).U32(0).U32(5).U8(0xEE), 0, Value(), "0x5", 9},
        {"height 0: the header only", W().U8(9).U32(3).U32(0).U8(0xEE), 0, Value(), "3x0", 9},
        {"no offset: from the position, after the last cell", W().U8(0xEE).U8(1).U32(1).U32(1).U8(4).U8(0xEE), 1,
         Value(), "1x1 (0,0)=4i", 11},
        {"offset 0: read there, the position back", W().U8(1).U32(1).U32(1).U8(4).U8(0xEE), 7, Value(0), "1x1 (0,0)=4i",
         7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewBuffer(c.bytes, c.before);
        KeepsBuffer keep(id);
        std::vector<Value> args{Ref(id)};
        if (!c.offset.IsUndefined()) args.push_back(c.offset);
        const Value grid = Call(plume::v_PlumeBufferReadGrid, args);
        EXPECT_EQ(GridText(grid.AsInt()), c.cells);
        EXPECT_EQ(Buf(id)->position, c.after);
        keep.Check(false);
        DsGrid_Destroy(grid.AsInt());
    }
    // A record claiming more cells than it holds makes no grid at all (a grid
    // of 4096 x 4096 cells would be made before the first cell failed).
    const int32_t id = NewBuffer(W().U8(9).U32(4096).U32(4096).Fill(0, 5), 0);
    KeepsBuffer keep(id);
    std::string error;
    Call(plume::v_PlumeBufferReadGrid, {Ref(id), Value(0)}, &error);
    EXPECT_EQ(error, kOutside);
    EXPECT_EQ(DsGrid_Find(0), nullptr);
    keep.Check();
    Call(plume::v_PlumeBufferReadGrid, {Ref(NewBuffer(W().U8(1).U32(1).U32(2).U8(1), 0)), Value(0)}, &error);
    EXPECT_EQ(error, kOutside);
}

TEST_F(PlumeTest, NullSeparatedValues) {
    RunReadCases(plume::v_PlumeBufferReadNSV,
                 {
                     {"rows of strings, padding empty", W().U64(2).U64(2).Str("12").Str("x").Str("y").Str(""), 0,
                      R"([["12","x"],["y",""]])"},
                     {"height 0", W().U64(3).U64(0), 0, "[]"},
                     {"width 0", W().U64(0).U64(2), 0, "[[],[]]"},
                     {"at the offset", W().U8(0xEE).U64(1).U64(1).Str("a"), 1, R"([["a"]])"},
                     {"the last cell without its zero byte", W().U64(1).U64(1).Text("end"), 0, R"([["end"]])"},
                     {"cut", W().U64(1).U64(2).Str("a"), 0, kOutside},
                     {"more cells than bytes", W().U64(0xFFFFFFFF).U64(0xFFFFFFFF).Fill(0, 5), 0, kOutside},
                     {"empty rows past any meaning", W().U64(0).U64(uint64_t(1) << 40), 0, kOutside},
                 });
    std::string error;
    Call(plume::v_PlumeBufferReadNSV, {Ref(NewBuffer(W().U64(0).U64(0)))}, &error);
    EXPECT_EQ(error, "buffer_seek argument 3 incorrect type (undefined) expecting a Number (ZZGI32)");
}

}  // namespace
