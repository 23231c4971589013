// json_parse, json_decode and json_stringify of a 1 MB document against
// json-c's own parse and print of the same text, timed in interleaved pairs
// in the same run; and the peak memory a parse of a 20 MB document adds,
// against json-c's parse of the same text, each in a child process of its own.
#include <json-c/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "runner/code/global_vars.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_ids.h"
#include "runner/io/json.h"
#include "support/pair_timing.h"
#include "support/ratio_reporter.h"

namespace {

// Records as a save file holds them (objects of numbers, strings, booleans
// and a small array), `bytes` of them and a little more.
std::string MakeDocument(size_t bytes) {
    std::string t = "[";
    for (int i = 0; t.size() < bytes; ++i) {
        if (i) t += ',';
        char record[256];
        std::snprintf(record, sizeof record,
                      "{\"id\":%d,\"name\":\"item %d\",\"x\":%d.25,\"y\":-%d.5,\"alive\":%s,\"tags\":[1,2,\"t%d\"]}", i,
                      i, i, i, i % 2 ? "true" : "false", i % 7);
        t += record;
    }
    return t + "]";
}

const std::string& Document() {
    static const std::string text = MakeDocument(1u << 20);
    return text;
}

// One runtime for the whole program, made on first use. The records' member
// names are variables already, as a game's code that reads the records has
// them from its load on (a name new to the game is read through json-c's
// tree, which gives new names their ids in its order).
void EnsureRuntime() {
    static const bool made = [] {
        GC_Init();
        Variable_InitTables(0, 0, 0);
        StructRuntime_Init();
        // The object container keeps the shared struct prototype through collections.
        Variable_CreateGlobalObject();
        GC_SetAllocationGeneration(0);
        for (const char* name : {"id", "name", "x", "y", "alive", "tags"}) Variable_FindOrAddId(name);
        return true;
    }();
    (void)made;
}

std::map<std::string, PairSamples>& Pairs() {
    static std::map<std::string, PairSamples> pairs;
    return pairs;
}

// The number of records a parse made, -1 when it failed.
int32_t RuntimeRecords(const RValue& v) { return RValue_GetKind(&v) == KIND_ARRAY ? v.arr->length : -1; }
int32_t JsoncRecords(json_object* o) {
    return o && json_object_get_type(o) == json_type_array ? int32_t(json_object_array_length(o)) : -1;
}

void BM_Parse_pairs(benchmark::State& state) {
    EnsureRuntime();
    int32_t ours = 0, theirs = 0;
    BenchTimePairs(
        state, Pairs()["BM_Parse"],
        [&] {
            RValue v;
            Json_ParseText(&v, Document().c_str());
            ours = RuntimeRecords(v);
            RValue_Release(&v);
            GC_CollectFull();
        },
        [&] {
            json_object* o = json_tokener_parse(Document().c_str());
            theirs = JsoncRecords(o);
            json_object_put(o);
        });
    if (ours <= 0 || ours != theirs) state.SkipWithError("the parse and json-c's made different numbers of records");
}

void BM_Stringify_pairs(benchmark::State& state) {
    EnsureRuntime();
    RValue v;
    Json_ParseText(&v, Document().c_str());
    GC_PushRoot(v.arr->holder);
    json_object* parsed = json_tokener_parse(Document().c_str());
    std::string ours, theirs;
    BenchTimePairs(
        state, Pairs()["BM_Stringify"], [&] { ours = Json_Stringify(&v, false); },
        // A new string of the text on both sides.
        [&] { theirs = std::string(json_object_to_json_string_ext(parsed, JSON_C_TO_STRING_PLAIN)); });
    json_object_put(parsed);
    GC_PopRoots(1);
    RValue_Release(&v);
    // json-c prints the whole numbers as integers, the runtime as reals with ".0".
    if (ours.size() < theirs.size() || ours.size() > theirs.size() * 11 / 10)
        state.SkipWithError("the two texts differ by more than the whole numbers' \".0\"");
}

// json_decode reads an object: the records as its one member, into ds maps
// and lists, against json-c's parse of the same text.
void BM_Decode_pairs(benchmark::State& state) {
    EnsureRuntime();
    const std::string text = "{\"records\":" + Document() + "}";
    int32_t ours = 0, theirs = 0;
    BenchTimePairs(
        state, Pairs()["BM_Decode"],
        [&] {
            const int32_t id = Json_DecodeDsMap(text.c_str(), -1);
            int32_t last = 0, length = 0;
            ours = id >= 0 ? DsMap_CountLive(&last, &length) - 1 : -1;  // a map per record and the top one
            DsMap_DestroyIndex(id);
        },
        [&] {
            json_object* o = json_tokener_parse(text.c_str());
            json_object* records = nullptr;
            theirs = o && json_object_object_get_ex(o, "records", &records) ? JsoncRecords(records) : -1;
            json_object_put(o);
        });
    if (ours <= 0 || ours != theirs)
        state.SkipWithError("json_decode and json-c's parse made different numbers of records");
}

BENCHMARK(BM_Parse_pairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Decode_pairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Stringify_pairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A field of /proc/self/status in kB.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}

// How far the resident set rose above where it stood while `parse` ran, in
// kB, measured in a child process so that neither side sees the other's
// heap; -1 when the child failed.
template <class Prepare, class Parse>
long PeakRiseKb(Prepare&& prepare, Parse&& parse) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(fds[0]);
        long rise = -1;
        prepare();
        // The high-water mark starts again at the resident set as it is now.
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
            const long before = StatusKb("VmRSS");
            if (parse()) rise = StatusKb("VmHWM") - before;
        }
        if (write(fds[1], &rise, sizeof rise) != ssize_t(sizeof rise)) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    long rise = -1;
    if (read(fds[0], &rise, sizeof rise) != ssize_t(sizeof rise)) rise = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? rise : -1;
}

