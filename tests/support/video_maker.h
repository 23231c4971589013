// Small test videos written with FFmpeg's own encoders, at test time: a
// Matroska file whose frames show a pattern a test can compute (lossless
// FFV1 in RGB, so the pattern comes back exactly), with or without a PCM
// sound of one constant level, and cut copies of a file.
#pragma once
#include <cstdint>
#include <string>

struct TestVideo {
    int width = 32, height = 16;
    int frames = 10;
    int fps = 10;
    bool audio = false;
    int sampleRate = 48000;
    int channels = 1;
    // Samples per PCM packet: larger than one queue buffer of 4096 bytes by default.
    int packetSamples = 12000;
    int16_t level = 8000;  // every PCM sample
    // "ffv1" (RGB, lossless) or "mpeg4" (YUV 4:2:0, the size of real videos).
    std::string codec = "ffv1";
};

// false with the reason when the file cannot be written.
bool TestVideo_Write(const std::string& path, const TestVideo& video, std::string* error);
// The pattern's red, green and blue at (x, y) of frame n.
void TestVideo_Pixel(int frame, int x, int y, uint8_t rgb[3]);
// The first `bytes` bytes of `from` as `to`.
bool TestVideo_Cut(const std::string& from, const std::string& to, long bytes);
