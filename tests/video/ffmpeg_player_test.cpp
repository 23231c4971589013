// The FFmpeg player over small videos written by the test itself: the frame
// the clock reaches comes back as the encoded pattern, pause holds it, a loop
// never ends, an ending posts one "video_end", a second open is refused, a
// seek moves the picture (and a pipe, which cannot seek, says so), a
// missing or damaged file is refused, and the sound reaches the play queue
// whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

#include "platform/audio_device/audio_device.h"
#include "runner/audio/audio_interface.h"
#include "runner/code/args.h"
#include "runner/data/command_line.h"
#include "runner/io/async_requests.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_map.h"
#include "runner/video/ffmpeg_player.h"
#include "support/capture.h"
#include "support/video_maker.h"
#include "zzal/zzal.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kFrameMicros = 100000;  // the test videos show 10 frames a second

std::vector<std::string>& Events() {
    static std::vector<std::string> e;
    return e;
}

void RecordEvent(int32_t number) {
    ASSERT_EQ(number, 70);
    DsMutexScope lock;
    const CDS_Map* map = DsMap_Get(g_AsyncLoadMap);
    ASSERT_NE(map, nullptr);
    map->ForEach([&](const DsMapEntry& entry) {
        if (std::string(ZZGS(&entry.key, 0)) == "type") Events().push_back(ZZGS(&entry.value, 0));
    });
}

class VideoPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("kv_video_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::string error;
        TestVideo plain;
        ASSERT_TRUE(TestVideo_Write(Path("plain.mkv"), plain, &error)) << error;
        TestVideo sound;
        sound.audio = true;
        ASSERT_TRUE(TestVideo_Write(Path("sound.mkv"), sound, &error)) << error;
        ASSERT_TRUE(TestVideo_Cut(Path("plain.mkv"), Path("head.mkv"), 40));
        ASSERT_TRUE(TestVideo_Cut(Path("plain.mkv"), Path("half.mkv"), long(fs::file_size(Path("plain.mkv")) / 2)));
        FILE* f = std::fopen(Path("text.mkv").c_str(), "w");
        std::fputs("this is not a video\n", f);
        std::fclose(f);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static std::string Path(const char* name) { return (dir / name).string(); }

    void SetUp() override {
        Events().clear();
        AsyncEvent_SetDispatcher(RecordEvent);
        Video_SetPlayerFactory(FfmpegVideo_Open);
    }
    void TearDown() override {
        Video_Release();
        Video_SetPlayerFactory(nullptr);
        HandleHttpEvents();
        AsyncEvent_SetDispatcher(nullptr);
        Buffer_ReleaseTable();
    }

    // One frame of the game: the clock moves, the events are delivered, the
    // frame is grabbed as video_draw grabs it.
    int32_t Frame(int64_t micros = kFrameMicros) {
        Video_Update(micros);
        HandleHttpEvents();
        return Grab();
    }
    int32_t Grab() {
        VideoPlayer* p = Video_Player();
        if (!p) return 0;
        pixels.assign(size_t(p->Width()) * p->Height() * 4, 0);
        return p->CopyFrame(pixels.data(), p->Width(), p->Height());
    }
    // Whether the grabbed pixels are frame n of the pattern, everywhere.
    bool Shows(int n) const {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                uint8_t c[3];
                TestVideo_Pixel(n, x, y, c);
                const uint8_t* p = pixels.data() + (size_t(y) * 32 + x) * 4;
                if (p[0] != c[0] || p[1] != c[1] || p[2] != c[2] || p[3] != 255) return false;
            }
        return true;
    }
    int Count(const char* type) const {
        int n = 0;
        for (const std::string& e : Events()) n += e == type;
        return n;
    }

    static fs::path dir;
    std::vector<uint8_t> pixels;
};
fs::path VideoPlayerTest::dir;

