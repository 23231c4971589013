// Runs the Markdown formatter's fuzz target (markdown_fuzz.cpp) on the files of
// corpus/markdown, on copies of them cut, spliced and stuffed with Markdown's
// marks and with broken characters from a fixed seed under every style set,
// and on random bytes, so that it runs everywhere as an ordinary test (and
// under the sanitizers with them).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/markdown_fuzz.h"
#include "support/wad_fixture.h"

namespace {

// The library is started for the test and the runtime reset after it: the
// other targets of this program expect the runtime as a new process has it.
class MarkdownFuzz : public WadFixture {
protected:
    void TearDown() override {
        MarkdownFuzz_Stop();
        WadFixture::TearDown();
    }
    bool Run(const std::string& input) {
        return MarkdownFuzz_OneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size(), &counts_);
    }
    MarkdownFuzz_Counts counts_;
};

std::vector<std::string> Corpus() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR "/markdown")) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

TEST_F(MarkdownFuzz, CorpusFilesKeepTheRule) {
    ASSERT_TRUE(MarkdownFuzz_Start());
    const std::vector<std::string> files = Corpus();
    ASSERT_GE(files.size(), 4u);
    for (const std::string& file : files) EXPECT_TRUE(Run(file)) << file;
    EXPECT_EQ(counts_.grown, int64_t(files.size())) << "every seed has marks that become markup";
}

TEST_F(MarkdownFuzz, MutatedTextsKeepTheRule) {
    ASSERT_TRUE(MarkdownFuzz_Start());
    // Marks, whole characters of two to four bytes, and pieces of characters:
    // a lead byte alone, a continuation byte alone.
    const char* const pieces[] = {"# ", "#", "> ", "- ", "* ", "1. ", "9)", "**", "*", "_", "\\", "![", "[", "](",
                                  ")", "\n", "\r", " ", "a", ",", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                                  "\xC3", "\xF0\x9F", "\xA9", "\xFF"};
    const std::vector<std::string> seeds = Corpus();
    std::mt19937 random(1142);
    for (int round = 0; round < 4000; ++round) {
        std::string m = seeds[size_t(round) % seeds.size()];
        m[0] = char(random());  // any style set
        const int edits = 1 + int(random() % 6);
        for (int e = 0; e < edits && m.size() > 1; ++e) {
            const size_t at = 1 + random() % (m.size() - 1);
            switch (random() % 5) {
                case 0: m[at] = char(random()); break;
                case 1:
                case 2: m.insert(at, pieces[random() % std::size(pieces)]); break;
                case 3: m.erase(at, 1 + random() % 4); break;
                default: m.resize(at); break;
            }
        }
        ASSERT_TRUE(Run(m)) << m;
    }
    std::string bytes(300, '\0');
    for (int round = 0; round < 300; ++round) {
        for (char& c : bytes) c = char(random() % 255 + 1);
        ASSERT_TRUE(Run(bytes));
    }
    // A long text of every seed after another, under each style set.
    std::string all;
    for (int k = 0; all.size() < (64u << 10); ++k) all += seeds[size_t(k) % seeds.size()].substr(1) + "\n";
    for (char styles : {0, 1, 2, 3}) EXPECT_TRUE(Run(std::string(1, styles) + all));
    // Both kinds of text occurred, or the mutations lost their reach.
    EXPECT_GT(counts_.validTexts, 1000);
    EXPECT_LT(counts_.validTexts, counts_.texts - 1000);
    EXPECT_GT(counts_.grown, 2000);
}

}  // namespace
