// Particle assets: PSEM and PSYS, instances, asset bursts and the shapes.
#include "runner/particle/particle_assets.h"

#include <cstring>

#include "runner/base/asset_name_index.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/data/wad.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/particle/particle.h"
#include "runner/particle/particle_update.h"
#include "runner/room/layer.h"

const char* const kParticleShapeNames[14] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

namespace {

std::vector<CParticleSystemResource*> g_assets;
std::vector<CParticleEmitter*> g_templates;
GR_Texture* g_shapeTextures[PARTICLE_SHAPE_COUNT] = {};
TexturePageEntry* g_shapeImages[PARTICLE_SHAPE_COUNT] = {};

inline uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int32_t I32(const uint8_t* p) { return int32_t(U32(p)); }
inline float F32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
// A float read from the file truncated to an integer; out-of-range values
// (and not-a-number) give 0 rather than undefined behaviour.
inline int32_t Trunc(float f) { return f > -2147483648.0f && f < 2147483648.0f ? int32_t(f) : 0; }

// A zero-terminated text at a file offset, inside the image.
bool ReadName(const uint8_t* image, uint32_t imageSize, uint32_t offset, const char** out) {
    *out = nullptr;
    if (offset == 0) return true;
    if (offset >= imageSize || !std::memchr(image + offset, 0, imageSize - offset)) return false;
    *out = reinterpret_cast<const char*>(image + offset);
    return true;
}

// The header (format word, count, offsets) and each entry's place, checked
// against the payload. Entries of offset 0 come back as null.
bool ReadEntries(const char* tag, const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t entryMin,
                 std::vector<const uint8_t*>* entries) {
    if (length < 8) return Wad_Fail("%s chunk: too short for its header", tag);
    const uint32_t n = U32(payload + 4);
    if (uint64_t(n) * 4 + 8 > length) return Wad_Fail("%s chunk: %u entries do not fit", tag, n);
    const uint64_t start = uint64_t(payload - image), end = start + length;
    entries->assign(n, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = U32(payload + 8 + 4 * i);
        if (at == 0) continue;
        if (at < start || uint64_t(at) + entryMin > end) return Wad_Fail("%s chunk: entry %u lies outside it", tag, i);
        (*entries)[i] = image + at;
    }
    return true;
}

}  // namespace

// ---- loaders ----

