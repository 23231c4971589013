// Keyframe lookups and curve evaluation, as track evaluation does them every
// frame: 1 000 heads on a store of 10 000 keyframes (the keyframe under each
// head, and the keyframes a step passed) and 1 000 positions on a curve
// channel of 10 000 points with its samples cached, directly and through
// animcurve_channel_evaluate, against std::upper_bound plus a lerp over flat
// copies of the same data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "runner/base/main_thread.h"
#include "runner/core/gc.h"
#include "runner/core/value_helpers.h"
#include "runner/sequence/anim_curve_functions.h"
#include "runner/sequence/sequence.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kKeys = 10000;
constexpr int kHeads = 1000;

struct Scene {
    IKeyframeStore* store = nullptr;
    CAnimCurveChannel* channel = nullptr;
    std::vector<float> frames, lengths;  // the reference's copies
    std::vector<float> xs, ys;
    std::vector<float> heads;  // spread over the time line, shuffled
    float end = 0;

    Scene() {
        std::mt19937 rng(67);
        std::uniform_real_distribution<float> gap(0.5f, 3.0f);
        store = KeyframeStore_New(ESequenceKey::Real);
        float f = 0;
        for (int i = 0; i < kKeys; ++i) {
            // Each keyframe ends before the next starts, with a gap after it.
            const float step = gap(rng), length = step * 0.8f;
            auto* map = new KeyframeChannelMap(8);
            auto* key = static_cast<CRealTrackKey*>(TrackKey_New(ESequenceKey::Real));
            key->value = float(i % 13);
            map->Insert(0, key);
            store->AddKeyframe(f, length, false, false, map);
            frames.push_back(f), lengths.push_back(length);
            f += step;
        }
        end = f;
        channel = new CAnimCurveChannel();
        float x = 0;
        for (int i = 0; i < kKeys; ++i) {
            auto* p = new CCurvePoint();
            p->posx = x / float(kKeys * 2);
            p->value = float(i % 29);
            channel->AddPoint(p);
            xs.push_back(p->posx), ys.push_back(p->value);
            x += gap(rng);
        }
        channel->Evaluate(0);  // builds the samples once
        for (int i = 0; i < kHeads; ++i) heads.push_back(end * (float(i) + 0.5f) / kHeads);
        std::shuffle(heads.begin(), heads.end(), rng);
    }
};

const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

float Advance(float head, float end) {
    head += 0.37f;
    return head >= end ? head - end : head;
}

