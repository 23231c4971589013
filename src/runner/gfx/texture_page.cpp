#include "runner/gfx/texture_page.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/file_read.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/data/wad.h"
#include "runner/gfx/bitmap32.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_group.h"

namespace {

std::vector<TexturePage*> g_pages;  // records never move: the table holds pointers
uint32_t g_tableGeneration = 0;  // Texture_TableGeneration

int32_t g_placeholderSprite = -1;
int32_t (*g_firstFrameTexture)(int32_t sprite) = nullptr;

// Page entries of the data file: the sorted, distinct file offsets the TPAG
// chunk lists. Handles of these entries are kHandleBase + their position
// here; entries made at run time are kRuntimeHandleBase + their slot in
// g_runtimeEntries, so that another data file never renumbers them. Both
// ranges lie far above any texture id.
constexpr int32_t kHandleBase = 0x20000000;
constexpr int32_t kRuntimeHandleBase = 0x30000000;
std::vector<uint32_t> g_entryOffsets;
std::vector<TexturePageEntry*> g_runtimeEntries;  // null once withdrawn

std::vector<EmbeddedImage> g_embedded;
int32_t g_fallback = -1;

const uint8_t* g_builtinTable = nullptr;
uint32_t g_builtinExtent = 0;

constexpr uint32_t kPageRecordBytes = 28;
constexpr uint32_t kEntryBytes = sizeof(TexturePageEntry);

float Texel(int32_t size) { return size > 0 ? 1.0f / float(size) : 1.0f; }

// The record of a new page made around `texture` (which may be null).
int32_t NewPage(GR_Texture* texture, int32_t width, int32_t height) {
    const int32_t id = Texture_AllocRecord();
    TexturePage* page = g_pages[id];
    page->texture = texture;
    page->width = int16_t(width);
    page->height = int16_t(height);
    page->deviceWidth = int16_t(texture ? texture->width : width);
    page->deviceHeight = int16_t(texture ? texture->height : height);
    page->texelWidth = Texel(page->deviceWidth);
    page->texelHeight = Texel(page->deviceHeight);
    page->valid = true;
    page->lent = false;
    if (texture) texture->pageIndex = id;
    return id;
}

}  // namespace

void Texture_PutTexture(int32_t id, GR_Texture* texture) {
    KV_ASSERT(Thread_IsMain());
    TexturePage* page = Texture_GetRecord(id);
    if (!page || !texture) return;
    texture->pageIndex = id;
    page->texture = texture;
    page->lent = false;
    page->width = page->deviceWidth = int16_t(texture->width);
    page->height = page->deviceHeight = int16_t(texture->height);
    page->texelWidth = Texel(texture->width);
    page->texelHeight = Texel(texture->height);
    if (page->mipLevels) {
        texture->flags |= kTextureFlag_MipsMarked;
        texture->mipCount = int32_t(page->mipLevels);
    }
}

namespace {

bool Resident(const TexturePage* page) { return page->texture && !page->lent; }

// Lends the page another page's own texture when that one can be had.
bool Lend(TexturePage* page, int32_t from, bool answerTrue) {
    if (!Texture_EnsureLoaded(from, answerTrue, true, false, false)) return false;
    const TexturePage* source = Texture_GetRecord(from);
    if (!source || !Resident(source)) return false;
    page->texture = source->texture;
    page->lent = true;
    return true;
}

// The entry of a data-file offset listed by TPAG, or null.
TexturePageEntry* ListedEntry(uint32_t offset) {
    if (!g_Wad.image) return nullptr;
    const auto it = std::lower_bound(g_entryOffsets.begin(), g_entryOffsets.end(), offset);
    if (it == g_entryOffsets.end() || *it != offset) return nullptr;
    return reinterpret_cast<TexturePageEntry*>(g_Wad.image + offset);
}

// The offset of an entry inside the image, or -1.
int64_t OffsetInImage(const TexturePageEntry* entry) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(entry);
    if (!g_Wad.image || p < g_Wad.image || p >= g_Wad.image + g_Wad.size) return -1;
    return p - g_Wad.image;
}

}  // namespace

