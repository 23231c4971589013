// Buffers to and from files and through zlib, each against the plain call
// doing the same work in the same run:
// - buffer_save of 64 MB (through the save area: a temporary file reaching
//   the disk, then renamed) against open, write and fsync of a new file, the
//   same guarantee; a second reference without the fsync is there to watch;
// - buffer_load of 64 MB into a new buffer against open, fstat, malloc and
//   read into new memory;
// - buffer_decompress against zlib's uncompress into a block of the known
//   size, for ordinary data and for a stream of a thousand to one;
// - buffer_crc32 of 1 MB against zlib's crc32.
#include <benchmark/benchmark.h>

#include "support/ratio_reporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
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

void Save_value(benchmark::State& state) {
    UseFolder();
    IBuffer* b = FileBuffer();
    for (auto _ : state)
        if (!Buffer_Save(b, "save.bin", 0, -1)) state.SkipWithError("save failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void SaveFsync(benchmark::State& state, bool sync) {
    IBuffer* b = FileBuffer();
    const std::string path = Folder() + "plain.bin";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !WriteAll(fd, b->data, kFileBytes) || (sync && ::fsync(fd) != 0)) state.SkipWithError("write");
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
void Save_reference(benchmark::State& state) { SaveFsync(state, true); }
void SaveNoFsync_value(benchmark::State& state) { Save_value(state); }
void SaveNoFsync_reference(benchmark::State& state) { SaveFsync(state, false); }

void Load_value(benchmark::State& state) {
    UseFolder();
    if (!Buffer_Save(FileBuffer(), "load.bin", 0, -1)) state.SkipWithError("no file");
    for (auto _ : state) {
        const int32_t id = Buffer_LoadNew("load.bin");
        if (id < 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(Buffer_Get(id)->data[kFileBytes - 1]);
        Buffer_Free(id);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void Load_reference(benchmark::State& state) {
    UseFolder();
    if (!Buffer_Save(FileBuffer(), "load.bin", 0, -1)) state.SkipWithError("no file");
    const std::string path = Folder() + "load.bin";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        ::fstat(fd, &st);
        auto* block = static_cast<uint8_t*>(std::malloc(size_t(st.st_size)));
        size_t got = 0;
        while (got < size_t(st.st_size)) {
            const ssize_t n = ::read(fd, block + got, size_t(st.st_size) - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(block[got - 1]);
        std::free(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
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

void Decompress(benchmark::State& state, bool bomb) {
    const Stream& s = MakeStream(bomb);
    Buffer_Standard source(const_cast<uint8_t*>(s.packed.data()), uint32_t(s.packed.size()), BUFFER_GROW, 1, false);
    source.usedSize = source.size;
    for (auto _ : state) {
        int32_t length = 0;
        uint8_t* out = Buffer_Decompress(&source, &length);
        if (!out || size_t(length) != s.length) state.SkipWithError("inflate failed");
        KV_FREE(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.length));
    state.counters["ratio_in_to_out"] = double(s.length) / double(s.packed.size());
}

void UncompressReference(benchmark::State& state, bool bomb) {
    const Stream& s = MakeStream(bomb);
    for (auto _ : state) {
        uLongf length = uLongf(s.length);
        auto* out = static_cast<uint8_t*>(std::malloc(s.length));
        if (uncompress(out, &length, s.packed.data(), uLong(s.packed.size())) != Z_OK) state.SkipWithError("zlib");
        benchmark::DoNotOptimize(out[length - 1]);
        std::free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.length));
}

void Decompress_value(benchmark::State& state) { Decompress(state, false); }
void Decompress_reference(benchmark::State& state) { UncompressReference(state, false); }
void DecompressThousandToOne_value(benchmark::State& state) { Decompress(state, true); }
void DecompressThousandToOne_reference(benchmark::State& state) { UncompressReference(state, true); }

void Crc32_value(benchmark::State& state) {
    Buffer_Standard b(const_cast<uint8_t*>(RandomMegabyte().data()), uint32_t(RandomMegabyte().size()), BUFFER_FIXED, 1,
                      false);
    uint32_t crc = 0;
    for (auto _ : state) {
        Buffer_CRC32(&b, 0, -1, &crc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size));
}

void Crc32_reference(benchmark::State& state) {
    const auto& r = RandomMegabyte();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, r.data(), uInt(r.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.size()));
}

BENCHMARK(Save_value)->Unit(benchmark::kMillisecond);
BENCHMARK(Save_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveNoFsync_value)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveNoFsync_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_value)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(Decompress_value)->Unit(benchmark::kMillisecond);
BENCHMARK(Decompress_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(DecompressThousandToOne_value)->Unit(benchmark::kMillisecond);
BENCHMARK(DecompressThousandToOne_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(Crc32_value);
BENCHMARK(Crc32_reference);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_value", "_reference", "buffer operation time / plain call time");
    reporter.Goal("Save", "<= 1.2");
    reporter.Goal("SaveNoFsync", "-");
    reporter.Goal("Load", "<= 1.2");
    reporter.Goal("Decompress", "<= 1.5");
    reporter.Goal("Crc32", "<= 1.5");
    const int code = RunRatioBenchmarks(argc, argv, reporter);
    std::filesystem::remove_all(Folder());
    return code;
}
