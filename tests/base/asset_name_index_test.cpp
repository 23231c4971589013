// The per-table name index: the answers a plain search of the table would
// give, through additions, renamings and removals.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "runner/base/asset_name_index.h"

namespace {

// The table the index answers for: index -> name.
std::map<int32_t, std::string> g_table;

const char* NameOf(int32_t index) {
    const auto it = g_table.find(index);
    return it == g_table.end() ? nullptr : it->second.c_str();
}

// The lowest index of that name, as a walk of the table finds it.
int32_t Walk(const std::string& name) {
    for (const auto& [index, own] : g_table)
        if (own == name) return index;
    return -1;
}

TEST(AssetNameIndex, AnswersAsAWalkOfTheTableThroughChanges) {
    g_table.clear();
    AssetNameIndex index(NameOf);
    // Few names over many indexes, so names repeat and runs of equal hashes
    // form; negative and far indexes as objects may have.
    std::mt19937 rng(56);
    const auto name = [&] { return "a" + std::to_string(rng() % 40); };
    const auto slot = [&] {
        const uint32_t r = rng() % 100;
        return r < 3 ? -int32_t(rng() % 600) - 1 : r < 5 ? int32_t(5000000 + rng() % 3) : int32_t(rng() % 300);
    };
    for (int step = 0; step < 20000; ++step) {
        const int32_t i = slot();
        if (rng() % 3 == 0) {
            g_table.erase(i);
            index.Remove(i);
        } else {
            g_table[i] = name();  // added or renamed
            index.Set(i, g_table[i].c_str());
        }
        if (step % 7 == 0) {
            const std::string asked = name();
            ASSERT_EQ(index.Find(asked.c_str()), Walk(asked)) << asked << " at step " << step;
        }
    }
    for (int n = 0; n < 40; ++n) {
        const std::string asked = "a" + std::to_string(n);
        EXPECT_EQ(index.Find(asked.c_str()), Walk(asked)) << asked;
    }
    index.Clear();
    EXPECT_EQ(index.Find(g_table.begin()->second.c_str()), -1);
}

TEST(AssetNameIndex, ComparesTheWholeTextAndRefusesNull) {
    g_table = {{0, "spr_a"}, {1, "spr_ab"}, {2, ""}};
    AssetNameIndex index(NameOf);
    for (const auto& [i, n] : g_table) index.Set(i, n.c_str());
    index.Set(3, nullptr);  // no name: not found by any
    struct Case {
        const char* asked;
        int32_t found;
    } const cases[] = {{"spr_a", 0}, {"spr_ab", 1}, {"spr_", -1}, {"SPR_A", -1}, {"", 2}, {nullptr, -1}};
    for (const Case& c : cases) EXPECT_EQ(index.Find(c.asked), c.found) << (c.asked ? c.asked : "null");
    // The owner renames behind the index's back only through Set.
    g_table[0] = "spr_z";
    index.Set(0, "spr_z");
    EXPECT_EQ(index.Find("spr_a"), -1);
    EXPECT_EQ(index.Find("spr_z"), 0);
}

}  // namespace
