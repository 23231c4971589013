#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runner/base/memory.h"
#include "runner/base/platform_env.h"

namespace {

constexpr const char* kName = "KORVANE_TEST_ENV_VALUE";

std::string GetAndFree(const char* name, bool* found) {
    char* value = Platform_GetEnv(name);
    *found = value != nullptr;
    std::string copy = value ? value : "";
    KV_FREE(value);
    return copy;
}

TEST(PlatformGetEnv, ReturnsTheValueAsUtf8) {
    struct Case {
        const char* what;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"ASCII", "plain value", "plain value"},
        {"set but empty", "", ""},
        {"Chinese and accents", "\xE4\xB8\xAD\xE6\x96\x87 \xC3\x9Cn\xC3\xAF", "\xE4\xB8\xAD\xE6\x96\x87 \xC3\x9Cn\xC3\xAF"},
        {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        // Bytes that are not UTF-8 become U+FFFD, one per byte.
        {"stray byte", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"cut-off sequence", "x\xE4\xB8", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(setenv(kName, c.value, 1), 0);
        bool found = false;
        EXPECT_EQ(GetAndFree(kName, &found), c.expected);
        EXPECT_TRUE(found);
    }
    unsetenv(kName);
}

TEST(PlatformGetEnv, MissingVariableGivesNull) {
    unsetenv(kName);
    EXPECT_EQ(Platform_GetEnv(kName), nullptr);
    EXPECT_EQ(Platform_GetEnv(nullptr), nullptr);
}

}  // namespace
