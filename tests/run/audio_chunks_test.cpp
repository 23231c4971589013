// The sound chunks read while the data file loads, audio-group files beside
// the game, and streamed sounds' files, through the sandbox.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/audio_device/audio_device.h"
#include "platform/thread/thread.h"
#include "runner/audio/audio_interface.h"
#include "runner/data/game_header.h"
#include "runner/io/file_sandbox.h"
#include "support/capture.h"
#include "support/ogg_maker.h"
#include "support/wad_fixture.h"
#include "zzal/zzal.h"

namespace fs = std::filesystem;

namespace {

class AudioChunksTest : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        AudioDevice_SetFactory([](const AudioDeviceFormat& s, void*) -> AudioDevice* { return new ManualAudioDevice(s); },
                               nullptr);
        g_RunSettings.audioOn = true;
        char pattern[] = "/tmp/korvane-audio-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        area_ = root_ + "/save/";
        game_ = root_ + "/game/";
        fs::create_directories(area_);
        fs::create_directories(game_);
        Folders() = {area_, game_};
        LoadSave_SetFolderSources({[] { return Folders()[0].c_str(); }, [] { return Folders()[1].c_str(); },
                                   [] { return false; }});
        Audio_SetThrowOnError(false);
    }
    void TearDown() override {
        Audio_Reset();
        Audio_SetThrowOnError(true);
        LoadSave_SetFolderSources({});
        AudioDevice_SetFactory(nullptr, nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
        WadFixture::TearDown();
    }
    static std::vector<std::string>& Folders() {
        static std::vector<std::string> f(2);
        return f;
    }
    static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Sounds 0 "beep" (group 0), 1 empty, 2 "far" (group 1), 3 "beep" again;
    // groups "audiogroup_default", "sfx" (sfx.dat) and an empty slot.
    static CWadWriter Game() {
        CWadWriter w;
        w.AddHeader({});
        WadSound beep{false, "beep", 101, "", 1.0f, 0, 0, 0.1f};
        WadSound far{false, "far", 101, "", 1.0f, 1, 0, 0.1f};
        WadSound again{false, "beep", 101, "", 0.5f, 0, 1, 0.2f};
        WadSound empty;
        empty.empty = true;
        w.AddSounds({beep, empty, far, again});
        WadAudioGroup none;
        none.empty = true;
        w.AddAudioGroups({{false, "audiogroup_default", ""}, {false, "sfx", "sfx.dat"}, none});
        w.AddAudio({Wad_MakeWav(48000, 1, 16, 4800), Wad_MakeWav(48000, 2, 8, 9600)});
        return w;
    }
    std::string root_, area_, game_;
};

TEST_F(AudioChunksTest, ChunksBecomeAssetsAndGroups) {
    const WadImage img = Game().Build();
    ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
    int32_t count = 0;
    ASSERT_EQ(ZZAL_AudioGetCount(&count), ZZAL_OK);
    EXPECT_EQ(count, 3);  // the empty slot is not counted
    const char* name = nullptr;
    ZZAL_AudioGetName(1, &name);
    EXPECT_STREQ(name, "unused");
    int32_t found = -1;
    ZZAL_AudioFind("beep", &found);
    EXPECT_EQ(found, 0);
    int32_t groups = 0;
    ZZAL_GroupGetCount(&groups);
    EXPECT_EQ(groups, 3);
    ZZAL_GroupGetName(2, &name);
    EXPECT_STREQ(name, "unused");
    ZZAL_GroupGetFileName(2, &name);
    EXPECT_STREQ(name, "unused.dat");

    Audio_Init();
    ASSERT_EQ(AudioLibraryState, 1);
    SoundPlayParams p;
    p.sound = 3;
    EXPECT_EQ(Audio_SoundPlay(p), 400001);
    EXPECT_EQ(Audio_SoundGetName(400001), "beep");
    EXPECT_EQ(Audio_GroupGetLoadProgress(0), 100.0);
}

TEST_F(AudioChunksTest, MalformedChunksAreLoadErrorsNeverReadsPastTheFile) {
    struct Case {
        EWadFault fault;
        const char* tag;
    };
    const Case cases[] = {
        {EWadFault::ListOffsetPastEnd, "SOND"}, {EWadFault::HugeCount, "SOND"},  {EWadFault::NegativeCount, "SOND"},
        {EWadFault::StringOffsetPastEnd, "SOND"}, {EWadFault::ListOffsetPastEnd, "AGRP"}, {EWadFault::HugeCount, "AGRP"},
        {EWadFault::StringOffsetPastEnd, "AGRP"}, {EWadFault::ListOffsetPastEnd, "AUDO"}, {EWadFault::NegativeCount, "AUDO"},
        {EWadFault::Truncated, "AUDO"},
    };
    for (const Case& c : cases) {
        WadImage img = Game().Build();
        Wad_Malform(img, c.fault, c.tag);
        EXPECT_FALSE(Load(img.bytes)) << WadFault_Name(c.fault) << " " << c.tag;
        Audio_Reset();
        Reset();
    }
}

TEST_F(AudioChunksTest, AudoBlockLongerThanTheFileIsRefused) {
    CWadWriter w = Game();
    WadImage img = w.Build();
    // The first AUDO block's length word, made huge.
    const std::string tag = "AUDO";
    auto at = std::search(img.bytes.begin(), img.bytes.end(), tag.begin(), tag.end());
    ASSERT_NE(at, img.bytes.end());
    const size_t payload = size_t(at - img.bytes.begin()) + 8;
    uint32_t first = 0;
    std::memcpy(&first, &img.bytes[payload + 4], 4);
    const uint32_t huge = 0x7FFFFFF0;
    std::memcpy(&img.bytes[first], &huge, 4);
    ConsoleCapture capture;
    EXPECT_FALSE(Load(img.bytes));
    EXPECT_NE(std::string(Wad_LastError()).find("AUDO chunk: sound data 0 runs past the data file"), std::string::npos)
        << Wad_LastError();
}

