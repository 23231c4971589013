// Buffers to and from files and through zlib, each against the plain call
// doing the same work, in interleaved pairs in the same run:
// - buffer_save of 64 MB (through the save area: a temporary file reaching
//   the disk, then renamed over the target) against open, write and fsync of
//   the same file truncated (the same guarantee for the bytes, none for the
//   file a crash finds: the price of the atomic save), against the same
//   atomic replacement made with plain calls, and to watch against a write
//   never brought to the disk;
// - buffer_load of 64 MB into a new buffer against open, fstat, malloc and
//   read into new memory;
// - buffer_decompress against zlib's uncompress into a block of the known
//   size, for ordinary data and for a stream of a thousand to one;
// - buffer_crc32 of 1 MB against zlib's crc32.
#include <benchmark/benchmark.h>

#include "support/pair_timing.h"
#include "support/ratio_reporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/io/buffer_bulk.h"
#include "runner/io/buffer_table.h"
#include "runner/io/file_sandbox.h"
#include "support/random_bytes.h"

namespace {

constexpr size_t kFileBytes = 64u << 20;

// The save area the saves go to: a folder of its own under $TMPDIR (or /tmp).
const std::string& Folder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-bench-files-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern + "/";
    }();
    return folder;
}

void UseFolder() {
    static bool done = false;
    if (done) return;
    done = true;
    LoadSave_SetFolderSources({[] { return Folder().c_str(); }, [] { return Folder().c_str(); }, nullptr});
}

// 64 MB that compress about as much as game data does: repeated random
// megabytes are cheap to make and not a zlib best case.
IBuffer* FileBuffer() {
    static IBuffer* buffer = [] {
        auto* b = new Buffer_Standard(uint32_t(kFileBytes), BUFFER_FIXED, 1);
        for (size_t at = 0; at < kFileBytes; at += RandomMegabyte().size())
            std::memcpy(b->data + at, RandomMegabyte().data(), RandomMegabyte().size());
        b->usedSize = b->size;
        return b;
    }();
    return buffer;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w, n -= size_t(w);
    }
    return true;
}

// Each row times its call against the reference in interleaved pairs
// (support/pair_timing.h), each side called once untimed first. Timed one
// after the other in benchmarks of their own, the first of the two paid the
// process's first touch of the blocks both use (10-25 us a page here) and the
// disk's queue of the moment, which gave Decompress 3.4 to 4.3 and Save 0.9 to
// 3.4 in consecutive runs of the same build.
std::map<std::string, PairSamples>& Rows() {
    static std::map<std::string, PairSamples> rows;
    return rows;
}

template <class Subject, class Reference>
void Pairs(benchmark::State& state, const char* row, Subject&& subject, Reference&& reference, size_t bytes) {
    BenchTimePairs(state, Rows()[row], subject, reference);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The plain calls of a write: `path` opened (created, or truncated), the bytes
// written, with `sync` brought to the disk.
bool PlainWrite(const std::string& path, bool sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && WriteAll(fd, FileBuffer()->data, kFileBytes) && (!sync || ::fsync(fd) == 0);
    if (fd >= 0) ::close(fd);
    return ok;
}

// What an atomic replacement takes in plain calls: a new file beside the
// target, the bytes written and brought to the disk, then renamed over it.
bool PlainReplace(const std::string& path) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && WriteAll(fd, FileBuffer()->data, kFileBytes) && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return ok && ::rename(temporary.c_str(), path.c_str()) == 0;
}

bool Save() { return Buffer_Save(FileBuffer(), "save.bin", 0, -1); }

void SaveCase(benchmark::State& state, const char* row, bool (*reference)()) {
    UseFolder();
    bool ok = true;
    Pairs(
        state, row, [&] { ok = Save() && ok; }, [&] { ok = reference() && ok; }, kFileBytes);
    if (!ok) state.SkipWithError("a write failed");
}

// Against the same bytes written into a file of the same size and brought to
// the disk: the same guarantee for the bytes, not for the file a crash finds.
void Save_pairs(benchmark::State& state) {
    SaveCase(state, "Save", [] { return PlainWrite(Folder() + "plain.bin", true); });
}
// Against the same atomic replacement made with plain calls.
void SaveAtomic_pairs(benchmark::State& state) {
    SaveCase(state, "SaveAtomic", [] { return PlainReplace(Folder() + "replaced.bin"); });
}
// Against a write never brought to the disk (what the fsync costs), to watch.
void SaveNoFsync_pairs(benchmark::State& state) {
    SaveCase(state, "SaveNoFsync", [] { return PlainWrite(Folder() + "plain.bin", false); });
}

