// Runs a program whose sound goes to SDL's disk driver, then reads what it
// wrote (32-bit float stereo at 48 kHz, in the file SDL_DISKAUDIOFILE names)
// and says whether each channel's RMS over the sounding part is the one
// LEFT_RMS and RIGHT_RMS give (within 10 %, or 0.005 for near silence):
// e2e_stereo_check PROGRAM ARGS... Exits with the program's exit code.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sound_run.h"

namespace {

bool Near(double got, double want) { return std::fabs(got - want) <= std::fmax(0.1 * want, 0.005); }

void Check(const char* file) {
    std::vector<float> left, right;
    if (FILE* f = std::fopen(file, "rb")) {
        float frame[2];
        while (std::fread(frame, sizeof frame, 1, f) == 1) {
            left.push_back(frame[0]);
            right.push_back(frame[1]);
        }
        std::fclose(f);
    }
    auto sounding = [&](size_t i) { return std::fabs(left[i]) > 1e-4f || std::fabs(right[i]) > 1e-4f; };
    size_t start = 0, end = left.size();
    while (start < end && !sounding(start)) ++start;
    while (end > start && !sounding(end - 1)) --end;
    if (start == end) {
        std::printf("stereo check: no sound in %zu frames\n", left.size());
        return;
    }
    // The first and last 10 ms are left out: a filter's settling and the voices' ramps.
    const size_t edge = 480;
    if (end - start > 4 * edge) start += edge, end -= edge;
    double l = 0, r = 0;
    for (size_t i = start; i < end; ++i) l += double(left[i]) * left[i], r += double(right[i]) * right[i];
    l = std::sqrt(l / double(end - start));
    r = std::sqrt(r / double(end - start));
    std::printf("stereo check: left %s, right %s\n", Near(l, SoundEnv("LEFT_RMS", 0)) ? "ok" : "wrong",
                Near(r, SoundEnv("RIGHT_RMS", 0)) ? "ok" : "wrong");
    std::printf("stereo measured: left rms %.4f, right rms %.4f over %zu frames\n", l, r, end - start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: e2e_stereo_check PROGRAM ARGS...\n");
        return 2;
    }
    const int code = RunSoundProgram(argv + 1);
    Check(SoundFile());
    return code;
}
