// The 256-colour palette of a GIF frame, learned by a small neural network
// from a sample of the frame's pixels, and the search of its nearest colour.
//
// Pixels are 32-bit values with red in bits 0-7, green 8-15, blue 16-23.
// Neurons 0 and 1 stay black and white, neuron 2 takes the first sampled
// colour; the other 253 learn. Every number the learning uses is fixed, so
// a frame always gives the same palette.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t GIF_QUANTISE_MIN_PIXELS = 503;

class GifQuantiser {
public:
    // Learns the palette of `count` pixels; false (nothing learned) below
    // GIF_QUANTISE_MIN_PIXELS.
    bool Learn(const uint32_t* pixels, int32_t count);
    // The palette sorted by green: {blue, green, red, neuron}.
    const int32_t (&Map() const)[256][4] { return map_; }
    // Where the walk of Search starts for a green value.
    int32_t GreenIndex(int32_t green) const { return index_[green & 0xFF]; }
    // The palette position nearest to the colour.
    int32_t Search(int32_t blue, int32_t green, int32_t red) const;
    // Search for every pixel into out; each distinct colour is searched
    // once (frames repeat their colours a great deal).
    void SearchAll(const uint32_t* pixels, size_t count, uint8_t* out) const;

private:
    int32_t Contest(double blue, double green, double red);
    int32_t ContestBody(double blue, double green, double red);
    int32_t ContestWide(double blue, double green, double red);
    void Alter(int32_t i, double factor, double blue, double green, double red);
    void BuildMap();

    // Each neuron's colour, one array a channel (the contest's loops run in
    // vector registers).
    alignas(16) double blue_[256];
    alignas(16) double green_[256];
    alignas(16) double red_[256];
    alignas(16) double bias_[256];
    alignas(16) double freq_[256];
    int32_t map_[256][4];
    int32_t index_[256];
};
