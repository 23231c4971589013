// Runs the run-time fonts' fuzz target (font_fuzz.cpp) on mutated copies of a
// small TrueType font made here, with arguments from a fixed seed, so that it
// runs everywhere as an ordinary test; then on the files of corpus/fonts: the
// seeds of the libFuzzer runs (this font, written out) and what they found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fuzz/font_fuzz.h"
#include "fuzz/quiet_stdout.h"

namespace {

using Bytes = std::vector<uint8_t>;

void U16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void U32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }

// A simple glyph of one closed contour of on-curve points.
Bytes Glyph(const std::vector<std::pair<int16_t, int16_t>>& points) {
    Bytes g;
    int16_t xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
    for (auto [x, y] : points) {
        xMin = std::min(xMin, x), yMin = std::min(yMin, y), xMax = std::max(xMax, x), yMax = std::max(yMax, y);
    }
    U16(g, 1);
    for (int16_t v : {xMin, yMin, xMax, yMax}) U16(g, uint16_t(v));
    U16(g, uint32_t(points.size() - 1));
    U16(g, 0);  // no instructions
    for (size_t i = 0; i < points.size(); ++i) g.push_back(1);
    int16_t at = 0;
    for (auto [x, y] : points) U16(g, uint16_t(int16_t(x - at))), at = x;
    at = 0;
    for (auto [x, y] : points) U16(g, uint16_t(int16_t(y - at))), at = y;
    if (g.size() % 2) g.push_back(0);
    return g;
}

Bytes SeedFont() {
    constexpr uint16_t kGlyphs = 3;
    std::map<std::string, Bytes> t;
    const std::vector<Bytes> glyphs = {{}, Glyph({{100, 0}, {100, 700}, {600, 700}, {600, 0}}),
                                       Glyph({{50, 0}, {350, 720}, {650, 0}})};
    Bytes& glyf = t["glyf"];
    Bytes& loca = t["loca"];
    for (const Bytes& g : glyphs) {
        U16(loca, uint32_t(glyf.size() / 2));
        glyf.insert(glyf.end(), g.begin(), g.end());
    }
    U16(loca, uint32_t(glyf.size() / 2));

    Bytes& head = t["head"];
    U32(head, 0x00010000), U32(head, 0x00010000), U32(head, 0), U32(head, 0x5F0F3CF5);
    U16(head, 0x000B), U16(head, 1000);
    for (int i = 0; i < 4; ++i) U32(head, 0);  // created, modified
    U16(head, 0), U16(head, 0), U16(head, 700), U16(head, 720);
    U16(head, 0), U16(head, 8), U16(head, 2), U16(head, 0), U16(head, 0);  // style, ppem, hint, short loca, format

    Bytes& hhea = t["hhea"];
    U32(hhea, 0x00010000), U16(hhea, 800), U16(hhea, uint16_t(-200)), U16(hhea, 90), U16(hhea, 700);
    U16(hhea, 0), U16(hhea, 0), U16(hhea, 650), U16(hhea, 1), U16(hhea, 0), U16(hhea, 0);
    for (int i = 0; i < 4; ++i) U16(hhea, 0);
    U16(hhea, 0), U16(hhea, kGlyphs);

    Bytes& maxp = t["maxp"];
    U32(maxp, 0x00010000), U16(maxp, kGlyphs), U16(maxp, 4), U16(maxp, 1), U16(maxp, 0), U16(maxp, 0);
    U16(maxp, 2);
    for (int i = 0; i < 8; ++i) U16(maxp, 0);

    Bytes& hmtx = t["hmtx"];
    for (uint16_t advance : {500, 700, 700}) U16(hmtx, advance), U16(hmtx, 50);

    // Format 4: ' ' to the triangle, 'A' and 'B' to the square and the
    // triangle, 'V' to the square, U+4E00 to the triangle.
    struct Segment {
        uint16_t start, end, glyph;
    };
    const Segment segments[] = {{32, 32, 2}, {65, 66, 1}, {86, 86, 1}, {0x4E00, 0x4E00, 2}, {0xFFFF, 0xFFFF, 0}};
    const uint16_t n = uint16_t(std::size(segments));
    Bytes sub;
    U16(sub, 4), U16(sub, 16 + 8u * n), U16(sub, 0), U16(sub, 2u * n), U16(sub, 8), U16(sub, 2), U16(sub, 2u * n - 8);
    for (const Segment& s : segments) U16(sub, s.end);
    U16(sub, 0);
    for (const Segment& s : segments) U16(sub, s.start);
    for (const Segment& s : segments) U16(sub, s.start == 0xFFFF ? 1 : uint16_t(s.glyph - s.start));
    for (size_t i = 0; i < n; ++i) U16(sub, 0);
    Bytes& cmap = t["cmap"];
    U16(cmap, 0), U16(cmap, 1), U16(cmap, 3), U16(cmap, 1), U32(cmap, 12);
    cmap.insert(cmap.end(), sub.begin(), sub.end());

    // Format 0, horizontal: the square after the triangle and back.
    Bytes& kern = t["kern"];
    U16(kern, 0), U16(kern, 1);
    U16(kern, 0), U16(kern, 14 + 6 * 2), U16(kern, 0x0001), U16(kern, 2), U16(kern, 12), U16(kern, 1), U16(kern, 0);
    U16(kern, 1), U16(kern, 2), U16(kern, uint16_t(-80));
    U16(kern, 2), U16(kern, 1), U16(kern, uint16_t(-40));

    Bytes font;
    const uint16_t tables = uint16_t(t.size());
    U32(font, 0x00010000), U16(font, tables), U16(font, 128), U16(font, 3), U16(font, tables * 16 - 128);
    uint32_t offset = 12 + 16u * tables;
    Bytes body;
    for (auto& [tag, bytes] : t) {  // std::map keeps the tags sorted, as the directory wants
        font.insert(font.end(), tag.begin(), tag.end());
        U32(font, 0), U32(font, offset + uint32_t(body.size())), U32(font, uint32_t(bytes.size()));
        body.insert(body.end(), bytes.begin(), bytes.end());
        while (body.size() % 4) body.push_back(0);
    }
    font.insert(font.end(), body.begin(), body.end());
    return font;
}

