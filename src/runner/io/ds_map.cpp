// The ds_map container and the map helpers other subsystems call.
#include "runner/io/ds_map.h"

#include <cstddef>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/core/refstring.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_convert.h"

namespace {

uint32_t Crc8(const void* bytes) { return Crc32_Eight(bytes); }
constexpr double kZero = 0.0;

bool KeysEqual(const RValue* stored, const RValue* key) {
    // Two reals (no marks on either): the real rule without the call.
    if ((stored->kind | key->kind) == KIND_REAL)
        return Compare_Reals(stored->real, key->real, Ds_GetPrecision()) == COMPARE_EQUAL;
    return RValue_Compare(stored, key, Ds_GetPrecision(), false) == COMPARE_EQUAL;
}

// Kinds a key may not have: vec3, vec4, vec44, accessor, null, iterator, and
// anything above ref (unset included).
bool IsIllegalKeyKind(uint32_t kind) {
    if (kind > KIND_REF) return true;
    return kind == KIND_VEC3 || kind == KIND_VEC4 || kind == KIND_VEC44 || kind == KIND_ACCESSOR || kind == KIND_NULL ||
           kind == KIND_ITERATOR;
}

DsMapNode* NodeOf(DsMapEntry* entry) {
    return reinterpret_cast<DsMapNode*>(reinterpret_cast<char*>(entry) - offsetof(DsMapNode, entry));
}

RValue MakeString(const char* text) {
    RValue v{};
    RValue_SetStringCopy(&v, text);
    return v;
}

RValue MakeReal(double x) {
    RValue v{};
    v.real = x;
    v.kind = KIND_REAL;
    return v;
}

}  // namespace

uint32_t DsMap_HashKey(const RValue* key) {
    switch (RValue_GetKind(key)) {
        case KIND_REAL: return Crc8(&key->real);
        case KIND_STRING: return key->str && key->str->text ? Crc32_String(key->str->text) : 0xFFFFFFFFu;
        case KIND_ARRAY:
        case KIND_PTR:
        case KIND_VEC3:
        case KIND_OBJECT:
        case KIND_VEC4:
        case KIND_VEC44:
        case KIND_ACCESSOR: return Crc8(&key->i64);
        case KIND_UNDEFINED:
        case KIND_UNSET: return 0;
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL:
        case KIND_REF: {
            const double x = RValue_ToReal(key);
            return Crc8(&x);
        }
        default:
            // Null, iterator and unknown kinds have no number to convert to:
            // they hash as 0 does, and never raise inside a map operation.
            return Crc8(&kZero);
    }
}

// ---- the map --------------------------------------------------------------------------------

CDS_Map::CDS_Map(int32_t bucketCount) : serial(Ds_NextSerial()) {
    // hash & (count - 1) only stays inside the buckets for a count of 1 or more.
    if (bucketCount < 1) bucketCount = DS_MAP_DEFAULT_BUCKETS;
    mask = bucketCount - 1;
}

CDS_Map::~CDS_Map() {
    Clear();
    KV_FREE(buckets);
    Ds_DetachProxy(this);
}

void CDS_Map::MakeTable() {
    const uint64_t table = sizeof(DsMapBucket) * (uint64_t(mask) + 1);
    const uint64_t bits = sizeof(uint64_t) * uint64_t(HeldWords(mask));
    buckets = static_cast<DsMapBucket*>(KV_ALLOC(table + bits, false));
    held = reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(buckets) + table);
    std::memset(held, 0, bits);
    // In iteration order: each bucket gets its nodes in the order they came.
    for (DsMapNode* n = head; n;) {
        DsMapNode* next = n->next;
        AppendToTable(n);
        n = next;
    }
    head = tail = nullptr;
}

int32_t CDS_Map::NextHeld(int32_t from) const {
    if (from > mask) return -1;
    int32_t word = from >> 6;
    uint64_t bits = held[word] & (~uint64_t(0) << (from & 63));
    const int32_t words = HeldWords(mask);
    while (!bits) {
        if (++word == words) return -1;
        bits = held[word];
    }
    return (word << 6) + __builtin_ctzll(bits);
}

DsMapNode* CDS_Map::FirstNode() const {
    if (!buckets) return head;
    const int32_t b = NextHeld(0);
    return b < 0 ? nullptr : buckets[b].first;
}

namespace {

// DsMap_HashKey; an unmarked real, the usual key, skips the switch over kinds.
uint32_t KeyHash(const RValue* key) { return key->kind == KIND_REAL ? Crc8(&key->real) : DsMap_HashKey(key); }

}  // namespace

