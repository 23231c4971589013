#include "runner/io/high_score.h"

#include <cstring>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/io/file_sandbox.h"

namespace {

struct Entry {
    bool hasName = true;
    std::string name = "<nobody>";
    int32_t score = 0;
};

Entry g_table[kHighScorePlaces];
bool g_dirty = false;
bool g_loaded = false;

constexpr const char* kFileName = "hiscore.dat";

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

void HighScore_Clear() {
    KV_ASSERT(Thread_IsMain());
    for (Entry& e : g_table) e = Entry();
}

void HighScore_Reset() {
    KV_ASSERT(Thread_IsMain());
    HighScore_Clear();
    g_dirty = false;
    g_loaded = false;
}

void HighScore_Load() {
    KV_ASSERT(Thread_IsMain());
    g_loaded = true;
    g_dirty = false;
    uint32_t size = 0;
    // Whatever size the writer gave it: names are stored whole.
    char* bytes = LoadSave_ReadFile(kFileName, kSandboxMaxFileSize, &size);
    if (!bytes) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    if (size >= 8 && std::memcmp(p, "HISC", 4) == 0 && GetU32(p + 4) <= size) {
        const uint32_t end = GetU32(p + 4);
        uint32_t at = 8;
        for (Entry& e : g_table) {
            if (at > end || end - at < 4) break;
            const uint32_t n = GetU32(p + at);
            const uint64_t padded = (uint64_t(n) + 3) & ~uint64_t(3);
            // An entry running past the stored size ends the reading.
            if (uint64_t(at) + 4 + padded + 4 > end) break;
            e.hasName = n != 0;
            e.name.assign(reinterpret_cast<const char*>(p + at + 4), n);
            e.score = n == 0 ? 0 : int32_t(GetU32(p + at + 4 + padded));
            at += uint32_t(4 + padded + 4);
        }
    }
    KV_FREE(bytes);
}

void HighScore_EnsureLoaded() {
    KV_ASSERT(Thread_IsMain());
    if (!g_loaded) HighScore_Load();
}

void HighScore_ClearLoaded() {
    KV_ASSERT(Thread_IsMain());
    g_loaded = true;
    HighScore_Clear();
}

void HighScore_Add(const char* name, int32_t score) {
    KV_ASSERT(Thread_IsMain());
    int32_t place = 0;
    while (place < kHighScorePlaces && g_table[place].score >= score) ++place;
    if (place == kHighScorePlaces) return;
    for (int32_t i = kHighScorePlaces - 1; i > place; --i) g_table[i] = g_table[i - 1];
    g_table[place] = Entry{true, name ? name : "", score};
    g_dirty = true;
}

std::string HighScore_GetName(int32_t place) {
    KV_ASSERT(Thread_IsMain());
    return place >= 1 && place <= kHighScorePlaces && g_table[place - 1].hasName ? g_table[place - 1].name : "";
}

int32_t HighScore_GetValue(int32_t place) {
    KV_ASSERT(Thread_IsMain());
    return place >= 1 && place <= kHighScorePlaces ? g_table[place - 1].score : 0;
}

bool HighScore_Changed() {
    KV_ASSERT(Thread_IsMain());
    return g_dirty;
}

std::vector<uint8_t> HighScore_Serialise() {
    std::vector<uint8_t> out = {'H', 'I', 'S', 'C', 0, 0, 0, 0};
    for (const Entry& e : g_table) {
        const size_t n = e.hasName ? e.name.size() : 0;
        PutU32(&out, uint32_t(n));
        if (n == 0) {
            PutU32(&out, 0);
            continue;
        }
        out.insert(out.end(), e.name.begin(), e.name.end());
        while (out.size() % 4) out.push_back(0xF0);
        PutU32(&out, uint32_t(e.score));
    }
    const uint32_t total = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[4 + size_t(i)] = uint8_t(total >> (8 * i));
    return out;
}

void HighScore_Save() {
    KV_ASSERT(Thread_IsMain());
    if (!g_dirty) return;
    g_dirty = false;
    const std::vector<uint8_t> bytes = HighScore_Serialise();
    LoadSave_WriteFile(kFileName, bytes.data(), bytes.size());
}
