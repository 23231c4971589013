// Input recording and playback: the raw frame record and file, and the debug
// recorder's compressed recordings, written and read back through the frame
// state; damaged files are refused without touching what they would change.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "io/ds_fixture.h"
#include "runner/base/random.h"
#include "runner/data/command_line.h"
#include "runner/input/input_record.h"
#include "runner/input/input_state.h"
#include "runner/io/async_requests.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/value_text.h"

namespace fs = std::filesystem;

namespace {

uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

std::string Inflated(const std::string& packed) {
    std::string out(1 << 22, '\0');
    uLongf size = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                   packed.size()) != Z_OK)
        return "";
    out.resize(size);
    return out;
}

std::string Deflated(const std::string& plain) {
    uLongf size = compressBound(plain.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
    out.resize(size);
    return out;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

class InputRecord : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        ClearInput();
        InputRecorder::Reset();
        RunSettings_Shutdown();
        Random_Reset();
        dir = fs::temp_directory_path() / ("kv_input_record_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        events().clear();
        AsyncEvent_SetDispatcher(Record);
    }
    void TearDown() override {
        InputRecorder::Reset();
        RunSettings_Shutdown();
        AsyncRequests_Shutdown();
        AsyncEvent_SetDispatcher(nullptr);
        fs::remove_all(dir);
        Random_Reset();
        ClearInput();
        DsTest::TearDown();
    }

    static void ClearInput() {
        std::memset(&g_IOFrame, 0, sizeof g_IOFrame);
        std::memset(&g_IOPending, 0, sizeof g_IOPending);
        g_IOTypedLength = 0;
    }
    // Types into the frame's text as the update would have copied it.
    static void Type(const char16_t* text) {
        for (; *text; ++text) {
            if (*text == u'\b') {
                if (g_IOTypedLength > 0) --g_IOTypedLength;
            } else {
                g_IOFrame.typedText[g_IOTypedLength++] = *text;
            }
            g_IOFrame.typedText[g_IOTypedLength] = 0;
        }
    }
    static std::u16string PendingText() {
        std::u16string s;
        for (int32_t i = 0; i < g_IOTypedLength; ++i) s += char16_t(g_IOPending.typedText[i]);
        return s;
    }

    static std::vector<std::string>& events() {
        static std::vector<std::string> e;
        return e;
    }
    static void Record(int32_t event) {
        DsMutexScope lock;
        CDS_Map* m = DsMap_Get(g_AsyncLoadMap);
        RValue key = Str("event_type");
        const DsMapEntry* e = m ? m->Find(&key) : nullptr;
        RValue_Release(&key);
        events().push_back(std::to_string(event) + " " + (e ? StringText(&e->value) : "<none>"));
    }

    std::string Path(const char* name) const { return (dir / name).string(); }

    // Records `frames` frames with the flags; `each` sets the frame state
    // before frame i is recorded. Returns the decompressed recording.
    template <typename Each>
    std::string RecordFrames(int32_t flags, int32_t frames, Each each, const char* name = "rec.bin") {
        InputRecorder::StartRecording(flags);
        for (int32_t i = 0; i < frames; ++i) {
            each(i);
            InputRecorder::Frame();
        }
        InputRecorder::Save(Path(name).c_str());
        return Inflated(ReadFile(dir / name));
    }

    fs::path dir;
};

TEST_F(InputRecord, RawFrameRecordHoldsEachFieldInItsPlace) {
    IOFrameState f{};
    f.lastChar = 'q';
    f.typedText[0] = 'h';
    f.typedText[1] = 0x4E2D;
    f.lastKey = 65;
    f.currentKey = 66;
    f.keyHeld[65] = 1;
    f.keyReleased[70] = 1;
    f.keyPressed[255] = 1;
    f.mouseLastButton[9] = 3;
    f.mouseButton[0] = 2;
    f.buttonHeld[IO_ButtonIndex(1, 1)] = 1;
    f.buttonReleased[49] = 1;
    f.buttonPressed[0] = 1;
    f.wheelUp[2] = 1;
    f.wheelDown[9] = 1;
    f.mouseX = -7;
    f.mouseY = 480;
    uint8_t out[kRawFrameSize];
    RawFrame_Encode(f, out);
    const std::string bytes(reinterpret_cast<const char*>(out), sizeof out);
    EXPECT_EQ(kRawFrameSize, 5138);
    struct Field {
        size_t at;
        uint32_t value;
        bool word;
    };
    const Field fields[] = {
        {0, 'q', true},       {4, 'h', true},        {8, 0x4E2D, true},     {4104, 65, true},
        {4108, 66, true},     {4112 + 65, 1, false}, {4368 + 70, 1, false}, {4624 + 255, 1, false},
        {4880 + 36, 3, true}, {4920, 2, true},       {4960 + 5, 1, false},  {5010 + 49, 1, false},
        {5060, 1, false},     {5110 + 2, 1, false},  {5120 + 9, 1, false},  {5130, uint32_t(-7), true},
        {5134, 480, true},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.at);
        EXPECT_EQ(field.word ? U32At(bytes, field.at) : uint8_t(bytes[field.at]), field.value);
    }

    IOFrameState back{};
    back.deviceX[3] = 42;  // not in the record: kept
    RawFrame_Decode(out, &back);
    EXPECT_EQ(std::memcmp(back.typedText, f.typedText, sizeof f.typedText), 0);
    EXPECT_EQ(std::memcmp(back.keyHeld, f.keyHeld, 3 * kInputKeys), 0);
    EXPECT_EQ(std::memcmp(back.buttonHeld, f.buttonHeld, 3 * 50), 0);
    EXPECT_EQ(back.mouseLastButton[9], 3);
    EXPECT_EQ(back.mouseX, -7);
    EXPECT_EQ(back.deviceX[3], 42);

    // Whatever a file holds, flags read as 0 or 1 and the text stays text that ends.
    std::memset(out, 0xFF, sizeof out);
    RawFrame_Decode(out, &back);
    EXPECT_EQ(back.keyHeld[7], 1);
    EXPECT_EQ(back.typedText[0], 0xFFFD);
    EXPECT_EQ(back.typedText[kTypedTextSlots - 1], 0);
}

