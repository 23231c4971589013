// CByteStream: a small growable byte stream with a cursor. Little-endian
// numbers, counted strings, raw bytes, hexadecimal text in and out, and zlib
// inflation. The ds text form is written and read through it; sprite loading
// inflates compressed image data with ZDecompressStream.
//
// Invariants:
// - size is the number of bytes the block holds (for a written stream the
//   allocated size, which may run ahead of the data); cursor is the next byte
//   read or written, and after writing the number of bytes written.
// - Streams stay below 2^31 bytes: a write that would pass that fails.
// - Nothing is ever read outside the block: a read that starts before the
//   end and runs past it takes the bytes that are there, padded with zeros,
//   and leaves the cursor at the end; at or past the end it yields 0.
// - A borrowed block belongs to someone else: the stream neither grows nor
//   frees it, and must not outlive it.
// - Blocks come from the memory manager, zero-filled.
// One thread at a time; no lock.
#pragma once
#include <cstdint>

class CByteStream {
public:
    // A zero-filled block of initialSize bytes (none for 0 or less).
    explicit CByteStream(int64_t initialSize = 0);
    ~CByteStream();
    CByteStream(const CByteStream&) = delete;
    CByteStream& operator=(const CByteStream&) = delete;

    // The leading run of complete digit pairs (0-9, A-F, a-f) decoded, high
    // nibble first; the rest of the text (an odd last digit, a non-digit pair)
    // is ignored. Cursor 0. A null or empty text changes nothing.
    void SetFromHex(const char* text);
    // Bytes 0 to cursor - 1 as upper-case digit pairs in a new zero-terminated
    // block (the caller frees it); null when the cursor is 0 or less.
    char* ToHex() const;
    int32_t Size() const { return static_cast<int32_t>(size); }

    // Copies up to count bytes from the cursor and advances past them; the
    // number copied (0 with no destination or nothing left).
    int64_t Read(void* destination, int64_t count);
    int32_t ReadInt32();
    int64_t ReadInt64();
    double ReadDouble();
    // A counted string as a new zero-terminated block (the caller frees it),
    // null for a count of 0 or below. A count beyond the bytes left gives the
    // shorter text that is there.
    char* ReadString();
    // origin 0: from the start, 1: from the cursor, 2: from the end; any other
    // origin leaves the cursor. The new cursor.
    int64_t Seek(int64_t offset, int32_t origin);

    // Appends count bytes at the cursor, growing; count, or 0 when nothing was
    // written (no data, a count of 0 or less, no memory, a stream too large).
    int64_t Write(const void* data, int64_t count);
    void WriteInt32(int32_t value);
    void WriteInt64(int64_t value);
    void WriteDouble(double value);
    // The text's byte count, then its bytes (count 0 for null).
    void WriteString(const char* text);

    // Inflates the zlib stream from the cursor to the end into destination:
    // 0 when the stream ended, -3 for damaged data or input that ran out, -4
    // without memory, -1 when the destination cannot grow.
    int32_t Inflate(CByteStream* destination);

    bool borrowed = false;
    int64_t size = 0;
    int64_t cursor = 0;
    uint8_t* block = nullptr;

private:
    // Room for k bytes at the cursor: grows the block to
    // max(cursor + k, 2 x size) when fewer remain. False when it cannot.
    bool Reserve(int64_t k);
    void ReadFixed(void* out, int64_t n);
};

// A new stream holding the inflated data of the block at the source's cursor:
// a 4-byte length L and L bytes of zlib data, borrowed in place, the source's
// cursor moving past them; with no length there (L = 0, or the cursor at the
// end) the source's whole block from its first byte. Its cursor is 0. Null
// when the data does not inflate. Prints "ZDecompressStream %d\n" and
// "Done ZDecompressStream\n" on the system console.
CByteStream* ZDecompressStream(CByteStream* source);
