#include "runner/world/rtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Tree = RTree<intptr_t>;

// Walks the whole tree: every node but the root holds 2 to 6 branches, levels
// fall by one per step down, and a branch's rectangle contains all below it.
// Returns the entries found; a failure names the node.
void CheckNode(const Tree::Node* n, bool isRoot, int32_t level, const RTreeRect* bound, std::vector<intptr_t>* out) {
    ASSERT_EQ(n->level, level);
    ASSERT_LE(n->count, Tree::kMaxBranches);
    if (!isRoot) {
        ASSERT_GE(n->count, Tree::kMinBranches);
    }
    if (isRoot && level > 0) {
        ASSERT_GE(n->count, 2);
    }
    for (int32_t i = 0; i < n->count; ++i) {
        const RTreeRect& r = n->branch[i].rect;
        if (bound) {
            ASSERT_LE(bound->minX, r.minX);
            ASSERT_LE(bound->minY, r.minY);
            ASSERT_GE(bound->maxX, r.maxX);
            ASSERT_GE(bound->maxY, r.maxY);
        }
        if (level == 0)
            out->push_back(n->branch[i].data);
        else
            CheckNode(n->branch[i].child, false, level - 1, &r, out);
    }
}

void CheckTree(const Tree& tree, std::vector<intptr_t>* entries) {
    entries->clear();
    CheckNode(tree.Root(), true, tree.RootLevel(), nullptr, entries);
}

RTreeRect RandomBox(std::mt19937& rng) {
    std::uniform_real_distribution<float> pos(0, 4000), size(0, 60);
    const float x = pos(rng), y = pos(rng);
    return {x, y, x + size(rng), y + size(rng)};
}

std::vector<intptr_t> BruteForce(const std::vector<RTreeRect>& boxes, const std::vector<bool>& present,
                                 const RTreeRect& q) {
    std::vector<intptr_t> hits;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (present[i] && RTreeRect_Overlap(boxes[i], q)) hits.push_back(intptr_t(i));
    return hits;
}

std::vector<intptr_t> TreeHits(Tree& tree, const RTreeRect& q) {
    std::vector<intptr_t> hits;
    const int32_t n = tree.Search(q, [&](intptr_t d) {
        hits.push_back(d);
        return true;
    });
    EXPECT_EQ(n, int32_t(hits.size()));
    std::sort(hits.begin(), hits.end());
    return hits;
}

// 10 000 random boxes inserted, then rounds of removes, moves and inserts:
// after each round the tree keeps its shape and every query finds exactly the
// boxes a brute-force scan finds.
TEST(RTree, RandomInsertsRemovesAndMovesMatchBruteForce) {
    std::mt19937 rng(12345);
    constexpr int32_t kBoxes = 10000;
    std::vector<RTreeRect> boxes(kBoxes);
    std::vector<bool> present(kBoxes, false);
    Tree tree;
    for (int32_t i = 0; i < kBoxes; ++i) {
        boxes[i] = RandomBox(rng);
        tree.Insert(boxes[i], i);
        present[i] = true;
    }
    std::vector<intptr_t> entries;
    std::uniform_int_distribution<int32_t> pick(0, kBoxes - 1);
    for (int32_t round = 0; round < 6; ++round) {
        CheckTree(tree, &entries);
        ASSERT_FALSE(HasFatalFailure()) << "round " << round;
        std::vector<intptr_t> expected;
        for (int32_t i = 0; i < kBoxes; ++i)
            if (present[i]) expected.push_back(i);
        std::sort(entries.begin(), entries.end());
        ASSERT_EQ(entries, expected) << "round " << round;

        for (int32_t q = 0; q < 200; ++q) {
            RTreeRect query = RandomBox(rng);
            query.maxX += 200;  // some wide queries too
            ASSERT_EQ(TreeHits(tree, query), BruteForce(boxes, present, query)) << "round " << round << " query " << q;
        }

        for (int32_t k = 0; k < 1500; ++k) {
            const int32_t i = pick(rng);
            switch (k % 3) {
                case 0:  // remove (or put back)
                    if (present[i]) {
                        ASSERT_FALSE(tree.Remove(boxes[i], i));
                        present[i] = false;
                    } else {
                        tree.Insert(boxes[i], i);
                        present[i] = true;
                    }
                    break;
                case 1:  // move: out under the old box, in under the new
                    if (!present[i]) break;
                    ASSERT_FALSE(tree.Remove(boxes[i], i));
                    boxes[i] = RandomBox(rng);
                    tree.Insert(boxes[i], i);
                    break;
                default:  // a small step, as a moving instance makes
                    if (!present[i]) break;
                    ASSERT_FALSE(tree.Remove(boxes[i], i));
                    boxes[i].minX += 3;
                    boxes[i].maxX += 3;
                    tree.Insert(boxes[i], i);
                    break;
            }
        }
    }
    // Emptied one by one, the tree stays sound down to an empty leaf root.
    for (int32_t i = 0; i < kBoxes; ++i) {
        if (present[i]) {
            ASSERT_FALSE(tree.Remove(boxes[i], i));
        }
    }
    CheckTree(tree, &entries);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(tree.RootLevel(), 0);
}

