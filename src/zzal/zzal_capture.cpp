// Capture devices: packets from the system's input converted to 16 kHz mono
// 16-bit samples and kept in a ring buffer the audio input reads.
#include <algorithm>
#include <cstring>
#include <string>

#include "zzal/zzal_capture.h"

namespace zzal {

CaptureRingBuffer::CaptureRingBuffer(int32_t capacity)
    : m_data(static_cast<uint8_t*>(Alloc(size_t(std::max(capacity, 1))))), m_capacity(std::max(capacity, 1)) {}

CaptureRingBuffer::~CaptureRingBuffer() { Free(m_data); }

int32_t CaptureRingBuffer::Available() {
    ScopedLock hold(m_lock);
    return (m_capacity + m_write - m_read) % m_capacity;
}

int32_t CaptureRingBuffer::Read(void* destination, int32_t bytes) {
    int32_t fill;
    {
        ScopedLock hold(m_lock);
        fill = (m_capacity + m_write - m_read) % m_capacity;
    }
    ScopedLock hold(m_lock);
    const int32_t n = std::clamp(bytes, 0, fill);
    auto* out = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < n; ++i) out[i] = m_data[(m_read + i) % m_capacity];
    m_read = (m_read + n) % m_capacity;
    return n;
}

int32_t CaptureRingBuffer::Write(const void* source, int32_t bytes) {
    int32_t room;
    {
        ScopedLock hold(m_lock);
        room = (m_capacity + m_read - m_write - 1) % m_capacity;
    }
    ScopedLock hold(m_lock);
    const int32_t n = std::clamp(bytes, 0, room);
    const auto* in = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < n; ++i) m_data[(m_write + i) % m_capacity] = in[i];
    m_write = (m_write + n) % m_capacity;
    return n;
}

int32_t ConvertCapture(const float* in, int32_t frames, int32_t channels, int32_t rate, int16_t* out,
                       int32_t capacity) {
    if (channels != 1 && channels != 2) {
        Log(2, "Unhandled input format : %d channels, %d bits per sample\n", channels, 32);
        return 0;
    }
    const uint32_t step = uint32_t(float(rate) / 16000.0f * 16384.0f);
    if (step == 0) return 0;
    // Count first: a conversion that would not fit writes nothing.
    const uint64_t produced = (uint64_t(frames) * 16384 + step - 1) / step;
    if (produced > uint64_t(capacity)) return 0;
    int32_t n = 0;
    for (uint64_t pos = 0; (pos >> 14) < uint64_t(frames); pos += step) {
        const float* f = in + size_t(pos >> 14) * size_t(channels);
        out[n++] = channels == 1 ? int16_t(f[0] * 32767.0f) : int16_t((f[1] * 32767.0f + f[0] * 32767.0f) * 0.5f);
    }
    return n;
}

CaptureDevice::CaptureDevice() : ring(kCaptureRingBytes) {}

CaptureDevice::~CaptureDevice() { Close(); }

void CaptureDevice::Deliver(void* user, const float* frames, int32_t count, int32_t channels) {
    auto* d = static_cast<CaptureDevice*>(user);
    // A packet goes through in pieces that fit the conversion buffers.
    const int32_t piece = std::max(1, kCaptureConvertFloats / std::max(channels, 1) / 4);
    for (int32_t at = 0; at < count; at += piece) {
        const int32_t n = std::min(piece, count - at);
        float* in = d->m_convert;
        if (d->capturing.load()) std::memcpy(in, frames + size_t(at) * size_t(channels), sizeof(float) * size_t(n) * size_t(channels));
        else std::memset(in, 0, sizeof(float) * size_t(n) * size_t(channels));
        const int32_t made = ConvertCapture(in, n, channels, d->rate, d->m_output, kCaptureOutputSamples);
        d->ring.Write(d->m_output, made * 2);
    }
}

bool CaptureDevice::Open(const char* name) {
    m_device = AudioCapture_Open(name, 16000, 1);
    if (!m_device) return false;
    rate = m_device->frequency;
    channels = m_device->channels;
    Log(4, "Using audio input with stream format: %d Hz - %d channel(s) - %d bits/sample\n", rate, channels, 32);
    return m_device->Start(&CaptureDevice::Deliver, this);
}

void CaptureDevice::Close() {
    capturing.store(false);
    if (m_device) {
        m_device->Stop();
        delete m_device;
        m_device = nullptr;
    }
}

int32_t CaptureDevice::AvailableSamples() { return ring.Available() / 2; }

int32_t CaptureDevice::Samples(void* destination, int32_t count) { return ring.Read(destination, count * 2); }

void DeviceGetInteger(CaptureDevice* device, uint32_t code, int32_t size, int32_t* out) {
    if (code != 0x312) {
        Log(1, "ZZOpenAl zzalcGetIntegerv currently does not support parameter %d\n", int32_t(code));
        return;
    }
    if (out && size > 0) out[0] = device ? device->AvailableSamples() : 0;
}

CaptureDevice* OpenCaptureDevice(const char* name) {
    bool known = false;
    for (const std::string& n : AudioCapture_Enumerate()) known = known || (name && n == name);
    if (!known) {
        Log(2, "could not find device %s\n", name ? name : "(null)");
        return nullptr;
    }
    auto* d = new CaptureDevice;
    if (d->Open(name)) return d;
    delete d;
    return nullptr;
}

}  // namespace zzal
