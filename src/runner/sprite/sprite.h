// Sprites: one record per sprite in one process-wide table, addressed by the
// sprite number (the index in the table), with a name table in step with it
// and a map from names to numbers.
//
// A sprite from the data file draws its frames from page entries that lie in
// the data file's image and tests collisions against the masks stored there;
// a sprite made at run time owns its frames: a bitmap, a texture and a page
// entry per frame. Bitmaps, textures and owned page entries belong to the
// graphics floor, which makes them (gfx/sprite_frames.h, loads and edits in
// gfx/sprite_runtime.h) and installs the step that releases them
// (Sprite_SetFrameReleaser); the draw floor draws sprites (draw/sprite_draw.h).
//
// Main thread only. Unasserted: sprites are looked up per instance drawn.
#pragma once
#include <cmath>
#include <cstdint>

#include "runner/core/object.h"

struct TexturePageEntry;
class CBitmap32;
class CInstance;
class CSprite;
struct VectorSpriteData;
class CSkeletonSprite;

// Kinds of sprite.
enum : int32_t {
    SPRITE_KIND_BITMAP = 0,
    SPRITE_KIND_VECTOR = 1,
    SPRITE_KIND_SKELETAL = 2,
    SPRITE_KIND_VECTOR_SVG = 3,
};

// Bounding-box modes.
enum : int32_t {
    SPRITE_BBOX_AUTOMATIC = 0,
    SPRITE_BBOX_FULL_IMAGE = 1,
    SPRITE_BBOX_MANUAL = 2,
};

// Collision kinds of a sprite.
enum : int32_t {
    SPRITE_COLLISION_BOX = 0,       // the axis-aligned box only
    SPRITE_COLLISION_PRECISE = 1,   // the collision masks
    SPRITE_COLLISION_ROTATED = 2,   // the instance's oriented box
    SPRITE_COLLISION_SKELETAL = 3,  // the skeleton's bounding attachments
};

// Tile modes of the nine-slice regions.
enum : int32_t {
    NINESLICE_STRETCH = 0,
    NINESLICE_REPEAT = 1,
    NINESLICE_MIRROR = 2,
    NINESLICE_BLANK = 3,
    NINESLICE_HIDE = 4,
};

// The regions of a nine-slice, in the order of its tile modes.
enum : int32_t {
    NINESLICE_LEFT = 0,
    NINESLICE_TOP = 1,
    NINESLICE_RIGHT = 2,
    NINESLICE_BOTTOM = 3,
    NINESLICE_CENTRE = 4,
};

// A collision mask: a bit grid over the sprite's bounding box, rows of
// (box width + 7) / 8 bytes, the leftmost pixel of a byte in its top bit.
struct SpriteMask {
    int32_t size = 0;  // bytes
    uint8_t* bytes = nullptr;
};

// The nine-slice settings of a sprite, with the drawing's geometry cache. A
// collector-owned struct ("NineSlice") whose six properties scripts read and
// write; the sprite only links to it, and its proxy keeps it alive while
// linked. Scripts holding it keep it alive too, so it may outlive the sprite.
class CNineSliceData : public ZZObjectBase {
public:
    // Registered with the collector, every setting at its default.
    CNineSliceData();
    ~CNineSliceData() override;
    CNineSliceData(const CNineSliceData&) = delete;
    CNineSliceData& operator=(const CNineSliceData&) = delete;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    // True when any region tiles, mirrors, is drawn once or is hidden.
    bool AnyTiled() const;
    // One vertex of the cache; the arrays double when full.
    void Append(float x, float y, float u, float v);

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileModes[5] = {};
    bool dirty = true;  // the cached geometry must be rebuilt

    // Filled and read by the nine-slice drawing.
    float cacheWidth = 0, cacheHeight = 0;
    int32_t cacheSprite = -1, cacheFrame = -1;
    float cacheOriginX = 0, cacheOriginY = 0;
    int32_t vertexCount = 0, vertexCapacity = 0;
    float* positions = nullptr;  // x, y per vertex
    float* texCoords = nullptr;  // u, v per vertex
};

// The collector's handle of a sprite with nine-slice settings: kept by the
// global object container while linked, it marks the sprite's current settings.
class Sprite_GCProxy : public ZZObjectBase {
public:
    explicit Sprite_GCProxy(CSprite* owner);
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    CSprite* sprite;  // null once detached

private:
    void Detach();
};

class CSprite {
public:
    CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;
    virtual ~CSprite();

