// Runs the socket layer's fuzz targets (net_fuzz.h) on random bytes under
// every pick of the first byte, and on byte mutations of valid streams,
// frames and packets from a fixed seed, so that they run everywhere as
// ordinary tests (and under the sanitizers with them).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fuzz/net_fuzz.h"
#include "fuzz/quiet_stdout.h"
#include "runner/base/support.h"

namespace {

using Target = bool (*)(const uint8_t*, size_t, NetFuzz_Counts*);

std::string Word(uint32_t v) {
    std::string s(4, '\0');
    for (int b = 0; b < 4; ++b) s[size_t(b)] = char(v >> (8 * b));
    return s;
}
std::string Framed(const std::string& payload) { return Word(0xDEADC0DEu) + Word(12) + Word(uint32_t(payload.size())) + payload; }

bool Run(Target target, uint8_t pick, const std::string& rest, NetFuzz_Counts* counts) {
    const std::string input = std::string(1, char(pick)) + rest;
    return target(reinterpret_cast<const uint8_t*>(input.data()), input.size(), counts);
}

std::string Mutated(std::string m, std::mt19937& random) {
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && !m.empty(); ++e) {
        const size_t at = random() % m.size();
        switch (random() % 4) {
            case 0: m[at] = char(random()); break;
            case 1: m.insert(at, 1, char(random())); break;
            case 2: m.erase(at, 1); break;
            default: m.resize(at); break;
        }
    }
    return m;
}

void FuzzTarget(Target target, const std::vector<std::string>& corpus, uint32_t seed, int64_t leastMessages = 100) {
    CQuietStdout quiet;
    std::mt19937 random(seed);
    NetFuzz_Counts counts;
    std::string noise(1u << 18, '\0');
    for (char& c : noise) c = char(random());
    for (int pick = 0; pick < 16; ++pick) ASSERT_TRUE(Run(target, uint8_t(pick), noise, &counts)) << pick;
    for (const std::string& seedInput : corpus) {
        for (int pick = 0; pick < 16; ++pick) ASSERT_TRUE(Run(target, uint8_t(pick), seedInput, &counts)) << pick;
        for (int round = 0; round < 1500; ++round) {
            const std::string m = Mutated(seedInput, random);
            ASSERT_TRUE(Run(target, uint8_t(random()), m, &counts));
        }
    }
    EXPECT_GE(counts.messages, leastMessages);
}

TEST(NetFuzz, TheUnpacker) {
    const std::string debugPacket = Word(0xBE11C0DEu) + Word(44) + Word(48) + std::string(36, 'd');
    FuzzTarget(UnpackFuzz_OneInput,
               {Framed("hello") + Framed("") + Framed(std::string(120, 'x')) + Framed("after"),
                debugPacket + Framed("z") + Word(0xDEADC0DEu) + Word(12) + Word(0xFFFFFFF0u),
                Word(0x4B564C47u) + Word(0x6E69676Cu) + Word(16) + Word(0) + Framed("logged in")},
               151);
}

TEST(NetFuzz, TheWebSocketFrameDecoder) {
    auto frame = [](int opcode, const std::string& payload, bool fin, bool masked) {
        std::string f{char((fin ? 0x80 : 0) | opcode)};
        const char mask = masked ? char(0x80) : 0;
        if (payload.size() <= 125) {
            f.push_back(char(mask | char(payload.size())));
        } else {
            f.push_back(char(mask | 126));
            f.push_back(char(payload.size() >> 8));
            f.push_back(char(payload.size() & 0xFF));
        }
        const std::string key = "\x01\x02\x03\x04";
        if (masked) f += key;
        for (size_t i = 0; i < payload.size(); ++i) f.push_back(masked ? char(payload[i] ^ key[i & 3]) : payload[i]);
        return f;
    };
    FuzzTarget(WebSocketFrameFuzz_OneInput,
               {frame(1, "Hel", false, true) + frame(0, "lo", true, true) + frame(9, "ping", true, true) +
                    frame(2, std::string(300, 'b'), true, true),
                frame(2, "x", true, false) + std::string("\x82\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xF0", 10) + "tail",
                frame(10, "", true, true) + frame(8, "\x03\xE8", true, true) + frame(1, "lost", true, true)},
               152);
}

TEST(NetFuzz, ReliableUdpUnwrap) {
    // Datagrams with a length byte before each, their CRCs right: most
    // mutations break the CRC and are dropped, the rest walk the length and
    // type paths.
    auto packet = [](uint32_t type, uint32_t sequence, const std::string& payload) {
        const std::string body = Word(type) + Word(sequence) + payload;
        const std::string p = Word(Crc32_Update(body.data(), int32_t(body.size()))) + body;
        return std::string(1, char(p.size())) + p;
    };
    FuzzTarget(ReliableUdpFuzz_OneInput,
               {packet(1, 1, "data") + packet(2, 2, Word(1) + Word(9)) + packet(0, 0, "raw") + std::string("\x03xyz", 4),
                std::string("\x0b", 1) + std::string(11, '\0') + packet(7, 1, "")},
               153, 32);
}

}  // namespace
