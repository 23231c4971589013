#include "runner/room/background.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "runner/base/asset_name_index.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/data/wad.h"

namespace {

std::vector<CBackground*> g_tilesets;
std::vector<char*> g_names;
void (*g_textureReleaser)(CBackground*) = nullptr;

bool InRange(int32_t index) { return index >= 0 && size_t(index) < g_tilesets.size(); }

bool ImageHas(uint64_t offset, uint64_t n) { return offset <= g_Wad.size && n <= g_Wad.size - offset; }

int32_t I32(const uint8_t* p) { return static_cast<int32_t>(Wad_Get32(p)); }

int32_t I16(const uint8_t* p) { return static_cast<int16_t>(Wad_Get16(p)); }

// Fills the tileset from the record at a file offset; false (through
// Wad_Fail) when any part of it lies outside the image.
bool LoadRecord(CBackground* b, uint32_t at, uint32_t slot, const char** name) {
    if (!ImageHas(at, 24))
        return Wad_Fail("BGND chunk: the record of tileset %u at offset %d lies outside the data file", slot, int32_t(at));
    const uint8_t* r = g_Wad.image + at;
    if (!Wad_String(Wad_Get32(r), name))
        return Wad_Fail("BGND chunk: the name of tileset %u lies outside the data file", slot);
    b->transparent = Wad_Get32(r + 4) != 0;
    b->smooth = Wad_Get32(r + 8) != 0;
    b->preload = Wad_Get32(r + 12) != 0;
    const uint32_t entry = Wad_Get32(r + 16);
    if (entry) {
        if (!ImageHas(entry, BACKGROUND_PAGE_ENTRY_SIZE))
            return Wad_Fail("BGND chunk: the page entry of tileset %u at offset %d lies outside the data file", slot,
                            int32_t(entry));
        b->pageEntry = g_Wad.image + entry;
        b->width = I16(b->pageEntry + 16);
        b->height = I16(b->pageEntry + 18);
    }
    b->recordVersion = I32(r + 20);
    if (b->recordVersion < 2) return true;

    if (!ImageHas(at, 72))
        return Wad_Fail("BGND chunk: the record of tileset %u (version %d) runs past the end of the data file", slot,
                        b->recordVersion);
    int32_t* fields[] = {&b->tileWidth,   &b->tileHeight,  &b->tileHSeparator, &b->tileVSeparator,
                         &b->tileBorderX, &b->tileBorderY, &b->tileColumns,    &b->frameCount,
                         &b->tileCount,   &b->collisionMask};
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = I32(r + 24 + 4 * i);
    std::memcpy(&b->frameLength, r + 64, 8);
    if (b->tileCount < 0 || b->frameCount < 0)
        return Wad_Fail("BGND chunk: tileset %u has %d tiles of %d frames", slot, b->tileCount, b->frameCount);
    // 64-bit: two large counts must not wrap to a small table.
    const uint64_t words = uint64_t(b->tileCount) * uint64_t(b->frameCount);
    if (!ImageHas(uint64_t(at) + 72, 4 * words))
        return Wad_Fail("BGND chunk: the frames of tileset %u (%d tiles x %d frames) run past the end of the data file",
                        slot, b->tileCount, b->frameCount);
    b->frames = r + 72;
    return true;
}

const char* TabledName(int32_t index) { return Background_Exists(index) ? g_names[size_t(index)] : nullptr; }

// Kept by every change of the table below.
AssetNameIndex g_nameIndex(TabledName);

void Reindex(size_t i) { g_nameIndex.Set(int32_t(i), TabledName(int32_t(i))); }

void FreeSlot(size_t i) {
    delete g_tilesets[i];
    g_tilesets[i] = nullptr;
    if (g_names[i]) KV_FREE(g_names[i]);
    g_names[i] = nullptr;
    Reindex(i);
}

}  // namespace

void CBackground::Clear() {
    if (g_textureReleaser && (bitmap || textureId >= 0 || ownsPageEntry)) g_textureReleaser(this);
    width = height = 0;
    transparent = smooth = preload = false;
    textureId = -1;
    pageEntry = nullptr;
    bitmap = nullptr;
    ownsPageEntry = false;
    tileWidth = tileHeight = tileHSeparator = tileVSeparator = tileBorderX = tileBorderY = tileColumns = 0;
    frameCount = tileCount = 0;
    collisionMask = -1;
    frameLength = 0;
    frames = nullptr;
    recordVersion = 0;
}

