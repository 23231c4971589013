// Loading a large data file (about 90 MB of well-formed chunks, written by
// wadkit's writers: strings, bytecode with its variable and function
// reference chains, scripts, rooms, and the bulk a game's file holds: texture
// pages as PNG, sounds as WAV, sprites with their collision masks, tilesets
// with their frame tables) through both passes and the binding of a program
// table, against the floors of reading and mapping the same file in the same
// run: read() into touched memory, a mapping with every page present, memcpy
// between touched buffers, and fread into a fresh block. Each figure is the
// median of the repetitions.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/code/link_table.h"
#include "runner/code/scripts.h"
#include "runner/code/stacktrace.h"
#include "runner/core/variables.h"
#include "runner/data/wad.h"
#include "runner/run/game_load.h"
#include "runner/world/object_table.h"
#include "support/bench_row.h"
#include "support/median.h"
#include "wadkit.h"

namespace {

constexpr int kVariables = 1769;
constexpr int kFunctions = 547;
constexpr int kCodeEntries = 1589;
constexpr int kStrings = 200000;
constexpr uint32_t kBlobWords = 1536;  // 6 KB of bytecode per entry
// The bulk: 40 MB of texture pages, 24 MB of sounds, 2 000 sprites of four
// 64 x 64 frames with their masks, 250 tilesets of 2 000 tiles.
constexpr uint32_t kPages = 10, kPageSize = 1024;
constexpr uint32_t kSounds = 24, kSoundBytes = 1 << 20;
constexpr uint32_t kSprites = 2000, kSpriteFrames = 4;
constexpr uint32_t kTilesets = 250, kTilesetTiles = 2000;

std::string g_path;
size_t g_fileSize = 0;

// The program table and the names it points to.
std::vector<std::string> g_names;
std::vector<CodeLinkVarRef> g_varRefs;
std::vector<CodeLinkVarRef*> g_varPtrs;
std::vector<CodeLinkBuiltinRef> g_builtinRefs;
std::vector<CodeLinkBuiltinRef*> g_builtinPtrs;
std::vector<CodeLinkVarRef> g_entryRefs;
std::vector<CodeLinkEntry> g_entries;
CodeLinkTable g_table;

void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
RValue* Script(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) { return result; }

// Bytes that do not compress, as image and sound data mostly do not.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    uint32_t x = seed;
    for (auto& c : b) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

// A PNG of noise: a texture page as the data file stores it (the loader
// reads its header; the decoders read the rest when the page is first drawn).
std::vector<uint8_t> PngPage(uint32_t width, uint32_t height, uint32_t seed) {
    const std::vector<uint8_t> pixels = Noise(size_t(width) * height * 4, seed);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    png.resize(size);
    return png;
}

// A RIFF WAVE file of 16-bit mono noise: a sound as the data file stores it.
std::vector<uint8_t> Wave(uint32_t dataBytes, uint32_t seed) {
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        w.push_back(uint8_t(v));
        w.push_back(uint8_t(v >> 8));
    };
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    u32(36 + dataBytes);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    u32(dataBytes);
    const std::vector<uint8_t> samples = Noise(dataBytes, seed);
    w.insert(w.end(), samples.begin(), samples.end());
    return w;
}

