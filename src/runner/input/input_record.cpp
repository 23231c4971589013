// Input recording and playback: see input_record.h.
#include "runner/input/input_record.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/file_read.h"
#include "runner/base/file_write.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/random.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/data/command_line.h"
#include "runner/input/gesture.h"
#include "runner/input/input_state.h"
#include "runner/input/virtual_desktop.h"
#include "runner/io/async_requests.h"
#include "runner/io/directories.h"
#include "runner/io/ds_map.h"

namespace {

// ---- little-endian bytes ---------------------------------------------------------------

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t TextUnit(int32_t unit) { return unit >= 0 && unit <= 0xFFFF ? unit : 0xFFFD; }

}  // namespace

// ---- the raw frame record -----------------------------------------------------------------

void RawFrame_Encode(const IOFrameState& f, uint8_t out[kRawFrameSize]) {
    KV_ASSERT(Thread_IsMain());
    uint8_t* p = out;
    auto i32 = [&p](int32_t v) {
        PutU32(p, uint32_t(v));
        p += 4;
    };
    auto bytes = [&p](const uint8_t* from, int32_t n) {
        std::memcpy(p, from, size_t(n));
        p += n;
    };
    i32(f.lastChar);
    for (int32_t i = 0; i < kTypedTextSlots; ++i) i32(f.typedText[i]);
    i32(f.lastKey);
    i32(f.currentKey);
    bytes(f.keyHeld, kInputKeys);
    bytes(f.keyReleased, kInputKeys);
    bytes(f.keyPressed, kInputKeys);
    for (int32_t d = 0; d < kInputDevices; ++d) i32(f.mouseLastButton[d]);
    for (int32_t d = 0; d < kInputDevices; ++d) i32(f.mouseButton[d]);
    bytes(f.buttonHeld, kInputDevices * kInputButtons);
    bytes(f.buttonReleased, kInputDevices * kInputButtons);
    bytes(f.buttonPressed, kInputDevices * kInputButtons);
    bytes(f.wheelUp, kInputDevices);
    bytes(f.wheelDown, kInputDevices);
    i32(f.mouseX);
    i32(f.mouseY);
}

void RawFrame_Decode(const uint8_t in[kRawFrameSize], IOFrameState* f) {
    KV_ASSERT(Thread_IsMain());
    const uint8_t* p = in;
    auto i32 = [&p]() {
        const int32_t v = int32_t(GetU32(p));
        p += 4;
        return v;
    };
    auto flags = [&p](uint8_t* to, int32_t n) {
        for (int32_t i = 0; i < n; ++i) to[i] = p[i] ? 1 : 0;
        p += n;
    };
    f->lastChar = i32();
    for (int32_t i = 0; i < kTypedTextSlots; ++i) f->typedText[i] = TextUnit(i32());
    f->typedText[kTypedTextSlots - 1] = 0;
    f->lastKey = i32();
    f->currentKey = i32();
    flags(f->keyHeld, kInputKeys);
    flags(f->keyReleased, kInputKeys);
    flags(f->keyPressed, kInputKeys);
    for (int32_t d = 0; d < kInputDevices; ++d) f->mouseLastButton[d] = i32();
    for (int32_t d = 0; d < kInputDevices; ++d) f->mouseButton[d] = i32();
    flags(f->buttonHeld, kInputDevices * kInputButtons);
    flags(f->buttonReleased, kInputDevices * kInputButtons);
    flags(f->buttonPressed, kInputDevices * kInputButtons);
    flags(f->wheelUp, kInputDevices);
    flags(f->wheelDown, kInputDevices);
    f->mouseX = i32();
    f->mouseY = i32();
}

// ---- the raw frame file -------------------------------------------------------------------

namespace {

FILE* g_RawFile = nullptr;
bool g_RawPlayback = false;
bool g_RawRecord = false;
bool g_RawEnded = false;

}  // namespace