uint32_t CBackground::TileImage(int32_t tile, double frame) const {
    if (tile < 0 || tile >= tileCount || frameCount <= 0 || !frames) return 0;
    int64_t f = 0;
    if (std::isfinite(frame)) {
        const double wrapped = std::fmod(std::trunc(frame), double(frameCount));
        f = int64_t(wrapped < 0 ? wrapped + frameCount : wrapped);
    }
    return Wad_Get32(frames + 4 * (int64_t(tile) * frameCount + f));
}

bool CBackground::TileImagePosition(int32_t image, int32_t* x, int32_t* y) const {
    if (tileColumns <= 0 || image < 0) return false;
    const int64_t column = image % tileColumns, row = image / tileColumns;
    *x = int32_t((2 * int64_t(tileBorderX) + tileWidth) * column + tileBorderX);
    *y = int32_t((2 * int64_t(tileBorderY) + tileHeight) * row + tileBorderY);
    return true;
}

void Background_Clear() {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 0; i < g_tilesets.size(); ++i) FreeSlot(i);
    g_nameIndex.Clear();
    g_tilesets.clear();
    g_names.clear();
    g_tilesets.shrink_to_fit();
    g_names.shrink_to_fit();
}

bool Background_Load(const uint8_t* payload, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    Background_Clear();
    const WadPayload p{payload, length};
    if (!p.Has(0, 4)) return Wad_Fail("BGND chunk too short for its count");
    const uint32_t n = p.U32(0);
    if (!p.Has(4, 4ull * n)) return Wad_Fail("BGND chunk: a list of %u tilesets does not fit its %u bytes", n, length);
    g_tilesets.assign(n, nullptr);
    g_names.assign(n, nullptr);
    // A refused record may leave by a script exception: nothing stays behind either way.
    struct Rollback {
        bool done = false;
        ~Rollback() {
            if (!done) Background_Clear();
        }
    } rollback;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = p.U32(4 + 4 * i);
        if (at == 0) continue;
        std::unique_ptr<CBackground> b(new CBackground());
        const char* name = nullptr;
        if (!LoadRecord(b.get(), at, i, &name)) return false;
        g_tilesets[i] = b.release();
        g_names[i] = MemoryManager_StrDup(name ? name : "");
        Reindex(i);
    }
    rollback.done = true;
    return true;
}

CBackground* Background_Get(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return InRange(index) ? g_tilesets[size_t(index)] : nullptr;
}

int32_t Background_Add(CBackground* tileset, const char* name) {
    KV_ASSERT(Thread_IsMain());
    g_tilesets.push_back(tileset);
    g_names.push_back(MemoryManager_StrDup(name ? name : ""));
    Reindex(g_tilesets.size() - 1);
    return int32_t(g_tilesets.size() - 1);
}

bool Background_Exists(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return Background_Get(index) != nullptr;
}

bool Background_Delete(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    if (!Background_Exists(index)) return false;
    FreeSlot(size_t(index));
    return true;
}

int32_t Background_FindByName(const char* name) {
    KV_ASSERT(Thread_IsMain());
    return g_nameIndex.Find(name);
}
int32_t Background_FindByName(const char* name, uint32_t hash) {
    KV_ASSERT(Thread_IsMain());
    return g_nameIndex.Find(name, hash);
}
const AssetNameIndex* Background_NameIndex() {
    KV_ASSERT(Thread_IsMain());
    return &g_nameIndex;
}

const char* Background_GetName(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return Background_Exists(index) && g_names[size_t(index)] ? g_names[size_t(index)] : "<undefined>";
}

void Background_ListExisting(std::vector<int32_t>* out) {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 0; i < g_tilesets.size(); ++i)
        if (g_tilesets[i]) out->push_back(int32_t(i));
}

int32_t Background_Number() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_tilesets.size());
}

void Background_SetTextureReleaser(void (*release)(CBackground* tileset)) {
    KV_ASSERT(Thread_IsMain());
    g_textureReleaser = release;
}
