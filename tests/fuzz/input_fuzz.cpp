// Fuzz target for input recordings (see input_fuzz.h). The recording goes
// through a file, as the game reads it. Built as a libFuzzer program where
// the compiler has libFuzzer; input_fuzz_driver_test.cpp feeds it mutated
// recordings everywhere.
#include "fuzz/input_fuzz.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "runner/base/memory.h"
#include "runner/data/command_line.h"
#include "runner/input/input_record.h"
#include "runner/input/input_state.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_ids.h"

namespace {

const std::string& FilePath() {
    static const std::string path = "/tmp/kv_input_fuzz_" + std::to_string(::getpid()) + ".bin";
    return path;
}

bool FuzzFile(const char* name, std::string* path) {
    if (std::string(name) != "fuzz") return false;
    *path = FilePath();
    return true;
}

bool Write(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(FilePath().c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// What scripts read of the frame each step.
uint32_t ReadBack() {
    uint32_t sum = 0;
    for (const char* t = IO_GetKeyboardString(); *t; ++t) sum += uint8_t(*t);
    sum += uint32_t(IO_GetLastChar());
    for (int32_t key : {IO_GetKey(), IO_GetLastKey(), int32_t(g_IOFrame.lastChar)})
        sum += IO_KeyIsDown(key) + IO_KeyPressed(key) + IO_KeyReleased(key);
    for (int32_t d = 0; d < kInputDevices; ++d) {
        int32_t x = 0, y = 0;
        IO_GetDevicePosition(d, &x, &y);
        for (int32_t button : {IO_GetMouseButton(d), IO_GetMouseLastButton(d), 1})
            sum += IO_MouseButtonDown(button, d) + IO_MouseButtonPressed(button, d) + IO_MouseButtonReleased(button, d);
        sum += IO_WheelUp(d) + IO_WheelDown(d) + uint32_t(x) + uint32_t(y);
    }
    return sum;
}

}  // namespace

void InputFuzz_OneInput(const uint8_t* data, size_t size, InputFuzz_Counts* counts) {
    if (size < 1 || size > (4u << 20)) return;
    const uint8_t mode = data[0];
    const uint8_t* recording = data + 1;
    const size_t length = size - 1;
    InputRecorder::Reset();
    RunSettings_Shutdown();
    InputReplay_InstallHooks();
    InputRecorder_SetPaths({FuzzFile, nullptr, nullptr});
    volatile uint32_t sum = 0;

    if (mode & kInputFuzz_RawFrames) {
        if (!Write(recording, length)) return;
        RunSettings_SetString(&g_RunSettings.playbackFile, FilePath().c_str());
        g_RunSettings.playback = true;
        IO_Init();
        if (counts) ++counts->loaded;
        for (size_t frame = 0; frame <= length / kRawFrameSize + 1; ++frame) {
            IO_Update();
            sum = sum + ReadBack();
            if (counts) ++counts->frames;
        }
    } else {
        std::vector<uint8_t> packed;
        if (mode & kInputFuzz_AsStored) {
            packed.assign(recording, recording + length);
        } else {
            uLongf bound = compressBound(uLong(length));
            packed.resize(bound);
            if (compress(packed.data(), &bound, recording, uLong(length)) != Z_OK) return;
            packed.resize(bound);
        }
        if (!Write(packed.data(), packed.size())) return;
        IO_Init();
        if (InputRecorder::Load("fuzz")) {
            if (counts) ++counts->loaded;
            InputRecorder::StartPlayback();
            // A frame takes at least one word of the recording.
            for (size_t frame = 0; InputRecorder::IsPlaying() && frame <= length / 4 + 1; ++frame) {
                IO_Update();
                sum = sum + ReadBack();
                if (counts) ++counts->frames;
            }
        }
    }
    IO_Shutdown();
    RunSettings_Shutdown();
    // The end of a playback posts an event with a map.
    AsyncRequests_Shutdown();
    Ds_DestroyAll();
    Ds_ResetTables();
    std::remove(FilePath().c_str());
}

#if defined(KORVANE_LIBFUZZER)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEntry_Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputFuzz_OneInput(data, size, nullptr);
    return 0;
}
#endif
