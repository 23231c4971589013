#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runner/base/digest.h"

namespace {

struct Vector {
    std::string message;
    const char* sha1;
    const char* md5;
};

// FIPS 180 / RFC 3174 and RFC 1321 messages, and runs of 'a' whose lengths sit
// on either side of where the padding needs a second block (55/56, 63/64, 119).
const std::vector<Vector>& Vectors() {
    static const std::vector<Vector> v = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "c12252ceda8be8994d5fa0290a47231c1d16aae3", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "32d10c7b8cf96570ca04ce37f2a19d84240d3a89", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "761c457bf73b14d27e9e9265c46f4b4dda11f940", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "50abf5706a150990a08b2c5ea40fa0e585554732", "57edf4a22be3c955ac49da2e2107b67a"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "8215ef0796a20bcaaae116d3876c664a"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259", "03dd8807a93175fb062dfb55dc7d359c"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a", "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699", "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5", "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d", "014842d480b571495a4a0363793f7367"},
        {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56", "8a7bd0732ed6a28ce75f6dabc90e1613"},
    };
    return v;
}

std::string Sha1Of(const std::vector<std::string_view>& parts) {
    SHA1Context c;
    SHA1_Init(&c);
    for (std::string_view p : parts) SHA1_Update(&c, p.data(), uint32_t(p.size()));
    EXPECT_TRUE(SHA1_Final(&c));
    char hex[41];
    SHA1_ToHex(&c, hex);
    return hex;
}

std::string Md5Of(const std::vector<std::string_view>& parts) {
    MD5Context c;
    MD5_Init(&c);
    for (std::string_view p : parts) MD5_Update(&c, p.data(), uint32_t(p.size()));
    MD5_Final(&c);
    char hex[33];
    MD5_ToHex(&c, hex);
    return hex;
}

TEST(Digest, PublishedVectorsInOneUpdate) {
    for (const Vector& v : Vectors()) {
        SCOPED_TRACE(v.message.size());
        EXPECT_EQ(Sha1Of({v.message}), v.sha1);
        EXPECT_EQ(Md5Of({v.message}), v.md5);
    }
}

// Every way of cutting each message into three updates (empty parts
// included), so that every fill level of the block meets every update size.
TEST(Digest, PublishedVectorsSplitAtEveryPoint) {
    for (const Vector& v : Vectors()) {
        const std::string_view m = v.message;
        for (size_t i = 0; i <= m.size(); ++i) {
            for (size_t j = i; j <= m.size(); ++j) {
                const std::vector<std::string_view> parts = {m.substr(0, i), m.substr(i, j - i), m.substr(j)};
                ASSERT_EQ(Sha1Of(parts), v.sha1) << m.size() << " cut at " << i << " and " << j;
                ASSERT_EQ(Md5Of(parts), v.md5) << m.size() << " cut at " << i << " and " << j;
            }
        }
    }
}

TEST(Digest, PublishedVectorsByteByByte) {
    for (const Vector& v : Vectors()) {
        std::vector<std::string_view> parts;
        for (size_t i = 0; i < v.message.size(); ++i) parts.push_back(std::string_view(v.message).substr(i, 1));
        EXPECT_EQ(Sha1Of(parts), v.sha1);
        EXPECT_EQ(Md5Of(parts), v.md5);
    }
}

TEST(Digest, MillionAInOneUpdateAndInUnevenPieces) {
    const std::string a(1000000, 'a');
    const char* sha1 = "34aa973cd4c4daa4f61eeb2bdbad27316534016f";
    const char* md5 = "7707d6ae4e027c70eea2a935c2296f21";
    EXPECT_EQ(Sha1Of({a}), sha1);
    EXPECT_EQ(Md5Of({a}), md5);

    // Pieces of 1, 2, ... 199 bytes in turn, so that block boundaries fall
    // everywhere inside an update; and the FIPS way, 1000 updates of 1000.
    std::vector<std::string_view> uneven, thousands;
    for (size_t at = 0, n = 1; at < a.size(); at += n, n = n % 199 + 1)
        uneven.push_back(std::string_view(a).substr(at, n));
    for (size_t at = 0; at < a.size(); at += 1000) thousands.push_back(std::string_view(a).substr(at, 1000));
    EXPECT_EQ(Sha1Of(uneven), sha1);
    EXPECT_EQ(Md5Of(uneven), md5);
    EXPECT_EQ(Sha1Of(thousands), sha1);
    EXPECT_EQ(Md5Of(thousands), md5);
}

TEST(Digest, EmptyUpdatesChangeNothing) {
    SHA1Context s;
    SHA1_Init(&s);
    SHA1_Update(&s, nullptr, 0);
    SHA1_Update(&s, "abc", 3);
    SHA1_Update(&s, nullptr, 0);
    ASSERT_TRUE(SHA1_Final(&s));
    char sha1[41];
    SHA1_ToHex(&s, sha1);
    EXPECT_STREQ(sha1, "a9993e364706816aba3e25717850c26c9cd0d89d");

    MD5Context m;
    MD5_Init(&m);
    MD5_Update(&m, nullptr, 0);
    MD5_Update(&m, "abc", 3);
    MD5_Update(&m, nullptr, 0);
    MD5_Final(&m);
    char md5[33];
    MD5_ToHex(&m, md5);
    EXPECT_STREQ(md5, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Digest, Sha1FinalTwiceKeepsTheDigest) {
    SHA1Context c;
    SHA1_Init(&c);
    SHA1_Update(&c, "abc", 3);
    ASSERT_TRUE(SHA1_Final(&c));
    ASSERT_TRUE(SHA1_Final(&c));
    char hex[41];
    SHA1_ToHex(&c, hex);
    EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digest, Sha1UpdateAfterFinalCorruptsTheContext) {
    SHA1Context c;
    SHA1_Init(&c);
    SHA1_Update(&c, "abc", 3);
    ASSERT_TRUE(SHA1_Final(&c));
    SHA1_Update(&c, "d", 1);
    EXPECT_NE(c.corrupted, 0);
    EXPECT_FALSE(SHA1_Final(&c));
    // A fresh start clears the misuse.
    SHA1_Init(&c);
    EXPECT_TRUE(SHA1_Final(&c));
}

TEST(Digest, Sha1LengthPast64BitsCorrupts) {
    SHA1Context c;
    SHA1_Init(&c);
    c.lengthLow = 0xFFFFFFF8u;
    c.lengthHigh = 0xFFFFFFFFu;
    SHA1_Update(&c, "x", 1);
    EXPECT_NE(c.corrupted, 0);
    EXPECT_FALSE(SHA1_Final(&c));
}

TEST(Digest, Md5BitCountCarriesIntoTheHighWord) {
    MD5Context c;
    MD5_Init(&c);
    c.bitCount[0] = 0xFFFFFFF8u;
    MD5_Update(&c, "ab", 2);
    EXPECT_EQ(c.bitCount[0], 8u);
    EXPECT_EQ(c.bitCount[1], 1u);
}

}  // namespace
