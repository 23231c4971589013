// scrCSV: the game's CSV tables. At start-up load_all_csv parses every
// "scripts/*.csv" into a ds_grid, in a ds_map keyed by file name, which the
// start-up object keeps in global.map_csv; get_csv_grid fetches a table by
// name. csv_to_grid is the reader (its bytes are read by csv_parse.cpp, whose
// header says what it reads and where it differs from the older reader).
#include <algorithm>
#include <string>

#include "game/refs.h"
#include "game/scripts/csv_parse.h"
#include "kvl/kvl.h"
#include "lib/plume/native.h"
#include "runner/io/ds_grid.h"

namespace {

// The grid of a parsed table: rows ended by a line end are filled up with "",
// the cells an open last row lacks keep ds_grid_create's 0; a numeric cell
// becomes real() of its text (0 when empty), which raises for a text that is
// no number ("1-2").
kvl::Value MakeGrid(kvl::Frame& f, const CsvTable& t) {
    if (t.width == 0) {
        kvl::Value grid = f.Call(b_ds_grid_create, 1, 1);
        plume::Held empty;
        plume::NewString(empty.get(), "", 0);
        DsGrid_Set(grid.AsInt(), 0, 0, empty.get());
        return grid;
    }
    const uint32_t height = t.Height();
    kvl::Value grid = f.Call(b_ds_grid_create, kvl::Int64(t.width), kvl::Int64(height));
    const int32_t id = grid.AsInt();
    plume::Held empty, cell;
    plume::NewString(empty.get(), "", 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t x = 0;
        for (uint32_t i = t.rowStart[y]; i < t.RowEnd(y); ++i, ++x) {
            const CsvCell& c = t.cells[i];
            if (c.numeric) {
                if (c.length == 0) {
                    plume::SetReal(cell.get(), 0);
                } else {
                    kvl::Value text = kvl::String(t.text.substr(c.offset, c.length).c_str());
                    kvl::Value number = f.Call(b_real, text);
                    plume::SetReal(cell.get(), number.AsReal());
                }
            } else {
                plume::NewString(cell.get(), t.text.data() + c.offset, c.length);
            }
            DsGrid_Set(id, int32_t(x), int32_t(y), cell.get());
        }
        const bool open = t.lastRowOpen && y + 1 == height;
        for (; !open && x < t.width; ++x) DsGrid_Set(id, int32_t(x), int32_t(y), empty.get());
    }
    return grid;
}

}  // namespace

// function csv_to_grid(file, text_only = false, cell_delimiter = ",", string_delimiter = "\"",
//                      line_feed = false)
KVL_SCRIPT(kvl_Script_csv_to_grid) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    if (f.Line(2), argc < 1 || argc > 5) {
        kvl::Value count = f.Call(b_string, int32_t(argc));
        f.Line(3), f.Call(b_show_error, "Incorrect number of arguments ("_k + count + ")"_k, false);
        return f.Line(4), f.Return();
    }
    kvl::Value file = args[0];
    kvl::Value textOnly = args[1], cellDelimiter = args[2], stringDelimiter = args[3], lineFeed = args[4];
    if (f.Line(6), textOnly.IsUndefined()) textOnly = false;
    if (f.Line(7), cellDelimiter.IsUndefined()) cellDelimiter = ","_k;
    if (f.Line(8), stringDelimiter.IsUndefined()) stringDelimiter = "\""_k;
    if (f.Line(9), lineFeed.IsUndefined()) lineFeed = false;
    kvl::Value cellLength = (f.Line(10), f.Call(b_string_length, cellDelimiter));
    kvl::Value stringLength = f.Call(b_string_length, stringDelimiter);
    if (cellLength != 1 || stringLength != 1) {
        f.Line(11), f.Call(b_show_error, "Delimiters must be one character"_k, false);
        return f.Line(12), f.Return();
    }
    CsvOptions options;
    options.textOnly = static_cast<bool>(textOnly);
    options.lineFeed = static_cast<bool>(lineFeed);
    // A delimiter given as a number is its text, of one digit.
    kvl::Value cellText = f.Call(b_string, cellDelimiter), stringText = f.Call(b_string, stringDelimiter);
    options.cellCode = Csv_FirstCode(cellText.Text());
    options.stringCode = Csv_FirstCode(stringText.Text());

    // A file that is not there: buffer_load says so and buffer_get_size raises.
    kvl::Value buffer = (f.Line(14), f.Call(b_buffer_load, file));
    kvl::Value size = f.Call(b_buffer_get_size, buffer);
    CsvTable table;
    {
        IBuffer* b = plume::BufferOf(buffer);
        const size_t bytes = std::min<size_t>(b->size, static_cast<size_t>(size.AsReal()));
        Csv_Parse(b->data, bytes, options, &table);
    }
    // The bytes are read: the buffer goes before anything can raise.
    f.Line(15), f.Call(b_buffer_delete, buffer);
    if (!table.bom) {
        kvl::Value name = f.Call(b_string, file);
        f.Line(16), f.Call(b_show_debug_message,
                           "CAUTION: csv_to_grid: "_k + name + ": CSV file might not be UTF-8 encoded (no BOM)"_k);
    }
    if (table.cutSequence) {
        kvl::Value name = f.Call(b_string, file);
        f.Line(17), f.Call(b_show_debug_message,
                           "CAUTION: csv_to_grid: "_k + name + ": a character cut by the end of the file is dropped"_k);
    }
    return f.Line(18), f.Return(plume::Guarded(f, [&] { return MakeGrid(f, table); }));
}

