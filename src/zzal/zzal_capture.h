// Capture devices of the device layer: the ring buffer the capture thread
// fills and the audio input reads, and the conversion of what the system
// delivers to 16 kHz mono 16-bit samples.
#pragma once
#include <atomic>
#include <cstdint>

#include "zzal/zzal_internal.h"

namespace zzal {

class CaptureRingBuffer {
public:
    explicit CaptureRingBuffer(int32_t capacity);
    ~CaptureRingBuffer();
    CaptureRingBuffer(const CaptureRingBuffer&) = delete;
    CaptureRingBuffer& operator=(const CaptureRingBuffer&) = delete;
    // Bytes copied out; bytes stored (what does not fit is dropped). One byte
    // always stays empty.
    int32_t Read(void* destination, int32_t bytes);
    int32_t Write(const void* source, int32_t bytes);
    int32_t Available();

private:
    HostMutex m_lock;
    uint8_t* m_data;
    int32_t m_capacity;
    int32_t m_read = 0, m_write = 0;
};

// Float frames of 1 or 2 channels at `rate` to 16 kHz mono 16-bit samples
// (two channels averaged); the count written, 0 when it would pass `capacity`.
int32_t ConvertCapture(const float* in, int32_t frames, int32_t channels, int32_t rate, int16_t* out,
                       int32_t capacity);

constexpr int32_t kCaptureRingBytes = 64000;  // 2 s of 16 kHz 16-bit samples
constexpr int32_t kCaptureConvertFloats = 2048;
constexpr int32_t kCaptureOutputSamples = 2048;

class CaptureDevice {
public:
    CaptureDevice();
    ~CaptureDevice();
    bool Open(const char* name);
    void Close();
    void Start() { capturing.store(true); }
    void Stop() { capturing.store(false); }
    int32_t AvailableSamples();
    // Reads up to `count` samples; the bytes read.
    int32_t Samples(void* destination, int32_t count);
    CaptureRingBuffer ring;
    std::atomic<bool> capturing{false};
    int32_t rate = 16000, channels = 0;

private:
    static void Deliver(void* user, const float* frames, int32_t count, int32_t channels);
    AudioCaptureDevice* m_device = nullptr;
    float m_convert[kCaptureConvertFloats] = {};
    int16_t m_output[kCaptureOutputSamples] = {};
};

// 0x312: the device's available capture samples into out[0] (when out and
// size allow); any other code is logged and leaves out alone.
void DeviceGetInteger(CaptureDevice* device, uint32_t code, int32_t size, int32_t* out);

// A capture device by its name in the capture list; null (logged) when none
// has that name or it cannot open.
CaptureDevice* OpenCaptureDevice(const char* name);

}  // namespace zzal
