// Runs the data-format readers' fuzz target (plume_fuzz.cpp) on inputs from a
// fixed seed, so that it runs everywhere as an ordinary test: random bytes,
// and valid records of each reader mutated a few bytes at a time (cut,
// counts and lengths changed, nesting deepened), where the interesting
// failures are.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fuzz/plume_fuzz.h"
#include "support/record_writer.h"
#include "support/runtime_state.h"
#include "support/wad_fixture.h"

namespace {

// The library is loaded for the test and the runtime reset after it: the other
// targets of this program expect the runtime as a new process has it.
class PlumeFuzz : public WadFixture {
protected:
    void TearDown() override {
        WadFixture::TearDown();
        PlumeFuzz_Forget();
    }
};

std::vector<uint8_t> Seed(uint8_t reader, const std::vector<uint8_t>& record) {
    std::vector<uint8_t> input(record.size() + 1);
    input[0] = reader;
    for (size_t i = 0; i < record.size(); ++i) input[i + 1] = record[i];
    return input;
}

TEST_F(PlumeFuzz, HostileRecordsRaiseOrReturn) {
    ASSERT_TRUE(PlumeFuzz_Start());
    std::mt19937 rng(20261218);
    PlumeFuzz_Counts counts;
    // Reader 0 CSV, 1 binary, 2 MessagePack, 3 KVL literals, 4 tilemap records,
    // 5 the QML-like notation; 8 added: onto the room's layer, with the asset
    // fallback (offset 0: the byte's upper bits 0).
    const std::vector<std::vector<uint8_t>> seeds = {
        Seed(0, RecordWriter().Text("\xEF\xBB\xBFx,y\r\n'a,b',\"c\"\"d\"\n,\n\n1,2.5")),
        Seed(1, RecordWriter().U8(1).U64(2).Str("a").U8(2).U64(2).U8(4).F64(1.5).U8(3).Str("s").Str("b").U8(9).U64(7)),
        Seed(2, RecordWriter()
                    .Bytes({0x83, 0xA1, 'a', 0x92, 0xCC, 0xFF, 0xCB})
                    .Be(0x3FF8000000000000, 8)
                    .Bytes({0xA1, 'b', 0xC4, 0x02, 1, 2, 0xA1, 'c', 0xD4, 0x05, 0x07})),
        Seed(3, RecordWriter().Text("a = {x: [1, \"s\\\"t\", {y: c_red}], z: -2e3}; // c\nb = /* d */ [[true], undefined,];\n")),
        Seed(4, RecordWriter().F64(8).F64(16).U32(2).U32(2).Str("ts_none").U32(1).U32(2).U32(3).U32(4)),
        Seed(4 | 8,
             RecordWriter().F64(8).F64(16).U32(3).U32(2).Str("ts_floor").U32(1).U32(2).U32(3).U32(4).U32(5).U32(6)),
        Seed(5, RecordWriter().Text("Item {\n a: 1; b: \"s\\\"\\u00e9\" /* c */\n Item { c: [x\n[true]; null] }\n"
                                    "d: Item {} /* e */\n}\n")),
        Seed(5 | 8, RecordWriter().Text("f_Item { Gone { } }; Text { }; Item { \"k\": \\u0041 }")),
    };
    for (int32_t round = 0; round < 600; ++round) {
        std::vector<uint8_t> input = seeds[round % seeds.size()];
        const int32_t changes = 1 + int32_t(rng() % 4);
        for (int32_t k = 0; k < changes && input.size() > 1; ++k) {
            const size_t at = 1 + rng() % (input.size() - 1);
            switch (rng() % 4) {
                case 0: input[at] = uint8_t(rng()); break;
                case 1: input.resize(at); break;  // cut
                case 2: input[at] = 0xFF; break;  // a count or length at its largest
                default: input.insert(input.begin() + long(at), 64, input[at]); break;  // repeated: deeper nesting
            }
        }
        PlumeFuzz_OneInput(input.data(), input.size(), &counts);
    }
    std::vector<uint8_t> bytes(512);
    for (int32_t round = 0; round < 300; ++round) {
        for (uint8_t& b : bytes) b = uint8_t(rng());
        PlumeFuzz_OneInput(bytes.data(), bytes.size(), &counts);
    }
    // Both outcomes occur, or the mutations lost their reach.
    EXPECT_EQ(counts.reads, 900);
    EXPECT_GT(counts.writes, 100) << "values read went through the writers";
    EXPECT_GT(counts.raised, 100);
    EXPECT_LT(counts.raised, counts.reads - 100);
}

}  // namespace