bool ParticleEmitter_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize) {
    KV_ASSERT(Thread_IsMain());
    std::vector<const uint8_t*> entries;
    if (!ReadEntries("PSEM", payload, length, image, kParticleEmitterRecordSize, &entries)) return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint8_t* p = entries[i];
        const char* name = nullptr;
        if (p && !ReadName(image, imageSize, U32(p), &name))
            return Wad_Fail("PSEM chunk: the name of entry %zu lies outside the data file", i);
        const int32_t shape = p ? I32(p + 76) : -1;
        if (!p || shape < 0 || shape >= PARTICLE_SHAPE_COUNT) {
            if (p) SystemConsole.Output("PSEM entry %zu: particle shape %d is not a shape; the entry is skipped\n", i, shape);
            g_templates.push_back(nullptr);
            continue;
        }
        const int32_t typeIndex = ParticleType_Create();
        CParticleType* t = ParticleType_Get(typeIndex);
        t->sprite = I32(p + 72);
        t->shape = shape;
        t->frame = Trunc(F32(p + 80));
        t->animate = U32(p + 84) != 0;
        t->stretch = U32(p + 88) != 0;
        t->random = U32(p + 92) != 0;
        t->colourMode = 2;
        for (int k = 0; k < 3; ++k) {
            const uint32_t c = U32(p + 96 + 4 * k);
            t->colour[k] = int32_t(c);
            t->alpha[k] = float(c >> 24) / 255.0f;
        }
        t->additive = U32(p + 108) != 0;
        t->lifeMin = Trunc(F32(p + 112));
        t->lifeMax = Trunc(F32(p + 116));
        t->xscale = F32(p + 120);
        t->yscale = F32(p + 124);
        t->sizeXMin = F32(p + 128);
        t->sizeXMax = F32(p + 132);
        t->sizeYMin = F32(p + 136);
        t->sizeYMax = F32(p + 140);
        t->sizeXIncr = F32(p + 144);
        t->sizeYIncr = F32(p + 148);
        t->sizeXWiggle = F32(p + 152);
        t->sizeYWiggle = F32(p + 156);
        t->speedMin = F32(p + 160);
        t->speedMax = F32(p + 164);
        t->speedIncr = F32(p + 168);
        t->speedWiggle = F32(p + 172);
        t->gravAmount = F32(p + 176);
        t->gravDir = F32(p + 180);
        t->dirMin = F32(p + 184);
        t->dirMax = F32(p + 188);
        t->dirIncr = F32(p + 192);
        t->dirWiggle = F32(p + 196);
        t->angMin = F32(p + 200);
        t->angMax = F32(p + 204);
        t->angIncr = F32(p + 208);
        t->angWiggle = F32(p + 212);
        t->angRelative = U32(p + 216) != 0;
        t->deathType = I32(p + 220);
        t->deathNumber = I32(p + 224);
        t->stepType = I32(p + 228);
        t->stepNumber = I32(p + 232);

        auto* e = new CParticleEmitter();
        e->SetName(name);
        e->enabled = U32(p + 4) != 0;
        e->mode = I32(p + 8);
        e->number = F32(p + 12);
        e->relative = U32(p + 16) != 0;
        e->delayMin = F32(p + 20);
        e->delayMax = F32(p + 24);
        e->delayUnit = I32(p + 28);
        e->intervalMin = F32(p + 32);
        e->intervalMax = F32(p + 36);
        e->intervalUnit = I32(p + 40);
        e->distribution = I32(p + 44);
        e->shape = I32(p + 48);
        const float cx = F32(p + 52), cy = F32(p + 56), w = F32(p + 60), h = F32(p + 64);
        e->xmin = cx - w / 2;
        e->xmax = cx + w / 2;
        e->ymin = cy - h / 2;
        e->ymax = cy + h / 2;
        e->parttype = typeIndex;
        g_templates.push_back(e);
    }
    return true;
}

namespace {
const char* NamedAsset(int32_t index) {
    const CParticleSystemResource* a = ParticleResource_Get(index);
    return a && a->hasName ? a->name.c_str() : nullptr;
}
// Only data-file systems have names: kept by the loader and the two frees.
AssetNameIndex g_nameIndex(NamedAsset);
}  // namespace

bool ParticleSystem_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize) {
    KV_ASSERT(Thread_IsMain());
    std::vector<const uint8_t*> entries;
    if (!ReadEntries("PSYS", payload, length, image, 24, &entries)) return false;
    const uint8_t* end = payload + length;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint8_t* p = entries[i];
        if (!p) {
            g_assets.push_back(nullptr);
            continue;
        }
        const char* name = nullptr;
        if (!ReadName(image, imageSize, U32(p), &name))
            return Wad_Fail("PSYS chunk: the name of entry %zu lies outside the data file", i);
        const int32_t k = I32(p + 20);
        if (k < 0 || uint64_t(k) * 4 > uint64_t(end - (p + 24)))
            return Wad_Fail("PSYS chunk: the %d emitters of entry %zu do not fit", k, i);
        auto* a = new CParticleSystemResource();
        a->index = int32_t(g_assets.size());
        a->hasName = name != nullptr;
        if (name) a->name = name;
        a->xorigin = I32(p + 4);
        a->yorigin = I32(p + 8);
        a->drawOrder = I32(p + 12);
        a->globalSpace = U32(p + 16) != 0;
        for (int32_t j = 0; j < k; ++j) a->emitters.push_back(I32(p + 24 + 4 * j));
        g_assets.push_back(a);
        g_nameIndex.Set(a->index, NamedAsset(a->index));
    }
    return true;
}

// ---- tables ----

