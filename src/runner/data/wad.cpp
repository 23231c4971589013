// The data file's image: reading it, checking its container, the strings
// and kept chunks inside it, the debug side file, and the load's error.
#include "runner/data/wad.h"

#include <atomic>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/file_read.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/data/command_line.h"
#include "runner/data/ini_file.h"

WadFile g_Wad;

namespace {

constexpr uint32_t kEXTN = Wad_MakeTag("EXTN");

constexpr uint32_t kDBGI = Wad_MakeTag("DBGI");
constexpr uint32_t kSCPT = Wad_MakeTag("SCPT");
constexpr uint32_t kINST = Wad_MakeTag("INST");

// The chunks whose owners read them later: the walk keeps them.
constexpr uint32_t kKeptTags[] = {
    Wad_MakeTag("EXTN"), Wad_MakeTag("SOND"), Wad_MakeTag("AUDO"), Wad_MakeTag("AGRP"), Wad_MakeTag("SPRT"),
    Wad_MakeTag("BGND"), Wad_MakeTag("PATH"), Wad_MakeTag("SHDR"), Wad_MakeTag("FONT"), Wad_MakeTag("TMLN"),
    Wad_MakeTag("OBJT"), Wad_MakeTag("ACRV"), Wad_MakeTag("SEQN"), Wad_MakeTag("TAGS"), Wad_MakeTag("EMBI"),
    Wad_MakeTag("TGIN"), Wad_MakeTag("TXTR"), Wad_MakeTag("UILR"), Wad_MakeTag("PSYS"),
    Wad_MakeTag("PSEM"), Wad_MakeTag("FEDS"),
};
constexpr size_t kKeptCount = sizeof kKeptTags / sizeof kKeptTags[0];
WadChunk g_kept[kKeptCount];

char g_lastError[1024];
bool g_failed = false;
int32_t g_failCount = 0;  // Wad_Fail calls, to tell which loader failed


// A text inside the side file, or null.
const char* SideString(uint32_t offset) {
    if (offset == 0 || offset >= g_Wad.sideSize) return nullptr;
    const void* end = std::memchr(g_Wad.sideImage + offset, 0, g_Wad.sideSize - offset);
    return end ? reinterpret_cast<const char*>(g_Wad.sideImage + offset) : nullptr;
}

}  // namespace

// ---- the container

void Wad_RecordError(const char* text) {
    KV_ASSERT(Thread_IsMain());
    if (g_failed) return;
    g_failed = true;
    std::snprintf(g_lastError, sizeof g_lastError, "%s", text);
}

void Wad_ResetError() {
    KV_ASSERT(Thread_IsMain());
    g_failed = false;
    g_lastError[0] = '\0';
}


int32_t Wad_FailCount() {
    KV_ASSERT(Thread_IsMain());
    return g_failCount;
}

WadTagText::WadTagText(uint32_t tag) {
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(tag >> (8 * i));
        text[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    text[4] = '\0';
}

bool Wad_CheckContainer(const uint8_t* image, uint32_t size, std::vector<WadChunkPos>* chunks, std::string* why) {
    KV_ASSERT(Thread_IsMain());
    chunks->clear();
    char text[256];
    if (size < 8) {
        std::snprintf(text, sizeof text, "file of %u bytes is too short for its container", size);
        *why = text;
        return false;
    }
    // The container's length word counts what follows its 8-byte header: a
    // file shorter than it says was cut short, a longer one had bytes added.
    const uint32_t form = Wad_Get32(image + 4);
    if (form != size - 8) {
        const long long claimed = 8ll + form;
        if (claimed > size)
            std::snprintf(text, sizeof text, "it is cut short: %u bytes, where its container says %lld", size, claimed);
        else
            std::snprintf(text, sizeof text, "it has %lld bytes past the end of its container (%u bytes, where its container says %lld)",
                          size - claimed, size, claimed);
        *why = text;
        return false;
    }
    uint32_t at = 8;
    while (at < size) {
        if (size - at < 8) {
            std::snprintf(text, sizeof text, "chunk header at offset %d is cut off by the end of the file", int32_t(at));
            *why = text;
            return false;
        }
        const uint32_t tag = Wad_Get32(image + at);
        const uint32_t length = Wad_Get32(image + at + 4);
        if (length > size - at - 8) {
            std::snprintf(text, sizeof text, "chunk %s at offset %d: its length %u runs past the end of the file",
                          WadTagText(tag).text, int32_t(at), length);
            *why = text;
            return false;
        }
        // Empty chunks are skipped by every walk: a file of nothing but empty
        // chunk headers costs no memory per chunk.
        if (length) chunks->push_back({tag, at + 8, length});
        at += 8 + length;
    }
    return true;
}

bool Wad_CheckImage(std::vector<WadChunkPos>* chunks) {
    KV_ASSERT(Thread_IsMain());
    std::string why;
    if (!g_Wad.image) return Wad_Fail("no data file is loaded");
    if (Wad_CheckContainer(g_Wad.image, g_Wad.size, chunks, &why)) return true;
    return Wad_Fail("%s", why.c_str());
}


void Wad_KeepChunk(uint32_t tag, const uint8_t* payload, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 0; i < kKeptCount; ++i)
        if (kKeptTags[i] == tag) g_kept[i] = {tag, payload, length};
}

