// Sound assets, their names and tables, streams, and audio groups loading on
// their own thread.
#include <cstdio>

#include "platform/thread/thread.h"
#include "support/ogg_maker.h"
#include "zzal_fixture.h"

namespace {

TEST_F(ZzalTest, PlaceholderAssetsKeepTheirSlotButAreNotCountedOrListed) {
    CreateDefaultGroup();
    AddSound("first", 0.1f);
    ZZAL_AudioAssetDesc unused{"unused", nullptr, 104, 1.0f, -1, -1, -1.0f};
    int32_t slot = -1;
    ASSERT_EQ(ZZAL_AudioCreate(&unused, &slot), ZZAL_OK);
    EXPECT_EQ(slot, 1);
    AddSound("first", 0.2f);  // a duplicate name
    const std::string music = ::testing::TempDir() + "assets_test_music.ogg";
    ASSERT_TRUE(WriteOggSine(music.c_str(), 22050, 1, 2205, 440.0));
    int32_t stream = -1;
    ASSERT_EQ(ZZAL_StreamCreate(music.c_str(), 1, &stream), ZZAL_OK);
    EXPECT_EQ(stream, 300000);

    int32_t count = 0;
    ASSERT_EQ(ZZAL_AudioGetCount(&count), ZZAL_OK);
    EXPECT_EQ(count, 3);
    std::vector<int32_t> ids(static_cast<size_t>(count), 0);
    ASSERT_EQ(ZZAL_AudioList(ids.data()), ZZAL_OK);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2, 300000}));

    int32_t found = -1;
    ASSERT_EQ(ZZAL_AudioFind("first", &found), ZZAL_OK);
    EXPECT_EQ(found, 0);  // the first one found
    EXPECT_EQ(ZZAL_AudioFind("missing", &found), ZZAL_OUT_OF_RANGE);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Name did not map to an existing audio asset\n");
    const char* name = nullptr;
    ASSERT_EQ(ZZAL_AudioGetName(stream, &name), ZZAL_OK);
    EXPECT_EQ(name, nullptr);  // streams have no listed name
    int32_t streamed = -1;
    ASSERT_EQ(ZZAL_AudioGetType(stream, &streamed), ZZAL_OK);
    EXPECT_EQ(streamed, 1);

    EXPECT_EQ(ZZAL_StreamFree(0), ZZAL_NO_OBJECT);  // a sound asset is no stream
    EXPECT_EQ(ZZAL_StreamFree(stream), ZZAL_OK);
    EXPECT_EQ(ZZAL_StreamFree(stream), ZZAL_NO_OBJECT);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Index did not map to an existing audio stream\n");
    ASSERT_EQ(ZZAL_StreamCreate(music.c_str(), 1, &stream), ZZAL_OK);
    EXPECT_EQ(stream, 300000);  // the freed slot first
    std::remove(music.c_str());
}