TEST_F(VideoPlayerTest, EachFrameComesBackAsEncodedWhenTheClockReachesItAndTheEndPostsOnce) {
    for (const char* file : {"plain.mkv", "sound.mkv"}) {
        SCOPED_TRACE(file);
        Events().clear();
        Video_Open(Path(file).c_str());
        ASSERT_NE(Video_Player(), nullptr);
        HandleHttpEvents();
        EXPECT_EQ(Events(), std::vector<std::string>{"video_start"});
        EXPECT_EQ(Video_Player()->Width(), 32);
        EXPECT_EQ(Video_Player()->Height(), 16);
        EXPECT_EQ(Video_GetStatus(), 2);
        ASSERT_EQ(Grab(), 1);
        EXPECT_TRUE(Shows(0));
        EXPECT_EQ(Grab(), 2) << "the clock has not moved";
        for (int n = 1; n < 10; ++n) {
            ASSERT_EQ(Frame(), 1) << n;
            EXPECT_TRUE(Shows(n)) << n;
            EXPECT_EQ(Video_Player()->position.load(), (n + 1) * 1000000LL);
        }
        Frame();  // reads past the end
        EXPECT_EQ(Count("video_end"), 0);
        for (int i = 0; i < 4; ++i) Frame();
        EXPECT_EQ(Count("video_end"), 1);
        EXPECT_EQ(Video_GetEndState(), -1);
        EXPECT_EQ(Video_GetStatus(), 0);
    }
}

TEST_F(VideoPlayerTest, PauseHoldsTheFrameAndTheClock) {
    Video_Open(Path("plain.mkv").c_str());
    ASSERT_EQ(Grab(), 1);
    ASSERT_EQ(Frame(), 1);
    ASSERT_TRUE(Shows(1));
    Video_Player()->state = VIDEO_PAUSED;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Frame(), 2);
    Video_Player()->state = VIDEO_PLAYING;
    EXPECT_EQ(Grab(), 2) << "the clock stood while paused";
    ASSERT_EQ(Frame(), 1);
    EXPECT_TRUE(Shows(2));
}

TEST_F(VideoPlayerTest, ALoopingVideoStartsOverAndNeverEnds) {
    Video_Open(Path("plain.mkv").c_str());
    Video_SetLoop(true);
    ASSERT_EQ(Grab(), 1);
    for (int k = 1; k < 35; ++k) {
        ASSERT_EQ(Frame(), 1) << k;
        EXPECT_TRUE(Shows(k % 10)) << k;
    }
    EXPECT_EQ(Count("video_end"), 0);
    EXPECT_EQ(Video_GetStatus(), 2);
}

TEST_F(VideoPlayerTest, ASecondOpenIsRefusedUntilTheFirstIsClosedAndFinished) {
    Video_Open(Path("plain.mkv").c_str());
    VideoPlayer* first = Video_Player();
    {
        ConsoleCapture capture;
        Video_Open(Path("sound.mkv").c_str());
        EXPECT_TRUE(capture.contains("Please close video player before attempting to play a new one\n"));
    }
    EXPECT_EQ(Video_Player(), first);
    first->state = VIDEO_STOPPING;  // video_close
    Frame();
    EXPECT_EQ(Count("video_end"), 1);
    Video_Open(Path("sound.mkv").c_str());
    HandleHttpEvents();
    EXPECT_EQ(Count("video_start"), 2);
    EXPECT_EQ(Video_GetStatus(), 2);
}

TEST_F(VideoPlayerTest, SeekingMovesThePictureTheClockAndThePosition) {
    Video_Open(Path("plain.mkv").c_str());
    ASSERT_EQ(Grab(), 1);
    Video_SeekTo(500);
    EXPECT_EQ(Video_Player()->position.load(), 5000000);
    ASSERT_EQ(Grab(), 1) << "no waiting for the clock to catch up";
    EXPECT_TRUE(Shows(5));
    ASSERT_EQ(Frame(), 1);
    EXPECT_TRUE(Shows(6));
    Video_SeekTo(200);  // and back
    ASSERT_EQ(Grab(), 1);
    EXPECT_TRUE(Shows(2));
}

