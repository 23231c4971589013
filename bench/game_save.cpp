// The game's autosave as every room start makes it, in the runner with the
// game's compiled code: save_game with 50 files in the console's list and 50
// room counters (the saveData record, the engine's JSON text, the file written
// through a temporary file and renamed over the old one), against json-c
// building the same object and printing it in the same run, and writing the
// text the same way. A second pair leaves the file out: the record and its
// text against json-c's tree and its text. Goal: at most 5 x, and under 2 ms
// a save. The save area is a temporary folder of the run's.
#include <json-c/json.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/refs.h"
#include "kvl/kvl.h"
#include "kvl/link_names.h"
#include "runner/base/file_write.h"
#include "support/bench_row.h"
#include "support/median.h"
#include "support/program_links.h"
#include "support/run_description.h"

namespace {

constexpr int kRounds = 41;
constexpr int kFiles = 50, kCounters = 50;

CodeLinkBuiltinRef tb_game_end = {"game_end", 0};
CodeLinkVarRef tv_game_save_id = {"game_save_id", -1};

// The progress the save carries: the defaults, then 50 files and 50 counters.
struct Progress {
    std::vector<std::string> names, tables, times, rooms;
};

Progress MakeProgress(const kvl::Frame& f) {
    Progress p;
    kvl::Value files = f.Array();
    kvl::Value counts = f.Struct();
    for (int i = 0; i < kFiles; ++i) {
        p.names.push_back("log" + std::to_string(150100 + i) + ".txt");
        p.tables.push_back("anti_" + std::to_string(i));
        p.times.push_back("Sat Mar 14 21:" + std::to_string(10 + i % 50) + ":00 2026");
        kvl::Value file = f.Struct();
        f.Call(b_variable_struct_set, file, "name"_k, kvl::String(p.names.back().c_str()));
        f.Call(b_variable_struct_set, file, "csv"_k, kvl::String(p.tables.back().c_str()));
        f.Call(b_variable_struct_set, file, "time"_k, kvl::String(p.times.back().c_str()));
        f.Call(b_array_push, files, file);
    }
    for (int i = 0; i < kCounters; ++i) {
        p.rooms.push_back("room_" + std::to_string(i));
        f.Call(b_variable_struct_set, counts, kvl::String(p.rooms.back().c_str()), i % 4);
    }
    kvl::Global(v_save_file_name) = "Congrat_this_is_your_save_file_and_you_can_delete_it_right_now"_k;
    kvl::Global(v_start_room) = f.Call(b_asset_get_index, "rm_bench"_k);
    kvl::Global(v_console_CRT) = true;
    kvl::Global(v_console_input) = true;
    kvl::Global(v_low_vfx) = 0;
    kvl::Global(v_console_language) = "eng"_k;
    kvl::Global(v_goto_nend) = false;
    kvl::Global(v_map_file) = files;
    kvl::Global(v_room_count) = counts;
    kvl::Global(v_tutorial_count) = f.Struct();
    return p;
}

// The same object as json-c's tree, members in saveData's order.
json_object* JsoncSave(const Progress& p) {
    json_object* o = json_object_new_object();
    json_object_object_add(o, "room", json_object_new_string("@ref room(rm_bench)"));
    json_object_object_add(o, "Version", json_object_new_string("v1.3"));
    json_object_object_add(o, "console_CRT", json_object_new_boolean(1));
    json_object_object_add(o, "console_input", json_object_new_boolean(1));
    json_object_object_add(o, "low_vfx", json_object_new_double(0));
    json_object_object_add(o, "console_lang", json_object_new_string("eng"));
    json_object_object_add(o, "goto_nend", json_object_new_boolean(0));
    json_object* files = json_object_new_array();
    for (size_t i = 0; i < p.names.size(); ++i) {
        json_object* file = json_object_new_object();
        json_object_object_add(file, "name", json_object_new_string(p.names[i].c_str()));
        json_object_object_add(file, "csv", json_object_new_string(p.tables[i].c_str()));
        json_object_object_add(file, "time", json_object_new_string(p.times[i].c_str()));
        json_object_array_add(files, file);
    }
    json_object_object_add(o, "map_file", files);
    json_object* counts = json_object_new_object();
    for (size_t i = 0; i < p.rooms.size(); ++i)
        json_object_object_add(counts, p.rooms[i].c_str(), json_object_new_double(double(i % 4)));
    json_object_object_add(o, "room_count", counts);
    json_object_object_add(o, "tutorial_count", json_object_new_object());
    return o;
}

void Report(const char* what, const char* reference, const std::vector<double>& subject,
            const std::vector<double>& theirs, const char* goal) {
    const double s = BenchMedian(subject), r = BenchMedian(theirs);
    std::printf("%s: %.1f us a call against %s %.1f us: %.2f x\n", what, s * 1e-3, reference, r * 1e-3, s / r);
    std::string against = reference;
    against.append(1, ' ').append(BenchTime(r));
    BenchRow(what, BenchTime(s), against, s / r, goal);
}

}  // namespace

