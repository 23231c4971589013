// Runs the text readers' fuzz target (plume_text_fuzz.cpp) on byte mutations
// of a small corpus of each format from a fixed seed, so that it runs
// everywhere as an ordinary test.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fuzz/plume_text_fuzz.h"
#include "fuzz/quiet_stdout.h"
#include "support/runtime_state.h"

namespace {

const char* const kCorpus[5][3] = {
    {R"({"a":[1,2,{"b":null}],"c":"x\ty\u00e9\ud83d\ude00"})", "// c\n[1, /* x */ true, \"s\\\"\"]", "{\"k\":{}}"},
    {"[a]\nx=1\ny = hello world ; c\nq=\"a\\\"b\"\n[b]\nz=C:\\\\d\n", "x=1\n[ s ]\n=v\nk=;c\n", "[a]\nk\n=v"},
    {"\"a\" {\n\t\"b\" \"c\\n\\u00e9\"\n}\n// c\n\"d\" \"e\"", "\"x\" /* y */ \"z\"", "\"a\" { \"b\" { \"c\" \"d\" } }"},
    {"<?xml version=\"1.0\"?><a x=\"1&amp;lt;\"><b/>t</a>", "<!-- c --><r><s a=\"1\" b c=\"2\"></s></r>",
     "<a ==\"1\"></x></y><b>"},
    {"a: 1\nb: [x, y]\nc:\n  - true\n  - null\n", "- a: 1\n  b: {k: \"v\\\"\"}\n- c: 3\n", "k:\n\t- 1\n --- x\n"},
};

TEST(PlumeTextFuzz, MutatedCorpusNeverCrashes) {
    CQuietStdout quiet;
    RuntimeState_Reset();
    RuntimeState_MakeGlobals();
    std::mt19937 random(1031);
    PlumeTextFuzz_Counts counts;
    for (uint8_t which = 0; which < 5; ++which) {
        for (const char* text : kCorpus[which]) {
            const std::string input = std::string(1, char(which)) + '\0' + text;
            const auto run = [&](const std::string& bytes) {
                PlumeTextFuzz_OneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &counts);
            };
            run(input);
            for (int round = 0; round < 300; ++round) {
                std::string m = input;
                m[1] = char(random());
                const int edits = 1 + int(random() % 4);
                for (int e = 0; e < edits; ++e) {
                    const size_t at = 2 + random() % (m.size() - 2);
                    switch (random() % 4) {
                        case 0: m[at] = char(random()); break;
                        case 1: m.insert(at, 1, "\"\\{}[]<>/=:;-# \n\0"[random() % 17]); break;
                        case 2: if (m.size() > 3) m.erase(at, 1); break;
                        default: m.resize(at); break;
                    }
                    if (m.size() < 3) m += 'x';
                }
                run(m);
            }
        }
    }
    // Both ways out were taken: the mutations reach the readers' errors.
    EXPECT_GT(counts.read, 100);
    EXPECT_GT(counts.raised, 100);
    RuntimeState_Reset();
}

}  // namespace
