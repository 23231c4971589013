// The game's CSV tables as start-up reads them, in the runner with the game's
// compiled code: load_all_csv over a folder of 45 tables shaped like the
// game's (dialogue rows of three or four cells, quoted texts with commas,
// UTF-8 with a byte order mark, CR LF), and csv_to_grid over one 1 MiB table,
// each against a plain C++ splitter in the same run that reads the same files
// and builds the same rows of std::string (memchr for line ends and cell
// delimiters, the quoted cells taken as they are). Goal: at most 20 x; the
// folder of tables loads in under 50 ms.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/refs.h"
#include "kvl/kvl.h"
#include "kvl/link_names.h"
#include "support/bench_row.h"
#include "support/csv_split.h"
#include "support/median.h"
#include "support/program_links.h"
#include "support/run_description.h"

namespace {

constexpr int kRounds = 15;
constexpr int kTables = 45;

CodeLinkBuiltinRef tb_game_end = {"game_end", 0};
CodeLinkBuiltinRef tb_ds_grid_destroy = {"ds_grid_destroy", 0};
CodeLinkBuiltinRef tb_ds_map_destroy = {"ds_map_destroy", 0};
CodeLinkBuiltinRef tb_ds_map_find_first = {"ds_map_find_first", 0};
CodeLinkBuiltinRef tb_ds_map_find_next = {"ds_map_find_next", 0};

const std::string kBom = "\xEF\xBB\xBF";

// A dialogue-like table: a wait, a colour, a line of text (some quoted, with
// a comma), now and then a fourth cell.
std::string GameTable(int which, size_t rows) {
    std::string s = kBom;
    const char* colours[] = {"", "green", "red", "yellow", "white"};
    for (size_t i = 0; i < rows; ++i) {
        char row[160];
        if (i % 3 == 0)
            std::snprintf(row, sizeof row, "%zu.5,%s,\"Line %zu of table %d, quoted\"\r\n", i % 4, colours[i % 5],
                          i, which);
        else
            std::snprintf(row, sizeof row, "%zu,%s,Line %zu of table %d goes on a little,%s\r\n", i % 3,
                          colours[i % 5], i, which, i % 2 ? "rin" : "");
        s += row;
    }
    return s;
}

std::string BigTable(size_t bytes) {
    std::string s = kBom;
    for (uint32_t i = 0; s.size() < bytes; ++i) {
        char row[128];
        std::snprintf(row, sizeof row, "%u,drifter number %u,%u.%02u,\"glass, clear\"\r\n", i, i * 7, i % 1000,
                      i % 100);
        s += row;
    }
    return s;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string g_dir;
std::vector<std::string> g_tableNames;
size_t g_tableBytes = 0, g_bigBytes = 0;

void DestroyTables(const kvl::Frame& f, const kvl::Value& map) {
    for (kvl::Value key = f.Call(tb_ds_map_find_first, map); key.Kind() == KIND_STRING;
         key = f.Call(tb_ds_map_find_next, map, key)) {
        kvl::Value grid = f.Call(b_ds_map_find_value, map, key);
        f.Call(tb_ds_grid_destroy, grid);
    }
    f.Call(tb_ds_map_destroy, map);
}

void Report(const char* what, size_t bytes, const std::vector<double>& subject, const std::vector<double>& reference,
            const char* goal) {
    const double s = BenchMedian(subject), r = BenchMedian(reference);
    const double mbs = double(bytes) / (s * 1e-9) / 1e6, refMbs = double(bytes) / (r * 1e-9) / 1e6;
    std::printf("%s: %.3f ms (%.1f MB/s) against %.3f ms (%.1f MB/s): %.2f x\n", what, s * 1e-6, mbs, r * 1e-6,
                refMbs, s / r);
    BenchRow(what, BenchText("%.1f MB/s", mbs), "memchr splitter " + BenchText("%.1f MB/s", refMbs), s / r, goal);
}

// The tables beside the data file, where the game's own files are read from.
void WriteTables(const std::string& dir) {
    g_dir = dir;
    mkdir((g_dir + "/scripts").c_str(), 0777);
    mkdir((g_dir + "/big").c_str(), 0777);
    for (int i = 0; i < kTables; ++i) {
        const std::string name = "table_" + std::to_string(i) + ".csv";
        const std::string text = GameTable(i, 10 + size_t(i % 7) * 12);
        WriteFile(g_dir + "/scripts/" + name, text);
        g_tableNames.push_back(name);
        g_tableBytes += text.size();
    }
    const std::string bigText = BigTable(size_t(1) << 20);
    WriteFile(g_dir + "/big/table.csv", bigText);
    g_bigBytes = bigText.size();
}

// The folder goes with the run's: its files first.
void RemoveTables() {
    for (const std::string& name : g_tableNames) std::remove((g_dir + "/scripts/" + name).c_str());
    std::remove((g_dir + "/big/table.csv").c_str());
    rmdir((g_dir + "/scripts").c_str());
    rmdir((g_dir + "/big").c_str());
}

}  // namespace

// Takes turns: the game's reader, then the splitter, kRounds times each.
KVL_EVENT(kvl_Object_obj_bench_Create_0) {
    kvl::Frame f(self, other);
    kvl::Value folder = kvl::Global(v_working_directory);
    WriteTables(folder.Text());
    std::vector<double> load, loadRef, big, bigRef;
    std::vector<std::vector<std::string>> rows;
    for (int round = 0; round < kRounds; ++round) {
        kvl::Value map;
        load.push_back(BenchNanos([&] { map = kvl::Global(v_load_all_csv), map = f.CallMethod(map); }));
        DestroyTables(f, map);
        loadRef.push_back(BenchNanos([&] {
            for (const std::string& name : g_tableNames) BenchSplitCsv(ReadFile(g_dir + "/scripts/" + name), rows);
        }));
        kvl::Value grid;
        big.push_back(BenchNanos([&] {
            kvl::Value reader = kvl::Global(v_csv_to_grid);
            grid = f.CallMethod(reader, "big/table.csv"_k, true);
        }));
        f.Call(tb_ds_grid_destroy, grid);
        bigRef.push_back(BenchNanos([&] { BenchSplitCsv(ReadFile(g_dir + "/big/table.csv"), rows); }));
    }
    const double loadMs = BenchMedian(load) * 1e-6;
    Report("load_all_csv, 45 tables like the game's", g_tableBytes, load, loadRef, "<= 20");
    BenchRow("load_all_csv, 45 tables like the game's: time", BenchText("%.2f ms", loadMs), "goal 50 ms",
             loadMs / 50, "< 1");
    Report("csv_to_grid, one 1 MiB table", g_bigBytes, big, bigRef, "<= 20");
    RemoveTables();
    f.Call(tb_game_end);
}

namespace {

CLinkTableBuilder g_builder;

void BuildTable() {
    CLinkTableBuilder& b = g_builder;
    AddProgramLinks(b);
    for (CodeLinkBuiltinRef* r :
         {&tb_game_end, &tb_ds_grid_destroy, &tb_ds_map_destroy, &tb_ds_map_find_first, &tb_ds_map_find_next})
        b.Builtin(r);
    b.Code("kvl_Object_obj_bench_Create_0", kvl_Object_obj_bench_Create_0);
    b.Install();
}

}  // namespace

int main() {
    BuildTable();
    const std::string description =
        "header version=17 project=\"bench_game_csv\" rooms=0 width=320 height=200\n"
        "include game_code.wadkit\n"
        "code kvl_Object_obj_bench_Create_0\n"
        "include scripts.wadkit\n"
        "object obj_bench visible=0 event=create,0,kvl_Object_obj_bench_Create_0\n"
        "room rm_bench instance=0,0,obj_bench,100001\n";
    return RunDescription("bench_game_csv", description, ".", {KORVANE_CONTENT_DIR, KORVANE_SOURCE_CONTENT_DIR});
}
