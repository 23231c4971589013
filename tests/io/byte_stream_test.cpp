#include "runner/io/byte_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "support/capture.h"

namespace {

std::string Hex(const CByteStream& s) {
    char* t = s.ToHex();
    std::string text = t ? t : "<none>";
    if (t) KV_FREE(t);
    return text;
}

std::vector<uint8_t> Bytes(const CByteStream& s) { return {s.block, s.block + s.size}; }

TEST(ByteStream, HexDecodesTheLeadingRunOfDigitPairs) {
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"0A0b", {0x0A, 0x0B}},       // either case
        {"0A0G12", {0x0A}},           // stops at the first pair that is not two digits
        {"ABC", {0xAB}},              // an odd last digit is ignored
        {"G0", {}},                   // no pair at all: an empty stream
        {"ff00Ff", {0xFF, 0x00, 0xFF}},
    };
    for (const Case& c : cases) {
        CByteStream s(3);
        s.cursor = 2;
        s.SetFromHex(c.text);
        EXPECT_EQ(Bytes(s), c.bytes) << c.text;
        EXPECT_EQ(s.cursor, 0) << c.text;
    }
    CByteStream s;
    s.SetFromHex("0102");
    s.SetFromHex("");
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{1, 2})) << "an empty text changes nothing";
}

TEST(ByteStream, WritesGrowByDoublingAndHexShowsWhatWasWritten) {
    CByteStream s;
    EXPECT_EQ(Hex(s), "<none>");
    const int64_t sizes[] = {4, 8, 16, 16, 32};
    for (int64_t expected : sizes) {
        s.WriteInt32(0);
        EXPECT_EQ(s.size, expected);
    }
    CByteStream t;
    t.WriteInt32(303);
    EXPECT_EQ(Hex(t), "2F010000");
    t.WriteDouble(1.0);
    t.WriteString("ab");
    t.WriteString(nullptr);
    t.WriteInt64(-2);
    EXPECT_EQ(Hex(t), "2F010000" "000000000000F03F" "020000006162" "00000000" "FEFFFFFFFFFFFFFF");
}

TEST(ByteStream, ReadsNeverPassTheEnd) {
    CByteStream s;
    s.SetFromHex("0100000002");  // int32 1, then a single byte
    EXPECT_EQ(s.ReadInt32(), 1);
    EXPECT_EQ(s.ReadInt32(), 2) << "a value cut short is padded with zeros";
    EXPECT_EQ(s.cursor, 5);
    EXPECT_EQ(s.ReadInt32(), 0) << "at the end";
    EXPECT_EQ(s.ReadDouble(), 0.0);
    EXPECT_EQ(s.cursor, 5);
    uint8_t b[4];
    EXPECT_EQ(s.Read(b, 4), 0);
    EXPECT_EQ(s.Seek(-2, 2), 3);
    EXPECT_EQ(s.Read(b, 4), 2);
    EXPECT_EQ(s.Seek(1, 0), 1);
    EXPECT_EQ(s.Seek(1, 1), 2);
    EXPECT_EQ(s.Seek(9, 7), 2) << "an unknown origin leaves the cursor";
}

TEST(ByteStream, StringsByTheirCount) {
    struct Case {
        const char* hex;
        const char* text;  // null: none
    };
    const Case cases[] = {
        {"00000000", nullptr},
        {"0500000061626364", "abcd"},        // count 5, 4 bytes left: the shorter text
        {"FFFFFFFF6162", nullptr},           // a negative count from a damaged stream
        {"FFFFFF7F6162", "ab"},              // a huge count allocates only what is there
        {"020000006162", "ab"},
        {"0200", ""},                        // the count itself cut short reads 2: an empty text
    };
    for (const Case& c : cases) {
        CByteStream s;
        s.SetFromHex(c.hex);
        char* text = s.ReadString();
        if (!c.text) {
            EXPECT_EQ(text, nullptr) << c.hex;
        } else {
            ASSERT_NE(text, nullptr) << c.hex;
            EXPECT_STREQ(text, c.text) << c.hex;
        }
        if (text) KV_FREE(text);
    }
}

std::vector<uint8_t> Deflate(const std::string& text) {
    uLongf n = compressBound(uLong(text.size()));
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())), Z_OK);
    out.resize(n);
    return out;
}

// A source stream holding {u32 length, zlib bytes} after a 4-byte prefix,
// its cursor on the length.
void Prefixed(CByteStream* s, const std::vector<uint8_t>& z) {
    s->WriteInt32(0x55555555);
    s->WriteInt32(int32_t(z.size()));
    s->Write(z.data(), int64_t(z.size()));
    s->WriteInt32(0x77777777);
    s->cursor = 4;
}

TEST(ByteStream, DecompressesALengthPrefixedBlockInPlace) {
    std::string text(40000, 'x');  // more than one 16 KiB output step
    for (size_t i = 0; i < text.size(); i += 7) text[i] = char('a' + i % 26);
    const std::vector<uint8_t> z = Deflate(text);
    CByteStream source;
    Prefixed(&source, z);
    ConsoleCapture console;
    CByteStream* out = ZDecompressStream(&source);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->cursor, 0);
    ASSERT_GE(out->size, int64_t(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->block), text.size()), text);
    EXPECT_EQ(source.cursor, int64_t(8 + z.size())) << "just after the compressed bytes";
    EXPECT_EQ(source.ReadInt32(), 0x77777777);
    EXPECT_EQ(console.all(), "ZDecompressStream " + std::to_string(z.size()) + "\nDone ZDecompressStream\n");
    delete out;
}

TEST(ByteStream, DecompressesTheWholeBlockWhenNoLengthIsLeft) {
    const std::vector<uint8_t> z = Deflate("whole block");
    CByteStream source;
    source.Write(z.data(), int64_t(z.size()));
    ConsoleCapture console;
    CByteStream* out = ZDecompressStream(&source);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->block), 11), "whole block");
    EXPECT_EQ(source.cursor, source.size);
    delete out;
}

TEST(ByteStream, DamagedDataGivesNone) {
    std::vector<uint8_t> z = Deflate(std::string(5000, 'q'));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> flipped = z;
    flipped[z.size() / 2] ^= 0x5A;
    std::vector<uint8_t> cut(z.begin(), z.begin() + long(z.size() / 2));
    std::vector<uint8_t> badHeader = z;
    badHeader[0] = 0x00;
    const Case cases[] = {{"flipped byte", flipped}, {"cut short", cut}, {"no zlib header", badHeader}};
    for (const Case& c : cases) {
        CByteStream source;
        Prefixed(&source, c.bytes);
        ConsoleCapture console;
        EXPECT_EQ(ZDecompressStream(&source), nullptr) << c.what;
    }
    // A length beyond the source's end borrows only what is there.
    CByteStream source;
    source.WriteInt32(1000);
    source.Write(z.data(), 10);
    source.cursor = 0;
    ConsoleCapture console;
    EXPECT_EQ(ZDecompressStream(&source), nullptr);
    EXPECT_EQ(source.cursor, source.size);
}

}  // namespace
