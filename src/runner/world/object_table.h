// The table of object definitions by object index, and the two hash-map
// helpers the loader and the room code share with it.
//
// The table is a fixed array of 512 chained buckets (index AND 511); nodes are
// appended at the tail of their bucket, so walks see each bucket in insertion
// order. It is created before the data file's chunks are read and freed, with
// its objects, at shutdown.
#pragma once
#include <cstdint>
#include <vector>

#include "runner/base/hashmap.h"

class AssetNameIndex;
class CObject;
struct CLayerElement;

struct ObjectTableNode {
    ObjectTableNode* prev;
    ObjectTableNode* next;
    int32_t key;  // object index
    CObject* value;
};

struct ObjectTableBucket {
    ObjectTableNode* head;
    ObjectTableNode* tail;
};

struct ObjectTable {
    ObjectTableBucket* buckets;
    int32_t mask;   // 511
    int32_t count;  // nodes in the table
};

extern ObjectTable* g_ObjectTable;       // null until created and after it is freed
extern int32_t g_ObjectCount;            // object indices in use, set by the loader
extern int32_t g_LastInternalObjectIndex;  // the loader's internal object, freed first

// Resets the object count and makes an empty table (an existing one is freed first).
void ObjectTable_Create();
// Appends (index, object) to the index's bucket; creates the table when missing.
void ObjectTable_Insert(int32_t index, CObject* object);
// What ObjectTable_Clear does with each object; any mode not named here
// leaves it to the caller, as OBJECT_TABLE_CLEAR_KEEP does.
enum : int {
    OBJECT_TABLE_CLEAR_KEEP = 0,          // left to the caller
    OBJECT_TABLE_CLEAR_DELETE = 1,        // Free() then delete
    OBJECT_TABLE_CLEAR_RELEASE = 2,       // released as a plain memory block
    OBJECT_TABLE_CLEAR_FREE_RELEASE = 3,  // Free() then released as a plain block
};
// Removes every node, last bucket first, each object as the mode says.
void ObjectTable_Clear(int mode);
// Frees the internal object, then every object (OBJECT_TABLE_CLEAR_DELETE),
// then the table. Safe to call again or without a table.
void ObjectTable_Free();

// True when the table holds a non-null object under the index.
bool Object_Exists(int32_t index);
// The object's name, "<undefined>" when no object of that index has one.
const char* Object_GetName(int32_t index);
// The index of the object whose name equals `name` (the lowest when several
// share it), else -1.
int32_t Object_FindIndexByName(const char* name);
// The same with the name's AssetNameIndex::Hash worked out already.
int32_t Object_FindIndexByName(const char* name, uint32_t hash);
// The objects' name index, which the search across every asset table probes
// in place (the same answers as the search above).
const AssetNameIndex* Object_NameIndex();
// Keeps the name search true after a tabled object took another name.
void ObjectTable_NameChanged(const CObject* object);
// Appends, in bucket order, the index of every named object whose name does not
// begin with "__ZZInternalObject__".
void Object_ListIndices(std::vector<int32_t>* out);

// Adds or replaces a child object in a parent's map of children (and any other
// integer-to-pointer map).
template <class T>
inline void IntMap_Insert(HashMap<int32_t, T*>* map, int32_t key, T* value) {
    map->Insert(key, value);
}

// The entry of a room's layer-element map under the element id, or null.
HashMap<int32_t, CLayerElement*>::Entry* Room_FindLayerElement(HashMap<int32_t, CLayerElement*>* map, int32_t id);
