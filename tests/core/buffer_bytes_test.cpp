#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runner/core/buffer.h"

namespace {

// Byte runs ignore the alignment; each kind of buffer keeps to its own memory.
TEST(BufferWriteBytes, EachKindOfBufferTakesWhatItCan) {
    struct Case {
        const char* name;
        int32_t type;
        uint32_t size, start;
        const char* bytes;
        int32_t written;
        const char* contents;  // the whole buffer afterwards
        uint32_t position, size_after;
    };
    const Case cases[] = {
        {"grow: to exactly the end", BUFFER_GROW, 4, 2, "abcdef", 6, "\0\0abcdef", 8, 8},
        {"grow: inside", BUFFER_GROW, 8, 1, "ab", 2, "\0ab\0\0\0\0\0", 3, 8},
        {"fixed: what fits", BUFFER_FIXED, 4, 2, "abcdef", 2, "\0\0ab", 4, 4},
        {"fixed: at the end", BUFFER_FIXED, 4, 4, "ab", 0, "\0\0\0\0", 4, 4},
        {"wrap: across the end", BUFFER_WRAP, 4, 3, "abcdef", 6, "fcde", 1, 4},
    };
    for (const Case& c : cases) {
        IBuffer b(c.size, c.type, 8);
        std::memset(b.data, 0, b.size);
        b.Seek(0, c.start);
        EXPECT_EQ(b.WriteBytes(c.bytes, 2, int32_t(std::strlen(c.bytes)) / 2), c.written) << c.name;
        ASSERT_EQ(b.size, c.size_after) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data), b.size), std::string(c.contents, c.size_after))
            << c.name;
        EXPECT_EQ(b.position, c.position) << c.name;
    }
    IBuffer empty(0, BUFFER_WRAP, 1);
    EXPECT_EQ(empty.WriteBytes("ab", 1, 2), 0);
}

}  // namespace