// The 20 MB parse's peak memory, ours over json-c's; false when a side failed.
bool ReportParseMemory() {
    const std::string text = MakeDocument(20u << 20);
    const long ours = PeakRiseKb(
        [] {
            // As the program runs: pools on, the runtime made before the parse.
            Timing_Init();
            MemoryManager_Init();
            EnsureRuntime();
        },
        [&] {
            RValue v;
            return Json_ParseText(&v, text.c_str()) && RuntimeRecords(v) > 0;
        });
    const long theirs = PeakRiseKb([] {},
                                   [&] {
                                       json_object* o = json_tokener_parse(text.c_str());
                                       return JsoncRecords(o) > 0;  // the tree is not freed: the peak is its size
                                   });
    std::printf("\npeak memory a parse of a %.1f MB document adds: %ld kB, json-c's %ld kB\n",
                double(text.size()) / (1 << 20), ours, theirs);
    if (ours <= 0 || theirs <= 0) {
        std::printf("error: the memory of a parse could not be measured\n");
        return false;
    }
    BenchRow("json_parse peak memory / json-c's, 20 MB document", BenchText("%.0f MB", double(ours) / 1024),
             BenchText("json-c %.0f MB", double(theirs) / 1024), double(ours) / double(theirs), "1.5");
    return true;
}

class JsonReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [row, s] : Pairs()) {
            if (s.ratio.empty()) continue;
            BenchPairRow("json time / json-c's own parse or print, 1 MB document: " + row, s, "json-c ", "1");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    // --timing-only leaves the memory out (for a profile of the timed cases).
    bool timingOnly = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--timing-only") == 0) {
            timingOnly = true;
            for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
            --argc;
            break;
        }
    // Before the runtime's threads start: the children fork a single-threaded process.
    const bool memory = timingOnly || ReportParseMemory();
    JsonReporter reporter;
    const int status = RunRatioBenchmarks(argc, argv, reporter);
    return memory ? status : 1;
}
