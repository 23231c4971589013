// SHA-1 and MD5. Whole blocks are compressed straight from the caller's bytes;
// only a partial block is copied into the context.
#include "runner/base/digest.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void StoreBigEndian(uint8_t* p, uint32_t x) {
    p[0] = uint8_t(x >> 24);
    p[1] = uint8_t(x >> 16);
    p[2] = uint8_t(x >> 8);
    p[3] = uint8_t(x);
}

inline uint32_t LoadLittleEndian(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLittleEndian(uint8_t* p, uint32_t x) {
    p[0] = uint8_t(x);
    p[1] = uint8_t(x >> 8);
    p[2] = uint8_t(x >> 16);
    p[3] = uint8_t(x >> 24);
}

const char kHexDigits[] = "0123456789abcdef";

// ---- SHA-1 ---------------------------------------------------------------------

// The message schedule is kept as a ring of 16 words: word t (t >= 16) only
// needs words t-3, t-8, t-14 and t-16.
inline uint32_t Sha1Word(uint32_t w[16], int t) {
    if (t < 16) return w[t];
    const uint32_t x = Rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
    w[t & 15] = x;
    return x;
}

void Sha1Compress(uint32_t h[5], const uint8_t* block) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian(block + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    auto round = [&](uint32_t f, uint32_t k, uint32_t word) {
        const uint32_t t = Rotl(a, 5) + f + e + k + word;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    };
    for (int t = 0; t < 20; ++t) round(d ^ (b & (c ^ d)), 0x5A827999u, Sha1Word(w, t));
    for (int t = 20; t < 40; ++t) round(b ^ c ^ d, 0x6ED9EBA1u, Sha1Word(w, t));
    for (int t = 40; t < 60; ++t) round((b & c) | (d & (b | c)), 0x8F1BBCDCu, Sha1Word(w, t));
    for (int t = 60; t < 80; ++t) round(b ^ c ^ d, 0xCA62C1D6u, Sha1Word(w, t));
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// ---- MD5 -----------------------------------------------------------------------

inline uint32_t Md5F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t Md5G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t Md5H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t Md5I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

template <uint32_t (*F)(uint32_t, uint32_t, uint32_t)>
inline void Md5Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t k) {
    a = b + Rotl(a + F(b, c, d) + x + k, s);
}

void Md5TransformBytes(uint32_t state[4], const uint8_t* block) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) words[i] = LoadLittleEndian(block + 4 * i);
    MD5_Transform(state, words);
}

const uint8_t kMd5Padding[64] = {0x80};

}  // namespace

void SHA1_Init(SHA1Context* c) {
    c->digest[0] = 0x67452301u;
    c->digest[1] = 0xEFCDAB89u;
    c->digest[2] = 0x98BADCFEu;
    c->digest[3] = 0x10325476u;
    c->digest[4] = 0xC3D2E1F0u;
    c->lengthLow = 0;
    c->lengthHigh = 0;
    c->blockIndex = 0;
    c->computed = 0;
    c->corrupted = 0;
}

void SHA1_Update(SHA1Context* c, const void* bytes, uint32_t count) {
    if (count == 0) return;
    if (c->computed || c->corrupted) {
        c->corrupted = 1;
        return;
    }
    // The message may not reach 2^64 bits: the padding could not say its length.
    const uint64_t bits = uint64_t(c->lengthHigh) << 32 | c->lengthLow;
    const uint64_t added = uint64_t(count) * 8;
    if (added > UINT64_MAX - bits) {
        c->corrupted = 1;
        return;
    }
    c->lengthLow = uint32_t(bits + added);
    c->lengthHigh = uint32_t((bits + added) >> 32);

    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t n = count;
    if (c->blockIndex > 0) {
        const uint32_t take = n < uint32_t(64 - c->blockIndex) ? n : uint32_t(64 - c->blockIndex);
        std::memcpy(c->block + c->blockIndex, p, take);
        c->blockIndex += int32_t(take);
        p += take;
        n -= take;
        if (c->blockIndex < 64) return;
        SHA1_ProcessBlock(c);
    }
    for (; n >= 64; p += 64, n -= 64) Sha1Compress(c->digest, p);
    std::memcpy(c->block, p, n);
    c->blockIndex = int32_t(n);
}

void SHA1_ProcessBlock(SHA1Context* c) {
    Sha1Compress(c->digest, c->block);
    c->blockIndex = 0;
}