void InputFile_Open() {
    KV_ASSERT(Thread_IsMain());
    RunSettings& s = g_RunSettings;
    if (!s.recording && !s.playback) return;
    if (s.playback) s.recording = false;
    const char* name = s.playback ? s.playbackFile : s.recordFile;
    g_RawPlayback = s.playback;
    g_RawRecord = s.recording;
    g_RawEnded = false;
    VirtualDesktop_Reset();
    if (!name || !*name) return;
    InputFile_Close();
    g_RawFile = std::fopen(name, g_RawPlayback ? "rb" : "w+b");
    if (!g_RawFile) {
        GameConsole.Output("Unable to open input %s file %s\n", g_RawPlayback ? "playback" : "record", name);
        return;
    }
    std::setvbuf(g_RawFile, nullptr, _IONBF, 0);
}

void InputFile_Close() {
    KV_ASSERT(Thread_IsMain());
    if (g_RawFile) std::fclose(g_RawFile);
    g_RawFile = nullptr;
}

bool InputFile_PlaybackActive() {
    KV_ASSERT(Thread_IsMain());
    return g_RawPlayback;
}

void InputFile_PlaybackFrame() {
    KV_ASSERT(Thread_IsMain());
    if (!g_RawFile || g_RawEnded) return;
    uint8_t record[kRawFrameSize];
    const size_t got = std::fread(record, 1, sizeof record, g_RawFile);
    if (got == sizeof record) {
        RawFrame_Decode(record, &g_IOFrame);
        VirtualDesktop_AfterPlayedFrame();
        return;
    }
    // A record cut short is not applied: the frame keeps what it had, as at the file's end.
    g_RawEnded = true;
    if (got != 0)
        GameConsole.Output("Input playback file ends inside a frame (%d of %d bytes); playback stopped\n", int32_t(got),
                           kRawFrameSize);
}

void InputFile_RecordFrame() {
    KV_ASSERT(Thread_IsMain());
    if (!g_RawRecord || !g_RawFile) return;
    uint8_t record[kRawFrameSize];
    RawFrame_Encode(g_IOFrame, record);
    std::fwrite(record, 1, sizeof record, g_RawFile);
    std::fflush(g_RawFile);
}

// ---- the debug input recorder ---------------------------------------------------------------

namespace {

constexpr int32_t kFrameCountPosition = 80;         // after the version, the generator's 18 words and the reserved word
constexpr uint32_t kMaxRecordingSize = 256u << 20;  // decompressed

bool NameAsIs(const char* name, std::string* path) {
    if (!name || !*name) return false;
    *path = name;
    return true;
}

char* ReadAsIs(const char* name, uint32_t maxSize, uint32_t* size) {
    return name && *name ? File_ReadWhole(name, maxSize, true, size) : nullptr;
}

bool WriteAsIs(const char* name, const void* data, size_t size) {
    return name && *name && File_WriteWhole(name, data, size);
}

InputRecordPaths g_Paths{NameAsIs, ReadAsIs, WriteAsIs};

struct Recorder {
    std::string name;  // the text of the last loaded file
    bool hasName = false;
    bool hasRecordBuffer = false;
    std::vector<uint8_t> record;
    bool hasPlayBuffer = false;
    std::vector<uint8_t> play;
    size_t readPosition = 0;
    int32_t frameCount = 0;
    int32_t dataSize = 0;
    int32_t flags = 0;
    int32_t recordedTextLength = 0;
    int32_t framesSinceStart = 0;
    bool playing = false;
    bool recording = false;
};
Recorder g_Rec;

void Put(std::vector<uint8_t>& b, uint32_t v) {
    uint8_t bytes[4];
    PutU32(bytes, v);
    b.insert(b.end(), bytes, bytes + 4);
}

// Reads from a decoded recording; every read is checked against its end.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t position;
    bool U32(uint32_t* v) {
        if (position > size || size - position < 4) return false;
        *v = GetU32(data + position);
        position += 4;
        return true;
    }
    bool I32(int32_t* v) {
        uint32_t u;
        if (!U32(&u)) return false;
        *v = int32_t(u);
        return true;
    }
    bool Flag(uint8_t* v) {
        int32_t i;
        if (!I32(&i)) return false;
        *v = i ? 1 : 0;
        return true;
    }
};

