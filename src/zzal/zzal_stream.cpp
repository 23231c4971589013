// Ogg Vorbis streams (over the host's files or a block of memory, through
// libvorbisfile) and WAV file streams: open, fill with a loop region, seek,
// the one-off information read and the whole decode of a compressed sound.
#include "zzal/zzal_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace zzal {

namespace {

// Frames of `seconds` at `rate`, truncated; out-of-range values are pinned
// so the conversion stays defined.
int64_t FramesOf(int32_t rate, double seconds) {
    const double v = double(rate) * seconds;
    if (!(v == v)) return 0;
    if (v >= 9.0e18) return int64_t(9.0e18);
    if (v <= -9.0e18) return -int64_t(9.0e18);
    return int64_t(v);
}

}  // namespace

void CompressedAudioStream::Fail(const char* text) {
    Close();
    errorText = text ? text : "";
    state = kStreamFailed;
}

void CompressedAudioStream::Update() {
    if (state != kStreamEnded) return;
    if (position < length || (loop && InLoopRegion())) state = kStreamDecoding;
}

void CompressedAudioStream::SetLoop(bool flag) {
    loop = flag;
    Update();
}

void CompressedAudioStream::SetLoopStart(double seconds) {
    int64_t f = FramesOf(rate, seconds);
    if (f >= length) f = std::max<int64_t>(length - 1, 0);
    if (f < 0) f = 0;
    if (f >= loopEnd) f = std::max<int64_t>(loopEnd - 1, 0);
    loopStart = f;
    Update();
}

void CompressedAudioStream::SetLoopEnd(double seconds) {
    int64_t f = FramesOf(rate, seconds);
    if (f == 0 || f > length) f = length;
    if (f < 0) f = 1;
    if (f <= loopStart) f = std::min(length, loopStart + 1);
    loopEnd = f;
    Update();
}

const char* VorbisErrorText(int code) {
    switch (code) {
        case -1: return "The call returned a 'false' status.\n";
        case -2: return "Reached end of file.\n";
        case -3:
            return "There was an interruption in the data (one of: garbage between pages, loss of sync followed by "
                   "recapture, or a corrupt page)\n";
        case -128: return "A read from media returned an error.\n";
        case -129: return "Internal logic fault; indicates a bug or heap/stack corruption.\n";
        case -130: return "The bitstream makes use of a feature not implemented in this library version.\n";
        case -131: return "Invalid argument value.\n";
        case -132: return "Bitstream/page/packet is not Vorbis data.\n";
        case -133: return "Invalid Vorbis bitstream header.\n";
        case -134: return "Vorbis version mismatch.\n";
        case -135: return "Packet data submitted to vorbis_synthesis is not audio data.\n";
        case -136: return "Invalid packet submitted to vorbis_synthesis.\n";
        case -137:
            return "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is corrupt.\n";
        case -138: return "Bitstream is not seekable.\n";
        default: return "Unknown error code.\n";
    }
}

// ---- Ogg Vorbis -----------------------------------------------------------------------------

