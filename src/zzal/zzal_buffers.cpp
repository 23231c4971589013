// Float sample matrices, the context's sample buffers, stream buffers, WAV
// images and gain fades.
#include <algorithm>
#include <cstring>

#include "zzal/zzal_internal.h"
#include "zzal/zzal_wav.h"

namespace zzal {

AudioBuffer::~AudioBuffer() { Free(m_data); }

void AudioBuffer::Resize(int32_t channels, int32_t frames) {
    channels = std::max(channels, 1);
    frames = std::max(frames, 1);
    if (channels > m_capChannels || frames > m_capFrames || !m_data) {
        Free(m_data);
        m_data = static_cast<float*>(Alloc(sizeof(float) * size_t(channels) * size_t(frames)));
        m_capChannels = channels;
        m_capFrames = frames;
    }
    m_channels = channels;
    m_frames = frames;
    std::fill(m_data, m_data + size_t(channels) * size_t(frames), 0.0f);
}

float AudioBuffer::Sample(int32_t channel, int32_t frame) const {
    if (channel < 0 || frame < 0 || channel >= m_channels || frame >= m_frames) return 0.0f;
    return m_data[channel + size_t(frame) * size_t(m_channels)];
}

void AudioBuffer::SetSample(int32_t channel, int32_t frame, float value) {
    if (channel < 0 || frame < 0 || channel >= m_channels || frame >= m_frames) return;
    m_data[channel + size_t(frame) * size_t(m_channels)] = value;
}

namespace {
struct FormatRow {
    int32_t code, channels, bytes;
};
constexpr FormatRow kFormats[] = {
    {0x1100, 1, 1},   {0x1101, 1, 2},   {0x1102, 2, 1},   {0x1103, 2, 2},   {0x1204, 4, 1},   {0x1205, 4, 2},
    {0x1206, 4, 4},   {0x120A, 6, 1},   {0x120B, 6, 2},   {0x120C, 6, 4},   {0x120D, 7, 1},   {0x120E, 7, 2},
    {0x120F, 7, 4},   {0x1210, 8, 1},   {0x1211, 8, 2},   {0x1212, 8, 4},   {0x10004, 4, 1},  {0x10005, 4, 2},
    {0x10010, 1, 4},  {0x10011, 2, 4},  {0x10012, 1, 8},  {0x10013, 2, 8},
};
bool AcceptedAsData(int32_t f) {
    switch (f) {
        case 0x1100: case 0x1101: case 0x1102: case 0x1103:
        case 0x10010: case 0x10011: case 0x10012: case 0x10013: return true;
        default: return false;
    }
}
}  // namespace

void FormatLayout(int32_t format, int32_t* channels, int32_t* bytes) {
    *channels = *bytes = 0;
    for (const FormatRow& r : kFormats)
        if (r.code == format) {
            *channels = r.channels;
            *bytes = r.bytes;
            return;
        }
}

int32_t FormatFor(int32_t channels, int32_t bytes) {
    // Channels 1, 2 come from the stereo rows; 4 to 8 from the multichannel ones.
    static constexpr int32_t kTable[][4] = {
        {0x1100, 0x1101, 0x10010, 0x10012}, {0x1102, 0x1103, 0x10011, 0x10013}, {0x1204, 0x1205, 0x1206, -1},
        {0x120A, 0x120B, 0x120C, -1},       {0x120D, 0x120E, 0x120F, -1},       {0x1210, 0x1211, 0x1212, -1},
    };
    int row;
    switch (channels) {
        case 1: row = 0; break;
        case 2: row = 1; break;
        case 4: row = 2; break;
        case 6: row = 3; break;
        case 7: row = 4; break;
        case 8: row = 5; break;
        default: return -1;
    }
    int col;
    switch (bytes) {
        case 1: col = 0; break;
        case 2: col = 1; break;
        case 4: col = 2; break;
        case 8: col = 3; break;
        default: return -1;
    }
    return kTable[row][col];
}

void StreamBuffer::SetFormat(int32_t sampleRate, int32_t channels, int32_t bytesPerSample) {
    m_rate = sampleRate;
    m_format = FormatFor(channels, bytesPerSample);
    if (m_format == -1) Log(2, "Error: Failed to set buffer format\n");
}

// ---- sample buffers (context lock held by each call) -------------------------------------

ALbuffer* Al_FindBuffer(uint32_t id) {
    if (!g_context || id == 0) return nullptr;
    for (ALbuffer* b : g_context->buffers)
        if (b->id == id) return b;
    return nullptr;
}

void Al_GenBuffers(int32_t n, uint32_t* ids) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    for (int32_t i = 0; i < n; ++i) {
        auto* b = new ALbuffer;
        b->id = g_context->nextBufferId++;
        g_context->buffers.push_back(b);
        ids[i] = b->id;
    }
}