DsMapEntry* CDS_Map::Find(const RValue* key) const { return FindHashed(key, KeyHash(key)); }

DsMapEntry* CDS_Map::FindHashed(const RValue* key, uint32_t hash) const {
    DsMapNode* n = head;
    if (buckets) {
        const uint32_t b = hash & uint32_t(mask);
        if (!Held(b)) return nullptr;
        n = buckets[b].first;
    }
    for (; n; n = n->next)
        if (n->hash == hash && KeysEqual(&n->entry.key, key)) return &n->entry;
    return nullptr;
}

DsMapNode* CDS_Map::NewNode(uint32_t hash) {
    auto* node = static_cast<DsMapNode*>(KV_ALLOC(sizeof(DsMapNode), true));
    node->hash = hash;
    return node;
}

void CDS_Map::AppendToTable(DsMapNode* node) {
    const uint32_t i = node->hash & uint32_t(mask);
    DsMapBucket& b = buckets[i];
    if (!Held(i)) {
        b = DsMapBucket{};
        held[i >> 6] |= uint64_t(1) << (i & 63);
    }
    node->prev = b.last;
    node->next = nullptr;
    if (b.last) b.last->next = node;
    else b.first = node;
    b.last = node;
}

void CDS_Map::Append(DsMapNode* node) {
    if (!buckets && count == kSmallNodes) MakeTable();
    ++count;
    if (buckets) return AppendToTable(node);
    // After the last node of a bucket not after its own.
    const uint32_t b = node->hash & uint32_t(mask);
    DsMapNode* before = tail;
    while (before && (before->hash & uint32_t(mask)) > b) before = before->prev;
    node->prev = before;
    node->next = before ? before->next : head;
    if (node->next) node->next->prev = node;
    else tail = node;
    if (before) before->next = node;
    else head = node;
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
    const uint32_t hash = KeyHash(key);
    if (FindHashed(key, hash)) return false;
    DsMapNode* node = NewNode(hash);
    if (!node) return false;
    Ds_Store(this, DS_KIND_MAP, &node->entry.key, key);
    Ds_Store(this, DS_KIND_MAP, &node->entry.value, value);
    Append(node);
    return true;
}

bool CDS_Map::AddKey(const char* key, double real, const char* valueText) {
    RValue k = MakeString(key);
    RValue v = valueText ? MakeString(valueText) : MakeReal(real);
    const bool added = Add(&k, &v);
    RValue_Release(&k);
    RValue_Release(&v);
    return added;
}

RValue* CDS_Map::Set(const RValue* key, const RValue* value, RValue* previous) {
    if (IsIllegalKeyKind(RValue_GetKind(key))) Error_Raise("Illegal key type for ds_map");
    const uint32_t hash = KeyHash(key);
    if (DsMapEntry* e = FindHashed(key, hash)) {
        if (previous) RValue_Assign(previous, &e->value);
        Ds_Store(this, DS_KIND_MAP, &e->key, key);
        Ds_Store(this, DS_KIND_MAP, &e->value, value);
        return previous;
    }
    if (previous) RValue_Assign(previous, value);
    DsMapNode* node = NewNode(hash);
    if (!node) return previous;
    Ds_Store(this, DS_KIND_MAP, &node->entry.key, key);
    Ds_Store(this, DS_KIND_MAP, &node->entry.value, value);
    Append(node);
    return previous;
}

void CDS_Map::AddUnchecked(const RValue* key, const RValue* value) {
    DsMapNode* node = NewNode(DsMap_HashKey(key));
    if (!node) return;
    Ds_Store(this, DS_KIND_MAP, &node->entry.key, key);
    Ds_Store(this, DS_KIND_MAP, &node->entry.value, value);
    Append(node);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
    DsMapEntry* e = Find(key);
    if (!e) {
        Add(key, value);
        return false;
    }
    Ds_Store(this, DS_KIND_MAP, &e->value, value);
    return true;
}

void CDS_Map::Delete(const RValue* key) {
    DsMapEntry* e = Find(key);
    if (!e) return;
    DsMapNode* n = NodeOf(e);
    const uint32_t i = n->hash & uint32_t(mask);
    DsMapNode*& first = buckets ? buckets[i].first : head;
    DsMapNode*& last = buckets ? buckets[i].last : tail;
    if (n->prev) n->prev->next = n->next;
    else first = n->next;
    if (n->next) n->next->prev = n->prev;
    else last = n->prev;
    if (buckets && !first) held[i >> 6] &= ~(uint64_t(1) << (i & 63));
    RValue_Release(&e->key);
    RValue_Release(&e->value);
    KV_FREE(n);
    --count;
}