namespace {

class VorbisStream : public CompressedAudioStream {
public:
    ~VorbisStream() override { Release(); }
    void Close() override {
        Release();
        state = kStreamClosed;
    }
    void Fill(StreamBuffer* b) override;
    void Seek(double seconds) override;

protected:
    void Release() {
        if (m_open) ov_clear(&m_file);
        m_open = false;
    }
    // The checks after a successful ov_open_callbacks; false (failed) with the text.
    bool ReadInfo();
    bool OpenWith(void* dataSource, const ov_callbacks& callbacks) {
        const int r = ov_open_callbacks(dataSource, &m_file, nullptr, 0, callbacks);
        if (r != 0) {
            Fail(VorbisErrorText(r));
            return false;
        }
        m_open = true;
        state = kStreamDecoding;
        return ReadInfo();
    }
    OggVorbis_File m_file{};
    bool m_open = false;
};

bool VorbisStream::ReadInfo() {
    const vorbis_info* info = ov_info(&m_file, -1);
    const char* problem = nullptr;
    if (!info) problem = "Failed to retrieve vorbis info\n";
    else if (info->rate <= 0 || info->rate > INT32_MAX) problem = "Sample rate was invalid\n";
    else if (info->channels <= 0) problem = "Number of channels was invalid\n";
    if (!problem) {
        rate = int32_t(info->rate);
        channels = info->channels;
    }
    const ogg_int64_t raw = problem ? 0 : ov_raw_total(&m_file, -1);
    if (!problem && raw == OV_EINVAL) problem = "Failed to read the length of the encoded stream\n";
    else if (!problem && raw <= 0) problem = "Encoded stream contained no data\n";
    const ogg_int64_t pcm = problem ? 0 : ov_pcm_total(&m_file, -1);
    if (!problem && pcm == OV_EINVAL) problem = "Failed to read the length of the decoded stream\n";
    else if (!problem && pcm <= 0) problem = "Decoded stream contained no data\n";
    if (problem) {
        Fail(problem);
        return false;
    }
    duration = double(pcm) / double(rate);
    sourceSize = raw;
    length = loopEnd = pcm;
    return true;
}

void VorbisStream::Fill(StreamBuffer* b) {
    b->SetFormat(rate, channels, 2);
    const int64_t frame = int64_t(channels) * 2;
    b->AddMark(b->Filled() / uint64_t(frame), uint64_t(position));
    for (;;) {
        const int64_t free = int64_t(b->FreeBytes());
        if (free <= 0) return;
        int64_t n = free;
        if (loop && InLoopRegion()) n = std::min(free / frame, loopEnd - position) * frame;
        if (n <= 0) return;
        int section = 0;
        const long r = ov_read(&m_file, reinterpret_cast<char*>(b->WritePosition()), int(std::min<int64_t>(n, INT_MAX)),
                               0, 2, 1, &section);
        if (r > 0) {
            b->Commit(uint64_t(r));
            const int64_t old = position;
            position = ov_pcm_tell(&m_file);
            if (loop && old < loopEnd && position >= loopEnd) {
                const int s = ov_pcm_seek(&m_file, loopStart);
                if (s != 0) return Fail(VorbisErrorText(s));
                position = ov_pcm_tell(&m_file);
                b->AddMark(b->Filled() / uint64_t(frame), uint64_t(position));
            }
            continue;
        }
        if (r == 0) {
            state = kStreamEnded;
            return;
        }
        return Fail(VorbisErrorText(int(r)));
    }
}

void VorbisStream::Seek(double seconds) {
    const int64_t target = FramesOf(rate, seconds);
    if (target == position) return;
    const int r = ov_pcm_seek(&m_file, target);
    if (r != 0) return Fail(VorbisErrorText(r));
    position = ov_pcm_tell(&m_file);
    Update();
}

// The memory reader: the stream is the data source.
size_t MemoryRead(void* dst, size_t size, size_t count, void* source) {
    auto* s = static_cast<CompressedAudioStream*>(source);
    if (size != 0 && count > SIZE_MAX / size) count = SIZE_MAX / size;
    const uint64_t want = uint64_t(size) * uint64_t(count);
    const uint64_t left = uint64_t(std::max<int64_t>(s->dataSize - s->readPosition, 0));
    const uint64_t n = std::min(want, left);
    if (n) std::memcpy(dst, static_cast<const uint8_t*>(s->source) + s->readPosition, size_t(n));
    s->readPosition += int64_t(n);
    return size_t(n);
}
int MemorySeek(void* source, ogg_int64_t offset, int whence) {
    auto* s = static_cast<CompressedAudioStream*>(source);
    int64_t base;
    if (whence == SEEK_SET) base = 0;
    else if (whence == SEEK_CUR) base = s->readPosition;
    else if (whence == SEEK_END) base = s->dataSize;
    else return -1;
    // Computed without overflow: an offset that leaves the data answers -1.
    if (offset > s->dataSize - base) {
        s->readPosition = s->dataSize;
        return -1;
    }
    if (offset < -base) {
        s->readPosition = 0;
        return -1;
    }
    s->readPosition = base + offset;
    return 0;
}
int MemoryClose(void*) { return 0; }
long MemoryTell(void* source) { return long(static_cast<CompressedAudioStream*>(source)->readPosition); }

class VorbisMemoryStream : public VorbisStream {
public:
    VorbisMemoryStream(const uint8_t* data, int64_t size) {
        source = data;
        sourceSize = dataSize = size;
    }
    void Open() override {
        readPosition = 0;
        state = kStreamOpening;
        static const ov_callbacks kMemory{MemoryRead, MemorySeek, MemoryClose, MemoryTell};
        if (!source || dataSize <= 0) return Fail(VorbisErrorText(OV_EREAD));
        OpenWith(this, kMemory);
    }
};

size_t FileRead(void* dst, size_t size, size_t count, void* file) { return g_files.read(dst, size, count, file); }
int FileSeek(void* file, ogg_int64_t offset, int whence) { return g_files.seek(file, offset, whence); }
int FileClose(void* file) {
    g_files.close(file);
    return 0;
}
long FileTell(void* file) { return long(g_files.tell(file)); }

class VorbisFileStream : public VorbisStream {
public:
    explicit VorbisFileStream(const char* name) : m_name(name ? name : "") {}
    void Open() override {
        state = kStreamOpening;
        g_files.open(m_name.c_str(), this, &Opened, &OpenFailed);
    }

private:
    static int Opened(void* file, void* user) {
        auto* s = static_cast<VorbisFileStream*>(user);
        static const ov_callbacks kFiles{FileRead, FileSeek, FileClose, FileTell};
        const int r = ov_open_callbacks(file, &s->m_file, nullptr, 0, kFiles);
        if (r != 0) {
            // vorbisfile leaves a source it could not open to its owner.
            g_files.close(file);
            s->Fail(VorbisErrorText(r));
            return 0;
        }
        s->source = file;
        s->m_open = true;
        s->state = kStreamDecoding;
        s->ReadInfo();
        return 1;
    }
    static int OpenFailed(void* user) {
        static_cast<VorbisFileStream*>(user)->Fail("Failed to open file stream\n");
        return 0;
    }
    std::string m_name;
};

// ---- WAV ---------------------------------------------------------------------------------------

struct WavHeader {
    uint32_t riffId = 0, riffSize = 0, waveId = 0;
    uint16_t audioFormat = 0, channels = 0;
    uint32_t sampleRate = 0, byteRate = 0;
    uint16_t blockAlign = 0, bitsPerSample = 0;
    uint32_t dataSize = 0, dataOffset = 0;
    void* file = nullptr;
    std::string error;
};

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

size_t ReadBytes(void* file, void* into, size_t n) { return g_files.read(into, 1, n, file); }

// Skips `n` bytes forward; false when the file cannot seek there.
bool Skip(void* file, uint64_t n) { return n == 0 || g_files.seek(file, int64_t(n), SEEK_CUR) == 0; }

// The first error found, in the order the format chunk is checked.
const char* CheckFormat(const WavHeader& h) {
    if (h.audioFormat != 1) return "Invalid 'fmt' subchunk: Format is not uncompressed PCM\n";
    if (h.channels != 1 && h.channels != 2) return "Invalid 'fmt' subchunk: Number of channels is not supported\n";
    switch (h.sampleRate) {
        case 5512: case 11025: case 22050: case 32000: case 44100: case 48000: break;
        default: return "Invalid 'fmt' subchunk: Sample rate is not supported\n";
    }
    if (h.bitsPerSample != 8 && h.bitsPerSample != 16) return "Invalid 'fmt' subchunk: Bit depth is not supported\n";
    if (uint64_t(h.byteRate) != uint64_t(h.sampleRate) * h.channels * h.bitsPerSample / 8)
        return "Invalid 'fmt' subchunk: Byte rate is invalid\n";
    if (h.blockAlign != h.channels * h.bitsPerSample / 8) return "Invalid 'fmt' subchunk: Block align is invalid\n";
    return nullptr;
}

void ParseWav(void* file, WavHeader& h) {
    uint8_t riff[12];
    if (ReadBytes(file, riff, 12) < 12) {
        h.error = "Failed to read RIFF header\n";
        return;
    }
    h.riffId = U32(riff);
    h.riffSize = U32(riff + 4);
    h.waveId = U32(riff + 8);
    if (std::memcmp(riff, "RIFF", 4) != 0) h.error = "File is not of RIFF format\n";
    else if (h.riffSize < 4) h.error = "RIFF chunk size is invalid\n";
    else if (std::memcmp(riff + 8, "WAVE", 4) != 0) h.error = "File is not of WAV format\n";
    if (!h.error.empty()) return;
    bool haveFormat = false, haveData = false;
    while (!(haveFormat && haveData) && h.error.empty()) {
        uint8_t chunk[8];
        if (ReadBytes(file, chunk, 8) < 8) break;
        const uint32_t size = U32(chunk + 4);
        // Chunks are padded to an even size.
        const uint64_t padded = uint64_t(size) + (size & 1);
        if (std::memcmp(chunk, "fmt", 3) == 0) {
            uint8_t f[16];
            if (ReadBytes(file, f, 16) < 16) {
                h.error = "Failed to read 'fmt' subchunk\n";
                break;
            }
            h.audioFormat = U16(f);
            h.channels = U16(f + 2);
            h.sampleRate = U32(f + 4);
            h.byteRate = U32(f + 8);
            h.blockAlign = U16(f + 12);
            h.bitsPerSample = U16(f + 14);
            if (const char* e = CheckFormat(h)) {
                h.error = e;
                break;
            }
            haveFormat = true;
            if (padded > 16 && !Skip(file, padded - 16)) break;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            const int64_t at = g_files.tell(file);
            if (at < 0 || at > int64_t(UINT32_MAX)) break;
            h.dataSize = size;
            h.dataOffset = uint32_t(at);
            haveData = true;
            // Samples before the format chunk: the format is read past them.
            if (!haveFormat && !Skip(file, padded)) break;
        } else if (!Skip(file, padded)) {
            break;
        }
    }
    if (h.error.empty() && !haveFormat) h.error = "Failed to find 'fmt' subchunk\n";
    if (h.error.empty() && !haveData) h.error = "Failed to find 'data' subchunk\n";
}

class WavFileStream : public CompressedAudioStream {
public:
    explicit WavFileStream(const char* name) : m_name(name ? name : "") {}
    ~WavFileStream() override { Release(); }
    void Open() override {
        state = kStreamOpening;
        g_files.open(m_name.c_str(), this, &Opened, &OpenFailed);
    }
    void Close() override {
        Release();
        state = kStreamClosed;
    }
    void Fill(StreamBuffer* b) override;
    void Seek(double seconds) override;

private:
    void Release() {
        if (m_header.file) g_files.close(m_header.file);
        m_header = WavHeader{};
        source = nullptr;
    }
    int64_t PositionFromFile() const {
        return (g_files.tell(m_header.file) - int64_t(m_header.dataOffset)) / int64_t(m_header.blockAlign);
    }
    static int Opened(void* file, void* user) {
        auto* s = static_cast<WavFileStream*>(user);
        WavHeader h;
        ParseWav(file, h);
        if (!h.error.empty()) {
            g_files.close(file);
            s->Fail(h.error.c_str());
            return 0;
        }
        // The first sample: the data chunk may come before the format chunk.
        if (g_files.seek(file, h.dataOffset, SEEK_SET) != 0) {
            g_files.close(file);
            s->Fail("Failed to find 'data' subchunk\n");
            return 0;
        }
        h.file = file;
        s->m_header = h;
        s->source = file;
        s->rate = int32_t(h.sampleRate);
        s->channels = h.channels;
        s->duration = double(h.dataSize) / (double(h.blockAlign) * double(h.sampleRate));
        s->sourceSize = s->length = s->loopEnd = int64_t(h.dataSize / h.blockAlign);
        s->state = kStreamDecoding;
        return 1;
    }
    static int OpenFailed(void* user) {
        static_cast<WavFileStream*>(user)->Fail("Failed to open file stream\n");
        return 0;
    }
    std::string m_name;
    WavHeader m_header;
};

void WavFileStream::Fill(StreamBuffer* b) {
    b->SetFormat(rate, channels, m_header.bitsPerSample / 8);
    const int64_t frame = m_header.blockAlign;
    b->AddMark(b->Filled() / uint64_t(frame), uint64_t(position));
    bool ended = false;
    for (;;) {
        const int64_t free = int64_t(b->FreeBytes());
        if (free < 1) return;
        int64_t n = free;
        if (loop && InLoopRegion()) n = frame * std::min(free / frame, loopEnd - position);
        // Bytes after the data chunk (other chunks) are never played.
        n = std::min(n, std::max<int64_t>(length - position, 0) * frame);
        n -= n % frame;
        if (n <= 0) {
            ended = free >= frame;
            break;
        }
        const size_t r = ReadBytes(m_header.file, b->WritePosition(), size_t(n));
        const size_t whole = r - r % size_t(frame);
        if (whole < 1) {
            ended = true;
            break;
        }
        b->Commit(whole);
        const int64_t old = position;
        position = PositionFromFile();
        if (r != whole) {
            // The file ends inside a frame.
            position = old + int64_t(whole) / frame;
            ended = true;
            break;
        }
        if (loop && old < loopEnd && position >= loopEnd) {
            g_files.seek(m_header.file, int64_t(m_header.dataOffset) + loopStart * frame, SEEK_SET);
            position = PositionFromFile();
            b->AddMark(b->Filled() / uint64_t(frame), uint64_t(position));
        }
    }
    if (ended) state = kStreamEnded;
}

void WavFileStream::Seek(double seconds) {
    const int64_t target = FramesOf(rate, seconds);
    if (target == position) return;
    g_files.seek(m_header.file, int64_t(m_header.dataOffset) + target * int64_t(m_header.blockAlign), SEEK_SET);
    position = PositionFromFile();
    Update();
}

}  // namespace

