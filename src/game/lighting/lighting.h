// The lighting library's fixed numbers: the slots of a light record, its kinds
// and flags, a caster's flags, and the assets of the data file its scripts
// name by index (the content and the tests place them there).
#pragma once
#include <cstdint>

#include "game/refs.h"
#include "kvl/kvl.h"

namespace lighting {

// A light: a ds_list of exactly kLightRecordSize slots.
constexpr int32_t kLightX = 0;
constexpr int32_t kLightY = 1;
constexpr int32_t kLightColor = 2;
constexpr int32_t kLightIntensity = 3;
constexpr int32_t kLightRange = 4;
constexpr int32_t kLightType = 5;
constexpr int32_t kLightFlags = 6;
constexpr int32_t kLightShadowLength = 7;
constexpr int32_t kLightLutTexture = 8;
constexpr int32_t kLightAngle = 9;
constexpr int32_t kLightDirection = 10;
constexpr int32_t kLightWidth = 11;
constexpr int32_t kLightExtensions = 12;
constexpr int32_t kLightIgnoredCasters = 13;
constexpr int32_t kLightVertexBuffer = 14;
constexpr int32_t kLightShadowSurface = 15;
constexpr int32_t kLightStaticArrays = 16;
constexpr int32_t kLightOutOfRangeCasters = 17;
constexpr int32_t kLightBehindCasters = 18;
constexpr int32_t kLightCacheCamera = 19;
constexpr int32_t kLightRecordSize = 20;

constexpr int64_t kLightTypePoint = 0;
constexpr int64_t kLightTypeSpot = 1;
constexpr int64_t kLightTypeArea = 2;
constexpr int64_t kLightTypeDirectional = 3;
constexpr int64_t kLightTypeLine = 4;

constexpr int64_t kLightFlagDirty = 1;
constexpr int64_t kLightFlagCastsShadows = 2;
constexpr int64_t kLightFlagOwnShadowMap = 4;

// An extension record: [apply script, reset script].
constexpr int32_t kLightExtensionApply = 0;
constexpr int32_t kLightExtensionReset = 1;

constexpr int64_t kShadowCasterStatic = 1;
constexpr int64_t kShadowCasterDirty = 2;
constexpr int64_t kShadowCasterQueued = 4;

// Assets of the data file, by index.
constexpr int32_t kSpriteLutArea = 8;
constexpr int32_t kSpriteLutLine = 9;
constexpr int32_t kSpriteLutPoint = 10;
constexpr int32_t kSpriteLutSpot = 11;
constexpr int32_t kLightShader = 20;
constexpr int32_t kShadowMapShader = 22;

// ds_exists's kind number of a list.
constexpr int32_t kDsTypeList = 2;

// An obj_light instance (self) gives its light back to the world for good,
// with its vertex buffer and own shadow map, as its Clean Up does; once given
// back it has nothing more to give.
void ReleaseLight(kvl::Frame& f);

}  // namespace lighting

// The start-up binder of a script: stores the script as a method value in the
// global variable of its name, and does nothing else.
#define LIGHTING_BINDER(name)                                              \
    KVL_SCRIPT(kvl_GlobalScript_##name) {                                  \
        kvl::Frame f(self, other, result);                                 \
        f.Line(1), kvl::Global(v_##name) = kvl::Method(kvl_Script_##name); \
        return f.Return();                                                 \
    }
