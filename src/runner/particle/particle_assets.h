// Particle system assets: the data file's PSEM chunk (emitter templates, each
// with the particle type it emits) and PSYS chunk (systems listing their
// templates), assets made by scripts, making a running system from an
// asset, bursts of an asset, and the particle shapes' textures and images.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class AssetNameIndex;
struct CLayerParticleElement;
struct CParticleEmitter;
struct GR_Texture;
struct TexturePageEntry;

struct CParticleSystemResource {
    bool hasName = false;
    std::string name;
    int32_t xorigin = 0, yorigin = 0;
    int32_t drawOrder = 0;  // 0: oldest particles drawn first
    bool globalSpace = false;
    std::vector<int32_t> ownedTemplates;  // template indices this asset frees
    std::vector<int32_t> ownedTypes;      // type indices this asset frees
    int32_t index = -1;
    std::vector<int32_t> emitters;  // template indices, in file order

    // The asset as a running system: the new system id or -1. Asset may be
    // null (an empty system). With an element the layer id is not used.
    static int32_t CreateInstance(const CParticleSystemResource* asset, int32_t layerId, bool persistent,
                                  CLayerParticleElement* element, int32_t id);
};

// The chunk loaders. Offsets are file offsets into image; every entry must
// lie inside its chunk's payload and every name inside the image, else the
// chunk is refused (false, with the reason through Wad_Fail). A PSEM entry
// whose particle shape is not a shape, or an offset of 0, keeps an empty
// slot so later indices still match.
bool ParticleEmitter_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize);
bool ParticleSystem_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize);
// The size of one PSEM entry.
constexpr uint32_t kParticleEmitterRecordSize = 236;

CParticleSystemResource* ParticleResource_Get(int32_t index);
bool ParticleResource_Exists(int32_t index);
int32_t ParticleResource_Count();
// The lowest index of a system asset of that name, -1 when none; the second
// form takes the name's AssetNameIndex::Hash worked out already.
int32_t ParticleResource_FindByName(const char* name);
int32_t ParticleResource_FindByName(const char* name, uint32_t hash);
// The particle systems' name index, which the search across every asset table probes
// in place (the same answers as the search above).
const AssetNameIndex* ParticleResource_NameIndex();
// Appends an empty asset (its index set); particle_add fills it.
CParticleSystemResource* ParticleResource_Append();
void ParticleSystemResource_Free(CParticleSystemResource* asset);
// Every asset and template (a new game or shutdown).
void ParticleResource_FreeAll();

CParticleEmitter* ParticleTemplate_Get(int32_t index);
// Stores a template in the first empty slot (or a new one): its index.
int32_t ParticleTemplate_Store(CParticleEmitter* templ);

void ParticleEmitter_BurstAsset(int32_t systemId, float x, float y, int32_t assetIndex);

// The hook a room's particle element calls when it starts: the element's
// asset as a system unless its system id names a running one.
bool ParticleResource_CreateForElement(CLayerParticleElement* element);

// ---- shapes ----
extern const char* const kParticleShapeNames[14];
void ParticleShapes_CreateTextures();
void ParticleShapes_FreeTextures();
// Binds the embedded images named like the shapes (found by substring).
void ParticleShapes_Load();
void ParticleShapes_Forget();
GR_Texture* ParticleShapes_Texture(int32_t shape);
TexturePageEntry* ParticleShapes_Image(int32_t shape);
// Everything at shutdown: systems, types, assets, shape textures.
void ParticleSystem_DestroyAll();
