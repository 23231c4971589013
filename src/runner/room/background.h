// Tilesets (background assets): the images tilemaps take their tiles from.
// The BGND chunk holds them; the table here keeps one CBackground per slot.
//
// A tileset of the data file points into the data image: its texture page
// entry (the raw 22-byte TPAG record) and, from record version 2 on, its
// animation table of tileCount x frameCount u32 words (entry t x frameCount
// + f is the tile image that tile t shows at frame f; 0 shows nothing). It
// owns only its name. Version-1 records have no tile grid (tile width,
// height and columns 0, no tiles): the lookups below answer "nothing" for
// them instead of dividing by zero.
//
// BGND payload: u32 count, count u32 file offsets of records (0: an empty
// slot). Record (u32 words): 0 name, 4 transparent, 8 smooth, 12 preload,
// 16 page entry offset (0 none), 20 i32 version; from version 2: 24 tile
// width, 28 tile height, 32 h separator, 36 v separator, 40 border x,
// 44 border y, 48 columns, 52 frame count, 56 tile count, 60 collision-mask
// sprite, 64 u64 frame length in microseconds, 72 the frames table.
//
// A tileset made in memory holds a bitmap instead; once the graphics device
// exists it gets a texture made from the bitmap and a page entry of its own
// for it (Tileset_InitTextures, gfx/tileset_textures.h, which defines the
// members that need the graphics floor).
//
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

class AssetNameIndex;
class CBitmap32;

constexpr uint32_t BACKGROUND_PAGE_ENTRY_SIZE = 22;

class CBackground {
public:
    CBackground() = default;
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;
    ~CBackground() { Clear(); }

    // Back to the state of a new record: the bitmap, the texture and an owned
    // page entry are let go first (through the graphics floor's releaser).
    void Clear();
    // The texture of the bitmap (-1 without one), replacing one made before;
    // loaded at once when the tileset asks to be preloaded.
    void CreateTexture();
    // An owned page entry covering the whole texture, replacing one made
    // before; a page entry of the data file is kept, and a tileset without a
    // texture gets none.
    void CreatePageEntry();
    void FreeTexture();

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    // The image tile t shows at animation frame `frame` (truncated, wrapped
    // into the frame count); 0 for nothing: a tile outside 0..tileCount-1, a
    // tileset without frames.
    uint32_t TileImage(int32_t tile, double frame) const;
    // Top-left pixel of tile image n on the tileset's image; false when the
    // tileset has no grid (no columns) or n is negative.
    bool TileImagePosition(int32_t image, int32_t* x, int32_t* y) const;
    // Whether tiles have a size: cell lookups by pixel need it.
    bool HasTileGrid() const { return tileWidth > 0 && tileHeight > 0 && tileColumns > 0; }

    int32_t width = 0, height = 0;  // the page entry's untrimmed size; 0 without one
    bool transparent = false;
    bool smooth = false;
    bool preload = false;
    int32_t textureId = -1;                 // no tileset of the data file has a texture of its own
    const uint8_t* pageEntry = nullptr;     // TPAG record inside the data image, ownedPageEntry, or null
    CBitmap32* bitmap = nullptr;            // owned; only a tileset made in memory has one
    bool ownsPageEntry = false;             // pageEntry is ownedPageEntry
    uint8_t ownedPageEntry[BACKGROUND_PAGE_ENTRY_SIZE] = {};
    int32_t tileWidth = 0, tileHeight = 0;
    int32_t tileHSeparator = 0, tileVSeparator = 0;
    int32_t tileBorderX = 0, tileBorderY = 0;
    int32_t tileColumns = 0;
    int32_t frameCount = 0;
    int32_t tileCount = 0;
    int32_t collisionMask = -1;
    uint64_t frameLength = 0;              // microseconds
    const uint8_t* frames = nullptr;       // tileCount x frameCount u32, inside the data image
    int32_t recordVersion = 0;
};

// Empties the table (before the chunks are loaded, and at shutdown).
void Background_Clear();
// The BGND chunk: replaces the table with one entry per offset. Every record,
// page entry, text and frames table is checked against the image; a
// malformed chunk fails the load (false, Wad_LastError says why).
bool Background_Load(const uint8_t* payload, uint32_t length);
// The tileset of a slot, null when out of range or empty.
CBackground* Background_Get(int32_t index);
bool Background_Exists(int32_t index);
// Takes a tileset made in memory into a new slot at the end of the table,
// named; its index.
int32_t Background_Add(CBackground* tileset, const char* name);
// Deletes one tileset and its name; false for a missing one.
bool Background_Delete(int32_t index);
// The first existing tileset with exactly this name, or -1.
int32_t Background_FindByName(const char* name);
// The same with the name's AssetNameIndex::Hash worked out already.
int32_t Background_FindByName(const char* name, uint32_t hash);
// The tile sets' name index, which the search across every asset table probes
// in place (the same answers as the search above).
const AssetNameIndex* Background_NameIndex();
// The slot's name, "<undefined>" for a missing one.
const char* Background_GetName(int32_t index);
// Appends the index of every existing tileset, in index order.
void Background_ListExisting(std::vector<int32_t>* out);
// Slots in the table (empty ones included).
int32_t Background_Number();
// How a tileset lets its bitmap, texture and owned page entry go (installed
// by the graphics floor at start-up; without it a tileset has none to let go).
void Background_SetTextureReleaser(void (*release)(CBackground* tileset));
