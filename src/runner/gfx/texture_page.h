// Texture pages: the texture table (one record per texture id, each holding
// a GPU texture), the page entries of the data file that place every image on
// a page, the embedded images named in the data file, and the images built
// into the runner.
//
// Scripts never hold addresses: a page entry reaches them as a handle issued
// here and looked up again; a number that was never issued is refused.
//
// Main thread only.
#pragma once
#include <cstdint>

class CBitmap32;
struct GR_Texture;

// One record of the texture table; records never move once made.
struct TexturePage {
    GR_Texture* texture = nullptr;  // owned unless lent; null while the page has none
    int16_t width = 0, height = 0;
    float texelWidth = 0, texelHeight = 0;  // 1 / device size
    int16_t deviceWidth = 0, deviceHeight = 0;
    uint32_t mipLevels = 0;
    int32_t dataFileIndex = -1;  // TXTR entry; -1 made at run time, -2 of a run-time texture group
    int32_t groupFileNumber = 0;
    int32_t textureGroup = -1;
    int32_t loadError = 0;  // -1 after an on-demand load failed
    bool valid = false;
    bool lent = false;  // the texture belongs to another page: never freed through this one
    bool internalGroup = false;
};

// A page entry: eleven signed 16-bit fields, stored unaligned inside the data
// file's image (22 bytes). Drawing may store 1 into a target size of 0.
struct __attribute__((packed)) TexturePageEntry {
    int16_t sourceX, sourceY, sourceWidth, sourceHeight;
    int16_t targetX, targetY, targetWidth, targetHeight;
    int16_t untrimmedWidth, untrimmedHeight;
    int16_t page;  // the texture id (low 16 bits) once the pages are loaded
};
static_assert(sizeof(TexturePageEntry) == 22);

// The texture id of an entry's page.
inline int32_t TPE_TextureId(const TexturePageEntry& e) { return static_cast<uint16_t>(e.page); }

struct EmbeddedImage {
    const char* name;         // inside the image, or null
    TexturePageEntry* entry;  // null when the file gives none
};

// ---- the table ------------------------------------------------------------------------

// A cleared record: the first one not valid, else a new one. Not valid yet.
int32_t Texture_AllocRecord();
// Records in the table (valid or not).
int32_t Texture_Count();
// The record of a valid id; never loads anything.
TexturePage* Texture_GetRecord(int32_t id);
// The record for drawing: asks for a page that is not resident and lends a
// placeholder (or the fallback image's page) while it is missing; null when
// there is nothing to draw with.
TexturePage* Texture_Get(int32_t id, bool answerTrue = false, bool force = false, bool synchronous = false,
                         bool allowGroup = true);
// The table as the inline look-up below reads it: kept in step with every
// change of the table's size.
struct TexturePageTableView {
    TexturePage* const* records = nullptr;
    int32_t count = 0;
};
extern TexturePageTableView g_TexturePageTable;
// The page of an id when it is valid and holds its own texture (what
// Texture_Get answers at once for such a page), else null. No call.
inline TexturePage* Texture_ResidentNow(int32_t id) {
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(g_TexturePageTable.count)) [[unlikely]]
        return nullptr;
    TexturePage* page = g_TexturePageTable.records[id];
    return page->valid && page->texture && !page->lent ? page : nullptr;
}
// Texture_Get for drawing: a resident page is answered without a call (every
// sprite, tile and glyph asks); any other goes through Texture_Get.
inline TexturePage* Texture_GetForDraw(int32_t id) {
    if (TexturePage* page = Texture_ResidentNow(id)) [[likely]]
        return page;
    return Texture_Get(id, false, false, false, true);
}
// The page's own GPU texture (null when none or lent).
GR_Texture* Texture_GetGPUTexture(int32_t id);
void Texture_Free(int32_t id);
// Shut-down: every record and its texture freed; the table empty.
void Texture_FreeAll();
// Forgets every record without touching GPU textures (before any page exists).
void Texture_ResetTable();
// Counts the times the whole table was emptied (the two above): a holder of a
// page id made under another count holds an id that may name another page now.
uint32_t Texture_TableGeneration();
// Unbinds every GPU texture (GR_Texture_Unbind), or every one without the
// kept flag when includeKept is false.
void Texture_UnbindAll(bool includeKept);
// Whether surfaces of this format can be made on the device.
bool Texture_IsFormatSupported(int32_t format);

