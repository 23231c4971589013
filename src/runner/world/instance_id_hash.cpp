// The instance-id hash: chained buckets keyed by id & (buckets - 1), each a
// doubly linked chain with new nodes at its tail, so that of two nodes with
// one id the older is found first.
//
// It starts with 512 buckets and doubles whenever the nodes outnumber the
// buckets, so chains stay short however many instances a game makes. A
// doubling walks every chain in order and appends each node to its new
// chain's tail: nodes of one id keep their order. Nodes come from a free list
// and go back to it, so adding and removing instances allocates only when
// the hash reaches a new size. Main thread only.
#include <cstdlib>
#include <vector>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/world/instance.h"

namespace {

constexpr uint32_t kInitialBuckets = 512;

struct IdNode {
    IdNode* prev;
    IdNode* next;
    int32_t id;
    CInstance* instance;
};
struct IdBucket {
    IdNode* head;
    IdNode* tail;
};

std::vector<IdBucket> g_buckets(kInitialBuckets, IdBucket{nullptr, nullptr});
uint32_t g_mask = kInitialBuckets - 1;
int32_t g_count = 0;
IdNode* g_freeNodes = nullptr;

IdBucket& BucketOf(int32_t id) { return g_buckets[uint32_t(id) & g_mask]; }

void AppendTo(IdBucket& b, IdNode* node) {
    node->next = nullptr;
    node->prev = b.tail;
    (b.tail ? b.tail->next : b.head) = node;
    b.tail = node;
}

void Grow() {
    std::vector<IdBucket> old(g_buckets.size() * 2, IdBucket{nullptr, nullptr});
    old.swap(g_buckets);
    g_mask = uint32_t(g_buckets.size()) - 1;
    for (IdBucket& b : old) {
        for (IdNode* node = b.head; node;) {
            IdNode* next = node->next;
            AppendTo(BucketOf(node->id), node);
            node = next;
        }
    }
}

IdNode* TakeNode() {
    if (!g_freeNodes) {
        // A batch per refill: instances come and go in crowds.
        constexpr int kBatch = 256;
        auto* batch = static_cast<IdNode*>(std::malloc(sizeof(IdNode) * kBatch));
        KV_ASSERT(batch);
        for (int i = 0; i < kBatch; ++i) {
            batch[i].next = g_freeNodes;
            g_freeNodes = &batch[i];
        }
    }
    IdNode* node = g_freeNodes;
    g_freeNodes = node->next;
    return node;
}

}  // namespace

void Instance_AddToIdHash(CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    if (uint32_t(g_count) >= g_buckets.size()) Grow();
    IdNode* node = TakeNode();
    node->id = instance->id;
    node->instance = instance;
    AppendTo(BucketOf(instance->id), node);
    ++g_count;
    instance->inIdHash = true;
}

void Instance_RemoveFromIdHash(CInstance* instance) {
    KV_ASSERT(Thread_IsMain());
    IdBucket& b = BucketOf(instance->id);
    // The node of this very instance: an id reused by a later instance must
    // not lose its entry.
    for (IdNode* node = b.head; node; node = node->next) {
        if (node->instance != instance) continue;
        (node->prev ? node->prev->next : b.head) = node->next;
        (node->next ? node->next->prev : b.tail) = node->prev;
        node->next = g_freeNodes;
        g_freeNodes = node;
        --g_count;
        break;
    }
    instance->inIdHash = false;
}

CInstance* Instance_FindById(int32_t id) {
    for (IdNode* node = BucketOf(id).head; node; node = node->next)
        if (node->id == id) return node->instance;
    return nullptr;
}

int32_t Instance_IdHashCount() { return g_count; }

int32_t Instance_IdHashBuckets() { return int32_t(g_buckets.size()); }

void Instance_IdHashClear() {
    for (IdBucket& b : g_buckets) {
        for (IdNode* node = b.head; node;) {
            IdNode* next = node->next;
            node->instance->inIdHash = false;
            node->next = g_freeNodes;
            g_freeNodes = node;
            node = next;
        }
    }
    g_buckets.assign(kInitialBuckets, IdBucket{nullptr, nullptr});
    g_buckets.shrink_to_fit();
    g_mask = kInitialBuckets - 1;
    g_count = 0;
}
