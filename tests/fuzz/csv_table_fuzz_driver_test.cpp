// Runs the game's CSV reader's fuzz target (csv_table_fuzz.cpp) on 10 MiB of
// random bytes under every option set, and on byte mutations of a few tables
// from a fixed seed, so that it runs everywhere as an ordinary test (and
// under the sanitizers with them).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fuzz/csv_table_fuzz.h"

namespace {

bool Parse(uint8_t options, const std::string& file, CsvTableFuzz_Counts* counts) {
    const std::string input = std::string(1, char(options)) + file;
    return CsvTableFuzz_OneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size(), counts);
}

TEST(CsvTableFuzz, TenMebibytesOfRandomBytes) {
    std::mt19937 random(117);
    std::string file(10u << 20, '\0');
    for (char& c : file) c = char(random());
    CsvTableFuzz_Counts counts;
    for (uint8_t options : {0x00, 0x03, 0x04, 0x0D, 0x1E}) EXPECT_TRUE(Parse(options, file, &counts)) << int(options);
    // With the byte order mark first, and cut inside a multi-byte sequence.
    EXPECT_TRUE(Parse(0, "\xEF\xBB\xBF" + file.substr(0, 1 << 20) + "\xF0\x9F", &counts));
    EXPECT_GT(counts.rows, 1000);
    EXPECT_GT(counts.cells, 10000);
}

TEST(CsvTableFuzz, MutatedTablesNeverDescribeAnythingButAGrid) {
    const char* const corpus[] = {
        "\xEF\xBB\xBF"
        "a,b\r\nc,\"d,\"\"e\"\"\"\r\n",
        "1,-2.5,\"3\"\n\n\\n,x\\y\n",
        "\xE4\xBD\xA0,\xE5\xA5\xBD\xEF\xBC\x9B\xE4\xB8\x96\r\n'a;b';c",
        "\"\"\r\n\"\r\n\",,\r\n",
    };
    std::mt19937 random(1173);
    CsvTableFuzz_Counts counts;
    for (const char* text : corpus) {
        for (int round = 0; round < 2000; ++round) {
            std::string m = text;
            const int edits = 1 + int(random() % 4);
            for (int e = 0; e < edits && !m.empty(); ++e) {
                const size_t at = random() % m.size();
                switch (random() % 4) {
                    case 0: m[at] = char(random()); break;
                    case 1: m.insert(at, 1, ",;\"'\r\n\\\xE4\xEF"[random() % 10]); break;
                    case 2: m.erase(at, 1); break;
                    default: m.resize(at); break;
                }
            }
            ASSERT_TRUE(Parse(uint8_t(random()), m, &counts)) << m;
        }
    }
}

}  // namespace
