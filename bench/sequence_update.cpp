// The frame's sequence work: 100 sequence elements, each playing a sequence
// of 20 group tracks with 5 parameter tracks each (position, scale,
// rotation, image index, gain: 7 channels read per track), advanced and
// evaluated once per frame. The reference is a plain loop doing the same
// binary searches and lerps over flat arrays of the same keys. The time of
// one frame of the subject is printed too (the goal is under 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "runner/base/main_thread.h"
#include "runner/room/layer.h"
#include "runner/sequence/sequence_eval.h"
#include "runner/sequence/sequence_instance.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kInstances = 100;
constexpr int kTracks = 20;
constexpr int kKeys = 8;
constexpr float kLength = 120;
constexpr int32_t kKinds[5] = {PARAM_POSITION, PARAM_SCALE, PARAM_ROTATION, PARAM_IMAGE_INDEX, PARAM_GAIN};
constexpr int kChannels[5] = {2, 2, 1, 1, 1};

double Fps() { return 60; }

struct Scene {
    CSequence* sequence = nullptr;
    std::vector<CLayerSequenceElement*> elements;
    // The reference's copies: per track, per channel, the key frames and values.
    struct Channel {
        std::vector<float> xs, ys;
    };
    std::vector<Channel> channels;  // kTracks x 7, in track order
    std::vector<float> heads;

    Scene() {
        std::mt19937 rng(70);
        std::uniform_real_distribution<float> value(-50, 50);
        Sequence_SetGameSpeedSource(Fps);
        sequence = new CSequence();
        sequence->length = kLength;
        sequence->loopmode = 1;
        sequence->playbackSpeed = 60;
        SequenceManager::SetSequence(-1, sequence);
        for (int t = 0; t < kTracks; ++t) {
            CSequenceBaseTrack* group = SequenceTrack_New(SEQ_TRACK_GROUP);
            sequence->AddTrack(group, true);
            for (int p = 0; p < 5; ++p) {
                auto* param = static_cast<CSequenceParameterTrack*>(SequenceTrack_New(SEQ_TRACK_REAL));
                param->subType = kKinds[p];
                param->interpolation = 1;
                group->AddTrack(param, true);
                std::vector<Channel> made(size_t(kChannels[p]));
                for (int k = 0; k < kKeys; ++k) {
                    const float frame = kLength * float(k) / kKeys;
                    auto* map = new KeyframeChannelMap(8);
                    for (int c = 0; c < kChannels[p]; ++c) {
                        auto* key = static_cast<CRealTrackKey*>(TrackKey_New(ESequenceKey::Real));
                        key->channel = c;
                        key->value = value(rng);
                        map->Insert(c, key);
                        made[size_t(c)].xs.push_back(frame);
                        made[size_t(c)].ys.push_back(key->value);
                    }
                    param->keyframeStore->AddKeyframe(frame, 1, false, false, map);
                }
                for (Channel& c : made) channels.push_back(std::move(c));
            }
        }
        for (int i = 0; i < kInstances; ++i) {
            CLayerSequenceElement* e = LayerManager_NewSequenceElement();
            CSequenceInstance* inst = SequenceInstances::Create();
            inst->sequence = sequence->index;
            inst->headPosition = kLength * float(i) / kInstances;
            e->sequence = sequence->index;
            e->sequenceInstance = inst->tableIndex;
            e->x = float(i);
            elements.push_back(e);
            heads.push_back(inst->headPosition);
        }
        // The first update makes the nodes and the caches.
        for (CLayerSequenceElement* e : elements) SequenceManager_UpdateInstance(e, false);
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Frame_sequences(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        for (CLayerSequenceElement* e : s.elements) SequenceManager_UpdateInstance(e, false);
        benchmark::DoNotOptimize(SequenceInstances::Get(0)->activeTracks->posx);
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void Frame_flat(benchmark::State& state) {
    Scene& s = TheScene();
    std::vector<float> heads = s.heads;
    for (auto _ : state) {
        float sum = 0;
        for (float& h : heads) {
            h += 1;
            if (h >= kLength) h -= kLength;
            for (const Scene::Channel& c : s.channels) {
                const size_t j = size_t(std::upper_bound(c.xs.begin(), c.xs.end(), h) - c.xs.begin());
                if (j == 0) {
                    sum += c.ys[0];
                } else if (j == c.xs.size()) {
                    sum += c.ys.back();
                } else {
                    const float t = (h - c.xs[j - 1]) / (c.xs[j] - c.xs[j - 1]);
                    sum += (1 - t) * c.ys[j - 1] + t * c.ys[j];
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

BENCHMARK(Frame_sequences)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_flat)->Unit(benchmark::kMicrosecond);

// The subject must read the values the reference computes, or the
// comparison means nothing.
bool SameValues() {
    Scene& s = TheScene();
    const float h = 37.5f;
    for (int t = 0; t < kTracks; ++t) {
        auto* node = new TrackEvalNode();
        CSequenceBaseTrack* group = s.sequence->firstTrack;
        for (int k = 0; k < t; ++k) group = group->next;
        Sequence_EvaluateParameterTracks(group, h, kLength, node, ~uint64_t(0));
        const Scene::Channel& c = s.channels[size_t(t) * 7];
        const size_t j = size_t(std::upper_bound(c.xs.begin(), c.xs.end(), h) - c.xs.begin());
        const float tt = (h - c.xs[j - 1]) / (c.xs[j] - c.xs[j - 1]);
        const float want = (1 - tt) * c.ys[j - 1] + tt * c.ys[j];
        if (std::fabs(node->posx - want) > 1e-3f) {
            std::fprintf(stderr, "track %d: position %g, the reference %g\n", t, double(node->posx), double(want));
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    if (!SameValues()) return 1;
    RatioReporter reporter("_sequences", "_flat",
                           "one frame of 100 sequence instances x 20 tracks x 5 parameter tracks / plain lookups");
    reporter.Goal("Frame", "3");
    return RunRatioBenchmarks(argc, argv, reporter);
}