bool Inflate(const uint8_t* in, size_t size, std::vector<uint8_t>* out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    out->resize(size * 4 + 1024);
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = uInt(size);
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.total_out == out->size()) {
            if (out->size() >= kMaxRecordingSize) break;
            out->resize(out->size() * 2 > kMaxRecordingSize ? kMaxRecordingSize : out->size() * 2);
        }
        z.next_out = out->data() + z.total_out;
        z.avail_out = uInt(out->size() - z.total_out);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the stream stops short
        if (rc == Z_BUF_ERROR) rc = Z_OK;                 // only the output was full
    }
    const bool ok = rc == Z_STREAM_END;
    out->resize(ok ? z.total_out : 0);
    inflateEnd(&z);
    return ok;
}

void EndPlayback() {
    g_Rec.playing = false;
    const DsMapPair pair{"event_type", 0.0, "debug_input_playback_stopped"};
    AsyncEvent_Post(CreateDsMap(1, &pair), ASYNC_EVENT_SYSTEM);
}

void RecordDevice(int32_t d) {
    const IOFrameState& f = g_IOFrame;
    std::vector<uint8_t>& b = g_Rec.record;
    int32_t x, y;
    IO_GetDevicePosition(d, &x, &y);
    Put(b, uint32_t(x));
    Put(b, uint32_t(y));
    Put(b, uint32_t(f.mouseLastButton[d]));
    Put(b, uint32_t(f.mouseButton[d]));
    for (int32_t button = 1; button <= kInputButtons; ++button) {
        const int32_t i = IO_ButtonIndex(d, button);
        Put(b, f.buttonHeld[i] ? 1 : 0);
        Put(b, f.buttonReleased[i] ? 1 : 0);
        Put(b, f.buttonPressed[i] ? 1 : 0);
    }
    Put(b, f.wheelUp[d] ? 1 : 0);
    Put(b, f.wheelDown[d] ? 1 : 0);
}

void RecordKeyboard() {
    const IOFrameState& f = g_IOFrame;
    std::vector<uint8_t>& b = g_Rec.record;
    Put(b, uint32_t(f.lastKey));
    Put(b, uint32_t(f.currentKey));
    Put(b, uint32_t(f.lastChar));
    const int32_t n = g_IOTypedLength - g_Rec.recordedTextLength;
    Put(b, uint32_t(n));
    for (int32_t i = g_Rec.recordedTextLength; i < g_IOTypedLength; ++i) Put(b, uint32_t(f.typedText[i]));
    for (int32_t k = 0; k < kInputKeys; ++k) {
        Put(b, f.keyHeld[k] ? 1 : 0);
        Put(b, f.keyReleased[k] ? 1 : 0);
        Put(b, f.keyPressed[k] ? 1 : 0);
    }
    Put(b, f.anyKeyPressed ? 1 : 0);
    Put(b, f.anyKeyReleased ? 1 : 0);
    Put(b, f.anyKeyHeld ? 1 : 0);
}

bool PlayDevice(Reader& r, int32_t d) {
    IOFrameState& f = g_IOFrame;
    int32_t x, y, last, button;
    if (!r.I32(&x) || !r.I32(&y) || !r.I32(&last) || !r.I32(&button)) return false;
    uint8_t bits[17];
    for (uint8_t& bit : bits)
        if (!r.Flag(&bit)) return false;
    // Device 0 is the mouse: its position is the mouse's.
    f.deviceX[d] = x;
    f.deviceY[d] = y;
    if (d == 0) {
        f.mouseX = x;
        f.mouseY = y;
    }
    f.mouseLastButton[d] = last;
    f.mouseButton[d] = button;
    for (int32_t b = 0; b < kInputButtons; ++b) {
        const int32_t i = IO_ButtonIndex(d, b + 1);
        f.buttonHeld[i] = bits[b * 3];
        f.buttonReleased[i] = bits[b * 3 + 1];
        f.buttonPressed[i] = bits[b * 3 + 2];
    }
    f.wheelUp[d] = bits[15];
    f.wheelDown[d] = bits[16];
    return true;
}

