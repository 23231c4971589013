#include "runner/base/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runner/base/memory.h"

namespace {

namespace fs = std::filesystem;

class FileReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/file_read_test_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const char* name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    fs::path dir_;
};

TEST_F(FileReadTest, ReadsRegularFilesWithinTheLimitAndRefusesTheRest) {
    const std::string bytes("ab\0c", 4);
    const std::string file = Write("four", bytes);
    const std::string empty = Write("empty", "");
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // a FIFO without a writer must not block the open
    const struct {
        const char* what;
        std::string path;
        uint32_t maxSize;
        bool wholeOnly;
        const char* expected;  // null: refused
        uint32_t size;
        int error;  // errno when refused
    } cases[] = {
        {"whole file", file, 4, true, "ab\0c", 4, 0},
        {"whole file, shrinking allowed", file, 100, false, "ab\0c", 4, 0},
        {"one byte over the limit", file, 3, false, nullptr, 0, EFBIG},
        {"empty file", empty, 0, true, "", 0, 0},
        {"missing file", (dir_ / "missing").string(), 100, false, nullptr, 0, ENOENT},
        {"directory", dir_.string(), 100, false, nullptr, 0, EINVAL},
        {"FIFO", fifo, 100, false, nullptr, 0, EINVAL},
    };
    for (const auto& c : cases) {
        uint32_t size = 12345;
        char* block = File_ReadWhole(c.path.c_str(), c.maxSize, c.wholeOnly, &size);
        if (!c.expected) {
            EXPECT_EQ(block, nullptr) << c.what;
            EXPECT_EQ(errno, c.error) << c.what << ": the reason";
            EXPECT_EQ(size, 12345u) << c.what << ": the size is left alone on failure";
            continue;
        }
        ASSERT_NE(block, nullptr) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
        EXPECT_EQ(std::string(block, size), std::string(c.expected, c.size)) << c.what;
        EXPECT_EQ(block[size], '\0') << c.what << ": the zero byte past the end";
        KV_FREE(block);
    }
}

}  // namespace
