#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runner/base/carray.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/code/error.h"

namespace {

// A byte buffer with a guard zone after its usable size, to see writes past the end.
class Guarded {
public:
    explicit Guarded(size_t size) : size_(size), bytes_(size + kGuard, kFill) {}
    unsigned char* data() { return bytes_.data(); }
    char* text() { return reinterpret_cast<char*>(bytes_.data()); }
    size_t size() const { return size_; }
    bool GuardIntact() const {
        for (size_t i = size_; i < bytes_.size(); ++i)
            if (bytes_[i] != kFill) return false;
        return true;
    }

private:
    static constexpr size_t kGuard = 16;
    static constexpr unsigned char kFill = 0xA5;
    size_t size_;
    std::vector<unsigned char> bytes_;
};

std::vector<unsigned char> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

std::string TakeString(char* s) {
    std::string out = s ? s : "<null>";
    if (s) KV_FREE(s);
    return out;
}

// ---- CRC-32 ----

// The register as defined: byte at a time over the reflected table, no final inversion.
uint32_t PlainCrc(const unsigned char* p, size_t n) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xFF];
    return crc;
}

TEST(Crc32, ReferenceValues) {
    Crc32_InitTable();
    EXPECT_EQ(Crc32_Update("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ(Crc32_Update("abc", 0), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_Update("abc", -5), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_String("abc"), 0xCADBBE3Du);
    EXPECT_EQ(Crc32_String(""), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_String(nullptr), 0xFFFFFFFFu);
    // The complement of the well-known check value of "123456789".
    EXPECT_EQ(Crc32_String("123456789"), ~0xCBF43926u);
}

TEST(Crc32, MatchesPlainDefinitionAndZlibForEveryLengthAndAlignment) {
    std::mt19937 rng(1234);
    const std::vector<unsigned char> data = RandomBytes(rng, 70000);
    const size_t lengths[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 255, 1000, 4099, 65536};
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t n : lengths) {
            const unsigned char* p = data.data() + offset;
            const uint32_t got = Crc32_Update(p, static_cast<int32_t>(n));
            EXPECT_EQ(got, PlainCrc(p, n)) << "offset " << offset << " length " << n;
            EXPECT_EQ(got, ~static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n))))
                << "offset " << offset << " length " << n;
        }
        EXPECT_EQ(Crc32_Eight(data.data() + offset), PlainCrc(data.data() + offset, 8)) << "offset " << offset;
    }
    const std::string text(reinterpret_cast<const char*>(data.data()), 300);
    const std::string noZeros = std::string(text.c_str());  // up to its first zero byte
    EXPECT_EQ(Crc32_String(noZeros.c_str()),
              PlainCrc(reinterpret_cast<const unsigned char*>(noZeros.data()), noZeros.size()));
}

// ---- MurmurHash3 and the string hash ----

TEST(MurmurHash3, PublishedVectors) {
    struct Case {
        const char* bytes;
        size_t length;
        uint32_t seed;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 0, 0, 0},
        {"", 0, 1, 0x514E28B7u},
        {"", 0, 0xFFFFFFFFu, 0x81F16F39u},
        {"\xFF\xFF\xFF\xFF", 4, 0, 0x76293B50u},
        {"\x21\x43\x65\x87", 4, 0, 0xF55B516Bu},
        {"\x21\x43\x65\x87", 4, 0x5082EDEEu, 0x2362F9DEu},
        {"\x21\x43\x65", 3, 0, 0x7E4A8634u},
        {"\x21\x43", 2, 0, 0xA0F7B07Au},
        {"\x21", 1, 0, 0x72661CF4u},
        {"\0\0\0\0", 4, 0, 0x2362F9DEu},
        {"\0\0\0", 3, 0, 0x85F0B427u},
        {"\0\0", 2, 0, 0x30F4C306u},
        {"\0", 1, 0, 0x514E28B7u},
        {"aaaa", 4, 0x9747B28Cu, 0x5A97808Au},
        {"abc", 3, 0x9747B28Cu, 0xC84A62DDu},
        {"abcd", 4, 0x9747B28Cu, 0xF0478627u},
        {"Hello, world!", 13, 0x9747B28Cu, 0x24884CBAu},
        {"The quick brown fox jumps over the lazy dog", 43, 0x9747B28Cu, 0x2FA826CDu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MurmurHash3_32(c.bytes, c.length, c.seed), c.expected)
            << "length " << c.length << " seed " << std::hex << c.seed;
}