// Every chunk well formed, written by wadkit's writers as the runner reads it.
std::vector<uint8_t> BuildFile() {
    CWadWriter w;
    WadHeader h;
    h.version = 17;
    h.project = "bench";
    for (int r = 0; r < 200; ++r) h.rooms.push_back(static_cast<uint32_t>(r));
    w.AddHeader(h);
    w.AddOptions({});
    for (int i = 0; i < kStrings; ++i) w.Str("string_number_" + std::to_string(i));

    // Bytecode: pairs of {instruction, operand} words, variable pushes and
    // calls, each chained into its variable's or function's references.
    std::vector<WadVariable> vars(kVariables);
    for (int v = 0; v < kVariables; ++v) vars[v] = {"var_" + std::to_string(v), v < 900 ? -5 : -1, 0, {}};
    std::vector<WadFunction> funcs(kFunctions);
    for (int f = 0; f < kFunctions; ++f) funcs[f].name = "builtin_" + std::to_string(f);
    std::vector<WadCodeEntry> code;
    std::vector<WadScript> scripts;
    uint32_t nextVar = 0, nextFunc = 0;
    for (int e = 0; e < kCodeEntries; ++e) {
        std::vector<uint8_t> blob(kBlobWords * 4);
        for (uint32_t k = 0; k + 1 < kBlobWords; k += 2) {
            const bool call = (k / 2) % 4 == 3;
            const uint32_t instr = call ? 0xD9020000u : 0xC005FFFFu;
            const uint32_t operand = call ? 0u : 0xA0000000u;
            for (int i = 0; i < 4; ++i) {
                blob[4 * k + i] = static_cast<uint8_t>(instr >> (8 * i));
                blob[4 * k + 4 + i] = static_cast<uint8_t>(operand >> (8 * i));
            }
        }
        const uint32_t id = w.AddBlob(blob);
        for (uint32_t k = 0; k + 1 < kBlobWords; k += 2) {
            if ((k / 2) % 4 == 3)
                funcs[nextFunc++ % kFunctions].occurrences.push_back({id, 4 * k});
            else
                vars[nextVar++ % kVariables].occurrences.push_back({id, 4 * k});
        }
        const std::string name = "kvl_Script_entry_" + std::to_string(e);
        code.push_back({name, id});
        scripts.push_back({false, name, static_cast<uint32_t>(e), false});
    }
    w.AddScripts(scripts);
    w.AddGlobalScripts({0, 1});
    w.AddCode(std::move(code));
    WadVariables v;
    v.vars = std::move(vars);
    w.AddVariables(std::move(v));
    w.AddFunctions(std::move(funcs));
    w.AddStrings();

    std::vector<WadRoom> rooms(200);
    for (size_t r = 0; r < rooms.size(); ++r) rooms[r].name = "room_" + std::to_string(r);
    w.AddRooms(rooms);

    // The bulk the runner keeps and reads later, as a game's is: texture
    // pages (PNG), sounds (WAV), sprites with their collision masks and
    // tilesets with their frame tables, on page entries of the pages.
    std::vector<WadTexturePage> pages(kPages);
    for (uint32_t i = 0; i < kPages; ++i) {
        pages[i].width = pages[i].height = kPageSize;
        pages[i].data = PngPage(kPageSize, kPageSize, 100 + i);
    }
    std::vector<WadPageEntry> entries;
    std::vector<WadSprite> sprites(kSprites);
    for (uint32_t s = 0; s < kSprites; ++s) {
        WadSprite& sp = sprites[s];
        sp.name = "spr_" + std::to_string(s);
        sp.width = sp.height = 64;
        sp.bboxRight = sp.bboxBottom = 63;
        sp.collisionKind = 0;  // precise: a mask per frame
        for (uint32_t f = 0; f < kSpriteFrames; ++f) {
            WadPageEntry e;
            e.sourceX = int16_t((s * kSpriteFrames + f) % 16 * 64), e.sourceY = int16_t((s * kSpriteFrames + f) / 16 % 16 * 64);
            e.sourceWidth = e.sourceHeight = e.targetWidth = e.targetHeight = e.untrimmedWidth = e.untrimmedHeight = 64;
            e.page = int16_t(s % kPages);
            sp.frames.push_back(uint32_t(entries.size()));
            entries.push_back(e);
            sp.masks.push_back(Noise(64 * 8, 7 * s + f));
        }
    }
    std::vector<WadTileset> tilesets(kTilesets);
    for (uint32_t t = 0; t < kTilesets; ++t) {
        WadTileset& ts = tilesets[t];
        ts.name = "ts_" + std::to_string(t);
        ts.tileWidth = ts.tileHeight = 16;
        ts.columns = 64;
        ts.tileCount = int32_t(kTilesetTiles);
        for (uint32_t k = 0; k < kTilesetTiles; ++k) ts.frames.push_back(k);
        WadPageEntry e;
        e.sourceWidth = e.sourceHeight = e.targetWidth = e.targetHeight = e.untrimmedWidth = e.untrimmedHeight = 1024;
        e.page = int16_t(t % kPages);
        ts.pageEntry = uint32_t(entries.size());
        entries.push_back(e);
    }
    const uint32_t entrySlot = w.AddPageEntries(entries);
    w.AddSprites(sprites, entrySlot);
    w.AddTilesets(tilesets, entrySlot);
    std::vector<std::optional<std::vector<uint8_t>>> sounds;
    for (uint32_t i = 0; i < kSounds; ++i) sounds.push_back(Wave(kSoundBytes, 1000 + i));
    w.AddAudio(sounds);
    w.AddTexturePages(pages);
    return w.Build().bytes;
}

void MakeProgramTable() {
    g_names.reserve(kVariables + kFunctions + kCodeEntries);
    for (int v = 0; v < kVariables; ++v) g_names.push_back("var_" + std::to_string(v));
    for (int f = 0; f < kFunctions; ++f) g_names.push_back("builtin_" + std::to_string(f));
    for (int e = 0; e < kCodeEntries; ++e) g_names.push_back("kvl_Script_entry_" + std::to_string(e));
    for (int v = 0; v < kVariables; ++v) g_varRefs.push_back({g_names[v].c_str(), -1});
    for (auto& r : g_varRefs) g_varPtrs.push_back(&r);
    g_varPtrs.push_back(nullptr);
    for (int f = 0; f < kFunctions; ++f) {
        const char* name = g_names[kVariables + f].c_str();
        Function_Add(name, Nothing, -1, 0);
        g_builtinRefs.push_back({name, 0});
    }
    for (auto& r : g_builtinRefs) g_builtinPtrs.push_back(&r);
    g_builtinPtrs.push_back(nullptr);
    g_entryRefs.resize(kCodeEntries);
    for (int e = 0; e < kCodeEntries; ++e) {
        const char* name = g_names[kVariables + kFunctions + e].c_str();
        g_entryRefs[e] = {name, 100000 + e};
        g_entries.push_back({name, reinterpret_cast<void*>(&Script), &g_entryRefs[e]});
    }
    g_table = {nullptr, 0, kVariables, kVariables, kCodeEntries, g_varPtrs.data(), g_builtinPtrs.data(),
               g_entries.data(), &g_StackTraceHead};
    CodeLink_SetProgramTable(&g_table);
}