// ---- the table ------------------------------------------------------------------------

TexturePageTableView g_TexturePageTable;

namespace {
void SyncTableView() { g_TexturePageTable = {g_pages.data(), int32_t(g_pages.size())}; }
}  // namespace

int32_t Texture_AllocRecord() {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 0; i < g_pages.size(); ++i) {
        if (!g_pages[i]->valid) {
            *g_pages[i] = TexturePage{};
            return int32_t(i);
        }
    }
    g_pages.push_back(new TexturePage{});
    SyncTableView();
    return int32_t(g_pages.size() - 1);
}

int32_t Texture_Count() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_pages.size());
}

TexturePage* Texture_GetRecord(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (id < 0 || id >= Texture_Count() || !g_pages[id]->valid) return nullptr;
    return g_pages[id];
}

TexturePage* Texture_Get(int32_t id, bool answerTrue, bool force, bool synchronous, bool allowGroup) {
    KV_ASSERT(Thread_IsMain());
    TexturePage* page = Texture_GetRecord(id);
    if (!page) return nullptr;
    if (Texture_EnsureLoaded(id, answerTrue, force, synchronous, allowGroup)) return page;
    if (Resident(page)) {
        StartupConsole->Output("State error for texture %d\n", id);
        return page;
    }
    if (g_placeholderSprite >= 0 && g_firstFrameTexture) {
        const int32_t from = g_firstFrameTexture(g_placeholderSprite);
        if (from >= 0 && from != id && Lend(page, from, true)) return page;
    }
    if (const EmbeddedImage* fallback = Texture_Fallback(); fallback && fallback->entry) {
        const int32_t from = TPE_TextureId(*fallback->entry);
        if (from != id && Lend(page, from, false)) return page;
    }
    return nullptr;
}

GR_Texture* Texture_GetGPUTexture(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const TexturePage* page = Texture_Get(id, false, false, false, true);
    return page && !page->lent ? page->texture : nullptr;
}

void Texture_Free(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (id < 0 || id >= Texture_Count()) return;
    TexturePage* page = g_pages[id];
    if (Resident(page)) {
        GR_Texture_Free(page->texture);
        page->texture = nullptr;
        Texture_NotifyGroup(id);
    }
    if (page->dataFileIndex == -1) page->valid = false;
}

void Texture_FreeAll() {
    KV_ASSERT(Thread_IsMain());
    for (int32_t id = 0; id < Texture_Count(); ++id) Texture_Free(id);
    for (TexturePage* page : g_pages) delete page;
    g_pages.clear();
    g_pages.shrink_to_fit();
    SyncTableView();
    ++g_tableGeneration;
}

void Texture_ResetTable() {
    KV_ASSERT(Thread_IsMain());
    for (TexturePage* page : g_pages) delete page;
    g_pages.clear();
    SyncTableView();
    ++g_tableGeneration;
}

uint32_t Texture_TableGeneration() {
    KV_ASSERT(Thread_IsMain());
    return g_tableGeneration;
}

void Texture_UnbindAll(bool includeKept) {
    KV_ASSERT(Thread_IsMain());
    // Unbinding releases device objects only; the list itself stays as it is.
    for (GR_Texture* t = GR_Texture_First(); t; t = t->next)
        if (includeKept || !(t->flags & kTextureFlag_Kept)) GR_Texture_Unbind(t);
}

bool Texture_IsFormatSupported(int32_t format) {
    KV_ASSERT(Thread_IsMain());
    return Graphics_IsSurfaceFormatSupported(format);
}

// ---- creation -------------------------------------------------------------------------