TEST(RTree, SeventhEntrySplitsAFullLeafIntoTwoNodes) {
    Tree tree;
    for (int32_t i = 0; i < 6; ++i) tree.Insert({float(i * 10), 0, float(i * 10 + 5), 5}, i);
    EXPECT_EQ(tree.RootLevel(), 0);
    tree.Insert({60, 0, 65, 5}, 6);
    ASSERT_EQ(tree.RootLevel(), 1);
    std::vector<intptr_t> entries;
    CheckTree(tree, &entries);
    EXPECT_EQ(entries.size(), 7u);
    EXPECT_EQ(tree.Root()->count, 2);
}

TEST(RTree, RemoveAnswersNotFoundForAMissingEntryOrAWrongBox) {
    Tree tree;
    for (int32_t i = 0; i < 40; ++i) tree.Insert({float(i * 10), 0, float(i * 10 + 5), 5}, i);
    EXPECT_TRUE(tree.Remove({0, 0, 5, 5}, 99));
    // Only branches overlapping the given box are searched.
    EXPECT_TRUE(tree.Remove({1000, 1000, 1001, 1001}, 3));
    // Under the cover of the whole tree it is found.
    EXPECT_FALSE(tree.Remove(tree.Cover(), 3));
    EXPECT_EQ(tree.Count(), 39);
}

TEST(RTree, SearchStopsWhenTheVisitorSaysSoAndCountsTheStopper) {
    Tree tree;
    for (int32_t i = 0; i < 20; ++i) tree.Insert({0, 0, 10, 10}, i);
    int32_t visited = 0;
    const int32_t hits = tree.Search({5, 5, 6, 6}, [&](intptr_t) { return ++visited < 3; });
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(hits, 3);
    // Touching edges overlap.
    EXPECT_EQ(tree.Search({10, 10, 20, 20}, [](intptr_t) { return true; }), 20);
    EXPECT_EQ(tree.Search({10.5f, 0, 20, 20}, [](intptr_t) { return true; }), 0);
}

TEST(RTree, UpdatesAskedForDuringASearchAreDropped) {
    Tree tree;
    tree.Insert({0, 0, 10, 10}, 1);
    tree.Search({0, 0, 1, 1}, [&](intptr_t) {
        EXPECT_TRUE(tree.Busy());
        tree.Insert({0, 0, 10, 10}, 2);
        EXPECT_FALSE(tree.Remove({0, 0, 10, 10}, 1));
        return true;
    });
    EXPECT_FALSE(tree.Busy());
    EXPECT_EQ(tree.Count(), 1);
}

TEST(RTree, AThrowingVisitorLeavesTheTreeUsable) {
    Tree tree;
    tree.Insert({0, 0, 10, 10}, 1);
    EXPECT_THROW(tree.Search({0, 0, 1, 1}, [](intptr_t) -> bool { throw 7; }), int);
    EXPECT_FALSE(tree.Busy());
    tree.Insert({0, 0, 10, 10}, 2);
    EXPECT_EQ(tree.Count(), 2);
}

}  // namespace