void Wad_ForgetKeptChunks(bool keepExtensions) {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 0; i < kKeptCount; ++i)
        if (!(keepExtensions && kKeptTags[i] == kEXTN)) g_kept[i] = {};
}


// ---- files

// A short read fails the load: a data file is used whole or not at all.
bool Wad_ReadWholeFile(const char* path, uint8_t** bytes, uint32_t* size) {
    KV_ASSERT(Thread_IsMain());
    // One zero byte past the end ends every text (see wad.h).
    char* block = File_MapWhole(path, kWadMaxFileSize, size);
    if (!block) return false;
    *bytes = reinterpret_cast<uint8_t*>(block);
    return true;
}

void Wad_PrepareImage(const std::vector<WadChunkPos>& chunks) {
    KV_ASSERT(Thread_IsMain());
    char* image = reinterpret_cast<char*>(g_Wad.image);
    if (!image) return;
    // The passes patch the bytecode's reference chains and the page entries'
    // page numbers: pages of their own for those, copied from the file's in
    // one call (large pages, zeroed by the kernel before the file was read
    // into them, cost twice the memory traffic and, on a loaded machine,
    // waited on the kernel's compaction). Everything else stays the file's
    // own pages, with no copy: what the passes read is mapped in one go,
    // texture pages and sounds when used.
    for (const WadChunkPos& c : chunks) {
        if (c.tag == Wad_MakeTag("CODE") || c.tag == Wad_MakeTag("TPAG"))
            File_PrepareWrites(image, c.payload, c.length);
        else if (c.tag != Wad_MakeTag("TXTR") && c.tag != Wad_MakeTag("AUDO"))
            File_MapAllPages(image + c.payload, c.length);
    }
}

