// Recording input and playing it back, two independent ways.
//
// The raw frame file ("-record" / "-playback" on the command line): every
// frame's keyboard and mouse state is appended to a file, 5138 bytes a frame
// with no header, or read back from it in place of live input.
//
// The debug input recorder (debug_input_record, debug_input_save,
// debug_input_playback): a zlib-compressed recording that starts with the
// random generator's state, which loading it restores, and holds per frame
// the blocks the recording's flags chose. The end of a playback is posted to
// scripts as a system event (75) with "event_type" "debug_input_playback_stopped".
//
// Everything read from a file is checked before it is used: a damaged or
// truncated recording prints what is wrong and changes nothing it has not
// checked. Main thread only; all messages go to the game console.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "runner/code/builtins.h"

struct IOFrameState;

constexpr int32_t kRawFrameSize = 5138;
constexpr int32_t kInputRecordVersion = 20833;

// Flags of a debug recording.
enum : int32_t {
    INPUT_RECORD_MOUSE = 1,  // device 0
    INPUT_RECORD_TOUCH = 2,  // devices 0 to 9; outranks the mouse bit
    INPUT_RECORD_KEYBOARD = 4,
};

// One raw frame record from the frame state, and back. Decoding reads only
// what the record holds: the typed length and the devices' positions stay as
// they were. Booleans are stored as 0 or 1, text units outside 16 bits become
// U+FFFD, and the text always ends inside its buffer.
void RawFrame_Encode(const IOFrameState& frame, uint8_t out[kRawFrameSize]);
void RawFrame_Decode(const uint8_t in[kRawFrameSize], IOFrameState* frame);

// ---- the raw frame file (the command line's switches) ------------------------------
// Opens the file the run settings name: for reading when playback was asked
// for (which then also clears the record switch), else for writing.
void InputFile_Open();
void InputFile_Close();
// True for the whole run once playback was asked for, even when the file
// could not be opened: live input then stays off.
bool InputFile_PlaybackActive();
// Reads the next whole record into the frame state; nothing at the end.
void InputFile_PlaybackFrame();
// Appends this frame's record and flushes it.
void InputFile_RecordFrame();

// ---- the debug input recorder -------------------------------------------------------
// Where files of the debug recorder are: a name in the game's bundle as a
// path (false when refused), and files of the save area read whole (null
// when refused or unreadable; the block is the caller's) and written whole
// (false when refused or failed). The run installs its own; by default a
// name stands for itself.
struct InputRecordPaths {
    bool (*bundle)(const char* name, std::string* path);
    char* (*readSave)(const char* name, uint32_t maxSize, uint32_t* size);
    bool (*writeSave)(const char* name, const void* data, size_t size);
};
void InputRecorder_SetPaths(const InputRecordPaths& paths);

class InputRecorder {
public:
    // Reads and decodes a recording; on success the random generator takes
    // its state at once. A failure prints why and keeps what was loaded before.
    static bool Load(const char* name);
    static void StartPlayback();
    static void StartRecording(int32_t flags);
    static void Save(const char* name);
    // Once per frame after the live input is applied: records, else plays.
    static void RecordFrame();
    static void PlayFrame();
    static void Frame();

    static bool IsRecording();
    static bool IsPlaying();
    static int32_t FrameCount();
    // Back to idle with nothing loaded or recorded (shutdown, tests).
    static void Reset();
};

// The three debug_input_ builtins, which the system family registers.
std::span<const BuiltinFunctionEntry> DebugInputFunctions_Builtins();

// Installs the recording, playback and gesture steps in the input update.
void InputReplay_InstallHooks();