DsMapEntry* CDS_Map::FindFirst() const {
    DsMapNode* n = FirstNode();
    return n ? &n->entry : nullptr;
}

DsMapEntry* CDS_Map::FindLast() const {
    if (!buckets) return tail ? &tail->entry : nullptr;
    for (int32_t word = HeldWords(mask) - 1; word >= 0; --word)
        if (const uint64_t bits = held[word]) return &buckets[(word << 6) + 63 - __builtin_clzll(bits)].last->entry;
    return nullptr;
}

DsMapEntry* CDS_Map::FindNext(const RValue* key) const {
    const uint32_t hash = DsMap_HashKey(key);
    bool found = false;
    for (DsMapNode* n = FirstNode(); n; n = NextNode(n)) {
        if (found) return &n->entry;
        found = n->hash == hash && RValue_Compare(key, &n->entry.key, Ds_GetPrecision(), false) == COMPARE_EQUAL;
    }
    return nullptr;
}

DsMapEntry* CDS_Map::FindPrevious(const RValue* key) const {
    DsMapEntry* before = nullptr;
    for (DsMapNode* n = FirstNode(); n; n = NextNode(n)) {
        if (RValue_Compare(key, &n->entry.key, Ds_GetPrecision(), false) == COMPARE_EQUAL) return before;
        before = &n->entry;
    }
    return nullptr;
}

void CDS_Map::FreeNodes(bool owned) {
    for (DsMapNode* n = FirstNode(); n;) {
        DsMapNode* next = NextNode(n);
        if (owned) Ds_QueueOwned(&n->entry.value);
        RValue_Release(&n->entry.key);
        RValue_Release(&n->entry.value);
        KV_FREE(n);
        n = next;
    }
    if (buckets) std::memset(held, 0, sizeof(uint64_t) * uint64_t(HeldWords(mask)));
    head = tail = nullptr;
    count = 0;
}

void CDS_Map::Clear() {
    {
        DsNestedScope scope(this);
        FreeNodes(true);
    }
    Ds_DetachProxy(this);
}

void CDS_Map::CopyFrom(const CDS_Map* source) {
    if (!source || source == this) return;
    FreeNodes(false);
    if (source->proxy) Ds_EnsureProxy(this, DS_KIND_MAP);
    DsStoreBracket bracket(this);
    source->ForEach([this](const DsMapEntry& e) {
        DsMapNode* node = NewNode(DsMap_HashKey(&e.key));
        if (!node) return;
        Ds_StoreCopy(this, DS_KIND_MAP, &node->entry.key, &e.key);
        Ds_StoreCopy(this, DS_KIND_MAP, &node->entry.value, &e.value);
        Append(node);
    });
}

// ---- helpers by id -----------------------------------------------------------------------------

int32_t CreateDsMap(int32_t count, const DsMapPair* pairs) {
    auto* map = new CDS_Map();
    for (int32_t i = 0; i < count; ++i) {
        const DsMapPair& p = pairs[i];
        RValue key = MakeString(p.key);
        if (!map->Exists(&key)) {
            RValue value = p.text ? MakeString(p.text) : MakeReal(p.real);
            map->Add(&key, &value);
            RValue_Release(&value);
        }
        RValue_Release(&key);
    }
    return DsMap_ReserveId(map);
}

void DestroyDsMap(int32_t id, bool quiet) {
    if (DsMap_DestroyIndex(id)) return;
    if (!quiet) SystemConsole.Output("DestroyDsMap Attempting to destroy map that has already been destroyed %d\n", id);
}

namespace {
bool AddByIndex(int32_t id, const char* key, const RValue& value) {
    if (!key) return false;
    DsMutexScope lock;
    CDS_Map* map = DsMap_Get(id);
    if (!map) return false;
    RValue k = MakeString(key);
    map->Add(&k, &value);
    RValue_Release(&k);
    return true;
}
}  // namespace

bool DsMap_AddReal(int32_t id, const char* key, double value) { return AddByIndex(id, key, MakeReal(value)); }

bool DsMap_AddBool(int32_t id, const char* key, bool value) {
    RValue v = MakeReal(value ? 1.0 : 0.0);
    v.kind = KIND_BOOL;
    return AddByIndex(id, key, v);
}