// A file that cannot be read as a stream makes none, and takes no slot.
TEST_F(ZzalTest, AStreamOfAFileThatCannotBeReadIsNotMade) {
    const std::string wav = ::testing::TempDir() + "assets_test_tone.wav";
    const std::vector<uint8_t> bytes = Wav(480);
    FILE* f = std::fopen(wav.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    struct Case {
        const char* what;
        std::string path;
        int32_t compressed;
        const char* message;
    } cases[] = {
        {"no such file", ::testing::TempDir() + "assets_test_missing.ogg", 1, "Failed to open file stream\n"},
        {"a WAV read as Ogg Vorbis", wav, 1, "Failed to open file stream: Bitstream/page/packet is not Vorbis data.\n"},
    };
    for (const Case& c : cases) {
        int32_t stream = 12345;
        EXPECT_EQ(ZZAL_StreamCreate(c.path.c_str(), c.compressed, &stream), ZZAL_FAILED) << c.what;
        EXPECT_EQ(stream, 12345) << c.what;
        EXPECT_STREQ(ZZAL_GetLastMessage(), c.message) << c.what;
        int32_t count = -1;
        ASSERT_EQ(ZZAL_AudioGetCount(&count), ZZAL_OK);
        EXPECT_EQ(count, 0) << c.what;
    }
    int32_t stream = -1;
    ASSERT_EQ(ZZAL_StreamCreate(wav.c_str(), 0, &stream), ZZAL_OK);  // read as the WAV it is
    EXPECT_EQ(stream, 300000);
    float seconds = 0;
    ASSERT_EQ(ZZAL_AudioGetDuration(stream, &seconds), ZZAL_OK);
    EXPECT_FLOAT_EQ(seconds, 0.01f);
    std::remove(wav.c_str());
}

TEST_F(ZzalTest, KindsGiveTheirFlags) {
    struct Case {
        int32_t kind;
        int32_t streamed;
    };
    for (const Case& c : {Case{100, 1}, Case{101, 0}, Case{102, 0}, Case{103, 0}, Case{5, 1}, Case{0, 0}}) {
        ZZAL_AudioAssetDesc d{"s", nullptr, c.kind, 1.0f, 0, 0, 1.0f};
        int32_t slot = -1;
        ASSERT_EQ(ZZAL_AudioCreate(&d, &slot), ZZAL_OK);
        int32_t streamed = -1;
        ASSERT_EQ(ZZAL_AudioGetType(slot, &streamed), ZZAL_OK);
        EXPECT_EQ(streamed, c.streamed) << c.kind;
    }
}

TEST_F(ZzalTest, DefaultGroupIsPreparedAtInitAndAlwaysLoaded) {
    CreateDefaultGroup();
    const int32_t beep = AddSound("beep", 0.1f);
    double progress = 0;
    ASSERT_EQ(ZZAL_GroupGetLoadProgress(0, &progress), ZZAL_OK);
    EXPECT_EQ(progress, 100.0);  // even before any load
    EXPECT_EQ(Play(beep), -1);   // no device yet, no sources
    Start();
    int32_t state = -1;
    ASSERT_EQ(ZZAL_GroupGetState(0, &state), ZZAL_OK);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(ZZAL_GroupUnload(0), ZZAL_NOT_ALLOWED);
    EXPECT_EQ(ZZAL_GroupLoad(0, nullptr), ZZAL_NOT_ALLOWED);
    EXPECT_EQ(Play(beep), 400001);
}

TEST_F(ZzalTest, GroupLoadsOnItsThreadAndIsLoadedAtTheNextTick) {
    CreateDefaultGroup();
    int32_t sfx = -1;
    ASSERT_EQ(ZZAL_GroupCreate("sfx", "sfx.dat", &sfx), ZZAL_OK);
    const int32_t far = AddSound("far", 0.1f, 101, sfx);
    int32_t dummy = -1;
    ASSERT_EQ(ZZAL_GroupCreate("empty", "empty.dat", &dummy), ZZAL_OK);
    Start();
    ClearLogs();
    EXPECT_EQ(Play(far), -1);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_EQ(Logs()[0], "Error: Audio group for far (1) is not loaded\n");

    EXPECT_EQ(ZZAL_GroupLoad(dummy, nullptr), ZZAL_NOT_ALLOWED);  // a group without sounds
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Failed to load audio group\n");

    // The group file: one block.
    auto* image = static_cast<uint8_t*>(zzal::Alloc(8));
    ASSERT_EQ(ZZAL_GroupSetAssetData(sfx, 0, Block(Wav(4800))), ZZAL_OK);
    EXPECT_EQ(ZZAL_GroupSetAssetData(sfx, 5, Block(Wav(10))), ZZAL_NO_OBJECT);
    ASSERT_EQ(ZZAL_GroupLoad(sfx, image), ZZAL_OK);
    int32_t state = -1;
    ZZAL_GroupGetState(sfx, &state);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(ZZAL_GroupLoad(sfx, image), ZZAL_NOT_ALLOWED);  // not unloaded
    int32_t loaded = -1;
    for (int i = 0; i < 2000 && loaded < 0; ++i) {
        ASSERT_EQ(ZZAL_Tick(), ZZAL_OK);
        if (ZZAL_GroupPopLoaded(&loaded) != ZZAL_OK) Thread_SleepMs(1);
    }
    ASSERT_EQ(loaded, sfx);
    ZZAL_GroupGetState(sfx, &state);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(ZZAL_GroupPopLoaded(&loaded), ZZAL_NOTHING);

    // Unloading with a sound playing: stopped, and state 3 until a tick finds it quiet.
    const int32_t voice = Play(far);
    ASSERT_EQ(voice, 400001);
    Period();
    ASSERT_EQ(ZZAL_GroupUnload(sfx), ZZAL_OK);
    int32_t playing = -1;
    ZZAL_AudioIsPlaying(voice, &playing);
    EXPECT_EQ(playing, 0);
    ZZAL_GroupGetState(sfx, &state);
    EXPECT_EQ(state, 3);
    ASSERT_EQ(ZZAL_Tick(), ZZAL_OK);  // the voice still fades
    ZZAL_GroupGetState(sfx, &state);
    EXPECT_EQ(state, 3);
    void* back = nullptr;
    EXPECT_EQ(ZZAL_GroupPopReleased(&back), ZZAL_NOTHING);
    Period();                          // the fade ends
    ASSERT_EQ(ZZAL_Tick(), ZZAL_OK);   // the voice is released
    ASSERT_EQ(ZZAL_Tick(), ZZAL_OK);   // nothing of the group plays
    ZZAL_GroupGetState(sfx, &state);
    EXPECT_EQ(state, 0);
    ASSERT_EQ(ZZAL_GroupPopReleased(&back), ZZAL_OK);
    EXPECT_EQ(back, image);
    zzal::Free(back);
    EXPECT_EQ(Play(far), -1);  // unloaded again
}

TEST_F(ZzalTest, GroupQueriesOfMissingGroups) {
    const char* text = "x";
    ASSERT_EQ(ZZAL_GroupGetName(9, &text), ZZAL_OK);
    EXPECT_STREQ(text, "");
    double progress = -1;
    ASSERT_EQ(ZZAL_GroupGetLoadProgress(9, &progress), ZZAL_OK);
    EXPECT_EQ(progress, 0.0);
    int32_t state = 0;
    EXPECT_EQ(ZZAL_GroupGetState(-1, &state), ZZAL_NO_OBJECT);
    EXPECT_STREQ(ZZAL_GetLastMessage(), "Index did not map to an existing audio group\n");
}

TEST_F(ZzalTest, NewDataForAnAssetOfALoadedGroupDropsItsBuffer) {
    CreateDefaultGroup();
    const int32_t beep = AddSound("beep", 0.1f);
    Start();
    ASSERT_EQ(ZZAL_GroupSetAssetData(0, 0, Block(Wav(480))), ZZAL_OK);
    ClearLogs();
    EXPECT_EQ(Play(beep), -1);  // no buffer until the next preparation
    EXPECT_TRUE(Logs().empty());
}

TEST_F(ZzalTest, MalformedWavKeepsNoBufferAndSaysSo) {
    CreateDefaultGroup();
    const std::vector<uint8_t> bad = {'R', 'I', 'F', 'F'};
    const int32_t broken = AddSound("broken", 0.1f, 101, 0, &bad);
    ClearLogs();
    Start();
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_EQ(Logs()[0], "Error: Failed to create AL buffer from file image\n");
    EXPECT_EQ(Play(broken), -1);
}

}  // namespace

namespace {

// Quitting while a group's loader still prepares its sounds waits for it
// before the context (its sample buffers' home) goes.
TEST_F(ZzalTest, QuitWhileAGroupLoads) {
    CreateDefaultGroup();
    int32_t sfx = -1;
    ASSERT_EQ(ZZAL_GroupCreate("sfx", "sfx.dat", &sfx), ZZAL_OK);
    for (int i = 0; i < 64; ++i) AddSound("s", 0.1f, 101, sfx);
    Start();
    for (int i = 0; i < 64; ++i) ASSERT_EQ(ZZAL_GroupSetAssetData(sfx, i, Block(Wav(4800))), ZZAL_OK);
    auto* image = static_cast<uint8_t*>(zzal::Alloc(8));
    ASSERT_EQ(ZZAL_GroupLoad(sfx, image), ZZAL_OK);
    ASSERT_EQ(ZZAL_Quit(), ZZAL_OK);
    void* back = nullptr;
    ASSERT_EQ(ZZAL_GroupPopReleased(&back), ZZAL_OK);
    EXPECT_EQ(back, image);
    zzal::Free(back);
}

}  // namespace
