// Layers and layer elements: the records a room arranges what it shows on.
//
// A room keeps a list of CLayer records ordered by depth; each layer keeps a
// list of elements, each of one of nine kinds (background, instance, legacy
// tiles, sprite, tilemap, particle system, tile, sequence, text). The records
// come from pools that grow in doubling batches and never give memory back
// while the program runs: a record taken from a pool carries its kind's
// defaults, and one returned to it is reset to them first.
//
// Ids: layer ids and element ids are separate spaces. A layer made at run
// time takes max(last run-time id, highest loaded id) + 1, so it never meets
// a loaded id and no id is ever handed out twice in a run; a layer copied
// from a room definition keeps the definition's id. Element ids come from one
// counter that is never reset; a copied element keeps its source's id, so a
// live room and its definition share element ids.
//
// Tilemap cells: a u32 word per cell, tile index in bits 0-18 (0 empty),
// mirror bit 28, flip bit 29, rotate bit 30; every use ANDs the word with the
// tilemap's mask and the global tile mask. Loaded tilemaps keep their cells
// packed inside the data image (runs of words) until something needs them.
//
// Ownership: what a record owns is freed when it goes back to its pool, so
// it must come from the matching allocator: texts, names, cell arrays, tile
// lists, clip rectangles and effect parameter values from KV_ALLOC;
// LayerBackgroundData and LayerEffectInfo from new, effect parameters from
// new[]. Texts and cells inside the data image are never freed.
//
// The layer manager (layer_manager.h) links, finds and removes these records;
// this header only describes them. Main thread only.
#pragma once
#include <cstdint>

#include "runner/base/hashmap.h"
#include "runner/core/object.h"
#include "runner/core/value.h"

class CInstance;
struct CLayer;
struct CLayerElement;

// The collector's view of a layer that holds a method or struct in its begin
// or end script or its effect: kept by the global object container while the
// layer has it, it marks those three values. Scripts never see it.
class Layer_GCProxy : public ZZObjectBase {
public:
    explicit Layer_GCProxy(CLayer* owner);
    ~Layer_GCProxy() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    CLayer* layer;  // null once detached
};
// The layer lets its proxy go: it leaves the object container and the
// collector frees it.
void Layer_GCProxy_Detach(Layer_GCProxy* proxy);

// ---- element kinds (bits 0-15 of an element's kind word) ----
enum : int32_t {
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
    LAYER_ELEMENT_OLD_TILEMAP = 3,
    LAYER_ELEMENT_SPRITE = 4,
    LAYER_ELEMENT_TILEMAP = 5,
    LAYER_ELEMENT_PARTICLE = 6,
    LAYER_ELEMENT_TILE = 7,
    LAYER_ELEMENT_SEQUENCE = 8,
    LAYER_ELEMENT_TEXT = 9,
    LAYER_ELEMENT_KIND_COUNT = 10,  // one past the last kind
};
constexpr int32_t LAYER_ELEMENT_KIND_MASK = 0xFFFF;
// Set while the element waits in the set of deferred removals.
constexpr int32_t LAYER_ELEMENT_PENDING_REMOVAL = 0x10000;

// ---- layer spaces ----
enum : int32_t {
    LAYER_SPACE_ROOM = 1,
    LAYER_SPACE_UI_FIXED = 2,  // a UI layer drawn with a fixed view
    LAYER_SPACE_UI = 4,
};

// Instance element ids that stand for no instance to destroy on removal.
constexpr int32_t LAYER_INSTANCE_ID_NONE_TO_DESTROY = -14;

// ---- tilemap cell words ----
constexpr uint32_t TILE_INDEX_MASK = 0x7FFFF;
constexpr uint32_t TILE_MIRROR = 0x10000000;
constexpr uint32_t TILE_FLIP = 0x20000000;
constexpr uint32_t TILE_ROTATE = 0x40000000;
constexpr uint32_t TILE_DEFAULT_MASK = 0x7FFFFFFF;
// ANDed into every cell word before use (tilemap_set_global_mask changes it).
extern int32_t globalTileMask;

