// Whole ranges of bytes in and out of buffers: copies with their wrap and
// grow rules, strides, fills, Base64, digests, zlib, and files through the
// sandbox, as the builtins reach them.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/sandbox_fixture.h"
#include "runner/core/reftype.h"
#include "runner/io/buffer_bulk.h"
#include "support/capture.h"
#include "support/value_text.h"

namespace {

// The bytes of a buffer's whole block.
std::vector<uint8_t> Bytes(const IBuffer* b) { return std::vector<uint8_t>(b->data, b->data + b->size); }

void SetBytes(IBuffer* b, const std::vector<uint8_t>& bytes) {
    std::memcpy(b->data, bytes.data(), bytes.size());
    b->usedSize = uint32_t(bytes.size());
}

TEST(BufferCopyMemory, RangesAreCutWrappedOrGrown) {
    const uint8_t source[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char* what;
        int32_t type;
        uint32_t size;
        int32_t sourceOffset, count, destOffset;
        bool wrapSource;
        int32_t answer;
        std::vector<uint8_t> after;
    } cases[] = {
        {"plain copy", BUFFER_FIXED, 4, 2, 2, 1, false, 3, {0, 2, 3, 0}},
        {"cut to the destination", BUFFER_FIXED, 4, 0, -1, 2, false, 4, {0, 0, 0, 1}},
        {"destination offset past the end", BUFFER_FIXED, 4, 0, 2, 4, false, -1, {0, 0, 0, 0}},
        {"negative destination offset counts as 0", BUFFER_FIXED, 4, 6, 5, -3, false, 2, {6, 7, 0, 0}},
        {"source offset past the source", BUFFER_FIXED, 4, 8, 1, 0, false, -1, {0, 0, 0, 0}},
        {"wrapping destination", BUFFER_WRAP, 4, 0, 6, 3, false, 1, {5, 2, 3, 4}},
        {"wrapping source (the answer wraps too)", BUFFER_GROW, 4, 5, 10, 0, true, 0, {5, 6, 7, 0, 1, 2, 3, 4, 5, 6}},
        {"negative source offset wraps from the end", BUFFER_FIXED, 4, -2, 3, 0, true, 3, {6, 7, 0, 0}},
        {"grow buffer grows to exactly the end", BUFFER_GROW, 4, 0, 3, 10, false, 13,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(c.size, c.type, 1);
        const int32_t answer =
            Buffer_CopyMemory(&b, source, 8, c.sourceOffset, c.count, c.destOffset, true, c.type == BUFFER_WRAP, c.wrapSource);
        EXPECT_EQ(answer, c.answer) << c.what;
        EXPECT_EQ(Bytes(&b), c.after) << c.what;
        EXPECT_LE(b.usedSize, b.size) << c.what;
    }
}

TEST(BufferCopyMemory, PlainBlocksFollowTheSameRules) {
    const uint8_t source[4] = {1, 2, 3, 4};
    uint8_t dest[3] = {0, 0, 0};
    EXPECT_EQ(Memory_CopyWrapped(dest, 3, source, 4, 1, 4, 2, true, true), 0);
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 3), (std::vector<uint8_t>{3, 4, 1}));
    EXPECT_EQ(Memory_CopyWrapped(dest, 0, source, 4, 0, 1, 0, false, false), -1);
    EXPECT_EQ(Memory_CopyWrapped(dest, 3, nullptr, 4, 0, 1, 0, false, false), -1);
}

