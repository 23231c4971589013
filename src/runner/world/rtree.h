// An R-tree of axis-aligned rectangles (Guttman's, quadratic split) holding
// at most 6 and, below the root, at least 2 branches per node.
//
// Invariants:
// - a leaf has level 0; every child of a node of level L has level L - 1;
// - every node but the root holds 2 to 6 branches; an internal root holds 2
//   to 6, a leaf root 0 to 6;
// - a branch's rectangle contains every rectangle below it;
// - nodes come from blocks of 1024 and go back to a free list; the blocks
//   are released only with the tree;
// - while a search walks the tree (busy), Insert and Remove do nothing, so a
//   visitor that asks for an update cannot change the tree under the walk.
// Main thread only; unasserted: the trees are walked per query.
#pragma once
#include <cstdint>
#include <vector>

struct RTreeRect {
    float minX, minY, maxX, maxY;
};

// Rectangles overlap unless one lies strictly beyond the other: touching
// edges overlap.
inline bool RTreeRect_Overlap(const RTreeRect& a, const RTreeRect& b) {
    return !(a.minX > b.maxX || b.minX > a.maxX || a.minY > b.maxY || b.minY > a.maxY);
}

template <class Data>
class RTree {
public:
    static constexpr int32_t kMaxBranches = 6;
    static constexpr int32_t kMinBranches = 2;
    static constexpr int32_t kBlockNodes = 1024;

    struct Node;
    struct Branch {
        RTreeRect rect;
        Node* child;  // internal nodes
        Data data;    // leaves
    };
    struct Node {
        int32_t count;
        int32_t level;  // 0 for a leaf; -1 while in the pool
        Branch branch[kMaxBranches];
        bool IsLeaf() const { return level == 0; }
    };

    RTree() { root_ = NewNode(0); }
    virtual ~RTree() {
        for (Node* block : blocks_) delete[] block;
    }
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    bool Busy() const { return busy_; }
    const Node* Root() const { return root_; }
    int32_t RootLevel() const { return root_->level; }

    // The cover of every rectangle in the tree (all zero when empty).
    RTreeRect Cover() const { return root_->count ? NodeCover(root_) : RTreeRect{0, 0, 0, 0}; }

    void Insert(const RTreeRect& rect, Data data) {
        if (busy_) return;
        Branch b{rect, nullptr, data};
        InsertAtLevel(b, 0);
    }

    // True when data was not found under rect.
    bool Remove(const RTreeRect& rect, Data data) {
        if (busy_) return false;
        reinsert_.clear();
        if (RemoveFrom(rect, data, root_)) return true;
        // Branches of nodes that fell below the minimum go back in at their level.
        while (!reinsert_.empty()) {
            Node* n = reinsert_.back();
            reinsert_.pop_back();
            for (int32_t i = 0; i < n->count; ++i) InsertAtLevel(n->branch[i], n->level);
            FreeNode(n);
        }
        if (root_->count == 1 && !root_->IsLeaf()) {
            Node* old = root_;
            root_ = old->branch[0].child;
            FreeNode(old);
        }
        return false;
    }

    // Visits, depth first in branch order, every entry whose rectangle
    // overlaps rect until visit answers false; the number of overlapping
    // entries met (the one that stopped the walk included).
    template <class Visit>
    int32_t Search(const RTreeRect& rect, Visit&& visit) {
        return Walk([&rect](const RTreeRect& r) { return RTreeRect_Overlap(rect, r); }, visit);
    }

    // The same walk with any test of a rectangle: a branch is descended, and
    // an entry visited, only where accept holds.
    template <class Accept, class Visit>
    int32_t Walk(Accept&& accept, Visit&& visit) {
        BusyScope scope(this);
        int32_t hits = 0;
        WalkNode(root_, accept, visit, hits);
        return hits;
    }

    // Entries in the tree.
    int32_t Count() const { return CountBelow(root_); }

private:
    struct BusyScope {
        RTree* tree;
        bool was;
        explicit BusyScope(RTree* t) : tree(t), was(t->busy_) { t->busy_ = true; }
        ~BusyScope() { tree->busy_ = was; }
    };

