// Whole ranges of bytes in and out of buffers: copies between buffers and
// plain memory, fills, Base64, digests and checksums, zlib compression, and
// buffers saved to and loaded from files through the file sandbox.
//
// Ranges are (offset, size) pairs; a negative size means up to the end. Three
// rules recur:
// - the used range (save, Base64, compression): the offset is kept inside the
//   used bytes (an offset at or past the end selects the last used byte) and
//   the count is cut to them; a buffer with nothing used gives an empty range;
// - the sized range (MD5, SHA-1, CRC-32): the same over the whole size, except
//   that a wrap buffer brings the offset into the buffer, takes the count as
//   given and continues at offset 0 after its last byte;
// - the copy rule of Buffer_CopyMemory.
// Nothing here ever touches a byte outside either block: ranges are cut or
// wrapped, and a copy that cannot be done copies nothing. Main thread only,
// like the builtins; nothing here locks.
#pragma once
#include <cstdint>
#include <string>

#include "runner/core/buffer.h"
#include "runner/core/value.h"

// Copies `count` bytes (all of the source when negative) from source[offset]
// into the buffer at destOffset. With `grow` and a grow buffer the buffer is
// resized to fit exactly; otherwise the count is cut to what fits, or the
// destination wraps (wrapDest), and the source wraps with wrapSource. The
// used size follows the bytes written. Returns the offset after the last byte
// written, or -1 when nothing could be copied. Unasserted: the zip jobs copy
// on their workers.
int32_t Buffer_CopyMemory(IBuffer* dest, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                          int32_t count, int32_t destOffset, bool grow, bool wrapDest, bool wrapSource);
// The same rules between two plain blocks (no growth, no used size).
int32_t Memory_CopyWrapped(uint8_t* dest, int32_t destLength, const uint8_t* source, int32_t sourceLength,
                           int32_t sourceOffset, int32_t count, int32_t destOffset, bool wrapDest, bool wrapSource);

// Copies from this buffer's whole block (its size, not its used size) into
// dest. With skip, nothing happens when the used bytes from sourceOffset on
// are none.
void Buffer_Copy(IBuffer* source, int32_t sourceOffset, int32_t count, IBuffer* dest, int32_t destOffset, bool skip);

// Copies count elements of size bytes from sourceOffset + i x sourceStride to
// destOffset + i x destStride (offsets inside their buffers, size and count
// not negative). A grow destination first grows to hold the last element; an
// index outside a buffer wraps in a wrap buffer and otherwise ends the copy,
// bytes already copied staying.
void Buffer_CopyStride(IBuffer* source, int32_t sourceOffset, int32_t size, int32_t count, int32_t sourceStride,
                       IBuffer* dest, int32_t destOffset, int32_t destStride);

// Writes the value (as buffer_write stores it; buffer_u16 and buffer_u32 read
// as 32-bit integers first) again and again from offset over size bytes
// (the buffer's size when negative). stride < 1: elements at multiples of the
// alignment, gaps between them; stride >= 1: elements of min(element, stride)
// bytes every stride bytes. Gaps are zeroed with zeroGaps, else skipped; a
// tail shorter than an element is left alone.
void Buffer_Fill(IBuffer* buffer, int32_t offset, int32_t size, int32_t dataType, const RValue* value,
                 int32_t stride, bool zeroGaps);

// The used range as Base64 text (empty for an empty range).
std::string Buffer_Base64Encode(const IBuffer* buffer, int32_t offset, int32_t size);
// Decodes the text and copies its bytes in at destOffset (count bytes, all
// when negative) by the copy rule; false for a text that decodes to nothing.
bool Buffer_Base64Decode(IBuffer* buffer, const char* text, int32_t destOffset, int32_t count);

// Digests of the sized range as lowercase hexadecimal; false (nothing
// computed) for a buffer of size 0.
bool Buffer_MD5(const IBuffer* buffer, int32_t offset, int32_t size, std::string* hex);
bool Buffer_SHA1(const IBuffer* buffer, int32_t offset, int32_t size, std::string* hex);
// The CRC-32 register of the sized range without its final inversion (the
// complement of the usual CRC-32); false for a buffer of size 0.
bool Buffer_CRC32(const IBuffer* buffer, int32_t offset, int32_t size, uint32_t* crc);

// The used range as one zlib stream at the default level: a memory-manager
// block the caller owns, null for an empty range or a zlib failure.
uint8_t* Buffer_Compress(const IBuffer* buffer, int32_t offset, int32_t size, int32_t* length);
// Inflates the whole used contents as one zlib stream (its header required):
// a memory-manager block the caller owns, null (the reason logged) for
// anything that is not a whole zlib stream, or one whose output would pass
// the largest buffer. The output grows geometrically.
uint8_t* Buffer_Decompress(const IBuffer* buffer, int32_t* length);
// The cap on one stream's output; tests lower it.
void Buffer_SetDecompressLimit(uint32_t bytes);

// Saves the used range as a file of the save area (an empty range saves an
// empty file); false when the sandbox refuses the name or the write fails.
bool Buffer_Save(const IBuffer* buffer, const char* name, int32_t offset, int32_t size);
// Reads the file (save area first, then the game's folder) and copies
// size bytes from fileOffset (all when negative) into the buffer at
// destOffset: a grow buffer grows to fit, a wrap buffer wraps, others take
// what fits. True whenever the file was read, also when nothing fitted; false
// for URLs and files that cannot be read.
bool Buffer_Load(IBuffer* buffer, const char* name, int32_t fileOffset, int32_t size, int32_t destOffset);
// A new buffer slot holding the whole file (a grow buffer of alignment 1 at
// position 0), or -1 when it cannot be read.
int32_t Buffer_LoadNew(const char* name);