Bytes Input(const uint8_t arguments[kFontFuzzArgumentBytes], const Bytes& font) {
    Bytes b(arguments, arguments + kFontFuzzArgumentBytes);
    b.insert(b.end(), font.begin(), font.end());
    return b;
}

// The table directory of a font: where each table starts and ends.
std::vector<std::pair<size_t, size_t>> Tables(const Bytes& font) {
    std::vector<std::pair<size_t, size_t>> out;
    const size_t n = size_t(font[4]) << 8 | font[5];
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* r = font.data() + 12 + 16 * i;
        const size_t at = size_t(r[8]) << 24 | size_t(r[9]) << 16 | size_t(r[10]) << 8 | r[11];
        const size_t length = size_t(r[12]) << 24 | size_t(r[13]) << 16 | size_t(r[14]) << 8 | r[15];
        out.emplace_back(at, at + length);
    }
    return out;
}

class CMutator {
public:
    CMutator(uint32_t seed, const Bytes& font) : m_rng(seed), m_tables(Tables(font)) {}

    Bytes Mutate(const Bytes& font) {
        Bytes b = font;
        const int rounds = 1 + int(Pick(3));
        for (int r = 0; r < rounds; ++r) {
            // Mostly inside one table, where the counts, offsets and sizes are.
            const auto [from, to] = m_tables[Pick(m_tables.size())];
            const size_t at = Pick(3) ? from + Pick(to - from) : Pick(b.size());
            if (at + 2 > b.size()) continue;
            switch (Pick(4)) {
                case 0: b[at] ^= uint8_t(1 + Pick(255)); break;
                case 1: {
                    const uint16_t v = Value();
                    b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v);
                    break;
                }
                case 2: b.resize(Pick(b.size())); break;
                case 3: std::memset(b.data() + at, Pick(2) ? 0xFF : 0, std::min<size_t>(b.size() - at, 1 + Pick(6))); break;
            }
            if (b.size() < 2) break;
        }
        return b;
    }
    void Arguments(uint8_t out[kFontFuzzArgumentBytes]) {
        for (size_t i = 0; i < kFontFuzzArgumentBytes; ++i) out[i] = uint8_t(m_rng());
        // Mostly plain sizes, so that glyphs get drawn.
        if (Pick(2)) out[0] = 0;
    }

private:
    size_t Pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(m_rng) : 0; }
    uint16_t Value() {
        static const uint16_t kValues[] = {0, 1, 2, 3, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
        return Pick(3) ? kValues[Pick(std::size(kValues))] : uint16_t(m_rng());
    }
    std::mt19937 m_rng;
    std::vector<std::pair<size_t, size_t>> m_tables;
};

TEST(FontFuzz, TheSeedMakesAFontWhoseGlyphsAreCached) {
    const uint8_t plain[kFontFuzzArgumentBytes] = {0, 0, 0, 255, 0, 8, 1, 0};
    const Bytes input = Input(plain, SeedFont());
    FontFuzz_Counts counts;
    FontFuzz_OneInput(input.data(), input.size(), &counts);
    EXPECT_EQ(counts.made, 1);
    EXPECT_EQ(counts.cached, 4 * 3) << "A, B, V and U+4E00 in each pass (the space is the font's own, with no ink)";
}

TEST(FontFuzz, MutatedFontsAndArgumentsAreRefusedOrDrawn) {
    constexpr int kIterations = 1500;
    const Bytes seed = SeedFont();
    CMutator mutator(20261214, seed);
    FontFuzz_Counts counts;
    CQuietStdout quiet;
    for (int i = 0; i < kIterations; ++i) {
        uint8_t arguments[kFontFuzzArgumentBytes];
        mutator.Arguments(arguments);
        const Bytes input = Input(arguments, mutator.Mutate(seed));
        FontFuzz_OneInput(input.data(), input.size(), &counts);
    }
    // Both outcomes occur, or the mutations lost their reach.
    EXPECT_GT(counts.made, kIterations / 10);
    EXPECT_LT(counts.made, kIterations);
    EXPECT_GT(counts.cached, 0);
}

TEST(FontFuzz, SeedsAndFoundInputsAreRefusedOrDrawn) {
    CQuietStdout quiet;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR "/fonts")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FontFuzz_OneInput(bytes.data(), bytes.size(), nullptr);
    }
}

}  // namespace