// The typed characters go to the pending text, which the next update copies
// into the frame. A count beyond what the text can hold is damage, not input.
bool PlayKeyboard(Reader& r) {
    IOFrameState& f = g_IOFrame;
    int32_t lastKey, currentKey, n;
    uint32_t lastChar;
    if (!r.I32(&lastKey) || !r.I32(&currentKey) || !r.U32(&lastChar) || !r.I32(&n)) return false;
    constexpr int32_t kTextMax = kTypedTextSlots - 1;
    if (n > kTextMax || n < -kTextMax) return false;
    if (n > 0 && (r.size - r.position) / 4 < size_t(n)) return false;
    if ((r.size - r.position) / 4 < size_t(768 + 3) + size_t(n > 0 ? n : 0)) return false;
    f.lastKey = lastKey;
    f.currentKey = currentKey;
    f.lastChar = int32_t(lastChar);
    int32_t length = g_IOTypedLength;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t unit = 0;
        r.U32(&unit);
        if (length < kTextMax) g_IOPending.typedText[length++] = TextUnit(int32_t(unit));
    }
    if (n < 0) length = length + n < 0 ? 0 : length + n;
    g_IOTypedLength = length;
    g_IOPending.typedText[length] = 0;
    for (int32_t k = 0; k < kInputKeys; ++k) {
        r.Flag(&f.keyHeld[k]);
        r.Flag(&f.keyReleased[k]);
        r.Flag(&f.keyPressed[k]);
    }
    r.Flag(&f.anyKeyPressed);
    r.Flag(&f.anyKeyReleased);
    r.Flag(&f.anyKeyHeld);
    return true;
}

bool ReadFile(const char* name, std::vector<uint8_t>* out) {
    uint32_t size = 0;
    char* block = nullptr;
    std::string path;
    if (g_Paths.bundle && g_Paths.bundle(name, &path))
        block = File_ReadWhole(path.c_str(), kMaxRecordingSize, true, &size);
    if (!block && g_Paths.readSave) block = g_Paths.readSave(name, kMaxRecordingSize, &size);
    if (!block) return false;
    out->assign(reinterpret_cast<uint8_t*>(block), reinterpret_cast<uint8_t*>(block) + size);
    KV_FREE(block);
    return true;
}

bool WriteSaveFile(const char* name, const uint8_t* data, size_t size) {
    return g_Paths.writeSave && g_Paths.writeSave(name, data, size);
}

}  // namespace

void InputRecorder_SetPaths(const InputRecordPaths& paths) {
    KV_ASSERT(Thread_IsMain());
    g_Paths = paths;
}

bool InputRecorder::Load(const char* name) {
    if (!name) name = "";
    std::vector<uint8_t> compressed;
    if (!ReadFile(name, &compressed)) {
        GameConsole.Output("Unable to load file unable to playback input %s\n", name);
        return false;
    }
    std::vector<uint8_t> data;
    if (!Inflate(compressed.data(), compressed.size(), &data)) {
        GameConsole.Output("Input playback file %s is damaged: it does not decompress\n", name);
        return false;
    }
    Reader r{data.data(), data.size(), 0};
    int32_t version = 0;
    if (!r.I32(&version)) {
        GameConsole.Output("Input playback file %s is damaged: too short\n", name);
        return false;
    }
    if (version != kInputRecordVersion) {
        GameConsole.Output("Version mismatch in input playback %d to %d \n", version, kInputRecordVersion);
        return false;
    }
    RandomState random{};
    int32_t reserved, frames, flags;
    bool ok = r.U32(&random.seed) && r.U32(&random.index);
    for (uint32_t& word : random.state) ok = ok && r.U32(&word);
    ok = ok && r.I32(&reserved) && r.I32(&frames) && r.I32(&flags);
    const uint8_t* text = data.data() + r.position;
    const void* end = ok ? std::memchr(text, 0, data.size() - r.position) : nullptr;
    if (!end) {
        GameConsole.Output("Input playback file %s is damaged: its header is cut short\n", name);
        return false;
    }
    Random_RestoreState(&random);
    g_Rec.name.assign(reinterpret_cast<const char*>(text), static_cast<const uint8_t*>(end) - text);
    g_Rec.hasName = true;
    g_Rec.frameCount = frames;
    g_Rec.flags = flags;
    g_Rec.readPosition = size_t(static_cast<const uint8_t*>(end) - data.data()) + 1;
    g_Rec.dataSize = int32_t(data.size());
    g_Rec.play = std::move(data);
    g_Rec.hasPlayBuffer = true;
    GameConsole.Output("Found input playback of %d frames \n", frames);
    return true;
}

