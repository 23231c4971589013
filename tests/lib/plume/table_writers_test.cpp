// The tabular writers as golden bytes: the typed 2D-array and grid records
// (column by column), CSV (every cell followed by the delimiter, every row by
// a carriage return, quoting), NSV (u64 sizes, zero-terminated cells,
// padding) and the byte-order mark. Rows marked "mended" differ from what
// the library did: each used to write a record its reader misreads.
#include <gtest/gtest.h>

#include "runner/core/reftype.h"
#include "runner/io/ds_grid.h"
#include "support/record_writer.h"
#include "writer_fixture.h"

namespace {

using kvl::Value;
using W = RecordWriter;
using namespace writer_test;

struct Case {
    const char* what;
    std::vector<Value> args;      // after the buffer
    std::vector<uint8_t> bytes;   // written, also before an error
    const char* error = "";
};

class PlumeTableWriterTest : public PlumeWriterTest {
protected:
    void Run(CodeLinkVarRef& writer, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string error;
            EXPECT_EQ(Written(writer, c.args, &error), c.bytes);
            EXPECT_EQ(error, c.error);
        }
    }
};

TEST_F(PlumeTableWriterTest, TwoDimensionalArray) {
    const W head = W().U8(1).U32(2).U32(2);
    Run(plume::v_PlumeBufferWrite2DArray,
        {
            {"the outer array holds the columns", {Rows({{Value(1), Value(2)}, {Value(3), Value(4)}}), Value(1)},
             W().U8(1).U32(2).U32(2).U8(1).U8(2).U8(3).U8(4)},
            {"strings", {Rows({{Str("a")}, {Str("bc")}}), Value(11)}, W().U8(11).U32(2).U32(1).Str("a").Str("bc")},
            {"f64", {Rows({{Value(1.5)}}), Value(9)}, W().U8(9).U32(1).U32(1).F64(1.5)},
            {"s32 of a negative number", {Rows({{Value(-2)}}), Value(6)}, W().U8(6).U32(1).U32(1).U32(0xFFFFFFFE)},
            {"a longer column is cut at the height", {Rows({{Value(1)}, {Value(2), Value(3)}}), Value(1)},
             W().U8(1).U32(2).U32(1).U8(1).U8(2)},
            {"an empty column 0: no cells", {Rows({{}, {Value(5)}}), Value(1)}, W().U8(1).U32(2).U32(0)},
            {"buffer_text is refused", {Rows({{Value(1)}}), Value(13)}, {},
             "Plume:\nCannot use buffer_text for the datatype\n "},
            {"mended: a datatype no buffer has raises before the header", {Rows({{Value(1)}}), Value(0)}, {},
             "Plume:\nDatatype 0 is not a buffer datatype\n "},
            {"a short column raises at its first missing cell", {Rows({{Value(1), Value(2)}, {Value(3)}}), Value(1)},
             W(head).U8(1).U8(2).U8(3), "index out of bounds request 1 maximum size is 1"},
            {"an empty array has no column 0", {Arr({}), Value(1)}, {},
             "index out of bounds request 0 maximum size is 0"},
        });
}

TEST_F(PlumeTableWriterTest, Grid) {
    const int32_t grid = DsGrid_CreateIndex(2, 2);
    // Cell (x, y) holds 1 + x + 2y.
    for (int32_t x = 0; x < 2; ++x)
        for (int32_t y = 0; y < 2; ++y) {
            RValue cell{};
            cell.real = 1 + x + 2 * y;
            cell.kind = KIND_REAL;
            DsGrid_Set(grid, x, y, &cell);
        }
    Run(plume::v_PlumeBufferWriteGrid,
        {
            {"column by column", {Value(grid), Value(1)}, W().U8(1).U32(2).U32(2).U8(1).U8(3).U8(2).U8(4)},
            {"u16 cells", {Value(grid), Value(3)}, W().U8(3).U32(2).U32(2).U16(1).U16(3).U16(2).U16(4)},
            {"buffer_text is refused", {Value(grid), Value(13)}, {}, "Plume:\nCannot use buffer_text for the datatype\n "},
        });
    DsGrid_Destroy(grid);
}