// Takes turns: the game's side, then json-c's, kRounds times each.
KVL_EVENT(kvl_Object_obj_bench_Create_0) {
    kvl::Frame f(self, other);
    const Progress p = MakeProgress(f);
    kvl::Value area = f.Self(tv_game_save_id);
    const std::string theirsPath = std::string(area.Text()) + "reference_save";
    size_t ourBytes = 0, theirBytes = 0;
    std::vector<double> save, saveRef, text, textRef;
    for (int round = 0; round < kRounds; ++round) {
        save.push_back(BenchNanos([&] { f.Call(kvl_Script_save_game); }));
        saveRef.push_back(BenchNanos([&] {
            json_object* o = JsoncSave(p);
            const char* s = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
            theirBytes = std::strlen(s);
            File_WriteWhole(theirsPath.c_str(), s, theirBytes);
            json_object_put(o);
        }));
        text.push_back(BenchNanos([&] {
            kvl::Value crt = kvl::Global(v_console_CRT), input = kvl::Global(v_console_input);
            kvl::Value vfx = kvl::Global(v_low_vfx), lang = kvl::Global(v_console_language);
            kvl::Value nend = kvl::Global(v_goto_nend), files = kvl::Global(v_map_file);
            kvl::Value counts = kvl::Global(v_room_count), tutorials = kvl::Global(v_tutorial_count);
            kvl::Value room = kvl::Global(v_start_room);
            kvl::Value data = f.New(r_saveData, room, crt, input, vfx, lang, nend, files, counts, tutorials);
            kvl::Value json = f.Call(b_json_stringify, data);
            ourBytes = std::strlen(json.Text());
        }));
        textRef.push_back(BenchNanos([&] {
            json_object* o = JsoncSave(p);
            theirBytes = std::strlen(json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN));
            json_object_put(o);
        }));
    }
    std::printf("the save's text: %zu bytes (json-c's %zu)\n", ourBytes, theirBytes);
    Report("save_game, 50 files and 50 counters", "json-c's text written the same way", save, saveRef, "<= 5");
    const double ms = BenchMedian(save) * 1e-6;
    BenchRow("save_game, 50 files and 50 counters: time", BenchText("%.3f ms", ms), "goal 2 ms", ms / 2, "< 1");
    Report("the saveData record and its JSON text, 50 files and 50 counters", "json-c's tree and text", text,
           textRef, "<= 5");
    std::remove(theirsPath.c_str());
    f.Call(tb_game_end);
}

namespace {

CLinkTableBuilder g_builder;

void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    b.Variable(&tv_game_save_id);
    b.Builtin(&tb_game_end);
    b.Code("kvl_Object_obj_bench_Create_0", kvl_Object_obj_bench_Create_0);
    b.Install();
}

}  // namespace

int main() {
    BuildTable();
    // The save area in a folder of the run's, not the user's.
    char data[] = "/tmp/bench_game_save_XXXXXX";
    if (!mkdtemp(data)) return 1;
    setenv("XDG_DATA_HOME", data, 1);
    const std::string description =
        "header version=17 project=\"bench_game_save\" quiet=1 rooms=0 width=320 height=200\n"
        "include game_code.wadkit\n"
        "code kvl_Object_obj_bench_Create_0\n"
        "include scripts.wadkit\n"
        "object obj_bench visible=0 event=create,0,kvl_Object_obj_bench_Create_0\n"
        "room rm_bench instance=0,0,obj_bench,100001\n";
    const int code =
        RunDescription("bench_game_save", description, ".", {KORVANE_CONTENT_DIR, KORVANE_SOURCE_CONTENT_DIR});
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    return code;
}