    static float Area(const RTreeRect& r) { return (r.maxX - r.minX) * (r.maxY - r.minY); }
    static RTreeRect Combine(const RTreeRect& a, const RTreeRect& b) {
        return {a.minX < b.minX ? a.minX : b.minX, a.minY < b.minY ? a.minY : b.minY,
                a.maxX > b.maxX ? a.maxX : b.maxX, a.maxY > b.maxY ? a.maxY : b.maxY};
    }
    static RTreeRect NodeCover(const Node* n) {
        RTreeRect r = n->branch[0].rect;
        for (int32_t i = 1; i < n->count; ++i) r = Combine(r, n->branch[i].rect);
        return r;
    }
    static int32_t CountBelow(const Node* n) {
        if (n->IsLeaf()) return n->count;
        int32_t c = 0;
        for (int32_t i = 0; i < n->count; ++i) c += CountBelow(n->branch[i].child);
        return c;
    }

    template <class Accept, class Visit>
    static bool WalkNode(const Node* n, Accept& accept, Visit& visit, int32_t& hits) {
        if (n->IsLeaf()) {
            for (int32_t i = 0; i < n->count; ++i) {
                if (!accept(n->branch[i].rect)) continue;
                ++hits;
                if (!visit(n->branch[i].data)) return false;
            }
            return true;
        }
        for (int32_t i = 0; i < n->count; ++i)
            if (accept(n->branch[i].rect) && !WalkNode(n->branch[i].child, accept, visit, hits)) return false;
        return true;
    }

    Node* NewNode(int32_t level) {
        Node* n;
        if (free_) {
            n = free_;
            free_ = n->branch[0].child;
        } else {
            if (blocks_.empty() || used_ == kBlockNodes) {
                blocks_.push_back(new Node[kBlockNodes]);
                used_ = 0;
            }
            n = &blocks_.back()[used_++];
        }
        n->count = 0;
        n->level = level;
        return n;
    }
    void FreeNode(Node* n) {
        n->count = 0;
        n->level = -1;
        n->branch[0].child = free_;
        free_ = n;
    }

    void InsertAtLevel(const Branch& b, int32_t level) {
        Node* sibling = nullptr;
        if (InsertInto(b, root_, &sibling, level)) {
            // The root split: a new root one level higher takes both halves.
            Node* top = NewNode(root_->level + 1);
            top->branch[0] = {NodeCover(root_), root_, Data{}};
            top->branch[1] = {NodeCover(sibling), sibling, Data{}};
            top->count = 2;
            root_ = top;
        }
    }

    // True when node split, the new half in *sibling.
    bool InsertInto(const Branch& b, Node* node, Node** sibling, int32_t level) {
        if (node->level > level) {
            const int32_t i = PickBranch(b.rect, node);
            Node* childSibling = nullptr;
            if (!InsertInto(b, node->branch[i].child, &childSibling, level)) {
                node->branch[i].rect = Combine(b.rect, node->branch[i].rect);
                return false;
            }
            node->branch[i].rect = NodeCover(node->branch[i].child);
            return AddBranch({NodeCover(childSibling), childSibling, Data{}}, node, sibling);
        }
        return AddBranch(b, node, sibling);
    }