TEST(StringHash, IsMurmurOfTheTextWithSeedZero) {
    EXPECT_EQ(String_Hash(""), 0u);
    for (const char* s : {"a", "abc", "obj_player", "Hello, world!", "\xE4\xB8\xAD\xE6\x96\x87"})
        EXPECT_EQ(String_Hash(s), MurmurHash3_32(s, std::strlen(s), 0)) << s;
}

TEST(StringEqual, ComparesBytes) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},         {"abc", "abc", true},     {"abc", "abd", false},
        {"abc", "ab", false},   {"ab", "abc", false},     {"Abc", "abc", false},
        {"x", nullptr, false},  {nullptr, nullptr, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(String_Equal(c.a, c.b), c.equal) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
}

// ---- Base64 ----

std::string Encode(const std::string& bytes) {
    std::vector<char> out((bytes.size() + 2) / 3 * 4 + 1);
    Base64_Encode(bytes.data(), bytes.size(), out.data(), out.size());
    return out.data();
}

TEST(Base64, EncodesStandardVectorsWithPadding) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xFF\xFE\xFD", "//79"}, {"\xFB\xFF", "+/8="},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Encode(plain), encoded) << plain;
        EXPECT_EQ(Base64_DecodedLength(encoded), std::strlen(plain)) << encoded;
    }
}

TEST(Base64, RoundTripsEveryLength) {
    std::mt19937 rng(99);
    for (size_t n = 0; n <= 100; ++n) {
        const std::vector<unsigned char> bytes = RandomBytes(rng, n);
        std::vector<char> text((n + 2) / 3 * 4 + 1);
        Base64_Encode(bytes.data(), n, text.data(), text.size());
        ASSERT_EQ(std::strlen(text.data()), text.size() - 1) << n;

        // Bytes: a buffer of exactly the decoded length, no terminator.
        const size_t decodedLength = Base64_DecodedLength(text.data());
        ASSERT_EQ(decodedLength, n);
        Guarded out(decodedLength);
        Base64_Decode(text.data(), out.size(), out.data(), false);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.data())) << n;
        EXPECT_TRUE(out.GuardIntact()) << n;

        // Text: the usual 3 * length / 4 + 4 buffer with a terminator after the data.
        const size_t textLength = text.size() - 1;
        Guarded withTerminator(3 * textLength / 4 + 4);
        Base64_Decode(text.data(), withTerminator.size(), withTerminator.data(), true);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), withTerminator.data())) << n;
        EXPECT_EQ(withTerminator.data()[n], 0) << n;
        EXPECT_TRUE(withTerminator.GuardIntact()) << n;
    }
}

TEST(Base64, DecodedLengthJudgesTheLastGroup) {
    const std::pair<const char*, size_t> cases[] = {
        {"", 0},         {"QQ==", 1},     {"QUI=", 2},    {"QUJD", 3},     {"QUJDQQ==", 4},
        {"QUJDQQ", 4},   {"QUJDQUI", 5},  {"Q", 0},       {"QUJDQ", 3},    {"QUJDQ!==", 3},
        {"QUJDQU!D", 4},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Base64_DecodedLength(text), expected) << text;
    EXPECT_EQ(Base64_DecodedLength(nullptr), 0u);
}

TEST(Base64, DecodeStopsAtTheFirstCharacterOutsideTheAlphabet) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"QU!D", "A"},          // two characters before the stop give one byte
        {"QUJD*QUJD", "ABC"},   // a full group survives, nothing after the stop
        {"QUJDQUI-QQ==", "ABCAB"},
        {"QQ==QUJD", "A"},      // '=' ends the text
        {"Q\nUJD", ""},
        {"QUJ", "AB"},
    };
    for (const auto& c : cases) {
        Guarded out(32);
        Base64_Decode(c.text, out.size(), out.data(), true);
        EXPECT_STREQ(out.text(), c.expected) << c.text;
    }
}