// ---- the effect a layer carries, as the data file describes it ----
enum : int32_t {
    LAYER_EFFECT_PARAM_FLOAT = 1,
    LAYER_EFFECT_PARAM_INT = 2,
    LAYER_EFFECT_PARAM_BOOL = 3,  // one byte per value
    LAYER_EFFECT_PARAM_STRING = 4,
};

struct LayerEffectParam {
    char* name = nullptr;  // owned
    int32_t type = 0;      // LAYER_EFFECT_PARAM_*
    int32_t count = 0;
    // Owned: 4 bytes per float or integer, 1 per boolean, an owned char* per string.
    void* values = nullptr;

    // Zeroes the parameter (frees nothing).
    void Init();
    // Frees the name, the values and each string value, then zeroes.
    void Free();
};

struct LayerEffectInfo {
    char* effectType = nullptr;  // owned
    int32_t paramCount = 0;
    LayerEffectParam* params = nullptr;  // owned array of paramCount
    // True for an effect on an ordinary layer, false for an effect layer.
    bool affectsSingleLayer = true;

    // A deep copy (names, value arrays and every string value duplicated).
    LayerEffectInfo* Clone() const;
    // Frees the info with its parameters.
    static void Delete(LayerEffectInfo* info);
};

// ---- element records ----
// The header every kind shares; a record of kind k is the struct of that kind.
struct CLayerElement {
    int32_t kind;
    int32_t id = -1;
    bool enabled = true;
    bool instantiated = false;  // its run-time object exists
    int32_t elementOrder = 0;   // order key on UI-space layers (descending)
    const char* name = nullptr; // see the kinds: in the data image or shared with the layer
    CLayer* layer = nullptr;
    void* uiNode = nullptr;     // the UI node that made it, null for room elements
    float* clipRect = nullptr;  // owned left, top, right, bottom, or null
    CLayerElement* next = nullptr;
    CLayerElement* prev = nullptr;

    explicit CLayerElement(int32_t k) : kind(k) {}
    int32_t Kind() const { return kind & LAYER_ELEMENT_KIND_MASK; }
};

struct LayerBackgroundData {
    bool visible = false;
    bool foreground = false;
    int32_t sprite = 0;
    bool htiled = false;
    bool vtiled = false;
    float xscale = 1, yscale = 1;
    bool stretch = false;
    int32_t blend = 0;  // colour in bits 0-23
    float alpha = 0;
    float imageIndex = 0;
    float imageSpeed = 0;
    int32_t speedType = 0;  // 1: frames per game frame, otherwise frames per second
};

struct CLayerBackgroundElement : CLayerElement {
    LayerBackgroundData* data = nullptr;  // owned
    CLayerBackgroundElement() : CLayerElement(LAYER_ELEMENT_BACKGROUND) {}
};

struct CLayerInstanceElement : CLayerElement {
    int32_t instanceId = -1;
    CInstance* instance = nullptr;  // null until bound
    CLayerInstanceElement() : CLayerElement(LAYER_ELEMENT_INSTANCE) {}
};

// A tile of the legacy tile lists, built from a 48-byte tile record.
struct LegacyTile {
    float x = 0, y = 0;
    int32_t background = 0;
    int32_t sourceX = 0, sourceY = 0, width = 0, height = 0;
    float depth = 0;
    int32_t tileId = 0;
    float xscale = 0, yscale = 0;
    int32_t blend = 0;
    float alpha = 0;
    bool visible = false;
};
// Converts a 48-byte tile record (x, y, sprite, source left, top, width,
// height, depth, tile id, x scale, y scale, colour); the tile is visible.
LegacyTile LegacyTile_FromRecord(const uint8_t* record);
constexpr uint32_t LAYER_TILE_RECORD_SIZE = 48;

constexpr int32_t LEGACY_TILE_BLOCK_SLOTS = 32;
struct LegacyTileBlock {
    LegacyTile tiles[LEGACY_TILE_BLOCK_SLOTS];
    int32_t used = 0;
    LegacyTileBlock* next = nullptr;
    LegacyTileBlock* prev = nullptr;
};

