// The library's binary table records: the 2D-array record into an array of
// columns, the grid record into a new ds_grid, the NSV record into rows of
// strings. Cells are read as buffer_read reads their data type; the counts
// are checked against the bytes left before anything is made.
#include "lib/plume/binder.h"
#include "lib/plume/native.h"
#include "runner/io/ds_grid.h"

namespace plume {

namespace {

// A 2D-array or grid header: cell data type, width, height.
struct TableHeader {
    uint8_t type;
    uint32_t width, height;
};

TableHeader ReadTableHeader(Cursor& c) {
    TableHeader h;
    h.type = c.U8();
    h.width = c.U32();
    h.height = c.U32();
    return h;
}

// The least bytes a cell of the type takes: a text takes its zero byte, and
// a type with no size (which reads as 0) counts as one so that no record
// claims more cells than bytes.
uint64_t LeastCellBytes(uint8_t type) {
    const int32_t n = Buffer_SizeOfType(type);
    return n > 0 ? uint64_t(n) : 1;
}

}  // namespace

}  // namespace plume

using namespace plume;

// function PlumeBufferRead2DArray(buffer, offset): [column][cell].
KVL_SCRIPT(kvl_Script_PlumeBufferRead2DArray) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    constexpr int kSeekStart = 0;
    f.Line(1), f.Call(b_buffer_get_size, args[0]);
    const bool offsetGiven = !kvl::Value(args[1]).IsUndefined();
    kvl::Value old;
    if (offsetGiven) {
        old = (f.Line(2), f.Call(b_buffer_tell, args[0]));
        f.Call(b_buffer_seek, args[0], kSeekStart, args[1]);
    }
    return f.Line(3), f.Return(Guarded(f, [&] {
        IBuffer* b = BufferOf(args[0]);
        PositionGuard restore(b, offsetGiven ? static_cast<uint32_t>(old.AsInt()) : 0, offsetGiven);
        Cursor c(b);
        const TableHeader h = ReadTableHeader(c);
        const int32_t width = RepeatCount(h.width), height = RepeatCount(h.height);
        c.Need(uint64_t(width) * uint64_t(height), LeastCellBytes(h.type));
        Held columns, column, cell;
        NewArray(columns.get());
        for (int32_t x = 0; x < width; ++x) {
            column.Reset();
            NewArray(column.get());
            Append(columns.get(), column.get());
            for (int32_t y = 0; y < height; ++y) {
                c.Read(h.type, cell.get());
                Append(column.get(), cell.get());
            }
        }
        return columns.Value();
    }));
}

// function PlumeBufferReadGrid(buffer, offset): a new ds_grid, column by column.
KVL_SCRIPT(kvl_Script_PlumeBufferReadGrid) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    constexpr int kSeekStart = 0;
    f.Line(1), f.Call(b_buffer_get_size, args[0]);
    const bool offsetGiven = !kvl::Value(args[1]).IsUndefined();
    kvl::Value old;
    if (offsetGiven) {
        old = (f.Line(2), f.Call(b_buffer_tell, args[0]));
        f.Call(b_buffer_seek, args[0], kSeekStart, args[1]);
    }
    return f.Line(3), f.Return(Guarded(f, [&] {
        IBuffer* b = BufferOf(args[0]);
        PositionGuard restore(b, offsetGiven ? static_cast<uint32_t>(old.AsInt()) : 0, offsetGiven);
        Cursor c(b);
        const TableHeader h = ReadTableHeader(c);
        // A size the grid cannot have is ds_grid_create's to refuse.
        if (h.width < 0x80000000u && h.height < 0x80000000u)
            c.Need(uint64_t(h.width) * uint64_t(h.height), LeastCellBytes(h.type));
        kvl::Value grid = f.Call(b_ds_grid_create, kvl::Int64(h.width), kvl::Int64(h.height));
        const int32_t index = grid.AsInt();
        Held cell;
        for (uint32_t x = 0; x < h.width; ++x)
            for (uint32_t y = 0; y < h.height; ++y) {
                c.Read(h.type, cell.get());
                DsGrid_Set(index, int32_t(x), int32_t(y), cell.get());
            }
        return grid;
    }));
}

// function PlumeBufferReadNSV(buffer, offset): rows of string cells.
KVL_SCRIPT(kvl_Script_PlumeBufferReadNSV) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    constexpr int kSeekStart = 0;
    kvl::Value old = (f.Line(1), f.Call(b_buffer_tell, args[0]));
    f.Line(2), f.Call(b_buffer_seek, args[0], kSeekStart, args[1]);
    return f.Line(3), f.Return(Guarded(f, [&] {
        IBuffer* b = BufferOf(args[0]);
        PositionGuard restore(b, static_cast<uint32_t>(old.AsInt()), true);
        Cursor c(b);
        // Read as buffer_u64 reads them: signed; a negative count makes nothing.
        const int64_t width = static_cast<int64_t>(c.U64()), height = static_cast<int64_t>(c.U64());
        Held rows, row, cell;
        NewArray(rows.get());
        if (width < 0 || height <= 0) return rows.Value();
        // Each cell takes its zero byte at least; rows of no cells take
        // nothing, so their count is held to what a record could mean.
        if (width > 0) {
            if (uint64_t(height) > c.Left() / uint64_t(width)) FailOutside();
        } else if (height > kMaxEmptyRows) {
            FailOutside();
        }
        for (int64_t y = 0; y < height; ++y) {
            row.Reset();
            NewArray(row.get());
            Append(rows.get(), row.get());
            for (int64_t x = 0; x < width; ++x) {
                c.Read(BUFFER_STRING, cell.get());
                Append(row.get(), cell.get());
            }
        }
        return rows.Value();
    }));
}

PLUME_BINDER(PlumeBufferRead2DArray)
PLUME_BINDER(PlumeBufferReadGrid)
PLUME_BINDER(PlumeBufferReadNSV)