void InputRecorder::StartPlayback() {
    if (g_Rec.playing) GameConsole.Output("Input already playing back\n");
    else if (g_Rec.recording) GameConsole.Output("Input already recording, can't playback\n");
    else g_Rec.playing = true;
}

void InputRecorder::StartRecording(int32_t flags) {
    if (g_Rec.playing) {
        GameConsole.Output("Input already playing back, can't record\n");
        return;
    }
    if (g_Rec.recording) {
        GameConsole.Output("Input already recording, can't record\n");
        return;
    }
    if (g_Rec.hasRecordBuffer) {
        GameConsole.Output("Record buffer already set, can't record\n");
        return;
    }
    std::vector<uint8_t>& b = g_Rec.record;
    b.clear();
    b.reserve(1024);
    g_Rec.hasRecordBuffer = true;
    g_Rec.recording = true;
    g_Rec.flags = flags;
    g_Rec.frameCount = 0;
    RandomState random;
    Random_SaveState(&random);
    Put(b, uint32_t(kInputRecordVersion));
    Put(b, random.seed);
    Put(b, random.index);
    for (uint32_t word : random.state) Put(b, word);
    Put(b, 0);
    Put(b, 0);  // the frame count, written again by Save
    Put(b, uint32_t(flags));
    if (g_Rec.hasName) b.insert(b.end(), g_Rec.name.begin(), g_Rec.name.end());
    else b.push_back(4);
    b.push_back(0);
    g_Rec.framesSinceStart = 0;
    g_Rec.recordedTextLength = g_IOTypedLength;
}

void InputRecorder::RecordFrame() {
    if (!g_Rec.recording) {
        GameConsole.Output("Not recording, can't record frame\n");
        return;
    }
    if (!g_Rec.hasRecordBuffer) {
        GameConsole.Output("Unable to find RecordBuffer, can't record frame\n");
        return;
    }
    ++g_Rec.frameCount;
    if (g_Rec.flags & INPUT_RECORD_TOUCH) {
        for (int32_t d = 0; d < kInputDevices; ++d) RecordDevice(d);
    } else if (g_Rec.flags & INPUT_RECORD_MOUSE) {
        RecordDevice(0);
    }
    if (g_Rec.flags & INPUT_RECORD_KEYBOARD) RecordKeyboard();
    g_Rec.recordedTextLength = g_IOTypedLength;
}