TEST_F(AudioChunksTest, GroupFiles) {
    const auto good = Wad_AudioGroupFile({Wad_MakeWav(48000, 1, 16, 480)});
    auto withTag = [&](const char* tag) {
        auto f = good;
        std::memcpy(f.data() + 8, tag, 4);
        return f;
    };
    auto zeroLength = good;
    std::memset(zeroLength.data() + 12, 0, 4);
    auto hugeCount = good;
    const uint32_t many = 0x40000000;
    std::memcpy(hugeCount.data() + 16, &many, 4);
    auto blockPast = good;
    const uint32_t past = uint32_t(good.size());
    std::memcpy(blockPast.data() + 20, &past, 4);
    auto cut = good;
    cut.resize(18);
    auto emptyList = Wad_AudioGroupFile({});
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> file;
        bool answer;
        const char* printed;
    };
    const Case cases[] = {
        {"missing", std::nullopt, false, "Failed to load sfx.dat\n"},
        {"no AUDO tag", withTag("ODUA"), false, "Format error loading sfx.dat, id=4155444f"},
        {"zero length", zeroLength, false, "Format error loading sfx.dat, id=4f445541, size=00000000\n"},
        {"count past the end", hugeCount, false, "Format error loading sfx.dat"},
        {"block past the end", blockPast, false, "Format error loading sfx.dat"},
        {"cut short", cut, false, "Format error loading sfx.dat"},
        {"no sounds but a length", emptyList, true, nullptr},
        {"good", good, true, nullptr},
    };
    for (const Case& c : cases) {
        const WadImage img = Game().Build();
        ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
        Audio_Init();
        fs::remove(game_ + "sfx.dat");
        if (c.file) Put(game_ + "sfx.dat", *c.file);
        ConsoleCapture capture;
        EXPECT_EQ(Audio_GroupLoad(1), c.answer) << c.what;
        if (c.printed) {
            EXPECT_TRUE(capture.contains(c.printed)) << c.what << ": " << capture.all();
        }
        if (c.answer) {
            for (int i = 0; i < 2000 && !Audio_GroupIsLoaded(1); ++i) {
                Audio_Tick();
                Thread_SleepMs(1);
            }
            EXPECT_TRUE(Audio_GroupIsLoaded(1)) << c.what;
            EXPECT_TRUE(Audio_GroupUnload(1));
        }
        Audio_Reset();
        Reset();
    }
}

TEST_F(AudioChunksTest, GroupIdsOutsideTheTableAnswerFalseSilently) {
    const WadImage img = Game().Build();
    ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
    Audio_Init();
    ConsoleCapture capture;
    for (int32_t group : {-1, 0, 3, 1000}) EXPECT_FALSE(Audio_GroupLoad(group)) << group;
    EXPECT_EQ(capture.all(), "");
    Put(game_ + "sfx.dat", Wad_AudioGroupFile({Wad_MakeWav(48000, 1, 16, 480)}));
    EXPECT_TRUE(Audio_GroupLoad(1));
    EXPECT_FALSE(Audio_GroupLoad(1));
    EXPECT_TRUE(capture.contains("audio_group_load() -> Group 'sfx' is currently loading\n")) << capture.all();
}

TEST_F(AudioChunksTest, StreamsResolveThroughTheSandbox) {
    const WadImage img = Game().Build();
    ASSERT_TRUE(Load(img.bytes)) << Wad_LastError();
    Audio_Init();
    const std::vector<uint8_t> song = MakeOggSine(22050, 1, 2205, 440.0);
    Put(area_ + "song.ogg", song);
    Put(game_ + "song.ogg", song);
    Put(root_ + "/outside.ogg", song);
    const int32_t id = Audio_StreamCreate("song.ogg");
    EXPECT_EQ(id, 300000);
    const char* file = nullptr;
    ASSERT_EQ(ZZAL_AudioGetFileName(id, &file), ZZAL_OK);
    EXPECT_EQ(std::string(file), area_ + "song.ogg");  // the save area first
    ConsoleCapture capture;
    EXPECT_EQ(Audio_StreamCreate("../outside.ogg"), -1);
    EXPECT_TRUE(capture.contains("audio_create_stream: could not find file '../outside.ogg'")) << capture.all();
    EXPECT_EQ(Audio_StreamCreate((root_ + "/outside.ogg").c_str()), -1);
    EXPECT_EQ(Audio_StreamFree(id), 1);
    EXPECT_EQ(Audio_StreamFree(id), -1);
    // A file that is there but no stream (a WAV) makes no sound: the failure's
    // answer, after the library's reason.
    Put(area_ + "tone.wav", Wad_MakeWav(48000, 1, 16, 480));
    int32_t before = -1, after = -1;
    ASSERT_EQ(ZZAL_AudioGetCount(&before), ZZAL_OK);
    ConsoleCapture wav;
    EXPECT_EQ(Audio_StreamCreate("tone.wav"), -1);
    EXPECT_TRUE(wav.contains("Error: Failed to open file stream: Bitstream/page/packet is not Vorbis data."))
        << wav.all();
    ASSERT_EQ(ZZAL_AudioGetCount(&after), ZZAL_OK);
    EXPECT_EQ(after, before);
}

}  // namespace