void Load_pairs(benchmark::State& state) {
    UseFolder();
    if (!Buffer_Save(FileBuffer(), "load.bin", 0, -1)) state.SkipWithError("no file");
    const std::string path = Folder() + "load.bin";
    bool ok = true;
    Pairs(
        state, "Load",
        [&] {
            const int32_t id = Buffer_LoadNew("load.bin");
            if (id < 0) {
                ok = false;
                return;
            }
            benchmark::DoNotOptimize(Buffer_Get(id)->data[kFileBytes - 1]);
            Buffer_Free(id);
        },
        [&] {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                ok = false;
                if (fd >= 0) ::close(fd);
                return;
            }
            auto* block = static_cast<uint8_t*>(std::malloc(size_t(st.st_size)));
            size_t got = 0;
            while (got < size_t(st.st_size)) {
                const ssize_t n = ::read(fd, block + got, size_t(st.st_size) - got);
                if (n <= 0) break;
                got += size_t(n);
            }
            ::close(fd);
            ok = ok && got == kFileBytes;
            benchmark::DoNotOptimize(block[got - 1]);
            std::free(block);
        },
        kFileBytes);
    if (!ok) state.SkipWithError("a load failed");
}

// A zlib stream of `bytes` and its inflated length: ordinary data (text-like
// repeats of a few random words), or zeros at about a thousand to one.
struct Stream {
    std::vector<uint8_t> packed;
    size_t length;
};
const Stream& MakeStream(bool bomb) {
    static Stream streams[2];
    Stream& s = streams[bomb];
    if (!s.packed.empty()) return s;
    std::vector<uint8_t> plain(16u << 20);
    if (!bomb) {
        const auto& r = RandomMegabyte();
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t('a' + r[(i / 7 * 13) % r.size()] % 16);
    }
    uLongf n = compressBound(uLong(plain.size()));
    s.packed.resize(n);
    compress(s.packed.data(), &n, plain.data(), uLong(plain.size()));
    s.packed.resize(n);
    s.length = plain.size();
    return s;
}

// Buffer_Decompress against zlib's uncompress into a block of the known size.
void DecompressCase(benchmark::State& state, const char* row, bool bomb) {
    const Stream& s = MakeStream(bomb);
    Buffer_Standard source(const_cast<uint8_t*>(s.packed.data()), uint32_t(s.packed.size()), BUFFER_GROW, 1, false);
    source.usedSize = source.size;
    bool ok = true;
    Pairs(
        state, row,
        [&] {
            int32_t length = 0;
            uint8_t* out = Buffer_Decompress(&source, &length);
            ok = ok && out && size_t(length) == s.length;
            KV_FREE(out);
        },
        [&] {
            uLongf length = uLongf(s.length);
            auto* out = static_cast<uint8_t*>(std::malloc(s.length));
            ok = ok && uncompress(out, &length, s.packed.data(), uLong(s.packed.size())) == Z_OK;
            benchmark::DoNotOptimize(out[length - 1]);
            std::free(out);
        },
        s.length);
    state.counters["ratio_in_to_out"] = double(s.length) / double(s.packed.size());
    if (!ok) state.SkipWithError("inflate failed");
}
void Decompress_pairs(benchmark::State& state) { DecompressCase(state, "Decompress", false); }
void DecompressThousandToOne_pairs(benchmark::State& state) { DecompressCase(state, "DecompressThousandToOne", true); }

void Crc32_pairs(benchmark::State& state) {
    const auto& r = RandomMegabyte();
    Buffer_Standard b(const_cast<uint8_t*>(r.data()), uint32_t(r.size()), BUFFER_FIXED, 1, false);
    uint32_t crc = 0;
    Pairs(
        state, "Crc32",
        [&] {
            Buffer_CRC32(&b, 0, -1, &crc);
            benchmark::DoNotOptimize(crc);
        },
        [&] { benchmark::DoNotOptimize(crc32(0L, r.data(), uInt(r.size()))); }, r.size());
}

// A set number of pairs for the long calls: a least time of 0.1 s gave them
// one or two pairs a repetition, too few for a median under load.
BENCHMARK(Save_pairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(SaveAtomic_pairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(SaveNoFsync_pairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(Load_pairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(Decompress_pairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(DecompressThousandToOne_pairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Crc32_pairs)->UseManualTime();

// Google Benchmark's table, then a BENCH_ROW line per row from its pairs.
class BufferFileReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [row, s] : Rows()) {
            const char* goal = row == "SaveNoFsync"            ? "-"
                               : row == "Crc32"                ? "<= 1.5"
                               : row.starts_with("Decompress") ? "<= 1.5"
                                                               : "<= 1.2";
            BenchPairRow(std::string(kLabel) + ": " + row, s, "plain call ", goal);
        }
    }
    static constexpr const char* kLabel = "buffer operation time / plain call time";
};

}  // namespace

int main(int argc, char** argv) {
    BufferFileReporter reporter;
    const int code = RunRatioBenchmarks(argc, argv, reporter);
    std::filesystem::remove_all(Folder());
    return code;
}