void Al_DeleteBuffers(int32_t n, const uint32_t* ids) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    auto& list = g_context->buffers;
    for (int32_t i = 0; i < n; ++i) {
        auto it = std::find_if(list.begin(), list.end(), [&](ALbuffer* b) { return b->id == ids[i]; });
        if (it == list.end()) continue;
        ALbuffer* b = *it;
        list.erase(it);
        // A source still holding it lets it go.
        for (ALsource* s : g_context->sources) {
            if (s->current == b) s->current = nullptr;
            s->queue.erase(std::remove(s->queue.begin(), s->queue.end(), b), s->queue.end());
        }
        if (b->ownsData) Free(const_cast<uint8_t*>(b->data));
        delete b;
    }
}

static void StoreData(ALbuffer* b, int32_t format, const void* data, uint32_t size, int32_t frequency) {
    int32_t channels, bytes;
    FormatLayout(format, &channels, &bytes);
    if (b->ownsData && b->data != data) Free(const_cast<uint8_t*>(b->data));
    b->ownsData = false;
    b->data = static_cast<const uint8_t*>(data);
    b->size = size;
    b->format = format;
    b->frequency = frequency;
    b->length = size / uint32_t(channels * bytes);
    b->loopStart = 0;
    b->loopEnd = b->length;
}

void Al_BufferData(uint32_t id, int32_t format, const void* data, int64_t size, int32_t frequency) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    ALbuffer* b = Al_FindBuffer(id);
    if (!b || size <= 0 || size > int64_t(UINT32_MAX)) return SetError(kInvalidValue);
    if (!AcceptedAsData(format)) return SetError(kInvalidEnum);
    int32_t channels, bytes;
    FormatLayout(format, &channels, &bytes);
    if (size % (channels * bytes) != 0) return SetError(kInvalidValue);
    StoreData(b, format, data, uint32_t(size), frequency);
    b->chunks = nullptr;
}

void Al_BufferStream(StreamBuffer* sb) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    ALbuffer* b = sb->BufferId() > 0 ? Al_FindBuffer(uint32_t(sb->BufferId())) : nullptr;
    if (!b || sb->Filled() < 1 || sb->Filled() > UINT32_MAX) return SetError(kInvalidValue);
    if (!AcceptedAsData(sb->Format())) return SetError(kInvalidEnum);
    int32_t channels, bytes;
    FormatLayout(sb->Format(), &channels, &bytes);
    if (sb->Filled() % uint64_t(channels * bytes) != 0) return SetError(kInvalidValue);
    StoreData(b, sb->Format(), sb->Data(), uint32_t(sb->Filled()), sb->SampleRate());
    b->chunks = &sb->Marks();
}

void Al_BufferSetName(uint32_t id, const char* name) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    if (ALbuffer* b = Al_FindBuffer(id)) b->name = name ? name : "";
}

void Al_BufferMarkOwning(uint32_t id) {
    if (!g_context) return;
    ScopedLock hold(g_context->lock);
    if (ALbuffer* b = Al_FindBuffer(id)) b->ownsData = true;
}

bool Al_IsBuffer(uint32_t id) {
    if (!g_context) return false;
    ScopedLock hold(g_context->lock);
    return Al_FindBuffer(id) != nullptr;
}

