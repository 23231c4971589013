// SHA-1 (FIPS 180, RFC 3174) and MD5 (RFC 1321) as incremental contexts:
// start, add bytes any number of times, finish. The caller owns the context
// (as a rule a local); nothing is allocated and nothing is shared, so digests
// may run on any thread at once.
//
// Hexadecimal forms: SHA-1 is the words H0..H4 as "%08x" each (40 digits),
// MD5 the 16 digest bytes as "%02x" each (32 digits), lowercase.
#pragma once
#include <cstdint>

struct SHA1Context {
    uint32_t digest[5];   // chaining words H0..H4; the digest once finished
    uint32_t lengthLow;   // message length in bits, low word
    uint32_t lengthHigh;  // and high word
    uint8_t block[64];    // the block being filled
    int32_t blockIndex;   // bytes in the block, 0..64
    int32_t computed;     // nonzero once finished
    int32_t corrupted;    // nonzero after a misuse or a length past 2^64 - 1 bits
};

struct MD5Context {
    uint32_t bitCount[2];  // message length in bits, low word first
    uint32_t state[4];     // chaining values A, B, C, D
    uint8_t input[64];     // the block being filled
    uint8_t digest[16];    // written by MD5_Final
};

void SHA1_Init(SHA1Context* context);
// Bytes added after SHA1_Final mark the context corrupted and are not used.
void SHA1_Update(SHA1Context* context, const void* bytes, uint32_t count);
// Compresses the full block into H0..H4 and empties it.
void SHA1_ProcessBlock(SHA1Context* context);
// Pads and finishes once (a second call changes nothing and answers true);
// false when the context is corrupted, its words then meaning nothing.
bool SHA1_Final(SHA1Context* context);
// The 40 digits and a terminator.
void SHA1_ToHex(const SHA1Context* context, char out[41]);

void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const void* bytes, uint32_t count);
// One block, given as sixteen words read little-endian from its bytes.
void MD5_Transform(uint32_t state[4], const uint32_t words[16]);
// Pads, finishes and stores the digest; the rest of the context stays as it was.
void MD5_Final(MD5Context* context);
// The 32 digits and a terminator.
void MD5_ToHex(const MD5Context* context, char out[33]);
