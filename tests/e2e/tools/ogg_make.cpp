// Writes an Ogg Vorbis sine for a program to play:
// e2e_ogg_make FILE RATE CHANNELS SECONDS HZ [AMPLITUDE]
#include <cstdio>
#include <cstdlib>

#include "support/ogg_maker.h"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: e2e_ogg_make FILE RATE CHANNELS SECONDS HZ [AMPLITUDE]\n");
        return 2;
    }
    const int rate = std::atoi(argv[2]);
    const int frames = int(std::atof(argv[4]) * rate);
    const float amplitude = argc > 6 ? float(std::atof(argv[6])) : 0.5f;
    return WriteOggSine(argv[1], rate, std::atoi(argv[3]), frames, std::atof(argv[5]), amplitude) ? 0 : 1;
}
