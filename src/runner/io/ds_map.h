// ds_map: a chained hash table from values to values.
//
// Invariants:
// - The bucket count is fixed when the map is made (256 unless asked
//   otherwise) and never changes: chains simply grow. A bucket is
//   hash & mask, so every count of at least 1 stays in bounds; a request
//   below 1 gets 256.
// - A key is found when its DsMap_HashKey equals the node's and
//   RValue_Compare at the ds precision calls them equal: the int32 1, the
//   real 1 and true are one key; the string "1", -0 against 0, and 0.3
//   against 0.1 + 0.2 are different keys.
// - Iteration order is buckets ascending, then each chain from its first
//   node; new nodes go to the end of their chain, so within a bucket the
//   order is insertion order.
// - Maps are the one kind other threads build (CreateDsMap): a map is filled
//   before it is published, and once published it changes only under
//   DsMutex. Clear takes DsMutex itself; callers of the other operations
//   hold it.
#pragma once
#include <cstdint>

#include "runner/core/value.h"
#include "runner/io/ds_core.h"

struct DsMapEntry {
    RValue key;
    RValue value;
};

struct DsMapNode {
    DsMapNode* prev;
    DsMapNode* next;
    uint32_t hash;
    DsMapEntry entry;
};

struct DsMapBucket {
    DsMapNode* first;
    DsMapNode* last;
};

constexpr int32_t DS_MAP_DEFAULT_BUCKETS = 256;

class CDS_Map : public CDS_Container {
public:
    // buckets below 1 gives the default count.
    explicit CDS_Map(int32_t buckets = DS_MAP_DEFAULT_BUCKETS);
    // Clears (destroying what the map owns), frees the table, lets the proxy go.
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    DsMapEntry* Find(const RValue* key) const;
    bool Exists(const RValue* key) const { return Find(key) != nullptr; }
    // False, and no change, when the key is present.
    bool Add(const RValue* key, const RValue* value);
    // Adds the key as a string with valueText as a string, or real without it.
    bool AddKey(const char* key, double real, const char* valueText);
    // Stores the pair whether the key is present or not (a present entry
    // takes the given key too). previous, when given, receives the value
    // the key had, or the new value when it was absent. A key of a kind no
    // map takes raises "Illegal key type for ds_map"; if the raise returns
    // the pair is stored all the same.
    RValue* Set(const RValue* key, const RValue* value, RValue* previous = nullptr);
    // True when the key was present and its value replaced; false when the
    // pair was added.
    bool Replace(const RValue* key, const RValue* value);
    // Removes the key's entry; a marked value is released, not destroyed.
    void Delete(const RValue* key);
    DsMapEntry* FindFirst() const;
    DsMapEntry* FindLast() const;
    // The entry after or before the key's in iteration order (a walk from
    // the start); null at either end or for an absent key.
    DsMapEntry* FindNext(const RValue* key) const;
    DsMapEntry* FindPrevious(const RValue* key) const;
    int32_t Size() const { return count; }
    bool Empty() const { return count == 0; }
    // Removes every entry, destroying the maps and lists the map owns; the
    // buckets stay. Takes DsMutex.
    void Clear();
    // Becomes a copy of source (marks and their tags included); the entries
    // it had are released without nested destruction. Copying a map onto
    // itself changes nothing.
    void CopyFrom(const CDS_Map* source);
    // Appends the pair at the end of its bucket's chain without looking for
    // an equal key (the old map text keeps every pair it lists).
    void AddUnchecked(const RValue* key, const RValue* value);

    // The ds text form (ds_text.h): a new text the caller frees; and the
    // read, which empties the map first and answers false for a missing or
    // short text or another kind's format number.
    char* Write() const;
    bool Read(const char* text);

    // Every entry in iteration order.
    template <class F>
    void ForEach(F&& f) const {
        for (DsMapNode* n = FirstNode(); n; n = NextNode(n)) f(n->entry);
    }

    // A map of at most kSmallNodes nodes has no table: its nodes lie in one
    // chain from `head` to `tail` in iteration order (by bucket, then in the
    // order they came), which every walk, lookup and change keeps as the
    // buckets would. The node after that moves them into the table, for
    // good. In the table each bucket has a bit in `held` (after the buckets
    // in one block), set while it holds a node: a bucket whose bit is clear
    // holds nothing whatever its memory says, so the table is not zeroed and
    // a walk skips empty buckets 64 at a time.
    static constexpr int32_t kSmallNodes = 8;
    DsMapBucket* buckets = nullptr;
    uint64_t* held = nullptr;
    DsMapNode* head = nullptr;
    DsMapNode* tail = nullptr;
    int32_t mask;
    int32_t count = 0;
    uint32_t serial;

private:
    static int32_t HeldWords(int32_t mask) { return (mask >> 6) + 1; }
    bool Held(uint32_t b) const { return (held[b >> 6] >> (b & 63)) & 1; }
    // The first bucket at or after `from` that holds a node; -1 for none.
    int32_t NextHeld(int32_t from) const;
    // The first node and the one after n in iteration order (null at the end).
    DsMapNode* FirstNode() const;
    DsMapNode* NextNode(const DsMapNode* n) const {
        if (n->next || !buckets) return n->next;
        const int32_t b = NextHeld(int32_t(n->hash & uint32_t(mask)) + 1);
        return b < 0 ? nullptr : buckets[b].first;
    }
    // Find with the key's hash worked out.
    DsMapEntry* FindHashed(const RValue* key, uint32_t hash) const;
    // Puts the node at the end of its bucket, in the table or in the chain.
    void Append(DsMapNode* node);
    void AppendToTable(DsMapNode* node);
    // Makes the table and moves the chain's nodes into it.
    void MakeTable();
    DsMapNode* NewNode(uint32_t hash);
    // Releases and frees every node; with owned set, queues what marked
    // values own first.
    void FreeNodes(bool owned);
};

// The hash a key is found by: CRC-32 (reflected 0xEDB88320, initial
// 0xFFFFFFFF, not inverted) of the real's 8 bytes, of a string's text, of the
// payload of arrays, pointers, vectors, structs and accessors; 0 for
// undefined and unset; null and iterator as the real 0; the other kinds hash
// as the real they convert to.
uint32_t DsMap_HashKey(const RValue* key);

// Map helpers for other subsystems (maps named by id).

struct DsMapPair {
    const char* key;
    double real;
    const char* text;  // the value when not null, else real
};
// A new 256-bucket map holding the pairs (a repeated key keeps its first
// pair), published under DsMutex; its id. Any thread.
int32_t CreateDsMap(int32_t count, const DsMapPair* pairs);
// Destroys the map as ds_map_destroy does; a free or out-of-range id prints
// "DestroyDsMap Attempting to destroy map that has already been destroyed %d\n"
// on the debug console unless quiet.
void DestroyDsMap(int32_t id, bool quiet);
// Under DsMutex: adds {key, value} to the map at the id (kept when the key is
// present); true when a map lives there, false for a missing key text or no map.
bool DsMap_AddReal(int32_t id, const char* key, double value);
bool DsMap_AddBool(int32_t id, const char* key, bool value);
