#include "runner/world/object_table.h"

#include <cstring>

#include "runner/base/asset_name_index.h"
#include "runner/base/memory.h"
#include "runner/world/object.h"

ObjectTable* g_ObjectTable = nullptr;
int32_t g_ObjectCount = 0;
int32_t g_LastInternalObjectIndex = 0;

namespace {

constexpr int32_t kBucketCount = 512;

ObjectTable* NewTable() {
    auto* t = static_cast<ObjectTable*>(KV_ALLOC(sizeof(ObjectTable), true));
    t->buckets = static_cast<ObjectTableBucket*>(KV_ALLOC(sizeof(ObjectTableBucket) * kBucketCount, true));
    t->mask = kBucketCount - 1;
    t->count = 0;
    return t;
}

ObjectTableBucket& BucketOf(int32_t index) {
    return g_ObjectTable->buckets[static_cast<uint32_t>(index) & static_cast<uint32_t>(g_ObjectTable->mask)];
}

const char* NameInTable(int32_t index) {
    const char* name = Object_GetName(index);
    return std::strcmp(name, "<undefined>") == 0 ? nullptr : name;
}

// Kept with every insertion, removal and renaming of a tabled object.
AssetNameIndex g_names(NameInTable);

void DeleteObject(CObject* object) {
    if (!object) return;
    object->Free();
    delete object;
}

}  // namespace

void ObjectTable_Create() {
    ObjectTable_Free();
    g_ObjectCount = 0;
    g_ObjectTable = NewTable();
}

void ObjectTable_Insert(int32_t index, CObject* object) {
    if (!g_ObjectTable) g_ObjectTable = NewTable();
    auto* node = static_cast<ObjectTableNode*>(KV_ALLOC(sizeof(ObjectTableNode), true));
    node->key = index;
    node->value = object;
    ObjectTableBucket& b = BucketOf(index);
    node->prev = b.tail;
    if (b.tail)
        b.tail->next = node;
    else
        b.head = node;
    b.tail = node;
    ++g_ObjectTable->count;
    g_names.Set(index, NameInTable(index));
}

void ObjectTable_NameChanged(const CObject* object) {
    if (!g_ObjectTable || !object) return;
    for (const ObjectTableNode* node = BucketOf(object->index).head; node; node = node->next)
        if (node->value == object) return g_names.Set(object->index, NameInTable(object->index));
}

void ObjectTable_Clear(int mode) {
    g_names.Clear();
    if (!g_ObjectTable) return;
    for (int32_t i = g_ObjectTable->mask; i >= 0; --i) {
        ObjectTableBucket& b = g_ObjectTable->buckets[i];
        ObjectTableNode* node = b.head;
        b.head = b.tail = nullptr;
        while (node) {
            ObjectTableNode* next = node->next;
            if (CObject* object = node->value) {
                switch (mode) {
                    case OBJECT_TABLE_CLEAR_DELETE: DeleteObject(object); break;
                    case OBJECT_TABLE_CLEAR_RELEASE: KV_FREE(object); break;
                    case OBJECT_TABLE_CLEAR_FREE_RELEASE:
                        object->Free();
                        KV_FREE(object);
                        break;
                    default: break;
                }
            }
            KV_FREE(node);
            --g_ObjectTable->count;
            node = next;
        }
    }
}

void ObjectTable_Free() {
    if (!g_ObjectTable) return;
    ObjectTableBucket& b = BucketOf(g_LastInternalObjectIndex);
    for (ObjectTableNode* node = b.head; node; node = node->next) {
        if (node->key != g_LastInternalObjectIndex) continue;
        (node->prev ? node->prev->next : b.head) = node->next;
        (node->next ? node->next->prev : b.tail) = node->prev;
        DeleteObject(node->value);
        KV_FREE(node);
        --g_ObjectTable->count;
        g_names.Set(g_LastInternalObjectIndex, NameInTable(g_LastInternalObjectIndex));
        break;
    }
    g_LastInternalObjectIndex = 0;
    g_ObjectCount = 0;
    g_ManagedObjectsExist = false;
    ObjectTable_Clear(OBJECT_TABLE_CLEAR_DELETE);
    KV_FREE(g_ObjectTable->buckets);
    KV_FREE(g_ObjectTable);
    g_ObjectTable = nullptr;
}

bool Object_Exists(int32_t index) {
    if (!g_ObjectTable) return false;
    for (const ObjectTableNode* node = BucketOf(index).head; node; node = node->next)
        if (node->key == index && node->value) return true;
    return false;
}

const char* Object_GetName(int32_t index) {
    if (!g_ObjectTable) return "<undefined>";
    for (const ObjectTableNode* node = BucketOf(index).head; node; node = node->next)
        if (node->key == index && node->value && node->value->name) return node->value->name;
    return "<undefined>";
}

int32_t Object_FindIndexByName(const char* name) { return g_ObjectTable ? g_names.Find(name) : -1; }

int32_t Object_FindIndexByName(const char* name, uint32_t hash) {
    return g_ObjectTable ? g_names.Find(name, hash) : -1;
}
const AssetNameIndex* Object_NameIndex() { return &g_names; }

void Object_ListIndices(std::vector<int32_t>* out) {
    static constexpr char kInternalPrefix[] = "__ZZInternalObject__";
    if (!g_ObjectTable || !out) return;
    for (int32_t i = 0; i <= g_ObjectTable->mask; ++i)
        for (const ObjectTableNode* node = g_ObjectTable->buckets[i].head; node; node = node->next) {
            const CObject* object = node->value;
            if (!object || !object->name) continue;
            if (std::strncmp(object->name, kInternalPrefix, sizeof kInternalPrefix - 1) == 0) continue;
            out->push_back(node->key);
        }
}

HashMap<int32_t, CLayerElement*>::Entry* Room_FindLayerElement(HashMap<int32_t, CLayerElement*>* map, int32_t id) {
    return map ? map->FindEntry(id) : nullptr;
}
