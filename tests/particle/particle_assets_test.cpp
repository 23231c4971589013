// Particle assets: the PSEM and PSYS loaders (hostile chunks included),
// instances with their emitters reversed, bursts at instantiation and
// asset bursts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "particle_fixture.h"
#include "runner/data/wad.h"
#include "runner/room/layer.h"

namespace {

// An image holding one chunk payload at offset 8 and the texts after it.
struct ChunkImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
    uint32_t payloadAt = 8;

    uint32_t Put32(uint32_t v) {
        const uint32_t at = uint32_t(bytes.size());
        bytes.resize(at + 4);
        std::memcpy(&bytes[at], &v, 4);
        return at;
    }
    void Set32(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void SetF(uint32_t at, float v) { std::memcpy(&bytes[at], &v, 4); }
    uint32_t Text(const char* s) {
        const uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        return at;
    }
    const uint8_t* Payload() const { return bytes.data() + payloadAt; }
    uint32_t Length(uint32_t end) const { return end - payloadAt; }
};

// A PSEM payload of n entries (offset 0 for the indices in `empty`); each
// entry is a stream of one particle at a point, shape 0; returns the entry
// positions (0 for empty ones) and the payload's end.
std::vector<uint32_t> MakeEmitters(ChunkImage& img, int n, std::vector<int> empty, uint32_t* end) {
    img.Put32(1);
    img.Put32(uint32_t(n));
    std::vector<uint32_t> slots, at;
    for (int i = 0; i < n; ++i) slots.push_back(img.Put32(0));
    for (int i = 0; i < n; ++i) {
        if (std::find(empty.begin(), empty.end(), i) != empty.end()) {
            at.push_back(0);
            continue;
        }
        const uint32_t e = uint32_t(img.bytes.size());
        img.bytes.resize(e + kParticleEmitterRecordSize, 0);
        img.Set32(slots[size_t(i)], e);
        img.Set32(e + 4, 1);          // enabled
        img.SetF(e + 12, 1);          // number
        img.Set32(e + 28, 1);         // delay in frames
        img.Set32(e + 40, 1);
        img.Set32(e + 72, uint32_t(-1));
        img.SetF(e + 112, 10);        // life
        img.SetF(e + 116, 10);
        at.push_back(e);
    }
    *end = uint32_t(img.bytes.size());
    for (int i = 0; i < n; ++i) {
        if (!at[size_t(i)]) continue;
        char name[16];
        std::snprintf(name, sizeof name, "em%d", i);
        img.Set32(at[size_t(i)], img.Text(name));
    }
    return at;
}

using ParticleAssets = ParticleFixture;

TEST_F(ParticleAssets, EmitterTemplatesCarryTheirTypes) {
    ChunkImage img;
    uint32_t end = 0;
    const std::vector<uint32_t> at = MakeEmitters(img, 3, {1}, &end);
    const uint32_t e = at[0];
    img.Set32(e + 8, 1);                 // burst mode
    img.SetF(e + 52, 10), img.SetF(e + 56, 20), img.SetF(e + 60, 4), img.SetF(e + 64, 6);
    img.Set32(e + 96, 0x80FF0000u);      // bytes 0, 0, 255, 128: blue, alpha 128/255
    img.Set32(e + 100, 0xFF00FF00u);
    img.Set32(e + 104, 0x00000000u);
    img.Set32(e + 108, 1);
    img.SetF(e + 80, 3.7f);
    ASSERT_TRUE(ParticleEmitter_Load(img.Payload(), img.Length(end), img.bytes.data(), uint32_t(img.bytes.size())));
    EXPECT_EQ(ParticleTemplate_Get(1), nullptr);  // the empty slot keeps later indices
    const CParticleEmitter* t = ParticleTemplate_Get(0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "em0");
    EXPECT_EQ(t->mode, 1);
    EXPECT_FLOAT_EQ(t->xmin, 8);
    EXPECT_FLOAT_EQ(t->xmax, 12);
    EXPECT_FLOAT_EQ(t->ymin, 17);
    EXPECT_FLOAT_EQ(t->ymax, 23);
    const CParticleType* type = ParticleType_Get(t->parttype);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->colourMode, 2);
    EXPECT_EQ(uint32_t(type->colour[0]) & 0xFFFFFF, 0xFF0000u);
    EXPECT_FLOAT_EQ(type->alpha[0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(type->alpha[1], 1);
    EXPECT_FLOAT_EQ(type->alpha[2], 0);
    EXPECT_TRUE(type->additive);
    EXPECT_EQ(type->frame, 3);
    EXPECT_STREQ(ParticleTemplate_Get(2)->name, "em2");
}

TEST_F(ParticleAssets, HostileChunksAreRefusedOrSkipped) {
    struct Case {
        const char* what;
        void (*spoil)(ChunkImage& img, const std::vector<uint32_t>& at, uint32_t* end);
        bool loads;
        bool firstKept;
    } cases[] = {
        {"count past the chunk", [](ChunkImage& img, const std::vector<uint32_t>&, uint32_t*) { img.Set32(12, 1000); },
         false, false},
        {"entry offset past the chunk",
         [](ChunkImage& img, const std::vector<uint32_t>&, uint32_t* end) { img.Set32(16, *end - 8); }, false, false},
        {"entry offset before the chunk", [](ChunkImage& img, const std::vector<uint32_t>&, uint32_t*) { img.Set32(16, 2); },
         false, false},
        {"name past the image",
         [](ChunkImage& img, const std::vector<uint32_t>& at, uint32_t*) { img.Set32(at[0], 0x7FFFFFFF); }, false, false},
        {"no name", [](ChunkImage& img, const std::vector<uint32_t>& at, uint32_t*) { img.Set32(at[0], 0); }, true, true},
        {"shape 14", [](ChunkImage& img, const std::vector<uint32_t>& at, uint32_t*) { img.Set32(at[0] + 76, 14); },
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        Wad_ResetError();
        ChunkImage img;
        uint32_t end = 0;
        const std::vector<uint32_t> at = MakeEmitters(img, 2, {}, &end);
        c.spoil(img, at, &end);
        EXPECT_EQ(ParticleEmitter_Load(img.Payload(), img.Length(end), img.bytes.data(), uint32_t(img.bytes.size())),
                  c.loads);
        if (c.loads) { EXPECT_EQ(ParticleTemplate_Get(0) != nullptr, c.firstKept); }
    }
    Wad_ResetError();
}

// PSYS of entries {name, origin, order, global, k, indices}; `emitters` per
// entry, an empty list of -1 standing for an empty slot.
void LoadSystems(const std::vector<std::vector<int32_t>>& entries, int32_t emitterCountOverride = -1) {
    ChunkImage img;
    img.Put32(1);
    img.Put32(uint32_t(entries.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < entries.size(); ++i) slots.push_back(img.Put32(0));
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].size() == 1 && entries[i][0] == -1) continue;
        img.Set32(slots[i], img.Put32(0));
        img.Put32(uint32_t(3));   // xorigin
        img.Put32(uint32_t(-2));  // yorigin
        img.Put32(1);             // newest first
        img.Put32(0);
        img.Put32(uint32_t(emitterCountOverride >= 0 ? emitterCountOverride : int32_t(entries[i].size())));
        for (const int32_t e : entries[i]) img.Put32(uint32_t(e));
    }
    const uint32_t end = uint32_t(img.bytes.size());
    const bool ok = ParticleSystem_Load(img.Payload(), img.Length(end), img.bytes.data(), uint32_t(img.bytes.size()));
    EXPECT_EQ(ok, emitterCountOverride < 0);
}

TEST_F(ParticleAssets, InstancesTakeTheAssetsEmittersInReverse) {
    ChunkImage img;
    uint32_t end = 0;
    const std::vector<uint32_t> at = MakeEmitters(img, 2, {}, &end);
    img.Set32(at[1] + 8, 1);  // B bursts at instantiation: burst mode, no delay
    img.SetF(at[1] + 12, 3);
    img.Set32(at[0] + 8, 1);  // A is burst mode with a delay of 2 frames
    img.SetF(at[0] + 20, 2), img.SetF(at[0] + 24, 2);
    ASSERT_TRUE(ParticleEmitter_Load(img.Payload(), img.Length(end), img.bytes.data(), uint32_t(img.bytes.size())));
    LoadSystems({{-1}, {0, 1, 7}, {0, 1}});  // an empty slot, [A, B, out of range], [A, B]
    EXPECT_EQ(ParticleResource_Get(0), nullptr);
    const CParticleSystemResource* asset = ParticleResource_Get(1);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->index, 1);

