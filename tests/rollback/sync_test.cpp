// The saved-frame ring, its checksum, the rollback log and the assertions:
// the checksum's vectors, the ring's 22 slots over a listener that records
// what it saves, loads and frees, the log's switches and its "s.mmm : "
// prefix (in a temporary folder, on the fake clock), and an assertion that
// ends the process with a failure code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/rollback/checksum.h"
#include "runner/rollback/rollback_log.h"
#include "runner/rollback/sync.h"
#include "support/fake_clock.h"
#include "support/files.h"

namespace {

uint32_t Sum(const std::string& bytes) {
    return Rollback_Fletcher32(reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size()));
}

TEST(Fletcher32, Vectors) {
    struct Case {
        std::string bytes;
        uint32_t sum;
    };
    const Case cases[] = {
        {"", 0xFFFFFFFFu},
        {"\xFF\xFF", 0xFFFEFFFEu},  // one word of -1
        {"abc", 0xC52562C4u},
        {"abcd\x05", 0xEFEFC6C9u},  // the odd last byte counts
        // 800 words: three blocks folded; the sums wrap as signed 32-bit words.
        {[] { std::string s; for (int i = 0; i < 800; ++i) s += "\xFF\x7F"; return s; }(), 0x8E33FE6Fu},
        {[] { std::string s; for (int i = 0; i < 800; ++i) s += std::string("\x00\x80", 2); return s; }(), 0x8E35FE6Fu},
    };
    for (const Case& c : cases) EXPECT_EQ(Sum(c.bytes), c.sum) << c.bytes.size() << " bytes";
}

// Saves a state of four bytes naming the frame it was asked for, and
// records every call.
class RecordingListener : public SessionListener {
public:
    bool SaveState(uint8_t** state, int32_t* length, int32_t** ids, int32_t* idsLength) override {
        *state = static_cast<uint8_t*>(KV_ALLOC(4, true));
        std::memcpy(*state, &next, 4);
        *length = 4;
        *ids = static_cast<int32_t*>(KV_ALLOC(4, true));
        **ids = 0;
        *idsLength = 4;
        ++saved;
        return true;
    }
    bool LoadState(const uint8_t* state, int32_t length, const int32_t*, int32_t) override {
        int32_t f;
        std::memcpy(&f, state, 4);
        loaded.push_back(f);
        EXPECT_EQ(length, 4);
        return true;
    }
    void FreeBlock(void* block) override {
        ++freed;
        KV_FREE(block);
    }
    // The ring calls none of these.
    bool CompressState(const uint8_t*, int32_t, uint8_t**, int32_t*) override { return false; }
    bool DecompressState(const uint8_t*, int32_t, uint8_t**, int32_t*) override { return false; }
    bool LogState(const char*, const uint8_t*, int32_t) override { return false; }
    bool CompareStates(const uint8_t*, int32_t, const uint8_t*, int32_t) override { return true; }
    void* AllocateBlock(int32_t size) override { return KV_ALLOC(size_t(size), true); }
    bool AdvanceFrame() override { return false; }
    bool OnEvent(RollbackEvent*) override { return true; }
    bool AvatarsReady() override { return true; }
    int32_t next = 0;
    int32_t saved = 0;
    int32_t freed = 0;
    std::vector<int32_t> loaded;
};

TEST(Sync, RingOf22WrapsAndFreesWhatItReplaces) {
    RecordingListener listener;
    {
        Sync sync;
        sync.Configure(&listener, 8, 0, 0);
        EXPECT_EQ(sync.queues, nullptr);
        for (int32_t f = 0; f <= 22; ++f) {
            listener.next = f;
            if (f == 0) sync.SaveFrame();
            else sync.NextFrame();
        }
        EXPECT_EQ(sync.frameCount, 22);
        EXPECT_EQ(sync.head, 22);
        EXPECT_EQ(sync.slots[0].frame, 22);  // frame 22 took frame 0's slot
        EXPECT_EQ(listener.freed, 2);        // frame 0's state and id list
        EXPECT_EQ(sync.LatestSavedFrame(), &sync.slots[0]);
        EXPECT_EQ(sync.slots[5].checksum, Sum(std::string("\x05\0\0\0", 4)));
        sync.RestoreFrame(21);
        EXPECT_EQ(listener.loaded, std::vector<int32_t>{21});
        EXPECT_EQ(sync.frameCount, 21);
        EXPECT_EQ(sync.head, 21);
    }
    EXPECT_EQ(listener.freed, 2 * 23);  // the destructor freed the 22 slots left
}