TEST(BufferFill, ElementsSitOnTheAlignmentAndGapsAreZeroed) {
    struct Case {
        const char* what;
        int32_t type, alignment, dataType;
        double value;
        int32_t offset, size;
        std::vector<uint8_t> after;
    } cases[] = {
        {"u16 on alignment 4", BUFFER_FIXED, 4, BUFFER_U16, 0x1234, 0, 10, {0x34, 0x12, 0, 0, 0x34, 0x12, 0, 0, 0x34, 0x12}},
        {"u8 on alignment 1", BUFFER_FIXED, 1, BUFFER_U8, 7, 0, -1, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
        {"u8 on alignment 4", BUFFER_FIXED, 4, BUFFER_U8, 7, 0, -1, {7, 0, 0, 0, 7, 0, 0, 0, 7, 0}},
        {"an unaligned start begins with a gap", BUFFER_FIXED, 4, BUFFER_U8, 7, 2, 6, {9, 9, 0, 0, 7, 0, 0, 0, 9, 9}},
        {"a tail shorter than an element is left", BUFFER_FIXED, 1, BUFFER_S32, -1, 1, 6,
         {9, 0xFF, 0xFF, 0xFF, 0xFF, 9, 9, 9, 9, 9}},
        {"a wrap buffer continues at 0", BUFFER_WRAP, 1, BUFFER_U16, 0x0102, 8, 4, {2, 1, 9, 9, 9, 9, 9, 9, 2, 1}},
        {"an offset past a fixed buffer fills nothing", BUFFER_FIXED, 1, BUFFER_U8, 7, 10, 4, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
        {"an unknown type fills nothing", BUFFER_FIXED, 1, 14, 7, 0, 4, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(10, c.type, c.alignment);
        std::memset(b.data, 9, 10);
        const RValue value = Real(c.value);
        Buffer_Fill(&b, c.offset, c.size, c.dataType, &value, -1, true);
        EXPECT_EQ(Bytes(&b), c.after) << c.what;
    }
    // Many laps of a wrap buffer leave what the last one wrote.
    Buffer_Standard wrap(5, BUFFER_WRAP, 1);
    const RValue value = Real(0x030201);
    Buffer_Fill(&wrap, 0, 1000003, BUFFER_U32, &value, 4, true);
    std::vector<uint8_t> expected(5);
    for (int64_t i = 0; i + 4 <= 1000003; i += 4)
        for (int j = 0; j < 4; ++j) expected[(i + j) % 5] = uint8_t(j == 3 ? 0 : j + 1);
    EXPECT_EQ(Bytes(&wrap), expected);
    EXPECT_EQ(wrap.usedSize, 5u);
}

TEST(BufferFill, LargeFillsMatchElementByElement) {
    // The doubling copy of whole periods against a fill element by element.
    for (int32_t alignment : {1, 2, 8}) {
        Buffer_Standard fast(1 << 16, BUFFER_FIXED, alignment);
        const RValue value = Real(-2.5);
        Buffer_Fill(&fast, 3, 60000, BUFFER_F32, &value, -1, true);
        Buffer_Standard slow(1 << 16, BUFFER_FIXED, alignment);
        float f = -2.5f;
        int64_t pos = (3 + alignment - 1) / alignment * alignment;
        const int64_t period = (4 + alignment - 1) / alignment * alignment;
        int64_t used = 0;
        for (; 60003 - pos >= 4; pos += period) std::memcpy(slow.data + pos, &f, 4),
                                                          used = std::min<int64_t>(pos + period, 60003);
        EXPECT_EQ(Bytes(&fast), Bytes(&slow)) << alignment;
        EXPECT_EQ(fast.usedSize, uint32_t(used)) << "up to the last gap; the tail is left, " << alignment;
    }
}

TEST(BufferDigests, RangesOfTheSizeNotTheUsedBytes) {
    Buffer_Standard abc(3, BUFFER_FIXED, 1);
    std::memcpy(abc.data, "abc", 3);
    uint32_t crc = 0;
    ASSERT_TRUE(Buffer_CRC32(&abc, 0, -1, &crc));
    EXPECT_EQ(crc, 3403398717u);
    std::string hex;
    ASSERT_TRUE(Buffer_MD5(&abc, 0, -1, &hex));
    EXPECT_EQ(hex, "900150983cd24fb0d6963f7d28e17f72");
    ASSERT_TRUE(Buffer_SHA1(&abc, 0, -1, &hex));
    EXPECT_EQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");

    // An offset past the end reads the last byte; nothing used is needed.
    Buffer_Standard ten(10, BUFFER_FIXED, 1);
    ten.data[9] = 'z';
    ASSERT_TRUE(Buffer_CRC32(&ten, 100, 1, &crc));
    EXPECT_EQ(crc, ~uint32_t(::crc32(0, reinterpret_cast<const Bytef*>("z"), 1)));
    ASSERT_TRUE(Buffer_CRC32(&ten, 3, 0, &crc));
    EXPECT_EQ(crc, 4294967295u) << "an empty range";

    // A wrap buffer's range continues at 0 and may cover bytes twice.
    Buffer_Standard wrap(3, BUFFER_WRAP, 1);
    std::memcpy(wrap.data, "abc", 3);
    ASSERT_TRUE(Buffer_MD5(&wrap, -1, 5, &hex));
    EXPECT_EQ(hex, "55b86823c17f9e890a0ad01da651321a") << "md5 of cabca";

    Buffer_Standard empty(0, BUFFER_GROW, 1);
    EXPECT_FALSE(Buffer_CRC32(&empty, 0, -1, &crc));
    EXPECT_FALSE(Buffer_MD5(&empty, 0, -1, &hex));
}

TEST(BufferZlib, CompressionRoundTripsAndBadStreamsAreRefused) {
    Buffer_Standard b(4096, BUFFER_FIXED, 1);
    for (int i = 0; i < 4096; ++i) b.data[i] = uint8_t(i * 7 % 13);
    b.usedSize = 4096;
    int32_t length = 0;
    uint8_t* packed = Buffer_Compress(&b, 100, 1000, &length);
    ASSERT_NE(packed, nullptr);
    Buffer_Standard stream(packed, uint32_t(length), BUFFER_GROW, 1, true);
    stream.usedSize = stream.size;
    int32_t outLength = 0;
    uint8_t* unpacked = Buffer_Decompress(&stream, &outLength);
    ASSERT_NE(unpacked, nullptr);
    ASSERT_EQ(outLength, 1000);
    EXPECT_EQ(std::memcmp(unpacked, b.data + 100, 1000), 0);
    KV_FREE(unpacked);

    ConsoleCapture capture;
    // Raw deflate and a stream cut short are no zlib streams.
    Buffer_Standard cut(stream.data, uint32_t(length - 6), BUFFER_GROW, 1, false);
    cut.usedSize = cut.size;
    EXPECT_EQ(Buffer_Decompress(&cut, &outLength), nullptr);
    Buffer_Standard raw(stream.data + 2, uint32_t(length - 2), BUFFER_GROW, 1, false);
    raw.usedSize = raw.size;
    EXPECT_EQ(Buffer_Decompress(&raw, &outLength), nullptr);
    EXPECT_TRUE(capture.contains("inflate failed with error:")) << capture.all();

    // A stream that inflates past the limit stops at it.
    std::vector<uint8_t> zeros(1 << 20);
    uLongf bombLength = compressBound(uLong(zeros.size()));
    std::vector<uint8_t> bomb(bombLength);
    ASSERT_EQ(compress(bomb.data(), &bombLength, zeros.data(), uLong(zeros.size())), Z_OK);
    Buffer_Standard bombBuffer(bomb.data(), uint32_t(bombLength), BUFFER_GROW, 1, false);
    bombBuffer.usedSize = bombBuffer.size;
    Buffer_SetDecompressLimit(1 << 19);
    EXPECT_EQ(Buffer_Decompress(&bombBuffer, &outLength), nullptr);
    Buffer_SetDecompressLimit(BUFFER_MAX_SIZE);
    unpacked = Buffer_Decompress(&bombBuffer, &outLength);
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(outLength, 1 << 20);
    KV_FREE(unpacked);
    Buffer_Standard nothing(4, BUFFER_GROW, 1);
    EXPECT_EQ(Buffer_Compress(&nothing, 0, -1, &length), nullptr) << "nothing used";
}

class BufferBulkBuiltins : public FileBuiltinsTest {
protected:
    RValue Create(int32_t size, int32_t type, int32_t alignment) {
        HeldValue r = Call("buffer_create", {Real(size), Real(type), Real(alignment)});
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_REF));
        return Kind(KIND_REF, r.i64);
    }
    static IBuffer* Of(const RValue& ref) { return Buffer_Get(RefValue_Index(ref.i64)); }
};

TEST_F(BufferBulkBuiltins, CopyAndStrideRefuseWhatTheyCannotDo) {
    const RValue a = Create(8, BUFFER_WRAP, 1), b = Create(4, BUFFER_GROW, 1);
    SetBytes(Of(a), {0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(Number("buffer_copy", {a, Real(5), Real(10), b, Real(0)}), 0);
    EXPECT_EQ(Bytes(Of(b)), (std::vector<uint8_t>{5, 6, 7, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Error("buffer_copy", {a, Real(0), Real(1), a, Real(0)}), "Source and Destination buffers can't be the same");
    EXPECT_EQ(Error("buffer_copy", {Real(9), Real(0), Real(1), a, Real(0)}), "Illegal Source Buffer Index 9");
    EXPECT_EQ(Error("buffer_copy", {a, Real(0), Real(1), Real(9), Real(0)}), "Illegal Destination Buffer Index 9");
    // Nothing used: nothing copied although the bytes exist.
    const RValue fresh = Create(4, BUFFER_FIXED, 1), fixed = Create(4, BUFFER_FIXED, 1);
    std::memset(Of(fresh)->data, 1, 4);
    Number("buffer_copy", {fresh, Real(0), Real(4), fixed, Real(0)});
    EXPECT_EQ(Bytes(Of(fixed)), (std::vector<uint8_t>{0, 0, 0, 0}));

    // Strides: a negative source offset counts from the end.
    const RValue s = Create(6, BUFFER_FIXED, 1), d = Create(8, BUFFER_FIXED, 1);
    SetBytes(Of(s), {10, 11, 12, 13, 14, 15});
    Number("buffer_copy_stride", {s, Real(-2), Real(1), Real(2), Real(1), d, Real(0), Real(3)});
    EXPECT_EQ(Bytes(Of(d)), (std::vector<uint8_t>{14, 0, 0, 15, 0, 0, 0, 0}));
    EXPECT_EQ(Error("buffer_copy_stride", {s, Real(0), Real(-1), Real(1), Real(1), d, Real(0), Real(1)}),
              "Size cannot be a negative number");
    EXPECT_EQ(Error("buffer_copy_stride", {s, Real(0), Real(1), Real(-1), Real(1), d, Real(0), Real(1)}),
              "Count cannot be a negative number");
    // (count - 1) x stride far past 32 bits: the copy stops at the end of a
    // grow buffer it cannot grow that far, never writing past it.
    const RValue g = Create(2, BUFFER_GROW, 1);
    Number("buffer_copy_stride", {s, Real(0), Real(2), Real(100000), Real(0), g, Real(0), Real(1 << 30)});
    EXPECT_EQ(Bytes(Of(g)), (std::vector<uint8_t>{10, 11}));
    // A wrap destination wraps each element.
    const RValue w = Create(4, BUFFER_WRAP, 1);
    Number("buffer_copy_stride", {s, Real(0), Real(2), Real(3), Real(2), w, Real(1), Real(3)});
    EXPECT_EQ(Bytes(Of(w)), (std::vector<uint8_t>{15, 13, 11, 14}));
}

TEST_F(BufferBulkBuiltins, Base64DigestsAndCompressionFromScripts) {
    const RValue b = Create(4, BUFFER_FIXED, 1);
    SetBytes(Of(b), {'a', 'b', 'c', 'd'});
    EXPECT_EQ(Text("buffer_base64_encode", {b, Real(0), Real(-1)}), "YWJjZA==");
    EXPECT_EQ(Text("buffer_base64_encode", {b, Real(99), Real(5)}), "ZA==") << "the last used byte";
    HeldValue decoded = Call("buffer_base64_decode", {Str("aGk=")});
    ASSERT_EQ(RValue_GetKind(&decoded), uint32_t(KIND_REF));
    const IBuffer* hi = Buffer_Get(RefValue_Index(decoded.i64));
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->size, 2u);
    EXPECT_EQ(hi->position, 0u);
    EXPECT_EQ(hi->type, BUFFER_GROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hi->data), 2), "hi");
    HeldValue bad = Call("buffer_base64_decode", {Str("!!!")});
    EXPECT_EQ(RefValue_Index(bad.i64), -1);

    EXPECT_EQ(Number("buffer_crc32", {b, Real(0), Real(3)}), 3403398717.0);
    const RValue empty = Create(0, BUFFER_GROW, 1);
    HeldValue noDigest = Call("buffer_md5", {empty, Real(0), Real(-1)});
    EXPECT_EQ(RValue_GetKind(&noDigest), uint32_t(KIND_UNDEFINED));
    EXPECT_EQ(Text("buffer_sha1", {b, Real(0), Real(3)}), "a9993e364706816aba3e25717850c26c9cd0d89d");

    HeldValue packed = Call("buffer_compress", {b, Real(0), Real(-1)});
    ASSERT_EQ(RValue_GetKind(&packed), uint32_t(KIND_REF));
    HeldValue unpacked = Call("buffer_decompress", {Kind(KIND_REF, packed.i64)});
    const IBuffer* back = Buffer_Get(RefValue_Index(unpacked.i64));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->data), back->size), "abcd");
    ConsoleCapture capture;
    HeldValue garbage = Call("buffer_decompress", {b});
    EXPECT_EQ(RefValue_Index(garbage.i64), -1);
    EXPECT_TRUE(capture.contains("inflate failed with error:"));
    EXPECT_EQ(Error("buffer_decompress", {Real(30)}), "Error in buffer_decompress(): Illegal Buffer Index");
}

