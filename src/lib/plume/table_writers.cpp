// The tabular writers: a 2D array (its elements the columns) or a ds_grid as a
// typed record (datatype, width, height, then every cell column by column in
// the datatype); rows of cells as CSV text (every cell followed by the cell
// delimiter, every row by a carriage return) and as an NSV record (width and
// height, then every cell as a zero-terminated text, a short row padded with
// zero bytes). Written in script form: every value through buffer_write, each
// write checked (writer.h). A datatype no buffer has and a row longer than the
// NSV width raise before anything is written (the record would claim cells
// that are not there); CSV quotes a text holding a line end or the byte it
// writes for the cell delimiter, which the reader would otherwise split at.
#include "lib/plume/binder.h"
#include "lib/plume/writer.h"

namespace plume {

namespace {

constexpr int32_t kU8 = 1, kU32 = 5, kString = 11, kText = 13, kU64 = 12;

// The datatype's checks, before anything is written.
void CheckCellType(const kvl::Frame& f, const kvl::Value& datatype) {
    if (datatype == kText) f.Call(b_show_error, "Plume:\nCannot use buffer_text for the datatype\n "_k, true);
    const double type = datatype.AsReal();
    if (!(type >= 1 && type <= kU64) || type != double(int32_t(type)))
        throw Failure{"Plume:\nDatatype " + std::string(kvl::Value(f.Call(b_string, datatype)).Text()) +
                      " is not a buffer datatype\n "};
}

void WriteHeader(const ScriptOut& out, const kvl::Value& datatype, const kvl::Value& width, const kvl::Value& height) {
    out.Write(kU8, datatype);
    out.Write(kU32, width);
    out.Write(kU32, height);
}

// The length of an array, 0 for anything else.
kvl::Value LengthOf(const kvl::Value& v) { return v.Kind() == KIND_ARRAY ? kvl::Value(kvl::Length(v)) : kvl::Value(0); }

// A cell of CSV or NSV that is not a string, as text: a number as
// PlumeNumberToString gives it, a reference as its resource's number, a
// method and anything else as `string` gives it; a struct or an array raises
// `refusal`.
kvl::Value CellText(const kvl::Frame& f, const kvl::Value& cell, const kvl::Value& accurate, const kvl::Value& refusal) {
    if (cell.Kind() == KIND_REAL) return f.Call(kvl_Script_PlumeNumberToString, cell, accurate);
    kvl::Value method = f.Call(b_is_method, cell);
    if (method) return f.Call(b_string, cell);
    kvl::Value nested = f.Call(b_is_struct, cell);
    if (nested || cell.Kind() == KIND_ARRAY) {
        f.Call(b_show_error, refusal, true);
        return kvl::Value();
    }
    if (cell.Kind() == KIND_REF) {
        kvl::Value number = f.Call(b_real, cell);
        return f.Call(b_string, number);
    }
    return f.Call(b_string, cell);
}

}  // namespace

}  // namespace plume

using namespace plume;

// function PlumeBufferWrite2DArray(buffer, array, datatype): the outer array
// holds the columns; the height is that of column 0.
KVL_SCRIPT(kvl_Script_PlumeBufferWrite2DArray) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value buffer = args[0], array = args[1], datatype = args[2];
    Guarded(f, [&] {
        CheckCellType(f, datatype);
        f.Line(2), f.Call(b_buffer_tell, buffer);
        kvl::Value width = (f.Line(3), LengthOf(array));
        kvl::Value first = (f.Line(4), kvl::At(array, 0));
        kvl::Value height = LengthOf(first);
        const ScriptOut out(f, buffer);
        f.Line(5), WriteHeader(out, datatype, width, height);
        for (kvl::Value x = 0; f.Line(6), x < width; x += 1) {
            kvl::Value column = (f.Line(7), kvl::At(array, x));
            for (kvl::Value y = 0; f.Line(8), y < height; y += 1) {
                kvl::Value cell = (f.Line(9), kvl::At(column, y));
                out.Write(datatype.AsInt(), cell);
            }
        }
        return kvl::Value();
    });
    return f.Return();
}

// function PlumeBufferWriteGrid(buffer, grid, datatype)
KVL_SCRIPT(kvl_Script_PlumeBufferWriteGrid) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value buffer = args[0], grid = args[1], datatype = args[2];
    Guarded(f, [&] {
        CheckCellType(f, datatype);
        f.Line(2), f.Call(b_buffer_tell, buffer);
        kvl::Value width = (f.Line(3), f.Call(b_ds_grid_width, grid));
        kvl::Value height = f.Call(b_ds_grid_height, grid);
        const ScriptOut out(f, buffer);
        f.Line(4), WriteHeader(out, datatype, width, height);
        for (kvl::Value x = 0; f.Line(5), x < width; x += 1)
            for (kvl::Value y = 0; f.Line(6), y < height; y += 1) {
                kvl::Value cell = (f.Line(7), f.Call(b_ds_grid_get, grid, x, y));
                out.Write(datatype.AsInt(), cell);
            }
        return kvl::Value();
    });
    return f.Return();
}