int32_t Texture_CreateFromPageData(const void* data, uint32_t size, bool scalable) {
    KV_ASSERT(Thread_IsMain());
    GR_TextureInfo info;
    GR_Texture* texture = data ? GR_Texture_CreateFromImage(data, size, &info, scalable, true) : nullptr;
    const int32_t id = texture ? NewPage(texture, info.width, info.height) : NewPage(nullptr, 1, 1);
    g_pages[id]->dataFileIndex = -1;
    return id;
}

int32_t Texture_CreateFromPixels(int32_t width, int32_t height, const void* pixels, uint32_t size, uint32_t format,
                                 uint32_t flags) {
    KV_ASSERT(Thread_IsMain());
    uint64_t bytesPerPixel = 1;
    switch (format) {
        case 6:
        case 8:
        case 10: bytesPerPixel = 4; break;
        case 9:
        case 11:
        case 13: bytesPerPixel = 2; break;
        case 14: bytesPerPixel = 8; break;
        case 15: bytesPerPixel = 16; break;
        default: break;
    }
    const bool asPixels = (width > 0 && height > 0 && uint64_t(width) * uint64_t(height) * bytesPerPixel == size) ||
                          (flags & kTextureCreate_CopyAsIs);
    GR_TextureInfo info;
    GR_Texture* texture = nullptr;
    if (asPixels) {
        texture = GR_Texture_CreateFromPixelData(pixels, size, width, height, &info, format, flags);
    } else if (pixels && size) {
        // Taken as an encoded image: the texture keeps its own copy.
        uint8_t* copy = static_cast<uint8_t*>(KV_ALLOC(size, false));
        std::memcpy(copy, pixels, size);
        texture = GR_Texture_CreateFromImage(copy, size, &info, false, false);
        if (!texture) KV_FREE(copy);
    }
    const int32_t id = NewPage(texture, width, height);
    return id;
}

int32_t Texture_CreateFromBitmap32(const CBitmap32* bitmap) {
    KV_ASSERT(Thread_IsMain());
    if (!bitmap) return -1;
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    if (!bitmap->IsValid()) return Texture_CreateFromPixels(w, h, nullptr, 0, 6, 0);
    // The page holds RGBA bytes; the bitmap's words put blue in the low byte.
    // They are turned straight into the texture's store, which holds the size asked for.
    GR_TextureInfo info;
    GR_Texture* texture = GR_Texture_CreateFromPixelData(nullptr, 0, w, h, &info, 6, kTextureCreate_CopyAsIs);
    if (texture->pixelStore) bitmap->ToRGBA(texture->pixelStore);
    return NewPage(texture, w, h);
}

int32_t Texture_CreateFromImageData(const void* data, uint32_t size) {
    KV_ASSERT(Thread_IsMain());
    if (!data || !size) return NewPage(nullptr, 0, 0);
    uint8_t* copy = static_cast<uint8_t*>(KV_ALLOC(size, false));
    std::memcpy(copy, data, size);
    GR_TextureInfo info;
    GR_Texture* texture = GR_Texture_CreateFromImage(copy, size, &info, false, false);
    if (!texture) KV_FREE(copy);
    return NewPage(texture, info.width, info.height);
}

int32_t Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget, bool withDepth, uint32_t format) {
    KV_ASSERT(Thread_IsMain());
    uint32_t flags = renderTarget ? (withDepth ? 10u : kTextureCreate_RenderTarget) : 0u;
    if (format == 7 || format == 8) flags |= kTextureCreate_Depth;
    GR_Texture* texture = GR_Texture_Create(width, height, 0, flags, format);
    return NewPage(texture, width, height);
}

int32_t Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* coverage) {
    KV_ASSERT(Thread_IsMain());
    if (width <= 0 || height <= 0 || !coverage) return -1;
    const uint32_t count = uint32_t(width) * uint32_t(height);
    uint8_t* pixels = static_cast<uint8_t*>(KV_ALLOC(size_t(count) * 4, false));
    for (uint32_t i = 0; i < count; ++i) {
        pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = 0xFF;
        pixels[4 * i + 3] = coverage[i];
    }
    int32_t id = Texture_CreateEmpty(width, height, false, false, kGpuFormat_RGBA8);
    const TexturePage* page = Texture_Get(id, false, true, true, true);
    if (!page || page->lent ||
        !Graphics_CopySurface(page->texture, width, height, pixels, count * 4, kGpuFormat_RGBA8)) {
        Texture_Free(id);
        id = -1;
    }
    KV_FREE(pixels);
    return id;
}