// A video read from a pipe cannot seek: the seek says so on the console and
// leaves the clock, the position and the picture where they were.
TEST_F(VideoPlayerTest, ASourceThatCannotSeekSaysSoAndStaysPut) {
    const std::string fifo = Path("pipe.mkv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ifstream in(Path("plain.mkv"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The writer gives up after a few seconds without a reader, so a failed
    // open cannot leave the test waiting on the pipe.
    std::thread writer([&] {
        std::signal(SIGPIPE, SIG_IGN);
        int fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i) {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
        ::close(fd);
    });
    Video_Open(fifo.c_str());
    VideoPlayer* player = Video_Player();
    if (player) {
        EXPECT_EQ(Grab(), 1);
        EXPECT_TRUE(Shows(0));
        EXPECT_EQ(Frame(), 1);
        EXPECT_TRUE(Shows(1));
        const int64_t position = player->position.load();
        ConsoleCapture capture;
        Video_SeekTo(500);
        EXPECT_TRUE(capture.contains("Error seeking video (No capability)\n")) << capture.all();
        EXPECT_EQ(player->position.load(), position);
        EXPECT_EQ(Frame(), 1);
        EXPECT_TRUE(Shows(2)) << "the picture goes on from where it was";
    }
    Video_Release();
    writer.join();
    ASSERT_NE(player, nullptr) << "the pipe did not open as a video";
}

TEST_F(VideoPlayerTest, AMissingOrDamagedFileIsRefusedWithAMessage) {
    for (const std::string& path : {Path("nowhere.mkv"), Path("head.mkv"), Path("text.mkv"), dir.string()}) {
        SCOPED_TRACE(path);
        ConsoleCapture capture;
        Video_Open(path.c_str());
        EXPECT_EQ(Video_Player(), nullptr);
        EXPECT_TRUE(capture.contains("Failed to get file video source.") ||
                    capture.contains("Error retrieving current media type from first video stream."));
        EXPECT_TRUE(capture.contains("Video player being freed\n"));
    }
    HandleHttpEvents();
    EXPECT_TRUE(Events().empty());
    // A file cut in its frames plays what it holds and ends once.
    Video_Open(Path("half.mkv").c_str());
    ASSERT_NE(Video_Player(), nullptr);
    for (int i = 0; i < 15; ++i) Frame();
    EXPECT_EQ(Count("video_end"), 1);
}

// The sound of one second (96000 bytes, in packets of 24000) goes through the
// queue's 16 buffers of 4096 bytes: every sample is heard, none dropped.
TEST_F(VideoPlayerTest, TheSoundReachesThePlayQueueWhole) {
    ManualAudioDevice* device = nullptr;
    AudioDevice_SetFactory(
        [](const AudioDeviceFormat& s, void* self) -> AudioDevice* {
            auto* d = new ManualAudioDevice(s);
            *static_cast<ManualAudioDevice**>(self) = d;
            return d;
        },
        &device);
    g_RunSettings.audioOn = true;
    int32_t group = -1;
    ASSERT_EQ(ZZAL_GroupCreate("audiogroup_default", "", &group), ZZAL_OK);
    Audio_Init();
    ASSERT_NE(device, nullptr);

    Video_Open(Path("sound.mkv").c_str());
    ASSERT_NE(Video_Player(), nullptr);
    Grab();
    int64_t heard = 0;
    for (int i = 0; i < 40; ++i) {
        // The device takes one frame's worth of sound (48 kHz) per game frame.
        for (int k = 0; k < 10; ++k) {
            const float* mixed = device->Pull(480);
            for (int s = 0; s < 480; ++s) heard += mixed[s * 2] != 0.0f;
        }
        Audio_Tick();
        Frame();
    }
    // All but the mixer's first samples, which ramp up from silence (a buffer
    // cut to its first 4096 bytes would leave 20000 of the 48000 unheard).
    EXPECT_NEAR(heard, 48000, 8);
    EXPECT_EQ(Count("video_end"), 1);
    Video_Release();
    Audio_Reset();
    AudioDevice_SetFactory(nullptr, nullptr);
}

TEST_F(VideoPlayerTest, WithAudioOffTheFramesPlayAndNoSoundIsMade) {
    g_RunSettings.audioOn = false;
    Video_Open(Path("sound.mkv").c_str());
    ASSERT_EQ(Grab(), 1);
    for (int n = 1; n < 10; ++n) {
        ASSERT_EQ(Frame(), 1);
        EXPECT_TRUE(Shows(n));
    }
    EXPECT_EQ(Video_GetVolume(), 0) << "its sound does not play";
    Video_Release();
    Video_Open(Path("plain.mkv").c_str());
    EXPECT_EQ(Video_GetVolume(), 1) << "a video without sound";
}

}  // namespace