TEST_F(InputRecord, RawFileRecordsFramesAndPlaysThemBack) {
    const std::string file = Path("raw.bin");
    RunSettings_SetString(&g_RunSettings.recordFile, file.c_str());
    g_RunSettings.recording = true;
    InputFile_Open();
    EXPECT_FALSE(InputFile_PlaybackActive());
    for (int32_t i = 0; i < 3; ++i) {
        g_IOFrame.lastKey = 100 + i;
        g_IOFrame.keyHeld[i] = 1;
        InputFile_RecordFrame();
    }
    InputFile_Close();
    EXPECT_EQ(fs::file_size(file), 3u * kRawFrameSize);
    // Half a frame more: a record cut short is not applied.
    std::string bytes = ReadFile(file);
    WriteBytes(file, bytes + bytes.substr(0, kRawFrameSize / 2));

    // Both switches: the file is read.
    RunSettings_SetString(&g_RunSettings.playbackFile, file.c_str());
    g_RunSettings.playback = true;
    ClearInput();
    ConsoleCapture capture;
    InputFile_Open();
    EXPECT_FALSE(g_RunSettings.recording);
    EXPECT_TRUE(InputFile_PlaybackActive());
    for (int32_t i = 0; i < 3; ++i) {
        InputFile_PlaybackFrame();
        EXPECT_EQ(g_IOFrame.lastKey, 100 + i);
        EXPECT_EQ(g_IOFrame.keyHeld[i], 1);
    }
    EXPECT_TRUE(fs::file_size(file) > 3u * kRawFrameSize);
    g_IOFrame.lastKey = 7;
    InputFile_PlaybackFrame();
    InputFile_PlaybackFrame();
    EXPECT_EQ(g_IOFrame.lastKey, 7);
    EXPECT_TRUE(capture.contains("ends inside a frame")) << capture.all();
}

TEST_F(InputRecord, PlaybackOfAMissingRawFileKeepsLiveInputOff) {
    RunSettings_SetString(&g_RunSettings.playbackFile, Path("none.bin").c_str());
    g_RunSettings.playback = true;
    InputFile_Open();
    EXPECT_TRUE(InputFile_PlaybackActive());
    InputFile_PlaybackFrame();  // nothing to read, nothing breaks
}