// ---- loading ---------------------------------------------------------------------------

void Texture_SetPlaceholderSprite(int32_t sprite) {
    KV_ASSERT(Thread_IsMain());
    g_placeholderSprite = sprite;
}
void Texture_SetSpriteFrameLookup(int32_t (*firstFrameTexture)(int32_t sprite)) {
    KV_ASSERT(Thread_IsMain());
    g_firstFrameTexture = firstFrameTexture;
}

// ---- the data file's chunks -------------------------------------------------------------

bool TPE_LoadChunk(const uint8_t* payload, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    g_entryOffsets.clear();
    if (!g_Wad.image || payload < g_Wad.image || payload + length > g_Wad.image + g_Wad.size)
        return Wad_Fail("TPAG chunk lies outside the data file");
    const WadPayload p{payload, length};
    if (!p.Has(0, 4)) return Wad_Fail("TPAG chunk too short for its count");
    const uint32_t count = p.U32(0);
    if (!p.Has(4, uint64_t(count) * 4))
        return Wad_Fail("TPAG chunk: a list of %u entries does not fit its %u bytes", count, length);
    // Entries are rewritten in place: each must lie inside this chunk, after
    // its list, and apart from every other one.
    const uint64_t first = uint64_t(payload - g_Wad.image) + 4 + uint64_t(count) * 4;
    const uint64_t end = uint64_t(payload - g_Wad.image) + length;
    g_entryOffsets.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = p.U32(4 + 4 * i);
        if (at < first || uint64_t(at) + kEntryBytes > end) {
            g_entryOffsets.clear();
            return Wad_Fail("TPAG chunk: entry %u at offset %d lies outside the chunk", i, int32_t(at));
        }
        g_entryOffsets.push_back(at);
    }
    std::sort(g_entryOffsets.begin(), g_entryOffsets.end());
    g_entryOffsets.erase(std::unique(g_entryOffsets.begin(), g_entryOffsets.end()), g_entryOffsets.end());
    for (size_t i = 1; i < g_entryOffsets.size(); ++i) {
        if (g_entryOffsets[i] - g_entryOffsets[i - 1] < kEntryBytes) {
            const uint32_t at = g_entryOffsets[i];
            g_entryOffsets.clear();
            return Wad_Fail("TPAG chunk: the entry at offset %d overlaps another", int32_t(at));
        }
    }
    return true;
}

