#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>

#include "runner/base/utf8.h"

namespace {

// A text whose terminator is the last byte before an inaccessible page: any
// read past the terminator faults, in any build.
class GuardedText {
public:
    explicit GuardedText(const std::string& bytes) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        map_ = static_cast<char*>(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(map_, MAP_FAILED);
        mprotect(map_ + page_, page_, PROT_NONE);
        text_ = map_ + page_ - (bytes.size() + 1);
        std::memcpy(text_, bytes.c_str(), bytes.size() + 1);
    }
    ~GuardedText() { munmap(map_, 2 * page_); }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    const char* get() const { return text_; }

private:
    size_t page_ = 0;
    char* map_ = nullptr;
    char* text_ = nullptr;
};

TEST(Utf8Test, GetCharDecodesByTheLeadByteAndMovesItsLength) {
    struct Case {
        const char* bytes;
        uint32_t cp;
        int moved;
    };
    const Case cases[] = {
        {"A", 0x41, 1},
        {"\x7F", 0x7F, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        // Continuation bytes are not checked: only their low 6 bits count.
        {"\xC3\x29", 0xE9, 2},
        // A stray continuation byte leads a 2-byte (0x80-0x9F) or 3-byte (0xA0-0xBF) character.
        {"\x80\x41", 0x01, 2},
        {"\xA0\x41\x41", 0x41, 3},
        // 0xF8-0xFF read as 3-byte leads with their low 4 bits.
        {"\xFF\x80\x80", 0xF000, 3},
        {"\xF8\x81\x81", 0x8041, 3},
        // Overlong forms decode to the small value they spell.
        {"\xC0\x81", 0x01, 2},
    };
    for (const Case& c : cases) {
        const char* p = c.bytes;
        EXPECT_EQ(Utf8_PeekChar(p), c.cp) << c.bytes;
        EXPECT_EQ(Utf8_GetChar(&p), c.cp) << c.bytes;
        EXPECT_EQ(p - c.bytes, c.moved) << c.bytes;
        EXPECT_EQ(Utf8_CharLength(c.bytes), c.moved) << c.bytes;
    }
}

TEST(Utf8Test, LeadLengthTable) {
    for (int b = 0; b < 256; ++b) {
        const int expect = b < 0x80 ? 1 : (b >= 0xF0 && b <= 0xF7) ? 4 : (b & 0x20) ? 3 : 2;
        EXPECT_EQ(Utf8_LeadLength(static_cast<unsigned char>(b)), expect) << b;
    }
}

TEST(Utf8Test, ACharacterCutShortStopsAtTheTerminator) {
    struct Case {
        const char* bytes;
        int moved;  // bytes before the terminator
    };
    const Case cases[] = {
        {"\xC3", 1},         {"\xE2", 1}, {"\xE2\x82", 2}, {"\xF0", 1}, {"\xF0\x9F", 2},
        {"\xF0\x9F\x98", 3}, {"\x80", 1}, {"\xBF\x80", 2}, {"\xFF", 1},
    };
    for (const Case& c : cases) {
        GuardedText text(c.bytes);
        const char* p = text.get();
        Utf8_PeekChar(p);
        Utf8_GetChar(&p);
        EXPECT_EQ(p - text.get(), c.moved) << c.bytes;
        EXPECT_EQ(*p, '\0');
        EXPECT_EQ(Utf8_CharLength(text.get()), c.moved);
        // The next read is the terminator, a walk ends there.
        EXPECT_EQ(Utf8_GetChar(&p), 0u);
    }
    // The bits that were there are kept.
    const char* p = "\xC3";
    EXPECT_EQ(Utf8_GetChar(&p), 0xC0u);
}

TEST(Utf8Test, NoRoutineReadsPastTheTerminatorOfMalformedText) {
    const char* texts[] = {"\xC3", "ab\xF0\x9F", "\xE2\x82", "\x80\x80\x80", "x\xFF", "\xF0\x90\x80\x80\xF0"};
    for (const char* bytes : texts) {
        GuardedText text(bytes);
        EXPECT_GE(Utf8_Length(text.get()), 0);
        Utf8_FindLastOf(text.get(), '/', '\\');
        Utf8_IsWhitespace(text.get());
        GuardedText other("x");
        Utf8_CompareNoCase(text.get(), text.get());
        Utf8_CompareNoCase(text.get(), other.get());
        Utf8_CompareNoCase(other.get(), text.get());
        Utf8_CompareN(text.get(), text.get(), 100);
        // A walk by characters lands on the terminator, never beyond it.
        const char* p = text.get();
        while (*p) Utf8_GetChar(&p);
        EXPECT_EQ(p, text.get() + std::strlen(bytes)) << bytes;
    }
}

TEST(Utf8Test, EncodeTable) {
    struct Case {
        uint32_t cp;
        const char* bytes;
    };
    const Case cases[] = {
        {0x00, ""},  // one zero byte
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},  // surrogates encode like any value
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200041, "\xF0\x80\x81\x81"},  // bits above bit 20 dropped
        {0xFFFFFFFF, "\xF7\xBF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        char buf[8];
        std::memset(buf, 0x55, sizeof buf);
        const size_t want = c.cp == 0 ? 1 : std::strlen(c.bytes);
        ASSERT_EQ(Utf8_EncodeChar(buf, c.cp), static_cast<int>(want)) << std::hex << c.cp;
        EXPECT_EQ(std::memcmp(buf, c.cp == 0 ? "\0" : c.bytes, want), 0) << std::hex << c.cp;
        EXPECT_EQ(buf[want], 0x55) << "wrote past its encoding";

        char out[8];
        char* cursor = out;
        Utf8_PutChar(&cursor, c.cp);
        EXPECT_EQ(static_cast<size_t>(cursor - out), want);
        EXPECT_EQ(std::memcmp(out, buf, want), 0);
    }
}

TEST(Utf8Test, EncodeThenDecodeRoundTripsEveryScalarValue) {
    for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        char buf[5] = {};
        const int n = Utf8_EncodeChar(buf, cp);
        const char* p = buf;
        ASSERT_EQ(Utf8_GetChar(&p), cp);
        ASSERT_EQ(p - buf, n);
    }
}