struct LegacyTileBlockList {
    LegacyTileBlock* first = nullptr;
    LegacyTileBlock* last = nullptr;
    int32_t count = 0;
};
// Returns every block of the list to the block pool, zeroed.
void LegacyTileBlockList_Clear(LegacyTileBlockList* list);

struct CLayerOldTilemapElement : CLayerElement {
    // Owned block: i32 count, then count pointers to 48-byte tile records,
    // then the records. Null when none.
    uint8_t* tileList = nullptr;
    int32_t tileCount = 0;
    LegacyTileBlockList blocks;
    CLayerOldTilemapElement() : CLayerElement(LAYER_ELEMENT_OLD_TILEMAP) {}
};
// A private tile list of n records copied from `records` (n x 48 bytes).
uint8_t* LegacyTileList_Make(const uint8_t* records, int32_t n);
// The count and the i-th record of a tile list.
int32_t LegacyTileList_Count(const uint8_t* list);
const uint8_t* LegacyTileList_Record(const uint8_t* list, int32_t i);

struct CLayerSpriteElement : CLayerElement {
    int32_t sprite = -1;
    float sequenceHead = 0;
    float headDirection = 1;
    float imageIndex = 0;
    float imageSpeed = 1;
    int32_t speedType = 0;
    float xscale = 1, yscale = 1;
    float angle = 0;
    int32_t blend = int32_t(0xFFFFFFFF);
    float alpha = 1;
    float x = 0, y = 0;
    bool tileHorizontal = false, tileVertical = false;
    float tileArea[4] = {0, 0, 0, 0};  // x, y, width, height
    CLayerSpriteElement() : CLayerElement(LAYER_ELEMENT_SPRITE) {}
};

struct CLayerTilemapElement : CLayerElement {
    int32_t tileset = -1;
    int32_t maskSprite = -1;  // negative: the tileset's masks
    float x = 0, y = 0;
    int32_t width = 0, height = 0;
    float frame = 0;
    // width x height words, row by row: packed data inside the data image, or
    // an owned array of words (Layer_InDataImage tells which).
    uint32_t* cells = nullptr;
    // Bytes of packed data the cells pointer may read (from the loader's
    // bounds); unused for an owned array.
    uint32_t packedLength = 0;
    int32_t tileMask = int32_t(TILE_DEFAULT_MASK);
    // The name is an owned copy (a saved tilemap named apart from its layer);
    // otherwise it is its layer's.
    bool ownsName = false;
    CLayerTilemapElement() : CLayerElement(LAYER_ELEMENT_TILEMAP) {}

    // Whether the cells are still packed in the data image.
    bool IsPacked() const;
    // Unpacks packed cells into an owned array of width x height words (what
    // the packed data lacks stays 0). False when the size cannot be held.
    bool Unpack();
    // New size (a width or height below 1 becomes 1); the overlap keeps its
    // cells, new cells are 0. Packed cells must be unpacked first. False when
    // the size cannot be held (nothing changes then).
    bool Resize(int32_t w, int32_t h);
    // Frees owned cells (packed data stays) and nulls the pointer.
    void FreeCells();
};

struct CLayerParticleElement : CLayerElement {
    int32_t systemInstance = -1;
    int32_t systemAsset = -1;
    float xscale = 1, yscale = 1;
    float angle = 0;
    int32_t blend = 0xFFFFFF;
    float alpha = 1;
    float x = 0, y = 0;
    CLayerParticleElement() : CLayerElement(LAYER_ELEMENT_PARTICLE) {}
};

struct CLayerTileElement : CLayerElement {
    bool visible = false;
    int32_t sprite = -1;
    float x = 0, y = 0;
    int32_t width = 0, height = 0;
    float xscale = 1, yscale = 1;
    float angle = 0;
    int32_t blend = int32_t(0xFFFFFFFF);
    float alpha = 1;
    int32_t left = 0, top = 0;
    CLayerTileElement() : CLayerElement(LAYER_ELEMENT_TILE) {}
};