// ---- creation (each answers the new texture id, valid and not lent) --------------------

// A page of the data file: with data, a GPU texture decoding the bytes on
// first use (the bytes stay the caller's); without, an external page of size 1 x 1.
int32_t Texture_CreateFromPageData(const void* data, uint32_t size, bool scalable);
// Raw pixels of a texture format; bytes that do not make width x height
// pixels (and flags without 0x80) are taken as an encoded image.
int32_t Texture_CreateFromPixels(int32_t width, int32_t height, const void* pixels, uint32_t size, uint32_t format,
                                 uint32_t flags);
// An encoded image (the page owns a copy).
int32_t Texture_CreateFromImageData(const void* data, uint32_t size);
// An empty texture, a render target when asked.
int32_t Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget, bool withDepth, uint32_t format);
// A 32-bit bitmap's pixels as an RGBA8 page; -1 for none.
int32_t Texture_CreateFromBitmap32(const CBitmap32* bitmap);
// White pixels whose alpha is the coverage byte; -1 when it cannot be made.
int32_t Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* coverage);

// ---- loading -------------------------------------------------------------------------------

// True when the page is resident (or, with answerTrue, whenever it is valid).
// A page that is not resident is asked of the texture load manager when
// on-demand loading is on, when forced, or for a page of an internal group:
// its group as a whole (type 1 groups, with allowGroup) or the page alone, on
// the job manager's workers or (synchronous, or the manager's mode) at once.
bool Texture_EnsureLoaded(int32_t id, bool answerTrue, bool force, bool synchronous, bool allowGroup);
// On-demand loading (on at start): the load manager's switch.
void Texture_SetImplicitLoading(bool on);
// A loaded texture replaces whatever the page had lent: the page takes its
// size, and its mip count when the page has one.
void Texture_PutTexture(int32_t id, GR_Texture* texture);
// The sprite whose first frame is lent to pages that are loading (-1: none),
// and how a sprite's first frame becomes a texture id (the sprite table's
// owner installs it; -1 for a sprite without frames).
void Texture_SetPlaceholderSprite(int32_t sprite);
void Texture_SetSpriteFrameLookup(int32_t (*firstFrameTexture)(int32_t sprite));

// ---- the data file's chunks --------------------------------------------------------------

// TPAG: remembers where the entries lie (all inside the chunk, none
// overlapping another); false for a malformed chunk.
bool TPE_LoadChunk(const uint8_t* payload, uint32_t length);
// TXTR: makes the pages and rewrites every page entry's page field to its
// texture id. False for a malformed chunk.
bool Texture_LoadChunk(const uint8_t* payload, uint32_t length);
// EMBI: false for a malformed chunk or a version other than 1 (then no
// embedded images exist).
bool EmbeddedImage_Load(const uint8_t* payload, uint32_t length);
// Forgets the entries and embedded images of the data file (it is going away).
void TPE_ForgetDataFile();

// The entry at a file offset; null unless the TPAG chunk lists it.
TexturePageEntry* TPE_FromFileOffset(uint32_t offset);
// The script handle of an entry (issued on first use); -1 for null.
int32_t TPE_Handle(TexturePageEntry* entry);
// The entry of an issued handle; null for any other number.
TexturePageEntry* TPE_FromHandle(double value);
// Handles issued for entries made at run time; a withdrawn handle is refused.
void TPE_WithdrawHandle(int32_t handle);
// A script's texture value: a texture id, or the page of an entry's handle;
// -1 for anything else.
int32_t Texture_IdFromValue(double value);

int32_t EmbeddedImage_Count();
const EmbeddedImage* EmbeddedImage_Get(int32_t index);
// The first image whose name contains `name` (substring) or equals it.
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring);
// Remembers the first image whose name contains "fallbacktexture", or none.
void Texture_FindFallback();
const EmbeddedImage* Texture_Fallback();

// ---- built-in images -------------------------------------------------------------------

// Recorded at early start-up: u32 count, then count pairs {u32 byte size,
// u32 offset from the table's start}.
void BuiltinImage_SetTable(const uint8_t* table);
int32_t BuiltinImage_Count();
// A GPU texture of image `index` (the bytes stay the table's); null outside the table.
GR_Texture* BuiltinImage_CreateTexture(int32_t index);
// True when the address lies in the table's bytes.
bool BuiltinImage_Contains(const void* address);