TEST(Utf8Test, LengthCountsEverythingButContinuationBytes) {
    struct Case {
        std::string bytes;
        int32_t length;
    };
    std::string longMixed;
    int32_t longMixedLength = 0;
    for (int i = 0; i < 37; ++i) {
        longMixed += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
        longMixedLength += 4;
    }
    const Case cases[] = {
        {"", 0},
        {"\xC3\xA9", 1},
        {"\xE2\x82\xAC\x41", 2},
        {"\x80", 0},
        {"abcdefghijklmnopq", 17},
        {"\xC0\xC1\xFE\xFF", 4},                      // lead bytes count, whatever follows
        {"\x80\xBF\x80\xBF\x80\xBF\x80\xBF\x80", 0},  // a whole word of continuation bytes
        {longMixed, longMixedLength},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8_Length(c.bytes.c_str()), c.length) << c.bytes;
        // Every alignment of the text, so the word loop meets every head and tail.
        for (size_t shift = 1; shift < 8; ++shift) {
            std::string padded(shift, 'x');
            padded += c.bytes;
            EXPECT_EQ(Utf8_Length(padded.c_str() + shift), c.length) << c.bytes << " at +" << shift;
        }
    }
    EXPECT_EQ(Utf8_Length(nullptr), 0);
}

TEST(Utf8Test, FindLastOf) {
    struct Case {
        const char* text;
        char c1, c2;
        int at;  // -1 for none
    };
    const Case cases[] = {
        {"dir/sub\\file", '/', '\\', 7},
        {"dir/sub/file", '/', '\\', 7},
        {"file", '/', '\\', -1},
        {"dir/", '/', '\\', 3},
        {"/", '/', '\\', 0},
        {"", '/', '\\', -1},
        {"\xC4\x80o", '/', '/', -1},  // never inside U+0100
        {"\xC4\xAF", '/', '/', -1},   // U+012F: its continuation byte 0xAF is '/' | 0x80
        {"a/\xE2\x82\xAC", '/', '/', 1},
        {"abc", 0, '/', 3},              // the terminator matches 0
        {"a\xE9z", '\xE9', '\xE9', -1},  // taken as signed: never a match
    };
    for (const Case& c : cases) {
        const char* found = Utf8_FindLastOf(c.text, c.c1, c.c2);
        if (c.at < 0) {
            EXPECT_EQ(found, nullptr) << c.text;
        } else {
            EXPECT_EQ(found, c.text + c.at) << c.text;
        }
    }
    EXPECT_EQ(Utf8_FindLastOf(static_cast<const char*>(nullptr), '/', '/'), nullptr);
}