// function load_all_csv() {
//     var map = ds_map_create();
//     var name = file_find_first("scripts/*.csv", 0);
//     while (file_exists("scripts/" + name)) {
//         ds_map_set(map, filename_name(name), csv_to_grid("scripts/" + name, true));
//         show_debug_message("CSV:" + name + " Loaded.");
//         name = file_find_next();
//     }
//     return map;
// }
KVL_SCRIPT(kvl_Script_load_all_csv) {
    kvl::Frame f(self, other, result);
    kvl::Value map = (f.Line(2), f.Call(b_ds_map_create));
    kvl::Value name = (f.Line(3), f.Call(b_file_find_first, "scripts/*.csv"_k, 0));
    for (;;) {
        kvl::Value found = (f.Line(4), f.Call(b_file_exists, "scripts/"_k + name));
        if (!found) break;
        kvl::Value grid = (f.Line(5), f.Call(kvl_Script_csv_to_grid, "scripts/"_k + name, true));
        kvl::Value key = f.Call(b_filename_name, name);
        f.Call(b_ds_map_set, map, key, grid);
        f.Line(6), f.Call(b_show_debug_message, "CSV:"_k + name + " Loaded."_k);
        name = (f.Line(7), f.Call(b_file_find_next));
    }
    return f.Line(9), f.Return(map);
}

// function get_csv_grid(name) {
//     var key = name + ".csv";
//     if (!ds_map_exists(global.map_csv, key)) show_error("CSV NOT EXISTS:" + key, true);
//     return ds_map_find_value(global.map_csv, key);
// }
KVL_SCRIPT(kvl_Script_get_csv_grid) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value key = (f.Line(2), args[0] + ".csv"_k);
    kvl::Value known = (f.Line(3), f.Call(b_ds_map_exists, kvl::Global(v_map_csv), key));
    if (!known) f.Call(b_show_error, "CSV NOT EXISTS:"_k + key, true);
    return f.Line(4), f.Return(f.Call(b_ds_map_find_value, kvl::Global(v_map_csv), key));
}

// function clean_up_csv() {
//     var name = file_find_first("*.csv", 0);
//     while (file_exists(name)) {
//         file_delete(name);
//         name = file_find_next();
//     }
// }
KVL_SCRIPT(kvl_Script_clean_up_csv) {
    kvl::Frame f(self, other, result);
    kvl::Value name = (f.Line(2), f.Call(b_file_find_first, "*.csv"_k, 0));
    for (;;) {
        kvl::Value found = (f.Line(3), f.Call(b_file_exists, name));
        if (!found) break;
        f.Line(4), f.Call(b_file_delete, name);
        name = (f.Line(5), f.Call(b_file_find_next));
    }
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_scrCSV) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v_load_all_csv) = kvl::Method(kvl_Script_load_all_csv, self);
    f.Line(2), kvl::Global(v_get_csv_grid) = kvl::Method(kvl_Script_get_csv_grid, self);
    f.Line(3), kvl::Global(v_clean_up_csv) = kvl::Method(kvl_Script_clean_up_csv, self);
    f.Line(4), kvl::Global(v_csv_to_grid) = kvl::Method(kvl_Script_csv_to_grid, self);
    return f.Return();
}