    // Least area growth, ties to the smaller area.
    static int32_t PickBranch(const RTreeRect& rect, const Node* node) {
        int32_t best = 0;
        float bestGrowth = 0, bestArea = 0;
        for (int32_t i = 0; i < node->count; ++i) {
            const float area = Area(node->branch[i].rect);
            const float growth = Area(Combine(rect, node->branch[i].rect)) - area;
            if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
                best = i;
                bestGrowth = growth;
                bestArea = area;
            }
        }
        return best;
    }

    bool AddBranch(const Branch& b, Node* node, Node** sibling) {
        if (node->count < kMaxBranches) {
            node->branch[node->count++] = b;
            return false;
        }
        Split(node, b, sibling);
        return true;
    }

    // Quadratic split of the node's branches plus b: group 0 stays in node,
    // group 1 fills a new node of the same level.
    void Split(Node* node, const Branch& b, Node** sibling) {
        constexpr int32_t kTotal = kMaxBranches + 1;
        Branch all[kTotal];
        for (int32_t i = 0; i < kMaxBranches; ++i) all[i] = node->branch[i];
        all[kMaxBranches] = b;
        float areas[kTotal];
        for (int32_t i = 0; i < kTotal; ++i) areas[i] = Area(all[i].rect);

        int32_t group[kTotal];
        for (int32_t& g : group) g = -1;
        int32_t count[2] = {0, 0};
        RTreeRect cover[2];
        float coverArea[2];
        auto assign = [&](int32_t i, int32_t g) {
            group[i] = g;
            cover[g] = count[g] ? Combine(cover[g], all[i].rect) : all[i].rect;
            coverArea[g] = Area(cover[g]);
            ++count[g];
        };

        // Seeds: the pair wasting the most area together, the first on ties.
        int32_t seed0 = 0, seed1 = 1;
        float worst = 0;
        bool first = true;
        for (int32_t i = 0; i < kTotal - 1; ++i)
            for (int32_t j = i + 1; j < kTotal; ++j) {
                const float waste = Area(Combine(all[i].rect, all[j].rect)) - areas[i] - areas[j];
                if (first || waste > worst) {
                    worst = waste;
                    seed0 = i;
                    seed1 = j;
                    first = false;
                }
            }
        assign(seed0, 0);
        assign(seed1, 1);

        while (count[0] + count[1] < kTotal && count[0] < kTotal - kMinBranches && count[1] < kTotal - kMinBranches) {
            float biggest = -1;
            int32_t chosen = -1, better = 0;
            for (int32_t i = 0; i < kTotal; ++i) {
                if (group[i] >= 0) continue;
                const float growth0 = Area(Combine(all[i].rect, cover[0])) - coverArea[0];
                const float growth1 = Area(Combine(all[i].rect, cover[1])) - coverArea[1];
                float diff = growth1 - growth0;
                int32_t g = 0;
                if (diff < 0) {
                    g = 1;
                    diff = -diff;
                }
                if (diff > biggest) {
                    biggest = diff;
                    chosen = i;
                    better = g;
                } else if (diff == biggest && count[g] < count[better]) {
                    chosen = i;
                    better = g;
                }
            }
            assign(chosen, better);
        }
        if (count[0] + count[1] < kTotal) {
            const int32_t g = count[0] >= kTotal - kMinBranches ? 1 : 0;
            for (int32_t i = 0; i < kTotal; ++i)
                if (group[i] < 0) assign(i, g);
        }

        Node* other = NewNode(node->level);
        node->count = 0;
        for (int32_t i = 0; i < kTotal; ++i) {
            Node* to = group[i] == 0 ? node : other;
            to->branch[to->count++] = all[i];
        }
        *sibling = other;
    }

    // True when not found below node.
    bool RemoveFrom(const RTreeRect& rect, Data data, Node* node) {
        if (node->IsLeaf()) {
            for (int32_t i = 0; i < node->count; ++i)
                if (node->branch[i].data == data) {
                    node->branch[i] = node->branch[--node->count];
                    return false;
                }
            return true;
        }
        for (int32_t i = 0; i < node->count; ++i) {
            if (!RTreeRect_Overlap(rect, node->branch[i].rect)) continue;
            Node* child = node->branch[i].child;
            if (RemoveFrom(rect, data, child)) continue;
            if (child->count >= kMinBranches) {
                node->branch[i].rect = NodeCover(child);
            } else {
                reinsert_.push_back(child);
                node->branch[i] = node->branch[--node->count];
            }
            return false;
        }
        return true;
    }

    Node* root_ = nullptr;
    Node* free_ = nullptr;
    std::vector<Node*> blocks_;
    int32_t used_ = 0;
    std::vector<Node*> reinsert_;
    bool busy_ = false;
};