bool Wad_FileExists(const char* path) {
    KV_ASSERT(Thread_IsMain());
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

namespace {
std::atomic<uint32_t> g_sideGeneration{0};
}  // namespace

uint32_t Wad_SideFileGeneration() { return g_sideGeneration.load(std::memory_order_relaxed); }

void Wad_FreeSideFile() {
    KV_ASSERT(Thread_IsMain());
    if (g_Wad.sideImage) g_sideGeneration.fetch_add(1, std::memory_order_relaxed);
    File_FreeMapped(reinterpret_cast<char*>(g_Wad.sideImage), g_Wad.sideSize);
    g_Wad.sideImage = nullptr;
    g_Wad.sideSize = 0;
    g_Wad.dbgiRecordIndex = g_Wad.dbgiRecordOffset = nullptr;
    g_Wad.dbgiCount = g_Wad.dbgiRecordCount = 0;
    g_Wad.sideScripts = g_Wad.sideInstances = nullptr;
    g_Wad.sideScriptsLength = g_Wad.sideInstanceCount = 0;
}

// The side file is optional: anything wrong with it only means it is not used.
void Wad_ReadSideFile(const char* path) {
    KV_ASSERT(Thread_IsMain());
    Wad_FreeSideFile();
    uint8_t* image = nullptr;
    uint32_t size = 0;
    if (!Wad_FileExists(path) || !Wad_ReadWholeFile(path, &image, &size)) return;
    Wad_UseSideImage(image, size, path);
}

void Wad_UseSideImage(uint8_t* image, uint32_t size, const char* path) {
    KV_ASSERT(Thread_IsMain());
    Wad_FreeSideFile();
    if (!image) return;
    std::vector<WadChunkPos> chunks;
    std::string why;
    bool ok = Wad_CheckContainer(image, size, &chunks, &why);
    g_Wad.sideImage = image;
    g_Wad.sideSize = size;
    for (size_t i = 0; ok && i < chunks.size(); ++i) {
        const WadChunkPos& c = chunks[i];
        StartupConsole->Output("Process Chunk: %s   %d\n", WadTagText(c.tag).text, static_cast<int>(c.length));
        const WadPayload p{image + c.payload, c.length};
        if (c.tag == kDBGI) {
            ok = p.Has(0, 4) && p.Has(4, 4ull * p.U32(0) + 4);
            if (!ok) break;
            const uint32_t n = p.U32(0);
            const uint32_t m = p.U32(4 + 4 * n);
            ok = p.Has(8 + 4ull * n, 4ull * m);
            if (!ok) break;
            g_Wad.dbgiRecordIndex = p.data + 4;
            g_Wad.dbgiCount = n;
            g_Wad.dbgiRecordOffset = p.data + 8 + 4 * n;
            g_Wad.dbgiRecordCount = m;
        } else if (c.tag == kSCPT) {
            ok = p.Has(0, 4) && p.Has(4, 4ull * p.U32(0));
            g_Wad.sideScripts = p.data;
            g_Wad.sideScriptsLength = p.length;
        } else if (c.tag == kINST) {
            ok = p.Has(0, 4) && p.Has(4, 4ull * p.U32(0));
            g_Wad.sideInstances = p.data + 4;
            g_Wad.sideInstanceCount = ok ? p.U32(0) : 0;
        }
    }
    if (!ok) {
        StartupConsole->Output("Debug file %s ignored: %s\n", path, why.empty() ? "malformed chunk" : why.c_str());
        Wad_FreeSideFile();
    }
}

void Wad_ReadOptionsIni(const char* gamePath) {
    KV_ASSERT(Thread_IsMain());
    const char* slash = std::strrchr(gamePath, '/');
    if (!slash) slash = std::strrchr(gamePath, '\\');
    IniFile* ini = nullptr;
    if (slash) {
        const size_t dir = static_cast<size_t>(slash - gamePath);
        char* path = static_cast<char*>(KV_ALLOC(dir + 13, false));
        std::memcpy(path, gamePath, dir);
        std::memcpy(path + dir, "/options.ini", 13);
        StartupConsole->Output("Checking if INIFile exists at %s\n", path);
        if (Wad_FileExists(path)) {
            StartupConsole->Output("INIFile %s Exists, loading....\n", path);
            ini = new IniFile(path, true, true);
        }
        KV_FREE(path);
    }
    delete g_Wad.options;
    g_Wad.options = ini;
    Options_ReadIni(ini);
}


// ---- errors

bool Wad_Fail(const char* format, ...) {
    KV_ASSERT(Thread_IsMain());
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Wad_RecordError(text);
    ++g_failCount;
    Error_Raise("%s", text);
    return false;
}

bool Wad_Failed() {
    KV_ASSERT(Thread_IsMain());
    return g_failed;
}
const char* Wad_LastError() {
    KV_ASSERT(Thread_IsMain());
    return g_lastError;
}

// ---- image access

bool Wad_String(uint32_t offset, const char** text) {
    KV_ASSERT(Thread_IsMain());
    if (offset == 0) {
        *text = nullptr;
        return true;
    }
    if (offset >= g_Wad.size) return false;
    if (!std::memchr(g_Wad.image + offset, 0, g_Wad.size - offset)) return false;
    *text = reinterpret_cast<const char*>(g_Wad.image + offset);
    return true;
}

bool Wad_GetStringEntry(uint32_t index, const char** text, uint32_t* length) {
    KV_ASSERT(Thread_IsMain());
    if (index >= g_Wad.stringCount) return false;
    const uint32_t at = Wad_Get32(g_Wad.stringList + 4 * index);
    // Checked at load; checked again because the entry may lie in patched bytes.
    const uint32_t n = Wad_Get32(g_Wad.image + at);
    if (n > g_Wad.size - at - 4) return false;
    if (length) *length = n;
    if (text) *text = reinterpret_cast<const char*>(g_Wad.image + at + 4);
    return true;
}

const WadChunk* Wad_FindKeptChunk(uint32_t tag) {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 0; i < kKeptCount; ++i)
        if (kKeptTags[i] == tag && g_kept[i].payload) return &g_kept[i];
    return nullptr;
}