CompressedAudioStream* NewVorbisMemoryStream(const uint8_t* data, int64_t size) {
    return new VorbisMemoryStream(data, size);
}
CompressedAudioStream* NewVorbisFileStream(const char* fileName) { return new VorbisFileStream(fileName); }
CompressedAudioStream* NewWavFileStream(const char* fileName) { return new WavFileStream(fileName); }

namespace {
void CopyInfo(const CompressedAudioStream& s, StreamInfo* out) {
    out->duration = s.duration;
    out->rate = s.rate;
    out->channels = s.channels;
}
}  // namespace

bool Stream_InfoFromFile(const char* fileName, bool compressed, StreamInfo* out, std::string* error) {
    CompressedAudioStream* s = compressed ? NewVorbisFileStream(fileName) : NewWavFileStream(fileName);
    s->Open();
    const bool ok = s->State() == kStreamDecoding;
    if (ok) CopyInfo(*s, out);
    else if (s->ErrorText() == "Failed to open file stream\n") *error = s->ErrorText();
    else *error = "Failed to open file stream: " + s->ErrorText();
    s->Close();
    delete s;
    return ok;
}

bool Stream_InfoFromMemory(const uint8_t* data, int64_t size, StreamInfo* out) {
    CompressedAudioStream* s = NewVorbisMemoryStream(data, size);
    s->Open();
    const bool ok = s->State() == kStreamDecoding;
    if (ok) CopyInfo(*s, out);
    else Log(2, "%s", s->ErrorText().c_str());
    s->Close();
    delete s;
    return ok;
}