TEST_F(PlumeTableWriterTest, Csv) {
    const Value method = Global(plume::v_PlumeMD5);
    RValue ref{};
    RValue_InitRef(&ref, REFTYPE_BUFFER, 7);
    const auto text = [](const std::string& s) { return Bytes(s); };
    Run(plume::v_PlumeBufferWriteCSV,
        {
            {"two rows, the defaults",
             {Rows({{Str("a"), Value(1.5)}, {Str("b\"c"), Str("x,y")}})},
             text("a,1.50,\r\"b\"\"c\",\"x,y\",\r")},
            {"accurate numbers", {Rows({{Value(1.5), Value(1.0 / 3)}}), Value(), Value(), Value(true)},
             text("1.5,0.3333333333,\r")},
            {"other delimiters", {Rows({{Str("a;b"), Str("'q'")}}), Str(";"), Str("'")}, text("'a;b';'''q''';\r")},
            {"an empty string cell", {Rows({{Str(""), Str("")}})}, text(",,\r")},
            {"a row that is not an array", {Arr({Value(5), Arr({Str("x")})})}, text("\rx,\r")},
            {"an empty row", {Rows({{}})}, text("\r")},
            {"not an array: nothing", {Value(5)}, {}},
            {"bools, integers, undefined, a reference, a method",
             {Rows({{Value(true), I64(7), I32(-3), Value(), Value(ref), method}})},
             text("1,7,-3,undefined,7," + StringOf(method) + ",\r")},
            {"the low byte of a delimiter above 255", {Rows({{Str("a")}}), Str("\xE2\x82\xAC")},
             W().Text("a").U8(0xAC).U8(13)},
            {"mended: a line feed is quoted", {Rows({{Str("a\nb")}})}, text("\"a\nb\",\r")},
            {"mended: a carriage return is quoted", {Rows({{Str("a\rb")}})}, text("\"a\rb\",\r")},
            {"mended: the written character of a longer delimiter is quoted", {Rows({{Str("a;b"), Str("c")}}), Str(";;")},
             text("\"a;b\";c;\r")},
            {"a nested array raises; the cells before stay", {Rows({{Str("a"), Arr({})}})}, text("a,"),
             "Plume:\nArray contains a nested struct or array. This is incompatible with CSV\n "},
            {"a nested struct", {Rows({{Obj({})}})}, {},
             "Plume:\nArray contains a nested struct or array. This is incompatible with CSV\n "},
        });
    RValue_Release(&ref);
}

TEST_F(PlumeTableWriterTest, Nsv) {
    Run(plume::v_PlumeBufferWriteNSV,
        {
            {"the longest row is the width", {Rows({{Str("a")}, {Str("b"), Str("c")}})},
             W().U64(2).U64(2).Str("a").U8(0).Str("b").Str("c")},
            {"a width asked for", {Rows({{Str("a")}}), Value(3)}, W().U64(3).U64(1).Str("a").U8(0).U8(0)},
            {"a row that is not an array is all padding", {Arr({Value(5), Arr({Str("x")})})},
             W().U64(1).U64(2).U8(0).Str("x")},
            {"an empty cell is one zero byte", {Rows({{Str(""), Str("z")}})}, W().U64(2).U64(1).U8(0).Str("z")},
            {"numbers, accurate or not", {Rows({{Value(0.25), Value(2)}}), Value(), Value(true)},
             W().U64(2).U64(1).Str("0.25").Str("2")},
            {"numbers by default", {Rows({{Value(0.25)}})}, W().U64(1).U64(1).Str("0.25")},
            {"not an array", {Value(1)}, W().U64(0).U64(0)},
            {"mended: a row longer than the width raises before anything is written",
             {Rows({{Str("a")}, {Str("b"), Str("c")}}), Value(1)}, {},
             "Plume:\nRow 1 has 2 cells, more than the width 1\n "},
            {"a nested struct raises", {Rows({{Str("a"), Obj({})}})}, W().U64(2).U64(1).Str("a"),
             "Plume:\nArray contains a nested struct or array. This is incompatible with NSV\n "},
        });
}

TEST_F(PlumeTableWriterTest, ByteOrderMark) {
    Value returned;
    EXPECT_EQ(Written(plume::v_PlumeBufferWriteBOM, {}, nullptr, 1, 1, 1, 0, &returned), W().Bytes({0xEF, 0xBB, 0xBF}).bytes());
    EXPECT_EQ(Show(returned), "undefined");
}

}  // namespace