// ---- side file

char* Wad_SideFilePath(const char* gamePath) {
    KV_ASSERT(Thread_IsMain());
    if (!gamePath) return nullptr;
    const char* dot = std::strrchr(gamePath, '.');
    if (!dot) return nullptr;
    const size_t n = static_cast<size_t>(dot - gamePath);
    char* path = static_cast<char*>(KV_ALLOC(n + 9, false));
    std::memcpy(path, gamePath, n);
    std::memcpy(path + n, ".zzdebug", 9);
    return path;
}

const uint8_t* DebugSideFile_FindRecord(int32_t codeIndex) {
    KV_ASSERT(Thread_IsMain());
    if (codeIndex < 0 || static_cast<uint32_t>(codeIndex) >= g_Wad.dbgiCount) return nullptr;
    const uint32_t record = Wad_Get32(g_Wad.dbgiRecordIndex + 4 * static_cast<uint32_t>(codeIndex));
    if (record >= g_Wad.dbgiRecordCount) return nullptr;
    const uint32_t offset = Wad_Get32(g_Wad.dbgiRecordOffset + 4 * record);
    if (offset == 0 || offset >= g_Wad.sideSize) return nullptr;
    return g_Wad.sideImage + offset;
}

const uint8_t* DebugSideFile_GetLineTable(int32_t codeIndex, uint32_t* words) {
    KV_ASSERT(Thread_IsMain());
    const uint8_t* rec = DebugSideFile_FindRecord(codeIndex);
    if (!rec) return nullptr;
    const uint64_t left = g_Wad.sideSize - static_cast<uint64_t>(rec - g_Wad.sideImage);
    if (left < 4) return nullptr;
    const uint32_t n = Wad_Get32(rec);
    if (4ull * n > left - 4) return nullptr;
    if (words) *words = n;
    return rec + 4;
}

const char* DebugSideFile_GetSource(int32_t codeIndex) {
    KV_ASSERT(Thread_IsMain());
    if (!g_Wad.sideScripts || codeIndex < 0) return nullptr;
    const WadPayload p{g_Wad.sideScripts, g_Wad.sideScriptsLength};
    if (static_cast<uint32_t>(codeIndex) >= p.U32(0)) return nullptr;
    const uint32_t word = p.U32(4 + 4 * static_cast<uint32_t>(codeIndex));
    // Offset 0 is the container's own header, never a text's record.
    if (word == 0 || word >= g_Wad.sideSize || g_Wad.sideSize - word < 4) return nullptr;
    return SideString(Wad_Get32(g_Wad.sideImage + word));
}

// ---- loading

bool Wad_SetImage(const void* bytes, uint32_t size) {
    KV_ASSERT(Thread_IsMain());
    File_FreeMapped(reinterpret_cast<char*>(g_Wad.image), g_Wad.size);
    g_Wad.image = reinterpret_cast<uint8_t*>(File_MapCopy(bytes, size));
    g_Wad.size = g_Wad.image ? size : 0;
    return g_Wad.image != nullptr;
}


void Wad_FreeImage() {
    KV_ASSERT(Thread_IsMain());
    Wad_FreeSideFile();
    Wad_ForgetKeptChunks(false);
    if (g_Wad.features) KV_FREE(g_Wad.features);
    delete g_Wad.options;
    if (g_Wad.gamePath) KV_FREE(g_Wad.gamePath);
    File_FreeMapped(reinterpret_cast<char*>(g_Wad.image), g_Wad.size);
    g_Wad = WadFile{};
    Wad_ResetError();
}
