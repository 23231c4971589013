// Writes sound files for a program to use:
//   e2e_sound_make ogg FILE RATE CHANNELS SECONDS HZ [AMPLITUDE]   an Ogg Vorbis sine
//   e2e_sound_make raw FILE VALUE SAMPLES                         32-bit floats, all VALUE
//   e2e_sound_make wav FILE RATE CHANNELS BITS FRAMES              a WAV of a 440 Hz sine at half scale
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/ogg_maker.h"
#include "wadkit.h"

int main(int argc, char** argv) {
    if (argc >= 7 && std::strcmp(argv[1], "ogg") == 0) {
        const int rate = std::atoi(argv[3]);
        const int frames = int(std::atof(argv[5]) * rate);
        const float amplitude = argc > 7 ? float(std::atof(argv[7])) : 0.5f;
        return WriteOggSine(argv[2], rate, std::atoi(argv[4]), frames, std::atof(argv[6]), amplitude) ? 0 : 1;
    }
    if (argc == 5 && std::strcmp(argv[1], "raw") == 0) {
        const std::vector<float> samples(size_t(std::atol(argv[4])), float(std::atof(argv[3])));
        FILE* f = std::fopen(argv[2], "wb");
        if (!f) return 1;
        const bool ok = std::fwrite(samples.data(), sizeof(float), samples.size(), f) == samples.size();
        return std::fclose(f) == 0 && ok ? 0 : 1;
    }
    if (argc == 7 && std::strcmp(argv[1], "wav") == 0) {
        const std::vector<uint8_t> wav = Wad_MakeWav(uint32_t(std::atol(argv[3])), uint16_t(std::atoi(argv[4])),
                                                     uint16_t(std::atoi(argv[5])), uint32_t(std::atol(argv[6])));
        FILE* f = std::fopen(argv[2], "wb");
        if (!f) return 1;
        const bool ok = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
        return std::fclose(f) == 0 && ok ? 0 : 1;
    }
    std::fprintf(stderr, "usage: e2e_sound_make ogg FILE RATE CHANNELS SECONDS HZ [AMPLITUDE]\n"
                         "       e2e_sound_make raw FILE VALUE SAMPLES\n"
                         "       e2e_sound_make wav FILE RATE CHANNELS BITS FRAMES\n");
    return 2;
}