void BM_RawRead(benchmark::State& state) {
    for (auto _ : state) {
        FILE* f = std::fopen(g_path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        const long n = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        // The same allocation the loader makes for its image.
        void* b = KV_ALLOC(static_cast<uint64_t>(n), false);
        benchmark::DoNotOptimize(std::fread(b, 1, static_cast<size_t>(n), f));
        std::fclose(f);
        benchmark::ClobberMemory();
        KV_FREE(b);
    }
}

// A buffer the size of the file with every page touched, as a reused one is.
std::vector<uint8_t>& TouchedBuffer(int which) {
    static std::vector<uint8_t> buffers[2];
    if (buffers[which].size() != g_fileSize) buffers[which].assign(g_fileSize, uint8_t(which + 1));
    return buffers[which];
}

// read() of the whole file into memory already touched.
void BM_ReadTouched(benchmark::State& state) {
    std::vector<uint8_t>& b = TouchedBuffer(0);
    for (auto _ : state) {
        const int fd = open(g_path.c_str(), O_RDONLY);
        size_t got = 0;
        for (ssize_t n; got < b.size() && (n = read(fd, b.data() + got, b.size() - got)) > 0;) got += size_t(n);
        close(fd);
        if (got != b.size()) state.SkipWithError("short read");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_fileSize));
}

// The file mapped with every page made present, then unmapped: what mapping
// the image costs when nothing faults page by page.
void BM_MapPopulated(benchmark::State& state) {
    for (auto _ : state) {
        const int fd = open(g_path.c_str(), O_RDONLY);
        void* m = mmap(nullptr, g_fileSize, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        close(fd);
        if (m == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        benchmark::DoNotOptimize(static_cast<const volatile uint8_t*>(m)[g_fileSize - 1]);
        munmap(m, g_fileSize);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_fileSize));
}

// memcpy of the file's size between touched buffers.
void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t>& from = TouchedBuffer(0);
    std::vector<uint8_t>& to = TouchedBuffer(1);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_fileSize));
}

void BM_LoadGame(benchmark::State& state) {
    for (auto _ : state) {
        const bool ok = RunnerLoadGame(g_path.c_str(), true) && Runner_ReadHeaderChunks() && LoadGameData();
        if (!ok) state.SkipWithError(Wad_LastError());
        Script_Free();
        Wad_Free();
        ObjectTable_Free();
        Variable_Free();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_fileSize));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadTouched)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MapPopulated)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = samples_.Add(run.run_name.function_name, run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;  // medians of the repetitions

private:
    BenchSamples samples_;
};

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    g_path = "/tmp/korvane_bench_wad_" + std::to_string(getpid()) + ".win";
    {
        const std::vector<uint8_t> bytes = BuildFile();
        std::string error;
        if (!Wad_WriteFile(g_path, bytes, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        g_fileSize = bytes.size();
        std::printf("data file: %.1f MB\n", bytes.size() / 1048576.0);
    }
    MakeProgramTable();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Times are in ms (the unit of the runs).
    const double load = reporter.times["BM_LoadGame"];
    const double size = double(g_fileSize);
    auto gbps = [size](double ms) { return BenchText("%.2f GB/s", size / (ms * 1e6)); };
    const std::string what = "data-file load, " + BenchText("%.0f MiB", size / 1048576.0);
    const struct {
        const char* name;
        const char* title;
    } floors[] = {{"BM_ReadTouched", "read() into touched memory"},
                  {"BM_MapPopulated", "a populated mapping"},
                  {"BM_Memcpy", "memcpy between touched buffers"},
                  {"BM_RawRead", "fread into a fresh block"}};
    for (const auto& f : floors) {
        const double t = reporter.times[f.name];
        if (t <= 0 || load <= 0) continue;
        std::printf("wad load: ratio_vs_%s %.2f (time load / time of %s)\n", f.name + 3, load / t, f.title);
        BenchRow(what, gbps(load), std::string(f.title) + " " + gbps(t), load / t, "2 GB/s");
    }
    std::remove(g_path.c_str());
    benchmark::Shutdown();
    return 0;
}