CParticleSystemResource* ParticleResource_Get(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return index >= 0 && size_t(index) < g_assets.size() ? g_assets[size_t(index)] : nullptr;
}
bool ParticleResource_Exists(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return ParticleResource_Get(index) != nullptr;
}
int32_t ParticleResource_Count() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_assets.size());
}
int32_t ParticleResource_FindByName(const char* name) {
    KV_ASSERT(Thread_IsMain());
    return g_nameIndex.Find(name);
}
int32_t ParticleResource_FindByName(const char* name, uint32_t hash) {
    KV_ASSERT(Thread_IsMain());
    return g_nameIndex.Find(name, hash);
}
const AssetNameIndex* ParticleResource_NameIndex() {
    KV_ASSERT(Thread_IsMain());
    return &g_nameIndex;
}

CParticleSystemResource* ParticleResource_Append() {
    KV_ASSERT(Thread_IsMain());
    auto* a = new CParticleSystemResource();
    a->index = int32_t(g_assets.size());
    g_assets.push_back(a);
    return a;
}

CParticleEmitter* ParticleTemplate_Get(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    return index >= 0 && size_t(index) < g_templates.size() ? g_templates[size_t(index)] : nullptr;
}

int32_t ParticleTemplate_Store(CParticleEmitter* templ) {
    KV_ASSERT(Thread_IsMain());
    for (size_t n = 0; n < g_templates.size(); ++n) {
        if (g_templates[n]) continue;
        g_templates[n] = templ;
        return int32_t(n);
    }
    g_templates.push_back(templ);
    return int32_t(g_templates.size()) - 1;
}

void ParticleSystemResource_Free(CParticleSystemResource* a) {
    KV_ASSERT(Thread_IsMain());
    if (!a) return;
    if (a->index >= 0 && size_t(a->index) < g_assets.size() && g_assets[size_t(a->index)] == a) {
        g_assets[size_t(a->index)] = nullptr;
        g_nameIndex.Remove(a->index);
    }
    for (const int32_t t : a->ownedTemplates) {
        if (CParticleEmitter* e = ParticleTemplate_Get(t)) {
            delete e;
            g_templates[size_t(t)] = nullptr;
        }
    }
    for (const int32_t t : a->ownedTypes) {
        ParticleType_Reset(t);
        ParticleType_Destroy(t);
    }
    delete a;
}

void ParticleResource_FreeAll() {
    KV_ASSERT(Thread_IsMain());
    for (CParticleSystemResource* a : g_assets) delete a;
    g_assets.clear();
    g_nameIndex.Clear();
    for (CParticleEmitter* e : g_templates) delete e;
    g_templates.clear();
}

// ---- instances and bursts ----

int32_t CParticleSystemResource::CreateInstance(const CParticleSystemResource* asset, int32_t layerId, bool persistent,
                                                CLayerParticleElement* element, int32_t id) {
    const int32_t systemId = element ? ParticleSystem_Create(-1, persistent, element, id)
                                     : ParticleSystem_CreateOnLayer(layerId, persistent, id);
    if (systemId < 0) return -1;
    CParticleSystem* s = ParticleSystem_Find(systemId);
    if (!asset) return systemId;
    s->resource = asset->index;
    s->xorigin = float(asset->xorigin);
    s->yorigin = float(asset->yorigin);
    s->oldtonew = asset->drawOrder == 0;
    s->globalSpace = asset->globalSpace;
    for (size_t n = asset->emitters.size(); n-- > 0;) {
        const CParticleEmitter* t = ParticleTemplate_Get(asset->emitters[n]);
        if (!t) continue;
        const int32_t index = ParticleEmitter_Create(systemId);
        CParticleEmitter* e = s->emitters[size_t(index)];
        e->SetName(t->name);
        e->enabled = t->enabled;
        e->mode = t->mode;
        e->number = t->number;
        e->relative = t->relative;
        e->distribution = t->distribution;
        e->shape = t->shape;
        e->xmin = t->xmin;
        e->xmax = t->xmax;
        e->ymin = t->ymin;
        e->ymax = t->ymax;
        e->parttype = t->parttype;
        ParticleEmitter_SetDelay(systemId, index, float(t->delayMin), float(t->delayMax), t->delayUnit);
        ParticleEmitter_SetInterval(systemId, index, float(t->intervalMin), float(t->intervalMax), t->intervalUnit);
        if (e->enabled && e->mode != PARTICLE_MODE_STREAM && e->currentDelay <= 0)
            ParticleEmitter_Burst(systemId, index, e->parttype, e->number);
    }
    return systemId;
}