TEST_F(InputRecord, FlagsChooseTheBlocksOfEachFrame) {
    constexpr size_t kHeader = 90;  // 22 words, then the name: the byte 4 and its end
    constexpr size_t kDevice = 21 * 4;
    constexpr size_t kKeyboard = 775 * 4;
    // Each frame changes the mouse (device 0), another touch device and the
    // keyboard; what plays back shows which blocks each recording kept.
    auto each = [](int32_t i) {
        g_IOFrame.mouseX = 3 + i;
        g_IOFrame.mouseButton[0] = 1 + i;
        g_IOFrame.buttonHeld[IO_ButtonIndex(0, 2)] = i & 1;
        g_IOFrame.deviceX[5] = 50 + i;
        g_IOFrame.mouseButton[5] = 2 + i;
        g_IOFrame.wheelUp[5] = 1;
        g_IOFrame.currentKey = 60 + i;
        g_IOFrame.keyHeld[60] = i & 1;
    };
    struct Case {
        int32_t flags;
        size_t frame;
        bool mouse, touch, keyboard;
    };
    const Case cases[] = {
        {1, kDevice, true, false, false},
        {2, 10 * kDevice, true, true, false},
        {3, 10 * kDevice, true, true, false},  // touch outranks the mouse
        {4, kKeyboard, false, false, true},
        {0, 0, false, false, false},
        {7, 10 * kDevice + kKeyboard, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ClearInput();
        const std::string data = RecordFrames(c.flags, 3, each);
        ASSERT_EQ(data.size(), kHeader + 3 * c.frame);
        EXPECT_EQ(U32At(data, 0), 20833u);
        EXPECT_EQ(U32At(data, 80), 3u);  // an empty frame still counts
        EXPECT_EQ(U32At(data, 84), uint32_t(c.flags));
        EXPECT_EQ(data.substr(88, 2), std::string("\x04\0", 2));

        ClearInput();
        ConsoleCapture quiet;
        ASSERT_TRUE(InputRecorder::Load(Path("rec.bin").c_str()));
        InputRecorder::StartPlayback();
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            InputRecorder::Frame();
            EXPECT_EQ(g_IOFrame.mouseX, c.mouse ? 3 + i : 0);
            EXPECT_EQ(g_IOFrame.mouseButton[0], c.mouse ? 1 + i : 0);
            EXPECT_EQ(g_IOFrame.buttonHeld[IO_ButtonIndex(0, 2)], c.mouse ? i & 1 : 0);
            EXPECT_EQ(g_IOFrame.deviceX[5], c.touch ? 50 + i : 0);
            EXPECT_EQ(g_IOFrame.mouseButton[5], c.touch ? 2 + i : 0);
            EXPECT_EQ(g_IOFrame.wheelUp[5], c.touch ? 1 : 0);
            EXPECT_EQ(g_IOFrame.currentKey, c.keyboard ? 60 + i : 0);
            EXPECT_EQ(g_IOFrame.keyHeld[60], c.keyboard ? i & 1 : 0);
        }
        InputRecorder::Reset();
    }
}

TEST_F(InputRecord, ARecordingRestoresTheRandomGeneratorAndItsFrames) {
    Random_SetSeed(1234);
    for (int i = 0; i < 5; ++i) Random_Next();
    RandomState atStart;
    Random_SaveState(&atStart);
    std::vector<uint32_t> expected;
    RecordFrames(INPUT_RECORD_TOUCH | INPUT_RECORD_KEYBOARD, 4, [](int32_t i) {
        g_IOFrame.deviceX[9] = 10 * i;
        g_IOFrame.mouseY = -i;  // device 0 is the mouse
        g_IOFrame.mouseButton[4] = i;
        g_IOFrame.buttonPressed[IO_ButtonIndex(9, 5)] = i & 1;
        g_IOFrame.wheelDown[3] = i == 2;
        g_IOFrame.keyHeld[200] = i == 3;
        g_IOFrame.currentKey = 50 + i;
    });
    for (int i = 0; i < 3; ++i) expected.push_back(Random_Next());
    for (int i = 0; i < 50; ++i) Random_Next();

    ConsoleCapture capture;
    ASSERT_TRUE(InputRecorder::Load(Path("rec.bin").c_str()));
    EXPECT_TRUE(capture.contains("Found input playback of 4 frames \n")) << capture.all();
    for (uint32_t v : expected) EXPECT_EQ(Random_Next(), v);

    ClearInput();
    InputRecorder::StartPlayback();
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        InputRecorder::Frame();
        EXPECT_EQ(g_IOFrame.deviceX[9], 10 * i);
        EXPECT_EQ(g_IOFrame.deviceY[0], -i);
        EXPECT_EQ(g_IOFrame.mouseY, -i);
        EXPECT_EQ(g_IOFrame.mouseButton[4], i);
        EXPECT_EQ(g_IOFrame.buttonPressed[IO_ButtonIndex(9, 5)], i & 1);
        EXPECT_EQ(g_IOFrame.wheelDown[3], i == 2);
        EXPECT_EQ(g_IOFrame.keyHeld[200], i == 3);
        EXPECT_EQ(g_IOFrame.currentKey, 50 + i);
        EXPECT_TRUE(InputRecorder::IsPlaying());
    }
    // The end: reported once, as a system event.
    for (int i = 0; i < 3; ++i) InputRecorder::Frame();
    EXPECT_FALSE(InputRecorder::IsPlaying());
    HandleHttpEvents();
    EXPECT_EQ(events(), std::vector<std::string>{"75 debug_input_playback_stopped"});
    EXPECT_TRUE(capture.contains("Ending playback as we have reached the end of the buffer")) << capture.all();
}