bool SHA1_Final(SHA1Context* c) {
    if (c->corrupted) return false;
    if (c->computed) return true;
    int32_t i = c->blockIndex;
    c->block[i++] = 0x80;
    if (i > 56) {
        std::memset(c->block + i, 0, size_t(64 - i));
        SHA1_ProcessBlock(c);
        i = 0;
    }
    std::memset(c->block + i, 0, size_t(56 - i));
    StoreBigEndian(c->block + 56, c->lengthHigh);
    StoreBigEndian(c->block + 60, c->lengthLow);
    SHA1_ProcessBlock(c);
    c->computed = 1;
    return true;
}

void SHA1_ToHex(const SHA1Context* c, char out[41]) {
    for (int w = 0; w < 5; ++w)
        for (int i = 0; i < 8; ++i) out[w * 8 + i] = kHexDigits[(c->digest[w] >> (28 - 4 * i)) & 15];
    out[40] = '\0';
}

void MD5_Init(MD5Context* c) {
    c->bitCount[0] = 0;
    c->bitCount[1] = 0;
    c->state[0] = 0x67452301u;
    c->state[1] = 0xEFCDAB89u;
    c->state[2] = 0x98BADCFEu;
    c->state[3] = 0x10325476u;
}

void MD5_Update(MD5Context* c, const void* bytes, uint32_t count) {
    if (count == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t index = (c->bitCount[0] >> 3) & 63;
    const uint32_t bits = count << 3;
    c->bitCount[0] += bits;
    if (c->bitCount[0] < bits) ++c->bitCount[1];
    c->bitCount[1] += count >> 29;

    const uint32_t room = 64 - index;
    uint32_t i = 0;
    if (count >= room) {
        std::memcpy(c->input + index, p, room);
        Md5TransformBytes(c->state, c->input);
        for (i = room; count - i >= 64; i += 64) Md5TransformBytes(c->state, p + i);
        index = 0;
    }
    std::memcpy(c->input + index, p + i, count - i);
}

void MD5_Transform(uint32_t state[4], const uint32_t x[16]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    Md5Step<Md5F>(a, b, c, d, x[0], 7, 0xd76aa478u);
    Md5Step<Md5F>(d, a, b, c, x[1], 12, 0xe8c7b756u);
    Md5Step<Md5F>(c, d, a, b, x[2], 17, 0x242070dbu);
    Md5Step<Md5F>(b, c, d, a, x[3], 22, 0xc1bdceeeu);
    Md5Step<Md5F>(a, b, c, d, x[4], 7, 0xf57c0fafu);
    Md5Step<Md5F>(d, a, b, c, x[5], 12, 0x4787c62au);
    Md5Step<Md5F>(c, d, a, b, x[6], 17, 0xa8304613u);
    Md5Step<Md5F>(b, c, d, a, x[7], 22, 0xfd469501u);
    Md5Step<Md5F>(a, b, c, d, x[8], 7, 0x698098d8u);
    Md5Step<Md5F>(d, a, b, c, x[9], 12, 0x8b44f7afu);
    Md5Step<Md5F>(c, d, a, b, x[10], 17, 0xffff5bb1u);
    Md5Step<Md5F>(b, c, d, a, x[11], 22, 0x895cd7beu);
    Md5Step<Md5F>(a, b, c, d, x[12], 7, 0x6b901122u);
    Md5Step<Md5F>(d, a, b, c, x[13], 12, 0xfd987193u);
    Md5Step<Md5F>(c, d, a, b, x[14], 17, 0xa679438eu);
    Md5Step<Md5F>(b, c, d, a, x[15], 22, 0x49b40821u);

    Md5Step<Md5G>(a, b, c, d, x[1], 5, 0xf61e2562u);
    Md5Step<Md5G>(d, a, b, c, x[6], 9, 0xc040b340u);
    Md5Step<Md5G>(c, d, a, b, x[11], 14, 0x265e5a51u);
    Md5Step<Md5G>(b, c, d, a, x[0], 20, 0xe9b6c7aau);
    Md5Step<Md5G>(a, b, c, d, x[5], 5, 0xd62f105du);
    Md5Step<Md5G>(d, a, b, c, x[10], 9, 0x02441453u);
    Md5Step<Md5G>(c, d, a, b, x[15], 14, 0xd8a1e681u);
    Md5Step<Md5G>(b, c, d, a, x[4], 20, 0xe7d3fbc8u);
    Md5Step<Md5G>(a, b, c, d, x[9], 5, 0x21e1cde6u);
    Md5Step<Md5G>(d, a, b, c, x[14], 9, 0xc33707d6u);
    Md5Step<Md5G>(c, d, a, b, x[3], 14, 0xf4d50d87u);
    Md5Step<Md5G>(b, c, d, a, x[8], 20, 0x455a14edu);
    Md5Step<Md5G>(a, b, c, d, x[13], 5, 0xa9e3e905u);
    Md5Step<Md5G>(d, a, b, c, x[2], 9, 0xfcefa3f8u);
    Md5Step<Md5G>(c, d, a, b, x[7], 14, 0x676f02d9u);
    Md5Step<Md5G>(b, c, d, a, x[12], 20, 0x8d2a4c8au);

    Md5Step<Md5H>(a, b, c, d, x[5], 4, 0xfffa3942u);
    Md5Step<Md5H>(d, a, b, c, x[8], 11, 0x8771f681u);
    Md5Step<Md5H>(c, d, a, b, x[11], 16, 0x6d9d6122u);
    Md5Step<Md5H>(b, c, d, a, x[14], 23, 0xfde5380cu);
    Md5Step<Md5H>(a, b, c, d, x[1], 4, 0xa4beea44u);
    Md5Step<Md5H>(d, a, b, c, x[4], 11, 0x4bdecfa9u);
    Md5Step<Md5H>(c, d, a, b, x[7], 16, 0xf6bb4b60u);
    Md5Step<Md5H>(b, c, d, a, x[10], 23, 0xbebfbc70u);
    Md5Step<Md5H>(a, b, c, d, x[13], 4, 0x289b7ec6u);
    Md5Step<Md5H>(d, a, b, c, x[0], 11, 0xeaa127fau);
    Md5Step<Md5H>(c, d, a, b, x[3], 16, 0xd4ef3085u);
    Md5Step<Md5H>(b, c, d, a, x[6], 23, 0x04881d05u);
    Md5Step<Md5H>(a, b, c, d, x[9], 4, 0xd9d4d039u);
    Md5Step<Md5H>(d, a, b, c, x[12], 11, 0xe6db99e5u);
    Md5Step<Md5H>(c, d, a, b, x[15], 16, 0x1fa27cf8u);
    Md5Step<Md5H>(b, c, d, a, x[2], 23, 0xc4ac5665u);

    Md5Step<Md5I>(a, b, c, d, x[0], 6, 0xf4292244u);
    Md5Step<Md5I>(d, a, b, c, x[7], 10, 0x432aff97u);
    Md5Step<Md5I>(c, d, a, b, x[14], 15, 0xab9423a7u);
    Md5Step<Md5I>(b, c, d, a, x[5], 21, 0xfc93a039u);
    Md5Step<Md5I>(a, b, c, d, x[12], 6, 0x655b59c3u);
    Md5Step<Md5I>(d, a, b, c, x[3], 10, 0x8f0ccc92u);
    Md5Step<Md5I>(c, d, a, b, x[10], 15, 0xffeff47du);
    Md5Step<Md5I>(b, c, d, a, x[1], 21, 0x85845dd1u);
    Md5Step<Md5I>(a, b, c, d, x[8], 6, 0x6fa87e4fu);
    Md5Step<Md5I>(d, a, b, c, x[15], 10, 0xfe2ce6e0u);
    Md5Step<Md5I>(c, d, a, b, x[6], 15, 0xa3014314u);
    Md5Step<Md5I>(b, c, d, a, x[13], 21, 0x4e0811a1u);
    Md5Step<Md5I>(a, b, c, d, x[4], 6, 0xf7537e82u);
    Md5Step<Md5I>(d, a, b, c, x[11], 10, 0xbd3af235u);
    Md5Step<Md5I>(c, d, a, b, x[2], 15, 0x2ad7d2bbu);
    Md5Step<Md5I>(b, c, d, a, x[9], 21, 0xeb86d391u);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5_Final(MD5Context* c) {
    uint8_t bits[8];
    StoreLittleEndian(bits, c->bitCount[0]);
    StoreLittleEndian(bits + 4, c->bitCount[1]);
    const uint32_t index = (c->bitCount[0] >> 3) & 63;
    MD5_Update(c, kMd5Padding, index < 56 ? 56 - index : 120 - index);
    MD5_Update(c, bits, 8);
    for (int i = 0; i < 4; ++i) StoreLittleEndian(c->digest + 4 * i, c->state[i]);
}

void MD5_ToHex(const MD5Context* c, char out[33]) {
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHexDigits[c->digest[i] >> 4];
        out[2 * i + 1] = kHexDigits[c->digest[i] & 15];
    }
    out[32] = '\0';
}
