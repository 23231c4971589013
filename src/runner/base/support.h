// Small shared routines: hashing, CRC-32, Base64, a few maths and path helpers.
//
// Every routine that returns a string hands over a new memory-manager block;
// the caller frees it with KV_FREE.
#pragma once
#include <cstddef>
#include <cstdint>

// Hash and equality of the name-keyed hash maps. The hash is MurmurHash3
// x86_32 of the bytes (terminator excluded) with seed 0.
uint32_t String_Hash(const char* text);
bool String_Equal(const char* a, const char* b);
uint32_t MurmurHash3_32(const void* bytes, size_t length, uint32_t seed);

// The runner's CRC-32 is the register before the final inversion, i.e. the
// complement of the usual CRC-32 ("abc" gives 0xCADBBE3D). String hashes,
// buffer_crc32 and hash-table keys all rely on it as it is.
// Start-up calls Crc32_InitTable; the tables are compile-time constants, so it
// has nothing left to do and every thread may compute CRCs at any time.
void Crc32_InitTable();
uint32_t Crc32_Update(const void* bytes, int32_t length);  // length <= 0 gives 0xFFFFFFFF
uint32_t Crc32_String(const char* text);                    // null or empty gives 0xFFFFFFFF
// Crc32_Update(bytes, 8) in one step, for hashing a number's eight bytes.
uint32_t Crc32_Eight(const void* bytes);

// Writes 4 * ceil(n / 3) characters and a terminator. A buffer smaller than
// that raises an error and gets nothing past its end (an empty text if it has room).
void Base64_Encode(const void* bytes, size_t n, char* out, size_t size);
// Bytes the text decodes to, judged from its length and its last group.
size_t Base64_DecodedLength(const char* text);
// Decodes up to the terminator, a '=' or the first character outside the
// alphabet. Never writes more than size bytes; with terminate the last byte
// is kept for the terminator that follows the data.
void Base64_Decode(const char* text, size_t size, void* out, bool terminate);

// Remainder in [0, m); x unchanged when m <= 0.
float Math_FModPositive(float x, float m);
// Smallest power of two not below v (0 gives 0, above 2^31 wraps to 0).
uint32_t NextPowerOfTwo(uint32_t v);

// The part before the last '/' or '\\' (with it when keep is set); an empty
// string when there is none. Never null.
char* Path_GetDirectory(const char* path, bool keep);
// Low byte of every UTF-16 unit: only for plain ASCII paths. Null gives null.
char* String_WideToNarrow(const char16_t* text);

// Asks the user for a game file; the chosen path, or null when cancelled.
// Main thread only.
char* OpenFileDialog_Run();

// The vertex-buffer copy builtins ask whether a platform step follows the
// copy; here none does.
bool Stub_ReturnFalse();