void InputRecorder::PlayFrame() {
    if (g_Rec.recording) {
        GameConsole.Output("Recording, can't playback frame\n");
        return;
    }
    if (!g_Rec.hasPlayBuffer) {
        GameConsole.Output("Unable to find PlayBuffer, can't playback frame\n");
        return;
    }
    if (int64_t(g_Rec.readPosition) >= int64_t(g_Rec.dataSize) - 16) {
        GameConsole.Output("Ending playback as we have reached the end of the buffer %d\n", g_Rec.dataSize);
        EndPlayback();
        return;
    }
    Reader r{g_Rec.play.data(), g_Rec.play.size(), g_Rec.readPosition};
    bool ok = true;
    if (g_Rec.flags & INPUT_RECORD_TOUCH) {
        for (int32_t d = 0; d < kInputDevices && ok; ++d) ok = PlayDevice(r, d);
    } else if (g_Rec.flags & INPUT_RECORD_MOUSE) {
        ok = PlayDevice(r, 0);
    }
    if (ok && (g_Rec.flags & INPUT_RECORD_KEYBOARD)) ok = PlayKeyboard(r);
    g_Rec.readPosition = r.position;
    if (!ok) {
        GameConsole.Output("Ending playback: the recording is damaged at byte %d\n", int32_t(r.position));
        g_Rec.readPosition = g_Rec.play.size();
        EndPlayback();
    }
}

void InputRecorder::Save(const char* name) {
    g_Rec.recording = false;
    if (!g_Rec.hasRecordBuffer) {
        GameConsole.Output("Unable to find RecordBuffer, can't save recording\n");
        return;
    }
    std::vector<uint8_t>& b = g_Rec.record;
    PutU32(b.data() + kFrameCountPosition, uint32_t(g_Rec.frameCount));
    uLongf size = compressBound(uLong(b.size()));
    std::vector<uint8_t> packed(size);
    if (compress(packed.data(), &size, b.data(), uLong(b.size())) != Z_OK || size == 0) {
        GameConsole.Output("Unable to Compress buffer\n");
        return;
    }
    if (!WriteSaveFile(name ? name : "", packed.data(), size)) {
        // The recording stays, so that another name can still take it.
        GameConsole.Output("Unable to save input recording %s\n", name ? name : "");
        return;
    }
    b.clear();
    b.shrink_to_fit();
    g_Rec.hasRecordBuffer = false;
}

void InputRecorder::Frame() {
    if (g_Rec.recording) RecordFrame();
    else if (g_Rec.playing) PlayFrame();
}

bool InputRecorder::IsRecording() { return g_Rec.recording; }
bool InputRecorder::IsPlaying() { return g_Rec.playing; }
int32_t InputRecorder::FrameCount() { return g_Rec.frameCount; }

void InputRecorder::Reset() {
    g_Rec = Recorder{};
    InputFile_Close();
    g_RawPlayback = g_RawRecord = g_RawEnded = false;
}

// ---- builtins and hooks ---------------------------------------------------------------------

namespace {

void debug_input_playback(RValue&, CInstance*, CInstance*, int, RValue* args) {
    InputRecorder::Load(ZZGS(args, 0));
    InputRecorder::StartPlayback();
}

void debug_input_record(RValue&, CInstance*, CInstance*, int, RValue* args) {
    InputRecorder::StartRecording(ZZGI32(args, 0));
}

void debug_input_save(RValue&, CInstance*, CInstance*, int, RValue* args) { InputRecorder::Save(ZZGS(args, 0)); }

void GestureStep() { Gesture_Update(Timing_GetMicros()); }

}  // namespace

std::span<const BuiltinFunctionEntry> DebugInputFunctions_Builtins() {
    static constexpr BuiltinFunctionEntry kBuiltins[] = {
        {"debug_input_record", debug_input_record, 1},
        {"debug_input_save", debug_input_save, 1},
        {"debug_input_playback", debug_input_playback, 1},
    };
    return kBuiltins;
}

void InputReplay_InstallHooks() {
    KV_ASSERT(Thread_IsMain());
    IOReplayHooks hooks = IO_GetReplayHooks();
    hooks.openFiles = InputFile_Open;
    hooks.closeFiles = [] {
        InputFile_Close();
        InputRecorder::Reset();
    };
    hooks.filePlaybackActive = InputFile_PlaybackActive;
    hooks.filePlaybackFrame = InputFile_PlaybackFrame;
    hooks.debugControllerFrame = InputRecorder::Frame;
    hooks.fileRecordFrame = InputFile_RecordFrame;
    hooks.gestureStep = GestureStep;
    IO_SetReplayHooks(hooks);
}
