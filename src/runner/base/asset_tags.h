// The asset tag store: tag names, and per asset (kind and index) the list of
// tags it carries. Tags can be attached to any index of a kind; nothing here
// asks whether the asset exists. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

struct TaggedAsset {
    int32_t kind;
    int32_t index;
};

class TagManager {
public:
    // Adds each named tag the asset does not carry yet (empty names ignored),
    // making the asset's list when missing; true when the list grew. False for
    // a negative index.
    static bool AddTags(int32_t index, int32_t kind, const char* const* names, int32_t count);
    // Drops each named tag the asset carries; true when one was dropped.
    static bool RemoveTags(int32_t index, int32_t kind, const char* const* names, int32_t count);
    // Empties the asset's list; false for a negative index or no list.
    static bool ClearTags(int32_t index, int32_t kind);
    // False without a list. Names the store does not know are dropped. All:
    // false when a name was dropped or a tag is missing, true for no names;
    // any: true when one tag is carried, false for no names.
    static bool HasTag(int32_t index, int32_t kind, const char* const* names, int32_t count, bool all);
    // The asset's tags, in the order they were added; false without a list.
    static bool GetTags(int32_t index, int32_t kind, std::vector<const char*>* out);
    // Every asset, in the order the store first saw it, that carries at least
    // one of the tags, of that kind (any kind for -1), once each.
    static void GetAssets(const char* const* names, int32_t count, int32_t kind, std::vector<TaggedAsset>* out);
    // Forgets every tag and list.
    static void Clear();
};

// Reads the TAGS chunk (its payload inside the data-file image) into the
// store, which it empties first: version 1; the tag texts, then per asset
// record its key (kind << 24 | index) and its tags, a record's list replacing
// an earlier one of the same key. Every count, offset and text is checked
// against the chunk and the image: anything out of bounds, like another
// version, prints a line, leaves the store empty and answers false (loading
// goes on).
bool Tags_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize);