TEST(Base64, DecodeNeverWritesPastTheOutputSize) {
    // Fits exactly, cut short, with and without the terminator.
    {
        Guarded out(2);
        Base64_Decode("QUJDRA==", out.size(), out.data(), false);
        EXPECT_EQ(std::string(out.text(), 2), "AB");
        EXPECT_TRUE(out.GuardIntact());
    }
    {
        Guarded out(3);
        Base64_Decode("QUJDRA==", out.size(), out.data(), true);
        EXPECT_STREQ(out.text(), "AB");
        EXPECT_TRUE(out.GuardIntact());
    }
    {
        Guarded out(0);
        Base64_Decode("QUJDRA==", out.size(), out.data(), true);
        EXPECT_TRUE(out.GuardIntact());
    }
    // Garbage of every shape into buffers of every small size.
    const char pool[] = "ABCZabz09+/====!@ \n\x80\xFF-_.";
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text(rng() % 24, ' ');
        for (char& c : text) c = pool[rng() % (sizeof pool - 1)];
        const size_t size = rng() % 12;
        const bool terminate = rng() & 1;
        Guarded out(size);
        Base64_Decode(text.c_str(), size, out.data(), terminate);
        ASSERT_TRUE(out.GuardIntact()) << '"' << text << "\" size " << size;
        if (terminate && size > 0) {
            ASSERT_NE(std::memchr(out.data(), 0, size), nullptr) << text;
        }
    }
}

TEST(Base64, EncodeIntoTooSmallBufferRaisesAndWritesNothingPastIt) {
    struct Case {
        size_t n;
        size_t size;
        const char* message;
    };
    const Case cases[] = {
        {3, 4, "encoded size 4, buffer size 4\n"},  // no room for the terminator
        {5, 3, "encoded size 8, buffer size 3\n"},
        {1, 0, "encoded size 4, buffer size 0\n"},
        {0, 0, "encoded size 0, buffer size 0\n"},
    };
    const std::string prefix = "base64_encode:: error too small a buffer passed in to base64_encode, ";
    for (const auto& c : cases) {
        Error_ClearPending();
        Guarded out(c.size);
        Base64_Encode("abcdef", c.n, out.text(), out.size());
        EXPECT_TRUE(Error_Pending()) << c.message;
        EXPECT_EQ(Error_LastText(), prefix + c.message);
        EXPECT_TRUE(out.GuardIntact()) << c.message;
        if (c.size > 0) {
            EXPECT_EQ(out.data()[0], 0) << c.message;
        }
    }
    Error_ClearPending();
    Guarded exact(5);
    Base64_Encode("abc", 3, exact.text(), exact.size());
    EXPECT_FALSE(Error_Pending());
    EXPECT_STREQ(exact.text(), "YWJj");
}

// ---- maths ----

TEST(MathFModPositive, Table) {
    struct Case {
        float x, m, expected;
    };
    const Case cases[] = {
        {-30.0f, 360.0f, 330.0f}, {725.0f, 360.0f, 5.0f},  {-1.0f, 360.0f, 359.0f},
        {360.0f, 360.0f, 0.0f},   {-360.0f, 360.0f, 0.0f}, {0.0f, 360.0f, 0.0f},
        {359.5f, 360.0f, 359.5f}, {-1e-10f, 360.0f, 0.0f}, {-7.5f, 2.0f, 0.5f},
        {5.0f, 0.0f, 5.0f},       {-5.0f, 0.0f, -5.0f},    {-5.0f, -3.0f, -5.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(Math_FModPositive(c.x, c.m), c.expected) << c.x << " mod " << c.m;
}

TEST(NextPowerOfTwo, Table) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {65, 128}, {1000, 1024},
        {0x40000001u, 0x80000000u}, {0x80000000u, 0x80000000u}, {0x80000001u, 0},
    };
    for (const auto& [v, expected] : cases) EXPECT_EQ(NextPowerOfTwo(v), expected) << v;
}

// ---- strings and paths ----

