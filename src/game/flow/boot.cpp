// The global script that runs once the game is prepared (after the
// data-format library's start-up and binders) says the game starts. The title
// room's description (a test game of its own) adds the second: it reads the
// drifters' table, drifters.csv beside the game, through the library's CSV
// reader.
#include "game/refs.h"
#include "kvl/kvl.h"

// show_debug_message("Driftglass: starting");
KVL_SCRIPT(kvl_GlobalScript_boot) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Call(b_show_debug_message, "Driftglass: starting"_k);
    return f.Return();
}

// global.drifter_rows = [];
// global.drifters_placed = 0;
// if (!file_exists("drifters.csv")) {
//     show_debug_message("Driftglass: no drifters.csv; the drifters keep the room's places");
//     return;
// }
// var buffer = buffer_load("drifters.csv");
// PlumeBufferReadBOM(buffer);
// var rows = PlumeBufferReadCSV(buffer);
// buffer_delete(buffer);
// var kept = [];
// for (var i = 1; i < array_length(rows); i++) {   // row 0 names the columns
//     if (array_length(rows[i]) < 4)
//         show_debug_message("Driftglass: skipped row " + string(i + 1) + " of drifters.csv: " +
//         string(array_length(rows[i])) + " cells of 4");
//     else array_push(kept, rows[i]);
// }
// global.drifter_rows = kept;
// show_debug_message("Driftglass: " + string(array_length(kept)) + " drifters from drifters.csv");
KVL_SCRIPT(kvl_GlobalScript_drifters) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v_drifter_rows) = f.Array();
    f.Line(2), kvl::Global(v_drifters_placed) = 0;
    kvl::Value found = (f.Line(3), f.Call(b_file_exists, "drifters.csv"_k));
    if (!found) {
        f.Line(4), f.Call(b_show_debug_message, "Driftglass: no drifters.csv; the drifters keep the room's places"_k);
        return f.Line(5), f.Return();
    }
    kvl::Value buffer = (f.Line(7), f.Call(b_buffer_load, "drifters.csv"_k));
    kvl::Value readBom = (f.Line(8), kvl::Global(plume::v_PlumeBufferReadBOM));
    f.CallMethod(readBom, buffer);
    kvl::Value readCsv = (f.Line(9), kvl::Global(plume::v_PlumeBufferReadCSV));
    kvl::Value rows = f.CallMethod(readCsv, buffer);
    f.Line(10), f.Call(b_buffer_delete, buffer);
    kvl::Value kept = (f.Line(11), f.Array());
    for (kvl::Value i = (f.Line(12), 1); i < kvl::Length(rows); i += 1) {
        kvl::Value row = kvl::At(rows, i);
        kvl::Value cells = (f.Line(13), kvl::Length(row));
        if (cells < 4) {
            kvl::Value number = f.Call(b_string, i + 1);
            kvl::Value count = f.Call(b_string, cells);
            f.Line(14), f.Call(b_show_debug_message, "Driftglass: skipped row "_k + number + " of drifters.csv: "_k +
                                                         count + " cells of 4"_k);
        } else {
            f.Line(15), f.Call(b_array_push, kept, row);
        }
    }
    f.Line(17), kvl::Global(v_drifter_rows) = kept;
    kvl::Value total = (f.Line(18), f.Call(b_string, kvl::Length(kept)));
    f.Call(b_show_debug_message, "Driftglass: "_k + total + " drifters from drifters.csv"_k);
    return f.Return();
}