TEST_F(InputRecord, TypedTextTravelsAsDeltasBothWays) {
    Type(u"x");  // typed before the recording: not part of it
    const char16_t* frames[] = {u"ab", u"", u"\b", u"\x4E2D\xD83D\xDE00", u"\b\b\b\b"};
    const std::string data = RecordFrames(INPUT_RECORD_KEYBOARD, 5, [&](int32_t i) { Type(frames[i]); });
    // Frame 0: n = 2, then 'a' and 'b'.
    EXPECT_EQ(U32At(data, 90 + 12), 2u);
    EXPECT_EQ(U32At(data, 90 + 16), uint32_t('a'));
    EXPECT_EQ(U32At(data, 90 + 20), uint32_t('b'));
    const size_t third = 90 + 3108 + 3100;
    EXPECT_EQ(U32At(data, third + 12), uint32_t(-1));  // the backspace of frame 2

    ClearInput();
    Type(u"x");
    g_IOPending.typedText[0] = 'x';
    ASSERT_TRUE(InputRecorder::Load(Path("rec.bin").c_str()));
    InputRecorder::StartPlayback();
    const std::u16string after[] = {u"xab", u"xab", u"xa", u"xa\x4E2D\xD83D\xDE00", u"x"};
    for (int32_t i = 0; i < 5; ++i) {
        InputRecorder::Frame();
        EXPECT_EQ(PendingText(), after[i]) << i;
        EXPECT_EQ(g_IOPending.typedText[g_IOTypedLength], 0);
    }
}