bool Stream_DecodeWhole(const uint8_t* data, uint32_t size, StreamBuffer** out) {
    *out = nullptr;
    CompressedAudioStream* s = NewVorbisMemoryStream(data, size);
    s->Open();
    bool ok = s->State() == kStreamDecoding;
    if (!ok) Log(2, "%s", s->ErrorText().c_str());
    const uint64_t bytes = ok ? uint64_t(s->channels) * uint64_t(s->length) * 2 : 0;
    // The length comes from the data's last page: a claim the data cannot
    // hold is refused before anything is allocated.
    if (ok && (bytes > uint64_t(size) * uint64_t(kMaxDecodeRatio) || bytes > uint64_t(INT32_MAX))) {
        Log(2, "Error: Decoded length of the stream is larger than its data can hold\n");
        ok = false;
    }
    uint8_t* memory = ok ? static_cast<uint8_t*>(Alloc(size_t(bytes))) : nullptr;
    if (ok && !memory) {
        Log(2, "Error: Failed to allocate memory for the decoded stream\n");
        ok = false;
    }
    if (ok) {
        auto* b = new StreamBuffer(memory, bytes, -1);
        s->Fill(b);
        if (s->State() == kStreamFailed) {
            Log(2, "%s", s->ErrorText().c_str());
            delete b;
            Free(memory);
            ok = false;
        } else {
            if (b->FreeBytes() > 0 || s->position != s->length)
                Log(3, "Warning: Memory stream did not finish where expected\n");
            *out = b;
        }
    }
    s->Close();
    delete s;
    return ok;
}

}  // namespace zzal