// Properties a script has set on a sequence element.
constexpr uint64_t SEQUENCE_OVERRIDE_ANGLE = 0x100;
constexpr uint64_t SEQUENCE_OVERRIDE_POSITION = 0x4000;
constexpr uint64_t SEQUENCE_OVERRIDE_SCALE = 0x8000;
constexpr uint64_t SEQUENCE_OVERRIDE_HEAD = uint64_t(1) << 48;

struct CLayerSequenceElement : CLayerElement {
    int32_t sequence = -1;
    int32_t sequenceInstance = -1;
    float speed = 1;
    int32_t speedType = 0;
    float xscale = 1, yscale = 1;
    float angle = 0;
    int32_t blend = int32_t(0xFFFFFFFF);
    float alpha = 1;
    float x = 0, y = 0;
    float headPosition = 0;
    uint64_t overrides = 0;
    CLayerSequenceElement() : CLayerElement(LAYER_ELEMENT_SEQUENCE) {}
};

struct CLayerTextElement : CLayerElement {
    float x = 0, y = 0;
    int32_t font = -1;
    float xscale = 1, yscale = 1;
    float angle = 0;
    int32_t blend = 0xFFFFFF;
    float alpha = 1;
    float xorigin = 0, yorigin = 0;
    int32_t origin = 0;
    const char* text = nullptr;  // in the data image, or owned
    int32_t alignment = 0;       // horizontal in bits 0-7, vertical in 8-15
    float charSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
    float frameWidth = -1, frameHeight = -1;
    bool wrap = false;
    int32_t wrapMode = 0;
    CLayerTextElement() : CLayerElement(LAYER_ELEMENT_TEXT) {}
};

// ---- layers ----
struct CLayerElementList {
    CLayerElement* first = nullptr;
    CLayerElement* last = nullptr;
    int32_t count = 0;
    // Moved to a value no list has had by every change of the list (an
    // element linked or unlinked) and of the instance one of its instance
    // elements binds, so a walk that kept what it read can tell it still
    // holds. 0 only for a list nothing has been linked into since it was
    // made or emptied wholesale (an empty list).
    uint64_t stamp = 0;
};
// The last stamp handed out (never reset).
extern uint64_t g_LayerElementStamp;
// Marks a change of the list.
inline void LayerElements_Changed(CLayerElementList& list) { list.stamp = ++g_LayerElementStamp; }

struct CLayer {
    int32_t id = -1;
    int32_t depth = 0;  // larger depths are drawn first
    float x = 0, y = 0;
    float hspeed = 0, vspeed = 0;
    bool visible = true;
    bool destroying = false;  // a second destroy request does nothing meanwhile
    int32_t savedViewport[4] = {0, 0, 0, 0};
    float savedCameraView[4] = {0, 0, 0, 0};
    bool dynamic = false;  // made for a depth; destroyed when removal empties it
    int32_t space = LAYER_SPACE_ROOM;
    const char* name = nullptr;  // in the data image, or owned
    RValue beginScript;          // script index (>= 0) or script reference, a method, or -1
    RValue endScript;
    // The effect flags. Other texts name these the other way round ("effect
    // enabled" for the flag layer_enable_fx sets): here fxEnabledRequested is
    // what layer_enable_fx sets and layer_fx_is_enabled reads, and fxEnabled
    // the copy the effects' step takes once a frame, which the drawing tests.
    bool fxEnabled = true;
    bool fxEnabledRequested = true;
    RValue effect;  // the FX struct, or undefined
    int32_t effectSystem = -1;  // the particle system effect_create_depth/_layer use here
    LayerEffectInfo* effectInfo = nullptr;  // owned
    int32_t shaderId = -1;
    CLayerElementList elements;
    CLayer* next = nullptr;
    CLayer* prev = nullptr;
    Layer_GCProxy* gcProxy = nullptr;  // made by the first store of a method or struct