void ParticleEmitter_BurstAsset(int32_t systemId, float x, float y, int32_t assetIndex) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(systemId);
    if (!s) {
        GameConsole.Output("part_particles_burst :: particle system does not exist!\n");
        return;
    }
    const CParticleSystemResource* a = ParticleResource_Get(assetIndex);
    if (!a) {
        GameConsole.Output("part_particles_burst :: particle system asset does not exist!\n");
        return;
    }
    const size_t k = a->emitters.size();
    std::vector<int32_t> targets;
    for (int32_t n = 0; n < s->EmitterCount() && targets.size() < k; ++n)
        if (s->emitters[size_t(n)]->enabled) targets.push_back(n);
    while (targets.size() < k) targets.push_back(ParticleEmitter_Create(systemId));
    for (size_t j = 0; j < k; ++j) {
        const CParticleEmitter* t = ParticleTemplate_Get(a->emitters[k - 1 - j]);
        if (!t || !t->enabled) continue;
        CParticleEmitter* e = s->emitters[size_t(targets[j])];
        ParticleEmitter_BurstRegion(s, e, t->xmin + x, t->ymin + y, t->xmax - t->xmin, t->ymax - t->ymin, t->shape,
                                    t->distribution, t->parttype, t->number);
    }
}

bool ParticleResource_CreateForElement(CLayerParticleElement* element) {
    KV_ASSERT(Thread_IsMain());
    if (!element || element->systemAsset < 0) return false;
    if (ParticleSystem_Find(element->systemInstance)) return true;
    const CParticleSystemResource* a = ParticleResource_Get(element->systemAsset);
    return CParticleSystemResource::CreateInstance(a, -1, false, element, element->systemInstance) >= 0;
}

// ---- shapes ----

void ParticleShapes_CreateTextures() {
    KV_ASSERT(Thread_IsMain());
    for (int32_t s = 0; s < PARTICLE_SHAPE_COUNT; ++s)
        if (!g_shapeTextures[s]) g_shapeTextures[s] = BuiltinImage_CreateTexture(s + 1);
}

void ParticleShapes_FreeTextures() {
    KV_ASSERT(Thread_IsMain());
    for (GR_Texture*& t : g_shapeTextures) {
        if (t) GR_Texture_Free(t);
        t = nullptr;
    }
}

void ParticleShapes_Load() {
    KV_ASSERT(Thread_IsMain());
    for (int32_t s = 0; s < PARTICLE_SHAPE_COUNT; ++s) {
        const EmbeddedImage* image = EmbeddedImage_Find(kParticleShapeNames[s], true);
        g_shapeImages[s] = image ? image->entry : nullptr;
    }
}

void ParticleShapes_Forget() {
    KV_ASSERT(Thread_IsMain());
    for (TexturePageEntry*& e : g_shapeImages) e = nullptr;
}

GR_Texture* ParticleShapes_Texture(int32_t shape) {
    KV_ASSERT(Thread_IsMain());
    return shape >= 0 && shape < PARTICLE_SHAPE_COUNT ? g_shapeTextures[shape] : nullptr;
}

TexturePageEntry* ParticleShapes_Image(int32_t shape) {
    KV_ASSERT(Thread_IsMain());
    return shape >= 0 && shape < PARTICLE_SHAPE_COUNT ? g_shapeImages[shape] : nullptr;
}

void ParticleSystem_DestroyAll() {
    KV_ASSERT(Thread_IsMain());
    ParticleSystem_FreeAll();
    ParticleType_FreeAll();
    ParticleResource_FreeAll();
    ParticleShapes_Forget();
    ParticleShapes_FreeTextures();
}
