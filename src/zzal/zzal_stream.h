// Compressed and file streams: Ogg Vorbis from a file or from memory, and
// uncompressed WAV from a file, decoded a stream buffer at a time with a loop
// region, seeking and an end-of-data state. One thread uses a stream at a
// time (its decoding worker, or the main thread for Info and DecodeWhole).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "zzal/zzal_internal.h"

namespace zzal {

enum : int32_t { kStreamClosed = 0, kStreamOpening = 1, kStreamDecoding = 2, kStreamEnded = 3, kStreamFailed = 4 };

class CompressedAudioStream {
public:
    virtual ~CompressedAudioStream() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Fail(const char* text);
    virtual void Fill(StreamBuffer* b) = 0;
    virtual void Seek(double seconds) = 0;

    // An ended stream decodes again when data lies ahead of its position.
    void Update();
    bool InLoopRegion() const { return loopStart <= position && position < loopEnd; }
    bool IsOpen() const { return state == kStreamDecoding || state == kStreamEnded; }
    void SetLoop(bool flag);
    void SetLoopStart(double seconds);
    void SetLoopEnd(double seconds);
    int32_t State() const { return state.load(); }
    const std::string& ErrorText() const { return errorText; }

    const void* source = nullptr;
    int64_t sourceSize = 0;
    int64_t length = 0;
    int64_t readPosition = 0;
    // Memory streams: the data's bytes, which bound the reader (the encoded
    // length leaves the header pages out).
    int64_t dataSize = 0;
    int64_t position = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    bool loop = false;
    double duration = -1.0;
    int32_t rate = 0;
    int32_t channels = 0;
    std::atomic<int32_t> state{kStreamClosed};
    std::string errorText;
};

// The three kinds of stream.
CompressedAudioStream* NewVorbisMemoryStream(const uint8_t* data, int64_t size);
CompressedAudioStream* NewVorbisFileStream(const char* fileName);
CompressedAudioStream* NewWavFileStream(const char* fileName);

// The library's text for a vorbisfile result code.
const char* VorbisErrorText(int code);

struct StreamInfo {
    double duration = -1.0;
    int32_t rate = 0;
    int32_t channels = 0;
};
// Opens, reads the header or the Vorbis info, closes; false with the reason's
// line in `error` when the file cannot be read as such a stream.
bool Stream_InfoFromFile(const char* fileName, bool compressed, StreamInfo* out, std::string* error);
// The same over memory; false (logged) when the data cannot be read.
bool Stream_InfoFromMemory(const uint8_t* data, int64_t size, StreamInfo* out);
// A whole Ogg Vorbis image decoded into one stream buffer whose memory comes
// from the host allocator (a sample buffer that owns it frees it), or false
// (logged).
bool Stream_DecodeWhole(const uint8_t* data, uint32_t size, StreamBuffer** out);
// Decoded bytes allowed per byte of Ogg data: a longer claimed length is a
// forged header, refused before anything is allocated.
constexpr int64_t kMaxDecodeRatio = 4096;

}  // namespace zzal