    CLayer();
    // The defaults above (list links and the element list untouched).
    void Init();
    // Frees the owned name, the effect info and the script and effect values,
    // detaches the proxy and empties the element list (the elements are the
    // caller's).
    void Release();
    // Owned copy of the name (null for null).
    void SetName(const char* text);
    // Stores a value into beginScript / endScript / effect: the old value is
    // released, strings, arrays and objects are shared; a method or struct
    // gives the layer its proxy.
    void SetBeginScript(const RValue* value);
    void SetEndScript(const RValue* value);
    void SetFilterEffect(const RValue* value);
    // A script index (>= 0) or a method is set.
    bool HasBeginScript() const;
    bool HasEndScript() const;
};

struct CLayerList {
    CLayer* first = nullptr;
    CLayer* last = nullptr;
    int32_t count = 0;
};

// The room's id maps (layer id -> layer, element id -> element, instance id ->
// its instance element).
using LayerIdMap = HashMap<int32_t, CLayer*>;
using LayerElementIdMap = HashMap<int32_t, CLayerElement*>;

// ---- ids ----
// Highest id of the layers read from the data file; run-time ids exceed it.
extern int32_t maxLoadedLayerId;
// Last layer id handed out at run time.
extern int32_t layerIdCounter;
// Next element id to hand out (never reset).
extern int32_t elementIdCounter;
// The id for a layer made at run time (advances the counter).
int32_t Layer_NextId();
// Raises maxLoadedLayerId to id when it is higher.
void LayerManager_SetMaxLoadedLayerId(int32_t id);
// The id for a new element (advances the counter).
int32_t LayerElement_NextId();

// ---- pools ----
// Makes the pools (first call only) and sets globalTileMask to its default.
void LayerPools_Init();
CLayer* CLayerPool_Take();
// Resets the layer (Release and Init) and puts it back.
void CLayerPool_Return(CLayer* layer);
// A new element of the kind with its defaults; null for a kind outside 1-9.
CLayerElement* CLayerElementPool_Take(int32_t kind);
// Frees what the element owns (background data, owned cells, name and text,
// tile list and blocks, clip rectangle), resets it to its kind's defaults and
// puts it back. Nothing for a kind outside 1-9.
void CLayerElementPool_Return(CLayerElement* element);
LegacyTileBlock* LegacyTileBlockPool_Take();
void LegacyTileBlockPool_Return(LegacyTileBlock* block);
// Records waiting in the pools and records made (for tests and statistics).
int32_t CLayerPool_FreeCount();
int32_t CLayerElementPool_FreeCount(int32_t kind);

// Typed takes for the subsystems that fill and add their own elements.
CLayerParticleElement* LayerManager_NewParticleSystemElement();
CLayerSequenceElement* LayerManager_NewSequenceElement();
CLayerSpriteElement* LayerManager_NewSpriteElement();
CLayerTextElement* LayerManager_NewTextElement();

// ---- packed cells ----
// Unpacks runs (header byte h, n = h & 0x7F; with bit 7 one word written n + 1
// times, otherwise n words copied) into destination until wordCount words are
// written. Each run is clamped to the words and the input left. When the
// count written differs from wordCount, "size mismatch got %lld expected %lld -
// sz=%lld\n" goes to the output console. Returns the words written.
int64_t TileData_Unpack(const uint8_t* packed, uint64_t packedLength, uint32_t* destination, int64_t wordCount);
// Whether p lies inside the loaded data image.
bool Layer_InDataImage(const void* p);
// The most cells one tilemap holds: 2^24, 64 MiB of cell words (4096 x 4096
// cells, a map 65536 pixels square in 16-pixel tiles). Every tilemap is
// unpacked whole when its room starts and copied with each copy of the room,
// so a data file or a script must not make that cost gigabytes.
constexpr uint64_t kTilemapMaxCells = uint64_t(1) << 24;
// Cells a tilemap of w x h holds; 0 when either is negative or the product
// is above kTilemapMaxCells.
uint64_t Tilemap_CellCount(int64_t w, int64_t h);