bool Texture_LoadChunk(const uint8_t* payload, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    const WadPayload p{payload, length};
    if (!p.Has(0, 4)) return Wad_Fail("TXTR chunk too short for its count");
    const uint32_t count = p.U32(0);
    if (!p.Has(4, uint64_t(count) * 4))
        return Wad_Fail("TXTR chunk: a list of %u entries does not fit its %u bytes", count, length);
    // Checked whole before any page is made.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = p.U32(4 + 4 * i);
        if (uint64_t(at) + kPageRecordBytes > g_Wad.size)
            return Wad_Fail("TXTR chunk: entry %u at offset %d lies outside the data file", i, int32_t(at));
        const uint8_t* record = g_Wad.image + at;
        const uint32_t dataLength = Wad_Get32(record + 8), dataAt = Wad_Get32(record + 24);
        if (dataAt != 0 && uint64_t(dataAt) + dataLength > g_Wad.size)
            return Wad_Fail("TXTR chunk: the image of entry %u lies outside the data file", i);
    }
    std::vector<int32_t> ids(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = g_Wad.image + p.U32(4 + 4 * i);
        const uint32_t flags = Wad_Get32(record), mips = Wad_Get32(record + 4), dataLength = Wad_Get32(record + 8);
        const uint32_t dataAt = Wad_Get32(record + 24);
        const int32_t id =
            Texture_CreateFromPageData(dataAt ? g_Wad.image + dataAt : nullptr, dataLength, (flags & 1) != 0);
        ids[i] = id;
        TexturePage* page = g_pages[id];
        page->dataFileIndex = int32_t(i);
        page->groupFileNumber = int32_t(Wad_Get32(record + 20));
        page->mipLevels = mips;
        if (!page->texture) {
            page->width = page->deviceWidth = int16_t(Wad_Get32(record + 12));
            page->height = page->deviceHeight = int16_t(Wad_Get32(record + 16));
            page->texelWidth = Texel(page->width);
            page->texelHeight = Texel(page->height);
        } else if (mips) {
            page->texture->flags |= kTextureFlag_MipsMarked;
            page->texture->mipCount = int32_t(mips);
        }
    }
    TextureGroup_RemapTextures(ids.data(), count);
    TextureGroup_AssignPages();
    // Every listed entry once (the list was made distinct when read).
    for (uint32_t at : g_entryOffsets) {
        TexturePageEntry* entry = reinterpret_cast<TexturePageEntry*>(g_Wad.image + at);
        const int32_t index = entry->page;
        if (index >= 0 && uint32_t(index) < count)
            entry->page = static_cast<int16_t>(static_cast<uint16_t>(ids[index]));
        else
            StartupConsole->Output("what!!!!\n");
    }
    return true;
}

bool EmbeddedImage_Load(const uint8_t* payload, uint32_t length) {
    KV_ASSERT(Thread_IsMain());
    g_embedded.clear();
    g_fallback = -1;
    const WadPayload p{payload, length};
    if (!p.Has(0, 8)) return Wad_Fail("EMBI chunk too short for its version and count");
    if (p.U32(0) != 1) return Wad_Fail("EMBI chunk: version %u, only version 1 is read", p.U32(0));
    const uint32_t count = p.U32(4);
    if (!p.Has(8, uint64_t(count) * 8))
        return Wad_Fail("EMBI chunk: %u images do not fit its %u bytes", count, length);
    std::vector<EmbeddedImage> images(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t nameAt = p.U32(8 + 8 * i), entryAt = p.U32(12 + 8 * i);
        if (!Wad_String(nameAt, &images[i].name))
            return Wad_Fail("EMBI chunk: the name of image %u lies outside the data file", i);
        images[i].entry = entryAt ? ListedEntry(entryAt) : nullptr;
        if (entryAt && !images[i].entry)
            return Wad_Fail("EMBI chunk: image %u names offset %d, which is no page entry", i, int32_t(entryAt));
    }
    g_embedded = std::move(images);
    return true;
}

void TPE_ForgetDataFile() {
    KV_ASSERT(Thread_IsMain());
    g_entryOffsets.clear();
    g_entryOffsets.shrink_to_fit();
    g_embedded.clear();
    g_embedded.shrink_to_fit();
    g_fallback = -1;
}

TexturePageEntry* TPE_FromFileOffset(uint32_t offset) {
    KV_ASSERT(Thread_IsMain());
    return ListedEntry(offset);
}

int32_t TPE_Handle(TexturePageEntry* entry) {
    KV_ASSERT(Thread_IsMain());
    if (!entry) return -1;
    if (const int64_t at = OffsetInImage(entry); at >= 0) {
        const auto it = std::lower_bound(g_entryOffsets.begin(), g_entryOffsets.end(), uint32_t(at));
        if (it != g_entryOffsets.end() && *it == uint32_t(at))
            return kHandleBase + int32_t(it - g_entryOffsets.begin());
        return -1;  // inside the data file but not one of its entries
    }
    for (size_t i = 0; i < g_runtimeEntries.size(); ++i)
        if (g_runtimeEntries[i] == entry) return kRuntimeHandleBase + int32_t(i);
    if (g_runtimeEntries.size() >= size_t(INT32_MAX - kRuntimeHandleBase)) return -1;
    g_runtimeEntries.push_back(entry);
    return kRuntimeHandleBase + int32_t(g_runtimeEntries.size() - 1);
}

