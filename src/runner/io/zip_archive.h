// Zip archives for scripts: extracting one into the save area at once
// (zip_unzip) or in the background (zip_unzip_async), and building one from
// files (zip_create, zip_add_file, zip_save). libzip reads and writes the
// format, always from and into memory, so files go through the file sandbox.
//
// An archive is untrusted:
// - an entry is written only at a path inside the destination folder: names
//   with a ".." part (either separator), absolute names and names too long
//   for a path are skipped and logged;
// - declared sizes are never believed: bytes are read until the library
//   stops, and each entry and each archive is capped (kZipMaxEntryBytes,
//   kZipMaxArchiveBytes); an entry past a cap or damaged is left out (one
//   that declares more than the cap is not even read), so every file
//   written is a whole entry.
//
// The background forms end in one Save/Load event (72) with "id" and
// "status" (0, or -1 when a step failed). Their heavy steps run as jobs;
// their file reads and writes are asynchronous buffer requests
// (buffer_async.h) done in the delivery pass. Builtins and completions run on
// the main thread; the extraction and the building run on a job worker.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/core/object.h"

// The most an entry may unpack to, and all entries of one archive together
// (also the largest archive file read). What a game's own archives need:
// extraction holds the calling thread (zip_unzip: the main thread) while it
// inflates and writes, and a small archive may claim any size.
constexpr uint64_t kZipMaxEntryBytes = 64u << 20;
constexpr uint64_t kZipMaxArchiveBytes = 128u << 20;
// Lowers (or restores) the two caps; tests use it.
void Zip_SetLimits(uint64_t entryBytes, uint64_t archiveBytes);
// The longest target path (destination "/" entry name) written.
constexpr size_t kZipMaxTargetPath = 1022;

// How jobs are run: installed by start-up over the job manager (a worker, or
// the main thread's spare time when mainThread). True when accepted. Without
// a submitter a job runs at once on the calling thread.
using ZipJobSubmit = bool (*)(int (*function)(void* argument), void* argument, bool mainThread);
void Zip_SetJobSubmitter(ZipJobSubmit submit);

// Whether target (destination "/" entry name) stays inside destination.
bool Unzip_IsEntryPathSafe(const char* destination, const char* target);

// Extracts the archive (a mapped path of the save area or the game's folder)
// into the mapped destination folder; the number of entries in the archive,
// 0 when it cannot be opened.
int32_t Zip_Unzip(const char* archivePath, const char* destinationPath);
// The same in the background: the request id, or -1.
int32_t Zip_UnzipAsync(const char* archivePath, const char* destinationPath);

// An archive being built: the struct value zip_create gives scripts.
class ZZZipFile final : public ZZObjectBase {
public:
    struct Entry {
        std::string pathInArchive;
        std::string sourceFile;
        int32_t bufferId = -1;  // the loaded source during a save
    };

    explicit ZZZipFile(int32_t level);
    ~ZZZipFile() override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    int32_t requestId = -1;
    int32_t compressionLevel = 0;  // 0 the library's default, else 1 to 9
    std::atomic<int32_t> pendingLoads{0};
    std::atomic<bool> saving{false};
    std::string outputPath;
    int32_t outputBuffer = -1;
    int32_t workBuffer = -1;
    std::atomic<int32_t> status{0};
    void* fileContext = nullptr;
    std::vector<Entry> entries;
};

// Registers zip_unzip, zip_unzip_async, zip_create, zip_add_file and
// zip_save (in the "File.." family, after json_*).
void ZipFunctions_Register();
// The end of the run: waits for running jobs; jobs that start later only let
// go of what they own (no event, no archive touched).
void ZipFunctions_Shutdown();
