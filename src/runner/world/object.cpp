#include "runner/world/object.h"

#include <cstring>

#include "runner/base/memory.h"
#include "runner/world/instance.h"
#include "runner/world/object_table.h"

bool g_ManagedObjectsExist = false;

namespace {

// Parent links come from the data file; a chain longer than the table means a
// loop, which ancestor walks must not follow forever.
int32_t MaxAncestorDepth() { return (g_ObjectTable ? g_ObjectTable->count : 0) + 1; }

}  // namespace

void CObjectInstanceList::Append(CInstance* instance) {
    auto* node = new CObjectInstanceNode{nullptr, tail, instance};
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    ++count;
}

bool CObjectInstanceList::Remove(CInstance* instance) {
    for (CObjectInstanceNode* node = head; node; node = node->next) {
        if (node->instance != instance) continue;
        (node->prev ? node->prev->next : head) = node->next;
        (node->next ? node->next->prev : tail) = node->prev;
        delete node;
        --count;
        return true;
    }
    return false;
}

bool CObjectInstanceList::Contains(const CInstance* instance) const {
    for (const CObjectInstanceNode* node = head; node; node = node->next)
        if (node->instance == instance) return true;
    return false;
}

void CObjectInstanceList::Clear() {
    for (CObjectInstanceNode* node = head; node;) {
        CObjectInstanceNode* next = node->next;
        delete node;
        node = next;
    }
    head = tail = nullptr;
    count = 0;
}

void CObject::SetName(const char* text) {
    if (name) KV_FREE(name);
    name = nullptr;
    if (!text || !*text) return;
    const size_t n = std::strlen(text) + 1;
    name = static_cast<char*>(KV_ALLOC(n, false));
    std::memcpy(name, text, n);
}

void CObject::Free() {
    if (name) KV_FREE(name);
    name = nullptr;
    // Instances outlive their definitions at shutdown: they must not point here.
    for (CObjectInstanceNode* node = inheritedInstances.head; node; node = node->next) {
        if (node->instance->object == this) node->instance->object = nullptr;
        if (node->instance->previous_object == this) node->instance->previous_object = nullptr;
    }
    ownInstances.Clear();
    inheritedInstances.Clear();
    parent = nullptr;
}

void CObject::AddInstance(CInstance* instance) {
    ownInstances.Append(instance);
    int32_t depth = MaxAncestorDepth();
    for (CObject* o = this; o && depth-- > 0; o = o->parent) o->inheritedInstances.Append(instance);
}

void CObject::RemoveInstance(CInstance* instance) {
    ownInstances.Remove(instance);
    int32_t depth = MaxAncestorDepth();
    for (CObject* o = this; o && depth-- > 0; o = o->parent) o->inheritedInstances.Remove(instance);
}

bool CObject::IsOrDescendsFrom(int32_t n) const {
    int32_t depth = MaxAncestorDepth();
    for (const CObject* o = this; o && depth-- > 0; o = o->parent)
        if (o->index == n) return true;
    return false;
}

CObject* Object_FindByIndex(int32_t index) {
    if (!g_ObjectTable) return nullptr;
    const ObjectTableBucket& b = g_ObjectTable->buckets[uint32_t(index) & uint32_t(g_ObjectTable->mask)];
    for (const ObjectTableNode* node = b.head; node; node = node->next)
        if (node->key == index) return node->value;
    return nullptr;
}

void Object_LinkParents() {
    if (!g_ObjectTable) return;
    for (int32_t i = 0; i <= g_ObjectTable->mask; ++i) {
        for (ObjectTableNode* node = g_ObjectTable->buckets[i].head; node; node = node->next) {
            CObject* o = node->value;
            if (!o) continue;
            o->parent = nullptr;
            CObject* p = o->parentIndex >= 0 ? Object_FindByIndex(o->parentIndex) : nullptr;
            // A parent that already descends from o would close a loop.
            if (p && !p->IsOrDescendsFrom(o->index)) o->parent = p;
        }
    }
}