    // Releases everything the record holds and restores the defaults; the
    // playback speed, its type, the per-frame masks flag and the from-data-
    // file flag stay.
    void Clear();
    // The largest distance from the origin to a corner, rounded up.
    void ComputeCullRadius();
    // The bounding box relative to the instance position under a scale:
    // {left, top, right, bottom}.
    void GetScaledBBox(float out[4], float xscale, float yscale) const;
    // The page entry of a frame (wrapped into the frames), as a handle: the
    // entry's address, or for a sprite without an entry array the frame's
    // texture id; -1 for vector sprites and sprites without frames.
    int64_t GetFrameTPE(int32_t frame) const;
    // floor(subImage) wrapped into 0 .. count-1; the count must be above 0.
    int32_t WrapFrame(double subImage) const;
    // The same with the sub-image truncated toward zero.
    int32_t WrapFrameTruncated(double subImage) const { return WrapFrame(subImage < 0 ? std::ceil(subImage) : subImage); }

    // ---- masks ----
    void FreeMasks();
    // The mask a frame tests against: the run-time masks when built, else
    // the data file's; null when there is none.
    const uint8_t* GetCollisionMask(int32_t frame) const;
    int32_t MaskRowBytes() const;
    int32_t MaskRows() const;
    // Whether the local point (frame pixels) is solid in the mask; no mask
    // is solid everywhere.
    bool MaskTestPoint(float lx, float ly, const uint8_t* mask, float xscale, float yscale, bool floorIt) const;
    // The point test of an instance placed at (x, y) with its scales and
    // angle (degrees): the fractional form, and the legacy one on whole
    // pixels used while the rounded-collision option is set.
    bool CollisionPoint(int32_t frame, float x, float y, float xscale, float yscale, float angle, float px,
                        float py) const;
    bool CollisionPointLegacy(int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle, int32_t px,
                              int32_t py) const;
    // The precise tests behind an instance's collision tests
    // (sprite_collide.cpp), called once the boxes have met. `bbox` is the
    // instance's bounding box in the room {left, top, right, bottom}; rect
    // is {left, top, right, bottom}, ordered; a line arrives with x1 <= x2.
    // The fractional tests sample room-pixel centres, the legacy ones whole
    // pixels with the position rounded (the rounded-collision option). A
    // frame without a mask counts as solid.
    bool CollideSprite(int32_t frame1, const float bbox1[4], float x1, float y1, float xscale1, float yscale1,
                       float angle1, const CSprite* sprite2, int32_t frame2, const float bbox2[4], float x2, float y2,
                       float xscale2, float yscale2, float angle2) const;
    bool CollideSpriteLegacy(int32_t frame1, const float bbox1[4], float x1, float y1, float xscale1, float yscale1,
                             float angle1, const CSprite* sprite2, int32_t frame2, const float bbox2[4], float x2,
                             float y2, float xscale2, float yscale2, float angle2) const;
    bool CollisionRectangle(int32_t frame, const float bbox[4], float x, float y, float xscale, float yscale,
                            float angle, const float rect[4]) const;
    bool CollisionRectangleLegacy(int32_t frame, const float bbox[4], int32_t x, int32_t y, float xscale,
                                  float yscale, float angle, const int32_t rect[4]) const;
    bool CollisionLine(int32_t frame, const float bbox[4], float x, float y, float xscale, float yscale, float angle,
                       float x1, float y1, float x2, float y2) const;
    bool CollisionLineLegacy(int32_t frame, const float bbox[4], int32_t x, int32_t y, float xscale, float yscale,
                             float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    // The ellipse inscribed in rect; position and rect whole pixels in both modes.
    bool CollisionEllipse(int32_t frame, const float bbox[4], int32_t x, int32_t y, float xscale, float yscale,
                          float angle, const int32_t rect[4]) const;
    // ---- nine-slice ----
    // Links (or with null unlinks) the settings. The previous settings are
    // not freed here: the collector frees them once nothing reaches them.
    void SetNineSlice(CNineSliceData* data);
    bool NineSliceEnabled() const { return nineSlice && nineSlice->enabled; }

    // Masks made at run time, one per frame.
    int32_t maskCount = 0;
    SpriteMask* masks = nullptr;
    // Frame bitmaps, textures and page entries.
    int32_t bitmapCount = 0;
    CBitmap32** bitmaps = nullptr;
    int32_t textureCount = 0;
    int32_t* textures = nullptr;  // -1: none
    TexturePageEntry** pageEntries = nullptr;  // one per frame; null: the frame's page is not loaded
    int32_t pageEntryCount = 0;                // entries in the array (a skeletal sprite's are its atlas pages)
    TexturePageEntry* ownedEntries = nullptr;  // the block owned entries lie in
    // Masks stored in the data file (inside its image).
    const uint8_t* chunkMasks = nullptr;
    const char* name = nullptr;  // the name table's text
    // The sprite's own sequence block in the data file (the sequence itself
    // is read by the sequence owner); null when none.
    const uint8_t* sequence = nullptr;
    // The sequence the sequence owner made from that block, kept alive by
    // the global object container while the sprite holds it; null when none.
    ZZObjectBase* ownSequence = nullptr;
    CNineSliceData* nineSlice = nullptr;
    VectorSpriteData* vectorData = nullptr;  // the art of a vector sprite (vector_data.h)
    CSkeletonSprite* skeleton = nullptr;  // a skeletal sprite's data (owned); null when it did not load
    Sprite_GCProxy* gcProxy = nullptr;  // made with the first linked settings
    int32_t bboxMode = SPRITE_BBOX_AUTOMATIC;
    float bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t numFrames = 0;
    int32_t width = 1, height = 1;
    int32_t originX = 0, originY = 0;
    int32_t cullRadius = 0;
    int32_t textureFormat = 0;
    int32_t ownedEntryCount = 0;
    int32_t index = 0;
    int32_t chunkMaskCount = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    int32_t kind = SPRITE_KIND_BITMAP;
    bool fromDataFile = false;
    int32_t collisionKind = SPRITE_COLLISION_PRECISE;
    bool masksBuilt = false;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool perFrameMasks = true;
    bool ownsPageEntries = false;
};

// ---- the table ------------------------------------------------------------------------

// The sprite of a number, or null (out of range or deleted).
CSprite* Sprite_Get(int32_t index);
bool Sprite_Exists(int32_t index);
// The frames a sprite animates through: 0 for none, 1 for a skeletal sprite
// (no skeleton animation is played here), else its frame count.
int32_t Sprite_GetFrameCount(int32_t index);
// "<undefined>" unless the sprite exists.
const char* Sprite_GetName(int32_t index);
// The number of the sprite with this name (the text compared, not only its
// hash), or -1.
int32_t Sprite_Find(const char* name);
// The same with the name's AssetNameIndex::Hash worked out already.
int32_t Sprite_Find(const char* name, uint32_t hash);
// Non-empty slots.
int32_t Sprite_Count();
// The slots (null: deleted), Sprite_TableSize() of them, for reference checks.
CSprite* const* Sprite_Slots();
// Slots, empty ones counted.
int32_t Sprite_TableSize();
// Sprites below this number came from the data file.
int32_t Sprite_DataFileCount();
// Appends the number of every existing sprite, ascending; answers how many.
int32_t Sprite_ListIndices(int32_t* out, int32_t capacity);
// Appends an empty sprite named `name`, or "__newsprite" and its number.
int32_t Sprite_CreateNew(const char* name);
// Appends a record the caller made (the table owns it from now on), named as
// Sprite_CreateNew names it.
int32_t Sprite_Add(CSprite* sprite, const char* name = nullptr);
// For the loader: an empty slot at the end, and the number of data-file
// sprites set to the table's size.
void Sprite_AddEmptySlot();
void Sprite_MarkDataFileCount();
// Clears and frees the sprite, empties its slot and forgets its name; false
// when there is no such sprite.
bool Sprite_Delete(int32_t index);
// Undoes the addition of the table's last sprite whose load failed: the
// record and its name go and the number is handed out again by the next
// addition. False for any other number.
bool Sprite_TakeBackLast(int32_t index);
// Told the number of every sprite Sprite_Delete removes (loads under way for
// it are cancelled); null for none.
void Sprite_SetDeleteListener(void (*listener)(int32_t index));
// Empties the table and the name map (before the chunks are read).
void Sprite_Init();
// Frees every sprite and name (shut-down); the name map keeps its slots.
void Sprite_FreeAll();

// What releases a record's bitmaps, textures and owned page entries (the
// graphics floor installs it); without it a record has none.
void Sprite_SetFrameReleaser(void (*release)(CSprite* sprite));

// ---- the data file ----------------------------------------------------------------------

// Turns a page-entry reference (a file offset) into the entry; null for an
// offset that names no entry.
using SpritePageEntryResolver = TexturePageEntry* (*)(uint32_t fileOffset);

// SPRT: fills the table from the chunk (inside `image`). False, leaving the
// table empty, when an entry, a frame list, a mask or a block lies outside
// the image or a count does not fit it.
bool Sprite_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                 SpritePageEntryResolver resolve);
// The skeletal error text the loader writes (empty at start).
const char* Sprite_SkeletalErrorText();
// Empties that text again (tests that load failing skeletal sprites).
void Sprite_ClearSkeletalError();