// The keyframe under the head and the value there: lerp from its frame to its end.
void KeyAt_store(benchmark::State& state) {
    const Scene& s = TheScene();
    std::vector<float> heads = s.heads;
    for (auto _ : state) {
        float sum = 0;
        for (float& h : heads) {
            const int32_t i = s.store->KeyframeIndexAt(h, s.end);
            if (i >= 0) {
                const KeyframeBase* k = s.store->keyframes[size_t(i)];
                sum += (h - k->frame) / k->length;
            }
            h = Advance(h, s.end);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kHeads);
}

void KeyAt_flat(benchmark::State& state) {
    const Scene& s = TheScene();
    std::vector<float> heads = s.heads;
    for (auto _ : state) {
        float sum = 0;
        for (float& h : heads) {
            const size_t j = size_t(std::upper_bound(s.frames.begin(), s.frames.end(), h) - s.frames.begin());
            if (j > 0 && h < s.frames[j - 1] + s.lengths[j - 1]) sum += (h - s.frames[j - 1]) / s.lengths[j - 1];
            h = Advance(h, s.end);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kHeads);
}

// The keyframes one step of the head passed (once mode, forward).
void Between_store(benchmark::State& state) {
    const Scene& s = TheScene();
    std::vector<float> heads = s.heads;
    for (auto _ : state) {
        int32_t sum = 0;
        for (float& h : heads) {
            int32_t first[2], last[2];
            if (s.store->GetKeyframesBetween(0, 1, s.end, h, h + 4.0f, 1, first, last, true, false))
                sum += last[0] - first[0];
            h = Advance(h, s.end);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kHeads);
}

void Between_flat(benchmark::State& state) {
    const Scene& s = TheScene();
    std::vector<float> heads = s.heads;
    for (auto _ : state) {
        int32_t sum = 0;
        for (float& h : heads) {
            // First: the keyframe whose span holds h, else the next; last: the last before h + 4.
            size_t first = size_t(std::upper_bound(s.frames.begin(), s.frames.end(), h) - s.frames.begin());
            if (first > 0 && h < s.frames[first - 1] + s.lengths[first - 1]) --first;
            const size_t last = size_t(std::lower_bound(s.frames.begin(), s.frames.end(), h + 4.0f) - s.frames.begin());
            if (last > first) sum += int32_t(last - 1 - first);
            h = Advance(h, s.end);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kHeads);
}

// The builtin scripts call, as the interpreter calls it: the argument checks
// around the same evaluation.
BuiltinFunction EvaluateBuiltin() {
    for (const BuiltinFunctionEntry& e : AnimCurveFunctions_Builtins())
        if (std::strcmp(e.name, "animcurve_channel_evaluate") == 0) return e.function;
    return nullptr;
}

void CurveBuiltin_store(benchmark::State& state) {
    const Scene& s = TheScene();
    const BuiltinFunction evaluate = EvaluateBuiltin();
    std::vector<float> heads = s.heads;
    RValue args[2];
    RValue_InitObject(&args[0], s.channel);
    args[0].flags = 0;
    RValue result;
    RValue_InitReal(&result, 0);
    for (auto _ : state) {
        double sum = 0;
        for (float& h : heads) {
            RValue_InitReal(&args[1], h / s.end);
            evaluate(result, nullptr, nullptr, 2, args);
            sum += result.real;
            h = Advance(h, s.end);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kHeads);
}

// A curve evaluated where nothing changed: the cached samples are read.
void Curve_store(benchmark::State& state) {
    const Scene& s = TheScene();
    std::vector<float> heads = s.heads;
    for (auto _ : state) {
        float sum = 0;
        for (float& h : heads) {
            sum += s.channel->Evaluate(h / s.end);
            h = Advance(h, s.end);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kHeads);
}

void CurveBuiltin_flat(benchmark::State& state);
void Curve_flat(benchmark::State& state) {
    const Scene& s = TheScene();
    std::vector<float> heads = s.heads;
    for (auto _ : state) {
        float sum = 0;
        for (float& h : heads) {
            const float p = h / s.end;
            size_t j = size_t(std::upper_bound(s.xs.begin(), s.xs.end(), p) - s.xs.begin());
            j = j == 0 ? 0 : std::min(j - 1, s.xs.size() - 2);
            sum += s.ys[j] + (p - s.xs[j]) / (s.xs[j + 1] - s.xs[j]) * (s.ys[j + 1] - s.ys[j]);
            h = Advance(h, s.end);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kHeads);
}

void CurveBuiltin_flat(benchmark::State& state) { Curve_flat(state); }

BENCHMARK(KeyAt_store);
BENCHMARK(KeyAt_flat);
BENCHMARK(Between_store);
BENCHMARK(Between_flat);
BENCHMARK(Curve_store);
BENCHMARK(Curve_flat);
BENCHMARK(CurveBuiltin_store);
BENCHMARK(CurveBuiltin_flat);

// Both sides must find the same keyframes, or the comparison means nothing.
bool SameResults() {
    const Scene& s = TheScene();
    for (float h : s.heads) {
        const int32_t i = s.store->KeyframeIndexAt(h, s.end);
        const size_t j = size_t(std::upper_bound(s.frames.begin(), s.frames.end(), h) - s.frames.begin());
        const int32_t r = j > 0 && h < s.frames[j - 1] + s.lengths[j - 1] ? int32_t(j - 1) : -1;
        if (i != r) {
            std::fprintf(stderr, "KeyframeIndexAt and the reference differ at %g: %d, %d\n", double(h), i, r);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    if (!SameResults()) return 1;
    RatioReporter reporter("_store", "_flat", "sequence keys and curves, 1 000 heads on 10 000 keyframes or points / upper_bound");
    reporter.Goal("KeyAt", "2");
    reporter.Goal("Between", "2");
    reporter.Goal("Curve", "2");
    reporter.Goal("CurveBuiltin", "2");
    return RunRatioBenchmarks(argc, argv, reporter);
}
