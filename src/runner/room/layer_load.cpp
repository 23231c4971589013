// The layer records of the ROOM chunk: a room definition's layers and their
// elements, built from the data image.
//
// Layers list: u32 count, count u32 file offsets of layer records. Layer
// record: 0 name, 4 id, 8 type, 12 depth, 16 x, 20 y, 24 hspeed, 28 vspeed
// (f32), 32 visible, 36 effect enabled, 40 effect type (string; 0: no
// effect), 44 parameter count N, 48 N x {i32 type, name, value text}, then
// the type data: 1 a background (10 words), 2 instance ids {count, ids},
// 3 five lists (tiles, sprites, sequences, particle systems, texts), 4 a
// tilemap {tileset, width, height, packed cells}, 6 nothing (an effect
// layer); other types build no elements.
//
// Each record is checked whole against the image before anything is built
// from it, so a refused file leaves no half-built layer behind. Names, texts
// and packed cells stay in the image. An effect parameter whose text is not
// a number is dropped from its parameter; the room still loads.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/memory.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/data/wad.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"

namespace {

constexpr uint32_t kLayerHead = 48, kParam = 12;
constexpr uint32_t kRecordSize[5] = {48, 44, 44, 36, 80};  // tile, sprite, sequence, particles, text
constexpr int32_t kAssetKinds[5] = {LAYER_ELEMENT_TILE, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_SEQUENCE,
                                    LAYER_ELEMENT_PARTICLE, LAYER_ELEMENT_TEXT};

bool ImageHas(uint64_t offset, uint64_t n) { return offset <= g_Wad.size && n <= g_Wad.size - offset; }
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(Wad_Get32(p)); }
float F32(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
const char* Text(const uint8_t* p) {
    const char* t = nullptr;
    Wad_String(Wad_Get32(p), &t);
    return t;
}
bool TextOk(const uint8_t* p) {
    const char* t = nullptr;
    return Wad_String(Wad_Get32(p), &t);
}
void Colour(uint32_t word, int32_t* blend, float* alpha) {
    *blend = int32_t(word & 0xFFFFFF);
    *alpha = float(word >> 24) / 255.0f;
}

// A list {count, offsets} whose every entry is a record of `size` bytes
// inside the image, with texts at the given record offsets.
bool CheckRecordList(uint32_t at, uint32_t size, std::initializer_list<uint32_t> texts) {
    if (at == 0) return true;
    if (!ImageHas(at, 4)) return false;
    const uint32_t n = Wad_Get32(g_Wad.image + at);
    if (!ImageHas(uint64_t(at) + 4, 4ull * n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = Wad_Get32(g_Wad.image + at + 4 + 4 * i);
        if (!ImageHas(r, size)) return false;
        for (uint32_t t : texts)
            if (!TextOk(g_Wad.image + r + t)) return false;
    }
    return true;
}

// Everything the record names lies inside the image; why not when it does not.
bool CheckLayer(uint32_t at, const char** why) {
    *why = "lies outside the data file";
    if (!ImageHas(at, kLayerHead)) return false;
    const uint8_t* r = g_Wad.image + at;
    *why = "names a text outside the data file";
    if (!TextOk(r) || !TextOk(r + 40)) return false;
    const int32_t params = I32(r + 44);
    *why = "has effect parameters outside the data file";
    if (params < 0 || !ImageHas(uint64_t(at) + kLayerHead, uint64_t(kParam) * uint32_t(params))) return false;
    for (int32_t i = 0; i < params; ++i)
        if (!TextOk(r + kLayerHead + kParam * i + 4) || !TextOk(r + kLayerHead + kParam * i + 8)) return false;
    const uint64_t data = uint64_t(at) + kLayerHead + uint64_t(kParam) * uint32_t(params);
    const uint8_t* d = g_Wad.image + data;
    *why = "has type data outside the data file";
    switch (I32(r + 8)) {
        case 1: return ImageHas(data, 40);
        case 2: {
            if (!ImageHas(data, 4)) return false;
            const int32_t n = I32(d);
            return n >= 0 && ImageHas(data + 4, 4ull * uint32_t(n));
        }
        case 3:
            return ImageHas(data, 20) && CheckRecordList(Wad_Get32(d), kRecordSize[0], {}) &&
                   CheckRecordList(Wad_Get32(d + 4), kRecordSize[1], {0}) &&
                   CheckRecordList(Wad_Get32(d + 8), kRecordSize[2], {0}) &&
                   CheckRecordList(Wad_Get32(d + 12), kRecordSize[3], {0}) &&
                   CheckRecordList(Wad_Get32(d + 16), kRecordSize[4], {0, 40});
        case 4:
            if (!ImageHas(data, 12)) return false;
            if (I32(d) < 0) return true;
            *why = "has a tilemap of a negative size";
            if (I32(d + 4) < 0 || I32(d + 8) < 0) return false;
            *why = "has a tilemap of more than 16777216 cells";
            static_assert(kTilemapMaxCells == 16777216);
            return Tilemap_CellCount(I32(d + 4), I32(d + 8)) != 0 || I32(d + 4) == 0 || I32(d + 8) == 0;
        default: return true;
    }
}

// The effect of a record: parameters by consecutive name, images left out.
LayerEffectInfo* MakeEffect(const uint8_t* r) {
    auto* info = new LayerEffectInfo;
    const size_t n = std::strlen(Text(r + 40)) + 1;
    info->effectType = static_cast<char*>(KV_ALLOC(n, false));
    std::memcpy(info->effectType, Text(r + 40), n);
    struct Group {
        const char* name;
        int32_t type;
        std::vector<float> floats;
        std::vector<const char*> strings;
    };
    std::vector<Group> groups;
    const int32_t count = I32(r + 44);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* e = r + kLayerHead + kParam * i;
        const int32_t kind = I32(e);
        const char* name = Text(e + 4);
        const char* value = Text(e + 8);
        if (!name) name = "";
        if (!value) value = "";
        if (std::strstr(value, ".png") || std::strstr(value, ".jpg")) continue;
        if (groups.empty() || std::strcmp(groups.back().name, name) != 0)
            groups.push_back({name, kind == 2 ? LAYER_EFFECT_PARAM_STRING : LAYER_EFFECT_PARAM_FLOAT, {}, {}});
        Group& g = groups.back();
        if (kind == 2) {
            g.strings.push_back(value);
        } else if (kind == 0) {
            // The number the text is (".5" too); anything else is refused for this parameter.
            char* end = nullptr;
            const double v = std::strtod(value, &end);
            if (end != value && *end == 0 && std::isfinite(v)) g.floats.push_back(float(v));
        } else if (kind == 1) {
            float rgba[4] = {0, 0, 0, 0};
            if (value[0] == '#' && value[1]) {
                char* end = nullptr;
                const unsigned long v = std::strtoul(value + 1, &end, 16);
                if (*end == 0) {
                    const auto c = uint32_t(v);
                    rgba[0] = float(c & 0xFF) / 255.0f;
                    rgba[1] = float((c >> 8) & 0xFF) / 255.0f;
                    rgba[2] = float((c >> 16) & 0xFF) / 255.0f;
                    rgba[3] = float(c >> 24) / 255.0f;
                }
            }
            g.floats.insert(g.floats.end(), rgba, rgba + 4);
        } else {
            g.floats.push_back(0);
        }
    }
    info->paramCount = int32_t(groups.size());
    if (!groups.empty()) info->params = new LayerEffectParam[groups.size()];
    for (size_t i = 0; i < groups.size(); ++i) {
        LayerEffectParam& p = info->params[i];
        p.Init();
        const size_t len = std::strlen(groups[i].name) + 1;
        p.name = static_cast<char*>(KV_ALLOC(len, false));
        std::memcpy(p.name, groups[i].name, len);
        p.type = groups[i].type;
        if (p.type == LAYER_EFFECT_PARAM_STRING) {
            p.count = int32_t(groups[i].strings.size());
            auto** out = static_cast<char**>(KV_ALLOC(sizeof(char*) * (groups[i].strings.size() + 1), true));
            for (size_t k = 0; k < groups[i].strings.size(); ++k) out[k] = MemoryManager_StrDup(groups[i].strings[k]);
            p.values = out;
        } else {
            p.count = int32_t(groups[i].floats.size());
            p.values = KV_ALLOC(4 * (groups[i].floats.size() + 1), true);
            if (p.count) std::memcpy(p.values, groups[i].floats.data(), 4 * groups[i].floats.size());
        }
    }
    return info;
}

void Link(CRoom* room, CLayer* layer, CLayerElement* e) {
    e->id = LayerElement_NextId();
    LayerManager_LinkElement(room, layer, e, false);
}

void BuildAsset(CRoom* room, CLayer* layer, int32_t kind, const uint8_t* r) {
    CLayerElement* base = CLayerElementPool_Take(kind);
    switch (kind) {
        case LAYER_ELEMENT_TILE: {
            auto* e = static_cast<CLayerTileElement*>(base);
            e->x = float(I32(r));
            e->y = float(I32(r + 4));
            e->sprite = I32(r + 8);
            e->left = I32(r + 12);
            e->top = I32(r + 16);
            e->width = I32(r + 20);
            e->height = I32(r + 24);
            e->xscale = F32(r + 36);
            e->yscale = F32(r + 40);
            Colour(Wad_Get32(r + 44), &e->blend, &e->alpha);
            e->visible = true;
            break;
        }
        case LAYER_ELEMENT_SPRITE: {
            auto* e = static_cast<CLayerSpriteElement*>(base);
            e->name = Text(r);
            e->sprite = I32(r + 4);
            e->x = float(I32(r + 8));
            e->y = float(I32(r + 12));
            e->xscale = F32(r + 16);
            e->yscale = F32(r + 20);
            Colour(Wad_Get32(r + 24), &e->blend, &e->alpha);
            e->imageSpeed = F32(r + 28);
            e->speedType = I32(r + 32);
            e->imageIndex = e->sequenceHead = F32(r + 36);
            e->angle = F32(r + 40);
            break;
        }
        case LAYER_ELEMENT_SEQUENCE: {
            auto* e = static_cast<CLayerSequenceElement*>(base);
            e->name = Text(r);
            e->sequence = I32(r + 4);
            e->x = float(I32(r + 8));
            e->y = float(I32(r + 12));
            e->xscale = F32(r + 16);
            e->yscale = F32(r + 20);
            Colour(Wad_Get32(r + 24), &e->blend, &e->alpha);
            e->speed = F32(r + 28);
            e->speedType = I32(r + 32);
            e->headPosition = F32(r + 36);
            e->angle = F32(r + 40);
            break;
        }
        case LAYER_ELEMENT_PARTICLE: {
            auto* e = static_cast<CLayerParticleElement*>(base);
            e->name = Text(r);
            e->systemInstance = I32(r + 4);
            e->systemAsset = I32(r + 8);
            e->x = float(I32(r + 12));
            e->y = float(I32(r + 16));
            e->xscale = F32(r + 20);
            e->yscale = F32(r + 24);
            Colour(Wad_Get32(r + 28), &e->blend, &e->alpha);
            e->angle = F32(r + 32);
            break;
        }
        default: {
            auto* e = static_cast<CLayerTextElement*>(base);
            e->name = Text(r);
            e->x = float(I32(r + 4));
            e->y = float(I32(r + 8));
            e->font = I32(r + 12);
            e->xscale = F32(r + 16);
            e->yscale = F32(r + 20);
            e->angle = F32(r + 24);
            Colour(Wad_Get32(r + 28), &e->blend, &e->alpha);
            e->xorigin = F32(r + 32);
            e->yorigin = F32(r + 36);
            e->text = Text(r + 40);
            e->alignment = I32(r + 44);
            e->charSpacing = F32(r + 48);
            e->lineSpacing = F32(r + 52);
            e->paragraphSpacing = F32(r + 56);
            e->frameWidth = F32(r + 60);
            e->frameHeight = F32(r + 64);
            e->wrap = Wad_Get32(r + 68) != 0;
            e->wrapMode = I32(r + 72);
            e->origin = I32(r + 76);
            break;
        }
    }
    Link(room, layer, base);
}

// Builds one checked record into the room.
void BuildLayer(CRoom* room, uint32_t at) {
    const uint8_t* r = g_Wad.image + at;
    CLayer* layer = CLayerPool_Take();
    layer->name = Text(r);
    layer->id = I32(r + 4);
    const int32_t type = I32(r + 8);
    layer->depth = I32(r + 12);
    layer->x = F32(r + 16);
    layer->y = F32(r + 20);
    layer->hspeed = F32(r + 24);
    layer->vspeed = F32(r + 28);
    layer->visible = Wad_Get32(r + 32) != 0;
    layer->fxEnabled = layer->fxEnabledRequested = Wad_Get32(r + 36) != 0;
    layer->space = LAYER_SPACE_ROOM;
    layer->dynamic = false;
    if (Text(r + 40)) layer->effectInfo = MakeEffect(r);
    const uint8_t* d = r + kLayerHead + kParam * uint32_t(I32(r + 44));
    switch (type) {
        case 1: {
            auto* e = static_cast<CLayerBackgroundElement*>(CLayerElementPool_Take(LAYER_ELEMENT_BACKGROUND));
            auto* b = new LayerBackgroundData;
            b->visible = Wad_Get32(d) != 0;
            b->foreground = Wad_Get32(d + 4) != 0;
            b->sprite = I32(d + 8);
            b->htiled = Wad_Get32(d + 12) != 0;
            b->vtiled = Wad_Get32(d + 16) != 0;
            b->stretch = Wad_Get32(d + 20) != 0;
            Colour(Wad_Get32(d + 24), &b->blend, &b->alpha);
            b->imageIndex = F32(d + 28);
            b->imageSpeed = F32(d + 32);
            b->speedType = I32(d + 36);
            e->data = b;
            e->name = layer->name;
            Link(room, layer, e);
            break;
        }
        case 2:
            for (int32_t i = 0, n = I32(d); i < n; ++i) {
                auto* e = static_cast<CLayerInstanceElement*>(CLayerElementPool_Take(LAYER_ELEMENT_INSTANCE));
                e->instanceId = I32(d + 4 + 4 * i);
                Link(room, layer, e);
            }
            break;
        case 3:
            for (int k = 0; k < 5; ++k) {
                const uint32_t list = Wad_Get32(d + 4 * k);
                if (!list) continue;
                const uint8_t* l = g_Wad.image + list;
                for (uint32_t i = 0, n = Wad_Get32(l); i < n; ++i)
                    BuildAsset(room, layer, kAssetKinds[k], g_Wad.image + Wad_Get32(l + 4 + 4 * i));
            }
            break;
        case 4: {
            if (I32(d) < 0) break;
            auto* e = static_cast<CLayerTilemapElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TILEMAP));
            e->name = layer->name;
            e->tileset = I32(d);
            e->width = I32(d + 4);
            e->height = I32(d + 8);
            // Packed runs are read only as far as the image goes.
            uint8_t* cells = const_cast<uint8_t*>(d + 12);
            e->cells = reinterpret_cast<uint32_t*>(cells);
            e->packedLength = uint32_t(g_Wad.image + g_Wad.size - cells);
            if (e->packedLength == 0) e->cells = nullptr;
            Link(room, layer, e);
            break;
        }
        default: break;
    }
    if (type == 6 && layer->effectInfo) layer->effectInfo->affectsSingleLayer = false;
    LayerManager_InsertLayer(room, layer);
    LayerManager_SetMaxLoadedLayerId(layer->id);
}

}  // namespace

bool LayerManager_LoadRoomLayers(CRoom* room, uint32_t listOffset) {
    KV_ASSERT(Thread_IsMain());
    if (!room || listOffset == 0) return true;
    LayerPools_Init();
    const int32_t n = room->index;
    if (!ImageHas(listOffset, 4)) return Wad_Fail("ROOM chunk: the layer list of room %d lies outside the data file", n);
    const uint32_t count = Wad_Get32(g_Wad.image + listOffset);
    if (!ImageHas(uint64_t(listOffset) + 4, 4ull * count))
        return Wad_Fail("ROOM chunk: the layer list of room %d (%u entries) runs past the end of the data file", n,
                        count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = Wad_Get32(g_Wad.image + listOffset + 4 + 4 * i);
        const char* why = nullptr;
        if (!CheckLayer(at, &why))
            return Wad_Fail("ROOM chunk: layer record %u of room %d at offset %d %s", i, n, int32_t(at), why);
        BuildLayer(room, at);
    }
    return true;
}