    const int32_t ps = CParticleSystemResource::CreateInstance(asset, -1, true, nullptr, -1);
    ASSERT_EQ(ps, -1);  // no room to put its element in
    CLayerParticleElement element;
    element.id = 5;
    const int32_t id = CParticleSystemResource::CreateInstance(asset, -1, true, &element, -1);
    ASSERT_GE(id, 0);
    const CParticleSystem* s = ParticleSystem_Find(id);
    EXPECT_EQ(element.systemInstance, id);
    EXPECT_EQ(s->element, 5);
    EXPECT_EQ(s->resource, 1);
    EXPECT_EQ(s->xorigin, 3);
    EXPECT_EQ(s->yorigin, -2);
    EXPECT_FALSE(s->oldtonew);
    ASSERT_EQ(s->EmitterCount(), 2);
    EXPECT_STREQ(s->emitters[0]->name, "em1");
    EXPECT_STREQ(s->emitters[1]->name, "em0");
    EXPECT_EQ(s->emitters[0]->particleCount, 3);  // burst at instantiation
    EXPECT_EQ(s->emitters[1]->particleCount, 0);
    ParticleSystem_Update(id);
    EXPECT_EQ(s->emitters[1]->particleCount, 0);
    ParticleSystem_Update(id);
    EXPECT_EQ(s->emitters[1]->particleCount, 1);  // its delay ran out
    for (int n = 0; n < 3; ++n) ParticleSystem_Update(id);
    EXPECT_EQ(s->emitters[1]->particleCount, 1);  // and it bursts no more

    // An asset burst pairs the emitters the same way, moved by the point.
    ParticleSystem_ClearParticles(id);
    ParticleEmitter_BurstAsset(id, 100, 50, 2);
    ASSERT_EQ(s->emitters[0]->particleCount, 3);
    EXPECT_EQ(s->emitters[1]->particleCount, 1);
    EXPECT_FLOAT_EQ(s->emitters[0]->particles[0].x, 100);
    ParticleSystem_Destroy(id);
}

TEST_F(ParticleAssets, ASystemEntryWhoseEmittersDoNotFitIsRefused) {
    Wad_ResetError();
    LoadSystems({{0}}, 1000);
    Wad_ResetError();
}

}  // namespace