// function PlumeBufferWriteNSV(buffer, array, width = undefined, accurateFloats = false)
KVL_SCRIPT(kvl_Script_PlumeBufferWriteNSV) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value buffer = args[0], array = args[1], width = args[2], accurate = args[3];
    if (f.Line(1), accurate.IsUndefined()) accurate = false;
    Guarded(f, [&] {
        f.Line(2), f.Call(b_buffer_tell, buffer);
        kvl::Value height = (f.Line(3), LengthOf(array));
        // The longest row, or the width asked for, which every row must fit.
        kvl::Value longest = 0;
        for (kvl::Value y = 0; f.Line(4), y < height; y += 1) {
            kvl::Value row = kvl::At(array, y);
            kvl::Value cells = LengthOf(row);
            if (cells > longest) longest = cells;
            if (!width.IsUndefined() && cells > width)
                throw Failure{"Plume:\nRow " + std::to_string(y.AsInt()) + " has " + std::to_string(cells.AsInt()) +
                              " cells, more than the width " + kvl::Value(f.Call(b_string, width)).Text() + "\n "};
        }
        if (width.IsUndefined()) width = longest;
        const ScriptOut out(f, buffer);
        f.Line(5), out.Write(kU64, width);
        out.Write(kU64, height);
        for (kvl::Value y = 0; f.Line(6), y < height; y += 1) {
            kvl::Value row = kvl::At(array, y);
            kvl::Value cells = LengthOf(row);
            for (kvl::Value x = 0; f.Line(7), x < cells; x += 1) {
                kvl::Value cell = kvl::At(row, x);
                kvl::Value text =
                    cell.Kind() == KIND_STRING
                        ? cell
                        : CellText(f, cell, accurate,
                                   "Plume:\nArray contains a nested struct or array. This is incompatible with NSV\n "_k);
                f.Line(9), out.Write(kString, text);
            }
            for (kvl::Value pad = cells; f.Line(10), pad < width; pad += 1) out.U8(0);
        }
        return kvl::Value();
    });
    return f.Line(11), f.Return(buffer);
}

// function PlumeBufferWriteCSV(buffer, array, cellDelimiter = ",", stringDelimiter = "\"",
//                              accurateFloats = false): the outer array holds the rows.
KVL_SCRIPT(kvl_Script_PlumeBufferWriteCSV) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value buffer = args[0], array = args[1], cellDelimiter = args[2], stringDelimiter = args[3],
               accurate = args[4];
    if (f.Line(1), cellDelimiter.IsUndefined()) cellDelimiter = ","_k;
    if (stringDelimiter.IsUndefined()) stringDelimiter = "\""_k;
    if (accurate.IsUndefined()) accurate = false;
    kvl::Value cellByte = (f.Line(2), f.Call(b_ord, cellDelimiter));
    kvl::Value quoteByte = f.Call(b_ord, stringDelimiter);
    kvl::Value doubled = stringDelimiter + stringDelimiter;
    // The cell delimiter's first character: the one the byte is written for.
    kvl::Value cellChar = f.Call(b_string_char_at, cellDelimiter, 1);
    Guarded(f, [&] {
        f.Line(3), f.Call(b_buffer_tell, buffer);
        const ScriptOut out(f, buffer);
        kvl::Value rows = LengthOf(array);
        for (kvl::Value y = 0; f.Line(4), y < rows; y += 1) {
            kvl::Value row = kvl::At(array, y);
            kvl::Value cells = LengthOf(row);
            for (kvl::Value x = 0; f.Line(5), x < cells; x += 1) {
                kvl::Value cell = kvl::At(row, x);
                if (f.Line(6), cell.Kind() == KIND_STRING) {
                    kvl::Value length = f.Call(b_string_byte_length, cell);
                    kvl::Value replaced = f.Call(b_string_replace_all, cell, stringDelimiter, doubled);
                    kvl::Value replacedLength = f.Call(b_string_byte_length, replaced);
                    kvl::Value hasDelimiter = f.Call(b_string_pos, cellDelimiter, cell);
                    kvl::Value hasChar = f.Call(b_string_pos, cellChar, cell);
                    kvl::Value hasReturn = f.Call(b_string_pos, "\r"_k, cell);
                    kvl::Value hasFeed = f.Call(b_string_pos, "\n"_k, cell);
                    if (f.Line(7), replacedLength != length || hasDelimiter > 0 || hasChar > 0 || hasReturn > 0 ||
                                       hasFeed > 0) {
                        out.U8(quoteByte.AsInt());
                        out.Write(kText, replaced);
                        out.U8(quoteByte.AsInt());
                    } else {
                        f.Line(8), out.Write(kText, cell);
                    }
                } else {
                    kvl::Value text = CellText(
                        f, cell, accurate,
                        "Plume:\nArray contains a nested struct or array. This is incompatible with CSV\n "_k);
                    f.Line(9), out.Write(kText, text);
                }
                f.Line(10), out.U8(cellByte.AsInt());
            }
            f.Line(11), out.U8(13);
        }
        return kvl::Value();
    });
    return f.Line(12), f.Return(buffer);
}

PLUME_BINDER(PlumeBufferWrite2DArray)
PLUME_BINDER(PlumeBufferWriteGrid)
PLUME_BINDER(PlumeBufferWriteNSV)
PLUME_BINDER(PlumeBufferWriteCSV)