TEST(PathGetDirectory, Table) {
    struct Case {
        const char* path;
        bool keep;
        const char* expected;
    };
    const Case cases[] = {
        {"games/drift/data.win", false, "games/drift"},
        {"games/drift/data.win", true, "games/drift/"},
        {"C:\\games\\data.win", false, "C:\\games"},
        {"a\\b/c", false, "a\\b"},
        {"a/b\\c", true, "a/b\\"},
        {"data.win", false, ""},
        {"data.win", true, ""},
        {"/data.win", false, ""},
        {"/data.win", true, "/"},
        {"dir/", false, "dir"},
        {"", false, ""},
        {nullptr, true, ""},
        {"\xE6\xB8\xB8\xE6\x88\x8F/\xE6\x95\xB0\xE6\x8D\xAE.win", false, "\xE6\xB8\xB8\xE6\x88\x8F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TakeString(Path_GetDirectory(c.path, c.keep)), c.expected)
            << (c.path ? c.path : "null") << " keep " << c.keep;
}

TEST(StringWideToNarrow, KeepsTheLowByteOfEachUnit) {
    EXPECT_EQ(TakeString(String_WideToNarrow(u"/home/user/data.win")), "/home/user/data.win");
    EXPECT_EQ(TakeString(String_WideToNarrow(u"")), "");
    EXPECT_EQ(TakeString(String_WideToNarrow(u"\u0141x")), "\x41x");
    EXPECT_EQ(String_WideToNarrow(nullptr), nullptr);
}

// ---- cArray ----

std::vector<int> g_deleted;

struct Tracked {
    explicit Tracked(int i) : id(i) {}
    ~Tracked() { g_deleted.push_back(id); }
    int id;
};

TEST(CArray, SetLengthGrowsWithNullsAndShrinksWithoutTouchingElements) {
    int values[4] = {0, 1, 2, 3};
    cArray<int*> a;
    EXPECT_FALSE(a.ReleaseElement(0));
    a.SetLength(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i], nullptr);
        a[i] = &values[i];
    }
    a.SetLength(10);
    EXPECT_EQ(a.length, 10);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], &values[i]);
    for (int i = 3; i < 10; ++i) EXPECT_EQ(a[i], nullptr);

    a.SetLength(2);
    EXPECT_EQ(a.length, 2);
    EXPECT_EQ(a[1], &values[1]);
    // Growing again shows nulls where the dropped entries were.
    a.SetLength(3);
    EXPECT_EQ(a[2], nullptr);

    EXPECT_TRUE(a.ReleaseElement(0));
    EXPECT_EQ(a[0], nullptr);
    EXPECT_FALSE(a.ReleaseElement(3));
    EXPECT_FALSE(a.ReleaseElement(-1));

    a.SetLength(0);
    EXPECT_EQ(a.length, 0);
    EXPECT_EQ(a.items, nullptr);
    EXPECT_EQ(values[2], 2);
}

TEST(CArray, OwningDeleteDeletesEachElementExactlyOnce) {
    g_deleted.clear();
    cArray<Tracked*>* a = new cOwningArrayDelete<Tracked*>();
    a->SetLength(5);
    for (int i = 0; i < 5; ++i) (*a)[i] = new Tracked(i);

    a->SetLength(2);  // drops 2, 3, 4 in rising order
    EXPECT_EQ(g_deleted, (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(a->ReleaseElement(0));
    EXPECT_EQ((*a)[0], nullptr);
    EXPECT_FALSE(a->ReleaseElement(2));
    a->SetLength(4);  // new null entries are skipped on the way out

    delete a;  // through the base: the owning destructor still deletes
    EXPECT_EQ(g_deleted, (std::vector<int>{2, 3, 4, 0, 1}));

    g_deleted.clear();
    {
        cOwningArrayDelete<Tracked*> b;
        b.SetLength(2);
        b[0] = new Tracked(10);
        b[1] = new Tracked(11);
        b.SetLength(0);
        EXPECT_EQ(b.items, nullptr);
    }
    EXPECT_EQ(g_deleted, (std::vector<int>{10, 11}));
}

// A double free or a leak here shows under the sanitizer build.
TEST(CArray, OwningFreeFreesEachBlockOnce) {
    auto* a = new cOwningArrayFree<char*>();
    a->SetLength(4);
    for (int i = 0; i < 3; ++i) {
        (*a)[i] = static_cast<char*>(KV_ALLOC(8, true));
        (*a)[i][0] = static_cast<char>('a' + i);
    }
    a->SetLength(2);
    EXPECT_EQ((*a)[1][0], 'b');
    EXPECT_TRUE(a->ReleaseElement(1));
    EXPECT_FALSE(a->ReleaseElement(2));
    EXPECT_EQ((*a)[1], nullptr);
    delete static_cast<cArray<char*>*>(a);
}

}  // namespace
