// A skeleton colliding through its bounding polygon (an octagon about 64
// across) with a precise 64 x 64 sprite mask whose solid pixels all lie
// outside the octagon, so every whole point of the boxes' overlap is looked
// at and nothing hits: CSkeletonInstance::CollideSprite, posing included.
// The reference, in turn with it: the same overlap tested pixel by pixel
// between two precise sprite masks (CSprite::CollideSprite) where the first
// mask is the octagon. "ratio" is the skeleton path over the mask pair.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/skeleton/skeleton.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/skeleton_sprite.h"
#include "runner/sprite/sprite.h"
#include "support/median.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int32_t kSize = 64;

void CreatePage(skel::AtlasPage* page, const char*) { page->width = page->height = 16; }
void DisposePage(skel::AtlasPage*) {}

// An octagon's corners about the origin.
std::vector<float> Octagon(double radius) {
    std::vector<float> v;
    for (int i = 0; i < 8; ++i) {
        const double a = (i + 0.5) * 3.14159265358979 / 4;
        v.push_back(float(radius * std::cos(a)));
        v.push_back(float(radius * std::sin(a)));
    }
    return v;
}

bool InOctagon(float x, float y, const std::vector<float>& v) {
    bool in = false;
    for (size_t i = 0, j = v.size() - 2; i < v.size(); j = i, i += 2)
        if ((v[i + 1] > y) != (v[j + 1] > y) && x < (v[j] - v[i]) * (y - v[i + 1]) / (v[j + 1] - v[i + 1]) + v[i])
            in = !in;
    return in;
}

// A kSize x kSize precise mask whose bit (x, y) is `solid(x, y)`.
template <class F>
std::vector<uint8_t> Mask(F solid) {
    std::vector<uint8_t> m(size_t(kSize / 8) * kSize, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (solid(x, y)) m[size_t(y) * (kSize / 8) + size_t(x / 8)] |= uint8_t(0x80 >> (x & 7));
    return m;
}

CSprite* MaskSprite(const uint8_t* mask) {
    auto* s = new CSprite();
    s->width = s->height = kSize;
    s->bboxRight = s->bboxBottom = float(kSize - 1);
    s->numFrames = 1;
    s->collisionKind = SPRITE_COLLISION_PRECISE;
    s->chunkMasks = mask;
    s->chunkMaskCount = 1;
    return s;
}

void Overlap(benchmark::State& state) {
    const std::vector<float> octagon = Octagon(32);
    std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "hit", "bone": "root", "attachment": "o"}],
      "skins": [{"name": "default", "attachments": {"hit": {"o": {"type": "boundingbox", "vertexCount": 8, "vertices": [)";
    for (size_t i = 0; i < octagon.size(); ++i) json += (i ? "," : "") + std::to_string(octagon[i]);
    json += R"(]}}}}], "animations": {"still": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}]}}}}})";
    skel::SetAtlasTextureHooks({CreatePage, DisposePage});
    const char atlasText[] = "page.png\nsize: 16,16\nr\n  bounds: 0,0,4,4\n";
    CSkeletonSprite sprite;
    sprite.atlas = skel::Atlas_Create(atlasText, std::strlen(atlasText), "", nullptr);
    sprite.reader = skel::SkeletonJson_Create(sprite.atlas);
    sprite.data = skel::SkeletonJson_ReadSkeletonData(sprite.reader, json.c_str());
    if (!sprite.data) {
        state.SkipWithError(sprite.reader->error.c_str());
        return;
    }
    CSkeletonInstance skeleton(&sprite);

    // The other sprite's mask is solid outside the octagon only (placed over
    // it, centre on centre, two pixels clear of it whichever way its pixels
    // are sampled); the reference's first mask is the octagon.
    const float c = kSize / 2.0f - 0.5f;
    const std::vector<float> wider = Octagon(34);
    const std::vector<uint8_t> outside = Mask([&](int x, int y) { return !InOctagon(float(x) - c, float(y) - c, wider); });
    const std::vector<uint8_t> inside = Mask([&](int x, int y) { return InOctagon(float(x) - c, float(y) - c, octagon); });
    CSprite* other = MaskSprite(outside.data());
    CSprite* shape = MaskSprite(inside.data());
    const float x = 100, y = 100;  // the skeleton's root and both masks' centre
    const float ox = x - kSize / 2.0f, oy = y - kSize / 2.0f;
    const float box[4] = {ox, oy, ox + kSize, oy + kSize};

    std::vector<double> skeletal, masks;
    bool hitA = false, hitB = false;
    for (auto _ : state) {
        skeletal.push_back(BenchNanos([&] {
            for (int i = 0; i < 10; ++i)
                hitA |= skeleton.CollideSprite(0, x, y, 1, 1, 0, other, box, 0, ox, oy, 1, 1, 0);
        }));
        masks.push_back(BenchNanos([&] {
            for (int i = 0; i < 10; ++i)
                hitB |= shape->CollideSprite(0, box, ox, oy, 1, 1, 0, other, 0, box, ox, oy, 1, 1, 0);
        }));
    }
    benchmark::DoNotOptimize(hitA);
    benchmark::DoNotOptimize(hitB);
    if (hitA || hitB) state.SkipWithError("the masks were meant to miss");
    state.SetItemsProcessed(int64_t(state.iterations()) * 10);
    SetMedianRatioCounters(state, "skeleton_ns", skeletal, "masks_ns", masks);
    delete other;
    delete shape;
    skeleton.Free();
    sprite.Free();
}

BENCHMARK(Overlap)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    CounterRowReporter reporter("a skeleton's polygon against a 64 x 64 precise mask, every point looked at",
                                "skeleton_ns", "masks_ns", "the same overlap between two precise masks", "ratio");
    return RunRatioBenchmarks(argc, argv, reporter);
}
