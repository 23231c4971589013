// Runs the extension chunk's fuzz target (extn_fuzz.cpp) on byte mutations of
// a chunk that wadkit wrote (packages with files, functions of many argument
// types and options), from a fixed seed, so that it runs everywhere as an
// ordinary test and under the sanitizers.
#include <gtest/gtest.h>

#include <random>

#include "fuzz/extn_fuzz.h"
#include "wadkit.h"

namespace {

std::vector<uint8_t> Seed() {
    WadExtension e;
    e.origin = "temp3";
    e.name = "Pkg";
    e.version = "2.0";
    WadExtensionFile f;
    f.name = "lib.dll";
    f.initName = "init";
    for (int i = 0; i < 3; ++i) {
        WadExtensionFunction fn;
        fn.name = "fn" + std::to_string(i);
        fn.externalName = fn.name;
        fn.id = i;
        fn.argTypes.assign(size_t(i * 9), 1);
        f.functions.push_back(fn);
    }
    e.files = {f};
    WadExtensionOption o;
    o.name = "opt";
    o.value = Wad_Base64("True");
    o.type = 0;
    e.options = {o};
    WadExtension gap;
    gap.empty = true;
    CWadWriter w;
    w.AddExtensions({e, gap, e});
    // The only chunk but the strings: its payload starts at 16.
    return w.Build().bytes;
}

TEST(ExtnFuzz, MutatedChunksAreReadOrRefusedWhole) {
    const std::vector<uint8_t> seed = Seed();
    std::mt19937 random(138);
    ExtnFuzz_Counts counts;
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> m = seed;
        const int edits = round == 0 ? 0 : 1 + int(random() % 4);
        for (int e = 0; e < edits && m.size() > 20; ++e) {
            const size_t at = 16 + random() % (m.size() - 16);
            switch (random() % 4) {
                case 0: m[at] = uint8_t(random()); break;
                case 1: m[at] = uint8_t(m[at] + 4); break;
                case 2: m[at] = 0xFF; break;
                default: m.resize(std::max<size_t>(20, at)); break;
            }
        }
        ASSERT_TRUE(ExtnFuzz_OneInput(m.data(), m.size(), &counts)) << "round " << round;
    }
    EXPECT_GT(counts.accepted, 0);
}

}  // namespace