TEST(Sync, ConfigureMakesOneResetQueuePerPlayer) {
    RecordingListener listener;
    Sync sync;
    sync.Configure(&listener, 8, 2, 3);
    ASSERT_NE(sync.queues, nullptr);
    EXPECT_EQ(sync.queues[1].player, 1);
    EXPECT_EQ(sync.queues[1].inputs[127].size, 3);
    EXPECT_EQ(sync.queues[1].prediction.frame, -1);
    EXPECT_TRUE(sync.queues[0].firstFrame);
}

TEST(SyncDeathTest, AssertionsEndTheProcessWithAFailureCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Frame 0's slot holds frame 22 after the ring wrapped.
    EXPECT_EXIT(
        {
            RecordingListener listener;
            Sync sync;
            sync.Configure(&listener, 8, 0, 0);
            sync.SaveFrame();
            for (int32_t f = 1; f <= 22; ++f) sync.NextFrame();
            sync.RestoreFrame(0);
        },
        ::testing::ExitedWithCode(1), "Assertion: state->frame == frame @ .*sync.cpp:[0-9]+ \\(pid:[0-9]+\\)");
    EXPECT_EXIT(
        {
            GameInput input;
            input.Init(nullptr, 31);
        },
        ::testing::ExitedWithCode(1), "Assertion: newSize <= GAMEINPUT_MAX_BYTES \\* GAMEINPUT_MAX_PLAYERS");
}

class RollbackLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("rollback_log_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        unsetenv("ggpo_log");
        unsetenv("ggpo_log_file");
        Rollback_LogReset();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path LogFile() const { return folder_ / ("log-" + std::to_string(getpid()) + ".log"); }
    std::filesystem::path folder_, old_;
};

TEST_F(RollbackLogTest, TheSwitchReadsNumbersAndTrue) {
    struct Case {
        const char* value;
        bool on;
    };
    const Case cases[] = {{nullptr, false}, {"0", false}, {"false", false}, {"", false}, {"1", true},
                          {"TRUE", true},   {"7x", true}, {" -3", true},    {"x7", false}};
    for (const Case& c : cases) {
        if (c.value) setenv("ggpo_log", c.value, 1);
        else unsetenv("ggpo_log");
        EXPECT_EQ(Rollback_EnvFlag("ggpo_log"), c.on) << (c.value ? c.value : "unset");
    }
}

TEST_F(RollbackLogTest, LinesGoToTheProcessFileWithTheirTime) {
    CFakeClock clock(0);
    setenv("ggpo_log", "1", 1);
    setenv("ggpo_log_file", "true", 1);
    Rollback_LogReset();
    Rollback_Log("first %d\n", 1);
    clock.Advance(12'345'000);
    Rollback_Log("=== Saved frame info %d (size: %d  checksum: %08x).\n", 3, 40, 0xABCu);
    EXPECT_EQ(ReadFile(LogFile()),
              "0.000 : first 1\n12.345 : === Saved frame info 3 (size: 40  checksum: 00000abc).\n");
}

TEST_F(RollbackLogTest, NothingIsLoggedWhenTheSwitchIsOff) {
    setenv("ggpo_log", "0", 1);
    setenv("ggpo_log_file", "1", 1);
    Rollback_LogReset();
    testing::internal::CaptureStdout();
    Rollback_Log("hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
    // Decided once: turning it on later changes nothing until a reset.
    setenv("ggpo_log", "1", 1);
    unsetenv("ggpo_log_file");
    testing::internal::CaptureStdout();
    Rollback_Log("still hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Rollback_LogReset();
    testing::internal::CaptureStdout();
    Rollback_Log("shown\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.000 : shown\n");
}

}  // namespace