TexturePageEntry* TPE_FromHandle(double value) {
    KV_ASSERT(Thread_IsMain());
    if (!(value >= kHandleBase) || value != std::floor(value)) return nullptr;
    if (value < kRuntimeHandleBase) {
        const double slot = value - kHandleBase;
        if (slot < double(g_entryOffsets.size()))
            return reinterpret_cast<TexturePageEntry*>(g_Wad.image + g_entryOffsets[size_t(slot)]);
        return nullptr;
    }
    const double slot = value - kRuntimeHandleBase;
    return slot < double(g_runtimeEntries.size()) ? g_runtimeEntries[size_t(slot)] : nullptr;
}

void TPE_WithdrawHandle(int32_t handle) {
    KV_ASSERT(Thread_IsMain());
    const int64_t slot = int64_t(handle) - kRuntimeHandleBase;
    if (slot >= 0 && slot < int64_t(g_runtimeEntries.size())) g_runtimeEntries[size_t(slot)] = nullptr;
}

int32_t Texture_IdFromValue(double value) {
    KV_ASSERT(Thread_IsMain());
    if (value >= 0 && value < Texture_Count() && value == std::floor(value)) return int32_t(value);
    if (const TexturePageEntry* entry = TPE_FromHandle(value)) return TPE_TextureId(*entry);
    return -1;
}

int32_t EmbeddedImage_Count() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_embedded.size());
}

const EmbeddedImage* EmbeddedImage_Get(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return index >= 0 && index < EmbeddedImage_Count() ? &g_embedded[size_t(index)] : nullptr;
}

const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring) {
    KV_ASSERT(Thread_IsMain());
    if (!name) return nullptr;
    for (const EmbeddedImage& image : g_embedded) {
        if (!image.name) continue;
        if (substring ? std::strstr(image.name, name) != nullptr : std::strcmp(image.name, name) == 0) return &image;
    }
    return nullptr;
}

void Texture_FindFallback() {
    KV_ASSERT(Thread_IsMain());
    const EmbeddedImage* image = EmbeddedImage_Find("fallbacktexture", true);
    g_fallback = image ? int32_t(image - g_embedded.data()) : -1;
}

const EmbeddedImage* Texture_Fallback() {
    KV_ASSERT(Thread_IsMain());
    return EmbeddedImage_Get(g_fallback);
}

// ---- built-in images -------------------------------------------------------------------

void BuiltinImage_SetTable(const uint8_t* table) {
    KV_ASSERT(Thread_IsMain());
    g_builtinTable = table;
    g_builtinExtent = 0;
    if (!table) return;
    const uint32_t count = Wad_Get32(table);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = Wad_Get32(table + 4 + 8 * i), at = Wad_Get32(table + 8 + 8 * i);
        g_builtinExtent = std::max(g_builtinExtent, at + size);
    }
}

int32_t BuiltinImage_Count() {
    KV_ASSERT(Thread_IsMain());
    return g_builtinTable ? int32_t(Wad_Get32(g_builtinTable)) : 0;
}

GR_Texture* BuiltinImage_CreateTexture(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    if (index < 0 || index >= BuiltinImage_Count()) return nullptr;
    const uint32_t size = Wad_Get32(g_builtinTable + 4 + 8 * index), at = Wad_Get32(g_builtinTable + 8 + 8 * index);
    GR_TextureInfo info;
    return GR_Texture_CreateFromImage(g_builtinTable + at, size, &info, true, true);
}

bool BuiltinImage_Contains(const void* address) {
    KV_ASSERT(Thread_IsMain());
    const uint8_t* p = static_cast<const uint8_t*>(address);
    return g_builtinTable && p >= g_builtinTable && p < g_builtinTable + g_builtinExtent;
}
