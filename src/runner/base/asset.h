// Assets by kind and index: the kinds' numbers and names, the names of assets
// for messages, the text of references and the parsing of references from
// text, and the search of a name across every asset table.
//
// The owners of the asset tables (objects, sprites, rooms, ...) install a
// lookup per kind at start-up; a kind without one has no assets here.
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

class AssetNameIndex;

// Asset kinds; a reference to an asset has the reference type 0x1000000 + kind.
enum : int32_t {
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_PATH = 4,
    ASSET_SCRIPT = 5,  // scripts (100000 + slot) and builtin functions (their id)
    ASSET_FONT = 6,
    ASSET_TIMELINE = 7,
    ASSET_SHADER = 8,
    ASSET_SEQUENCE = 9,
    ASSET_ANIMCURVE = 10,
    ASSET_PARTICLE_SYSTEM = 11,
    ASSET_TILEMAP = 12,  // a reference type only: no table
    ASSET_TILESET = 13,
};
constexpr int32_t ASSET_REFTYPE_BASE = 0x1000000;

// "object", "sprite", ... "tile set"; "unknown" for 12 and any other number.
const char* Asset_KindName(int32_t kind);

// The name of the asset of that kind at the index; null for a negative index,
// a kind without assets (12, or outside 0 to 13) or an index that names no
// asset.
const char* Asset_GetName(int32_t index, int32_t kind);

// One kind's table, as its owner answers for it.
struct AssetLookup {
    // The name of an index, null or "<undefined>" when none.
    const char* (*nameOf)(int32_t index);
    // The index of the asset of that name, -1 when none. Names compare as
    // whole texts, byte for byte.
    int32_t (*findByName)(const char* name);
    // The indexes asset_get_ids lists for the kind, in its order; null lists
    // nothing.
    void (*listIds)(std::vector<int32_t>* out) = nullptr;
    // findByName with the name's AssetNameIndex::Hash worked out already, so
    // a search across every table hashes the name once; null: findByName.
    int32_t (*findHashed)(const char* name, uint32_t hash) = nullptr;
    // The kind's name index when findHashed answers exactly as its Find does:
    // the search across every table then probes it in place, without a call
    // (a name that is not there costs a slot or two). Null: findHashed.
    const AssetNameIndex* names = nullptr;
};
constexpr int32_t ASSET_TYPE_COUNT = 16;
// Installs (or, with an empty lookup, removes) the lookup of a kind.
void Asset_SetLookup(int32_t kind, const AssetLookup& lookup);
void Asset_ClearLookups();
// Whether an asset of that kind exists at the index, with a name.
bool Asset_Exists(int32_t index, int32_t kind);
// The index of the asset of that kind with that name, -1 when none.
int32_t Asset_FindByName(const char* name, int32_t kind);
// The first asset of that name across the tables, tried in the order objects,
// sprites, sounds, tile sets, paths, fonts, timelines, scripts and builtin
// functions, rooms, shaders, sequences, animation curves, particle systems:
// its index, with *kind set; -1 with *kind unchanged when none has it.
int32_t Asset_FindByName(const char* name, int32_t* kind);
// The indexes of every asset of a kind (empty for a kind without a table).
void Asset_ListIds(int32_t kind, std::vector<int32_t>* out);
// A reference payload (type in the high 32 bits, index in the low): the index
// when the type is an asset kind's (0x1000000 .. 0x100000D), with *kind set;
// otherwise -1 and *kind unchanged.
int32_t Asset_FromReferencePayload(int64_t payload, int32_t* kind);
