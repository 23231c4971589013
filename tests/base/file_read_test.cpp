#include "runner/base/file_read.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "runner/base/file_write.h"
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

// Files of an open folder: read without following a link, written through a
// temporary that replaces the target only once complete.
TEST_F(FileReadTest, FilesOfAnOpenFolderFollowNoLink) {
    Write("plain", "mine");
    const fs::path outside = dir_ / "outside";
    fs::create_directory(outside);
    std::ofstream(outside / "theirs", std::ios::binary) << "theirs";
    fs::create_symlink(outside / "theirs", dir_ / "link");
    const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    uint32_t size = 0;
    char* block = File_ReadWholeAt(folder, "plain", 100, &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, size), "mine");
    KV_FREE(block);
    EXPECT_EQ(File_ReadWholeAt(folder, "link", 100, &size), nullptr);
    EXPECT_EQ(errno, ELOOP);

    EXPECT_TRUE(File_WriteWholeAt(folder, "plain", "new", 3));
    EXPECT_TRUE(File_WriteWholeAt(folder, "link", "ours", 4));
    EXPECT_FALSE(fs::is_symlink(dir_ / "link")) << "the link is replaced as a name";
    EXPECT_FALSE(File_WriteWholeAt(folder, "outside/theirs", "x", 1));
    EXPECT_EQ(errno, EINVAL);
    ::close(folder);
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(dir_ / "plain"), "new");
    EXPECT_EQ(read(dir_ / "link"), "ours");
    EXPECT_EQ(read(outside / "theirs"), "theirs");
    // A write that cannot replace its target (a folder) fails whole; no
    // temporary is left behind by any of them.
    EXPECT_FALSE(File_WriteWhole((dir_ / "outside").c_str(), "lost", 4));
    EXPECT_TRUE(fs::is_directory(dir_ / "outside"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link", "outside", "plain"}));
}

// The mapping gives what the whole-only read gives, for every case above and
// for sizes around a page, where the zero byte past the end moves from the
// file's last page to a page of its own; writes stay in the copy.
TEST_F(FileReadTest, MappingMatchesTheWholeReadAndStaysPrivate) {
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<std::pair<std::string, uint32_t>> cases = {
        {Write("empty", ""), 100},
        {Write("four", std::string("ab\0c", 4)), 4},
        {Write("abcd", "abcd"), 3},
        {(dir_ / "missing").string(), 100},
        {dir_.string(), 100},
        {fifo, 100},
    };
    for (const long n : {page - 1, page, page + 1, 3 * page}) {
        std::string bytes(size_t(n), 'x');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
        cases.push_back({Write(("page" + std::to_string(n)).c_str(), bytes), 1u << 20});
    }
    for (const auto& [path, maxSize] : cases) {
        SCOPED_TRACE(path + " max " + std::to_string(maxSize));
        uint32_t readSize = 7, mapSize = 7;
        errno = 0;
        char* read = File_ReadWhole(path.c_str(), maxSize, true, &readSize);
        const int readError = errno;
        errno = 0;
        char* mapped = File_MapWhole(path.c_str(), maxSize, &mapSize);
        ASSERT_EQ(mapped != nullptr, read != nullptr);
        if (!read) {
            EXPECT_EQ(errno, readError);
            EXPECT_EQ(mapSize, 7u);
            continue;
        }
        ASSERT_EQ(mapSize, readSize);
        EXPECT_EQ(std::string(mapped, mapSize + 1), std::string(read, readSize + 1));
        if (mapSize) {
            mapped[0] = '#';
            mapped[mapSize - 1] = '#';
            uint32_t again = 0;
            char* reread = File_ReadWhole(path.c_str(), maxSize, true, &again);
            EXPECT_EQ(std::string(reread, again), std::string(read, readSize)) << "the file is unchanged";
            KV_FREE(reread);
        }
        File_FreeMapped(mapped, mapSize);
        KV_FREE(read);
    }
    for (const uint32_t n : {0u, 5u, uint32_t(page) - 1, uint32_t(page)}) {
        const std::string bytes(n, 'q');
        char* copy = File_MapCopy(bytes.data(), n);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
        EXPECT_EQ(std::string(copy, n), bytes);
        EXPECT_EQ(copy[n], '\0');
        File_FreeMapped(copy, n);
    }
}

}  // namespace