TEST_F(InputRecord, DamagedRecordingsAreRefusedWithAReason) {
    RecordFrames(INPUT_RECORD_KEYBOARD, 2, [](int32_t) { Type(u"a"); });
    const std::string good = Inflated(ReadFile(dir / "rec.bin"));
    ASSERT_FALSE(good.empty());
    std::string wrongVersion = good;
    wrongVersion[0] = 0x22;
    struct Case {
        const char* what;
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {"not compressed", "plain bytes, no stream", "does not decompress"},
        {"stream cut short", Deflated(good).substr(0, Deflated(good).size() / 2), "does not decompress"},
        {"version", Deflated(wrongVersion), "Version mismatch in input playback 20770 to 20833 \n"},
        {"header cut short", Deflated(good.substr(0, 60)), "header is cut short"},
        {"no name end", Deflated(good.substr(0, 89)), "header is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(dir / "bad.bin", c.file);
        Random_SetSeed(99);
        RandomState before, after;
        Random_SaveState(&before);
        ConsoleCapture capture;
        EXPECT_FALSE(InputRecorder::Load(Path("bad.bin").c_str()));
        EXPECT_TRUE(capture.contains(c.message)) << capture.all();
        Random_SaveState(&after);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
    ConsoleCapture capture;
    EXPECT_FALSE(InputRecorder::Load(Path("missing.bin").c_str()));
    EXPECT_TRUE(capture.contains("Unable to load file unable to playback input ")) << capture.all();
}

TEST_F(InputRecord, ATypedCountBeyondTheTextEndsPlaybackInsteadOfWritingPastIt) {
    const std::string good = RecordFrames(INPUT_RECORD_KEYBOARD, 3, [](int32_t) { Type(u"z"); });
    struct Case {
        const char* what;
        uint32_t n;
        size_t cut;  // bytes kept of the data, 0 for all
    };
    const Case cases[] = {
        {"count far beyond the text", 0x40000000u, 0},
        {"count just beyond the text", 1025u, 0},
        {"count beyond the data", 900u, 0},
        {"frame cut short", 1u, 90 + 3104 + 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string data = good;
        const uint32_t n = c.n;
        std::memcpy(data.data() + 90 + 3104 + 12, &n, 4);  // the count of the second frame
        if (c.cut) data.resize(c.cut);
        WriteBytes(dir / "bad.bin", Deflated(data));
        ClearInput();
        InputRecorder::Reset();
        events().clear();
        ASSERT_TRUE(InputRecorder::Load(Path("bad.bin").c_str()));
        InputRecorder::StartPlayback();
        ConsoleCapture capture;
        for (int i = 0; i < 5; ++i) InputRecorder::Frame();
        EXPECT_FALSE(InputRecorder::IsPlaying());
        EXPECT_TRUE(capture.contains("recording is damaged")) << capture.all();
        EXPECT_EQ(PendingText(), u"z");  // the first frame only
        EXPECT_LE(g_IOTypedLength, kTypedTextSlots - 1);
        HandleHttpEvents();
        EXPECT_EQ(events().size(), 1u);
    }
}

// Mutated copies of a recording of every block: each one loads or is
// refused, and playing it to its end keeps the text inside its buffer (the
// sanitizer build checks every read and write on the way).
TEST_F(InputRecord, MutatedRecordingsStayInsideTheirBuffers) {
    const std::string good =
        RecordFrames(INPUT_RECORD_TOUCH | INPUT_RECORD_KEYBOARD, 4, [](int32_t i) { Type(i == 2 ? u"\b" : u"ab"); });
    std::mt19937 random(20833);
    int32_t loaded = 0;
    for (int iteration = 0; iteration < 300; ++iteration) {
        std::string data = good;
        const int changes = 1 + int(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const size_t at = random() % data.size();
            switch (random() % 4) {
                case 0: data[at] = char(random()); break;
                case 1:
                    std::memset(data.data() + (at & ~size_t(3)), 0xFF,
                                std::min<size_t>(4, data.size() - (at & ~size_t(3))));
                    break;
                case 2: data.resize(at); break;
                default:
                    std::memset(data.data() + (at & ~size_t(3)), 0,
                                std::min<size_t>(4, data.size() - (at & ~size_t(3))));
                    break;
            }
            if (data.empty()) break;
        }
        WriteBytes(dir / "mutated.bin", Deflated(data));
        ClearInput();
        InputRecorder::Reset();
        ConsoleCapture quiet;
        if (!InputRecorder::Load(Path("mutated.bin").c_str())) continue;
        ++loaded;
        InputRecorder::StartPlayback();
        for (int frame = 0; frame < 12 && InputRecorder::IsPlaying(); ++frame) InputRecorder::Frame();
        EXPECT_FALSE(InputRecorder::IsPlaying()) << iteration;
        ASSERT_GE(g_IOTypedLength, 0);
        ASSERT_LT(g_IOTypedLength, kTypedTextSlots);
        EXPECT_EQ(g_IOPending.typedText[g_IOTypedLength], 0);
    }
    EXPECT_GT(loaded, 100);
    AsyncRequests_Shutdown();
}

TEST_F(InputRecord, TheRecorderRefusesWhatItsStateDoesNotAllow) {
    struct Case {
        const char* what;
        void (*act)();
        const char* message;
    };
    const Case cases[] = {
        {"frame while idle", [] { InputRecorder::RecordFrame(); }, "Not recording, can't record frame\n"},
        {"play without data", [] { InputRecorder::PlayFrame(); }, "Unable to find PlayBuffer, can't playback frame\n"},
        {"save without recording", [] { InputRecorder::Save("x"); },
         "Unable to find RecordBuffer, can't save recording\n"},
        {"record twice",
         [] {
             InputRecorder::StartRecording(4);
             InputRecorder::StartRecording(4);
         },
         "Input already recording, can't record\n"},
        {"playback while recording",
         [] {
             InputRecorder::StartRecording(4);
             InputRecorder::StartPlayback();
         },
         "Input already recording, can't playback\n"},
        {"play while recording",
         [] {
             InputRecorder::StartRecording(4);
             InputRecorder::PlayFrame();
         },
         "Recording, can't playback frame\n"},
        {"record while playing",
         [] {
             InputRecorder::StartPlayback();
             InputRecorder::StartRecording(4);
         },
         "Input already playing back, can't record\n"},
        {"playback twice",
         [] {
             InputRecorder::StartPlayback();
             InputRecorder::StartPlayback();
         },
         "Input already playing back\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputRecorder::Reset();
        ConsoleCapture capture;
        c.act();
        EXPECT_TRUE(capture.contains(c.message)) << capture.all();
    }
    // A recording that was stopped but not saved keeps its buffer.
    InputRecorder::Reset();
    InputRecorder::StartRecording(4);
    InputRecorder::Save("");  // refused name: nothing written, the recording kept
    ConsoleCapture capture;
    InputRecorder::StartRecording(4);
    EXPECT_TRUE(capture.contains("Record buffer already set, can't record\n")) << capture.all();
}

}  // namespace