TEST(Utf8Test, WhitespaceSet) {
    const uint32_t in[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                           0x1680, 0x180E, 0x2000, 0x2001, 0x2007, 0x200B, 0x200C, 0x200D,
                           0x2028, 0x2029, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF};
    const uint32_t out[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   'x',    0x84,   0x86,    0x9F,    0xA1,   0x167F,
                            0x1681, 0x180D, 0x180F, 0x1FFF, 0x200E, 0x200F, 0x2027, 0x202A,  0x202E,  0x2030, 0x205E,
                            0x2061, 0x2062, 0x2FFF, 0x3001, 0xFEFE, 0xFF00, 0xFFFF, 0x10000, 0x12000, 0x1FEFF};
    for (uint32_t c : in) {
        char buf[5] = {};
        Utf8_EncodeChar(buf, c);
        EXPECT_TRUE(Utf8_IsWhitespace(buf)) << std::hex << c;
        EXPECT_TRUE(Utf8_IsWhitespaceChar(c)) << std::hex << c;
    }
    for (uint32_t c : out) {
        char buf[5] = {};
        Utf8_EncodeChar(buf, c);
        EXPECT_FALSE(Utf8_IsWhitespace(buf)) << std::hex << c;
        EXPECT_FALSE(Utf8_IsWhitespaceChar(c)) << std::hex << c;
    }
}

TEST(Utf8Test, Compares) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case noCase[] = {
        {"ABC", "abc", true},
        {"abc", "abd", false},
        {"", "", true},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"Path/X", "path/x", true},
        {"\xC3\xA9", "\xC3\xA9", true},
        // U+10000 folds to the terminator's 16-bit value; it still does not equal the end of a text.
        {"\xF0\x90\x80\x80", "", false},
        {"", "\xF0\x90\x80\x80", false},
        {"a\xF0\x90\x80\x80", "a", false},
    };
    for (const Case& c : noCase) EXPECT_EQ(Utf8_CompareNoCase(c.a, c.b) == 0, c.equal) << c.a << " | " << c.b;

    struct NCase {
        const char* a;
        const char* b;
        int32_t n;
        bool equal;
    };
    const NCase firstN[] = {
        {"abc", "abx", 2, true},
        {"abc", "abx", 3, false},
        {"abc", "abc", 100, true},
        {"ab", "abc", 100, false},
        {"ab", "abc", 2, true},
        {"xa", "xb", 0, true},
        {"a", "b", 0, false},
        {"a", "b", -5, false},
        {"", "", 1, true},
        {"\xC3\xA9z", "\xC3\xA9y", 1, true},
        {"\xC3\xA9z", "\xC3\xA9y", 2, false},
        {"ABC", "abc", 1, false},
    };
    for (const NCase& c : firstN)
        EXPECT_EQ(Utf8_CompareN(c.a, c.b, c.n) == 0, c.equal) << c.a << " | " << c.b << " " << c.n;
    // The sign follows the first differing code points.
    EXPECT_LT(Utf8_CompareN("abc", "abd", 3), 0);
    EXPECT_GT(Utf8_CompareN("ab\xC3\xA9", "abz", 3), 0);
}

TEST(Utf8Test, CompareNoCaseFoldsBeyondAsciiUnderAUtf8Locale) {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    EXPECT_EQ(Utf8_CompareNoCase("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"), 0);  // Été / éTÉ
    EXPECT_NE(Utf8_CompareNoCase("\xC3\xA9", "e"), 0);
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
