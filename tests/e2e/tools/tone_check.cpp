// Runs a program whose sound goes to SDL's disk driver, then reads what it
// wrote (32-bit float stereo at 48 kHz, in the file SDL_DISKAUDIOFILE names)
// and says whether it holds one tone: e2e_tone_check PROGRAM ARGS...
// The tone's frequency (TONE_HZ), RMS (TONE_RMS) and length in seconds
// (TONE_SECONDS) come from the environment; each is checked within a tolerance.
// Exits with the program's exit code.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sound_run.h"

namespace {

// The power of one frequency over the samples (Goertzel).
double Power(const std::vector<float>& x, size_t from, size_t to, double hz, double rate) {
    const double w = 2.0 * 3.141592653589793 * hz / rate, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

void Check(const char* file) {
    constexpr double kRate = 48000;
    std::vector<float> left, right;
    if (FILE* f = std::fopen(file, "rb")) {
        float frame[2];
        while (std::fread(frame, sizeof frame, 1, f) == 1) {
            left.push_back(frame[0]);
            right.push_back(frame[1]);
        }
        std::fclose(f);
    }
    size_t start = 0, end = left.size();
    while (start < end && std::fabs(left[start]) < 1e-4f) ++start;
    while (end > start && std::fabs(left[end - 1]) < 1e-4f) --end;
    if (start == end) {
        std::printf("tone check: no sound in %zu frames\n", left.size());
        return;
    }
    double sum = 0, apart = 0;
    for (size_t i = start; i < end; ++i) {
        sum += double(left[i]) * left[i];
        apart = std::fmax(apart, std::fabs(double(left[i]) - right[i]));
    }
    const double rms = std::sqrt(sum / double(end - start));
    double best = 0, bestPower = -1;
    for (double hz = 100; hz <= 4000; hz += 2) {
        const double p = Power(left, start, end, hz, kRate);
        if (p > bestPower) {
            bestPower = p;
            best = hz;
        }
    }
    // What follows the tone is silence to the end of the file.
    bool silent = true;
    for (size_t i = end; i < left.size(); ++i) silent = silent && left[i] == 0.0f && right[i] == 0.0f;
    const double seconds = double(end - start) / kRate;
    const double wantHz = SoundEnv("TONE_HZ", 440), wantRms = SoundEnv("TONE_RMS", 0.25), wantSeconds = SoundEnv("TONE_SECONDS", 0.25);
    std::printf("tone check: frequency %s, rms %s, length %s, channels %s, silence after %s\n",
                std::fabs(best - wantHz) <= 4 ? "ok" : "wrong", std::fabs(rms - wantRms) <= 0.1 * wantRms ? "ok" : "wrong",
                std::fabs(seconds - wantSeconds) <= 0.01 ? "ok" : "wrong", apart < 1e-6 ? "ok" : "wrong",
                silent && end < left.size() ? "ok" : "wrong");
    std::printf("tone measured: %.0f Hz, rms %.4f, %.4f s from frame %zu of %zu\n", best, rms, seconds, start,
                left.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: e2e_tone_check PROGRAM ARGS...\n");
        return 2;
    }
    const int code = RunSoundProgram(argv + 1);
    Check(SoundFile());
    return code;
}