TEST_F(BufferBulkBuiltins, SaveAndLoadThroughTheSandbox) {
    const RValue b = Create(8, BUFFER_FIXED, 1);
    Number("buffer_save", {b, Str("empty.bin")});
    EXPECT_TRUE(fs::exists(area_ + "empty.bin"));
    EXPECT_EQ(fs::file_size(area_ + "empty.bin"), 0u) << "nothing written yet";
    SetBytes(Of(b), {1, 2, 3, 4, 5, 6});
    Call("buffer_save_ext", {b, Str("sub/part.bin"), Real(2), Real(3)});
    EXPECT_EQ(ReadFile(area_ + "sub/part.bin"), std::string("\3\4\5", 3));

    HeldValue loaded = Call("buffer_load", {Str("sub/part.bin")});
    ASSERT_EQ(RValue_GetKind(&loaded), uint32_t(KIND_REF));
    const IBuffer* l = Buffer_Get(RefValue_Index(loaded.i64));
    EXPECT_EQ(l->size, 3u);
    EXPECT_EQ(l->usedSize, 3u);
    EXPECT_EQ(l->position, 0u);

    // The game's own files are read when the save area has none.
    Put(game_ + "level.bin", "ABCDEFGH");
    const RValue small = Create(4, BUFFER_FIXED, 1);
    Call("buffer_load_partial", {small, Str("level.bin"), Real(5), Real(10), Real(1)});
    EXPECT_EQ(Bytes(Of(small)), (std::vector<uint8_t>{0, 'F', 'G', 'H'}));
    Call("buffer_load_ext", {small, Str("level.bin"), Real(4)});
    EXPECT_EQ(Bytes(Of(small)), (std::vector<uint8_t>{0, 'F', 'G', 'H'})) << "an offset past a fixed buffer";

    ConsoleCapture capture;
    HeldValue url = Call("buffer_load", {Str("https://example.invalid/x")});
    EXPECT_EQ(RValue_GetKind(&url), uint32_t(KIND_REAL));
    EXPECT_EQ(url.real, -1);
    EXPECT_TRUE(capture.contains("ERROR!!! :: Failed to open file: https://example.invalid/x for buffer_load()"));
    HeldValue outside = Call("buffer_load", {Str("../../etc/passwd")});
    EXPECT_EQ(outside.real, -1) << "above every folder of the game is refused";
    Number("buffer_save", {b, Str("/etc/korvane-never")});
    EXPECT_TRUE(capture.contains("Error! not allowing file operation with filename '/etc/korvane-never'."));
}

}  // namespace