void Buffer_LoopStartFromSeconds(ALbuffer* b, double seconds) {
    const uint32_t start = uint32_t(int64_t(double(b->frequency) * seconds));
    const uint32_t end = b->loopEnd ? b->loopEnd : b->length;
    const uint32_t limit = end >= 2 ? end - 1 : 0;
    b->loopStart = std::min(limit, start);
}

void Buffer_LoopEndFromSeconds(ALbuffer* b, double seconds) {
    const double frames = double(b->frequency) * seconds;
    const uint32_t e = frames <= 0 ? 0 : frames >= 4294967295.0 ? UINT32_MAX : uint32_t(frames);
    if (e == 0) {
        b->loopEnd = b->length;
        return;
    }
    const uint32_t floor = std::min(b->length, b->loopStart + 1);
    b->loopEnd = std::min(b->length, std::max(e, floor));
}

// ---- WAV images -------------------------------------------------------------------------

namespace {
uint32_t U32At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16At(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
}  // namespace

uint32_t CreateBufferFromWavImage(const uint8_t* image, size_t size) {
    if (!image || size < 12 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return 0;
    size_t at = 12;
    bool known = false;
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    while (size - at >= 8) {
        const uint8_t* chunk = image + at;
        const uint32_t length = U32At(chunk + 4);
        at += 8;
        const size_t left = size - at;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || length > left) return 0;
            const uint16_t tag = U16At(image + at);
            channels = U16At(image + at + 2);
            rate = U32At(image + at + 4);
            bits = U16At(image + at + 14);
            if (tag != 1) return 0;
            // A rate of 0 would never end a voice.
            if (rate == 0 || rate > INT32_MAX) return 0;
            known = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!known || length > left) return 0;
            uint32_t id = 0;
            Al_GenBuffers(1, &id);
            if (TakeError() || !id) return 0;
            int32_t format;
            if (channels == 1) format = 0x1101;
            else if (channels == 2) format = 0x1103;
            else return 0;
            if (bits == 8) format -= 1;
            else if (bits != 16) return 0;
            Al_BufferData(id, format, image + at, length, int32_t(rate));
            if (TakeError()) return 0;
            return id;
        } else if (length > left) {
            return 0;
        }
        at += length;
        if ((length & 1) && at < size) ++at;
    }
    return 0;
}

// ---- gain fades -------------------------------------------------------------------------

namespace {
std::vector<GainFade*> g_fades;  // running, newest first; main thread only
void Unlist(GainFade* f) { g_fades.erase(std::remove(g_fades.begin(), g_fades.end(), f), g_fades.end()); }
}  // namespace

GainFade::~GainFade() { Unlist(this); }

void GainFade::Init(float v) {
    value = start = target = v;
    delta = 0.0f;
    startTime = endTime = 0;
    inverseDuration = 0.0f;
}

void GainFade::Set(float to, int32_t milliseconds) {
    Unlist(this);
    const int64_t now = NowNanos();
    if (milliseconds > 0) {
        start = value;
        target = to;
        delta = target - start;
        startTime = now;
        endTime = now + int64_t(milliseconds) * 1000000;
        inverseDuration = 1.0f / (float(milliseconds) * 1000000.0f);
        g_fades.insert(g_fades.begin(), this);
        return;
    }
    value = target = to;
    endTime = now;
}

bool GainFade::Update(int64_t now) {
    if (now >= endTime) {
        value = target;
        return false;
    }
    const float p = std::clamp(float(now - startTime) * inverseDuration, 0.0f, 1.0f);
    value = start + p * delta;
    return true;
}

bool GainFade::Fading() const { return std::find(g_fades.begin(), g_fades.end(), this) != g_fades.end(); }

void Fades_Tick(int64_t now) {
    for (size_t i = 0; i < g_fades.size();) {
        if (g_fades[i]->Update(now)) ++i;
        else g_fades.erase(g_fades.begin() + std::ptrdiff_t(i));
    }
}

void Fades_Clear() { g_fades.clear(); }

}  // namespace zzal
