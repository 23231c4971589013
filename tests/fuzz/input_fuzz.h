// Fuzz target for input recordings (input_fuzz.cpp): the input's first byte
// chooses the kind, the rest is the recording. A debug recording
// (debug_input_playback) is compressed here unless the byte asks for the bytes
// as they are; a raw frame file ("-playback") is played as it is. Each is
// played frame by frame through the input update, with the keys, buttons,
// positions and text it sets read back; nothing may crash, hang or leak.
#pragma once
#include <cstddef>
#include <cstdint>

struct InputFuzz_Counts {
    int32_t loaded = 0;  // recordings that loaded
    int32_t frames = 0;  // frames played
};

// The first byte: which kind, and whether a debug recording is compressed here.
enum : uint8_t {
    kInputFuzz_RawFrames = 1,
    kInputFuzz_AsStored = 2,
};

void InputFuzz_OneInput(const uint8_t* data, size_t size, InputFuzz_Counts* counts);
