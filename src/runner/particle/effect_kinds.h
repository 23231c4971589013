// Effect kinds: what a layer effect is (a filter run through a shader asset,
// or an effect built by a constructor script) and the parameters it declares.
//
// Kinds come from the FEDS chunk, one info text (JSON) per kind, and are made
// on demand for names the data file does not list: from a global variable
// "<name>_info" holding an info text, or by naming convention (a name starting
// with "effect_" or "_effect_" is an effect whose constructor bears the name,
// any other a filter bound to the shader "<name>_shader"). Kinds are never
// removed while the program runs; a game restart keeps them.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum : int32_t { EFFECT_KIND_NONE = 0, EFFECT_KIND_FILTER = 1, EFFECT_KIND_EFFECT = 2 };
enum : int32_t {
    EFFECT_PARAM_UNKNOWN = 0,
    EFFECT_PARAM_FLOAT = 1,
    EFFECT_PARAM_INT = 2,
    EFFECT_PARAM_BOOL = 3,
    EFFECT_PARAM_SAMPLER = 4,
};

// The most values a parameter may declare (array size x elements): more than
// any shader's uniforms take, and a bound on what each kind's lists cost.
constexpr int64_t kEffectParamMaxValues = 65536;

// A parameter's values in its type's form: floats, ints (bools as 0 or 1), or
// sprite names (samplers).
struct EffectParamValues {
    bool present = false;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
};

struct EffectParamInfo {
    std::string name;  // also the shader uniform and the host variable
    bool hasName = false;
    std::string displayName;
    float timePeriod = 0;  // 0: no time modulation
    int32_t type = EFFECT_PARAM_UNKNOWN;
    int32_t elements = 0;
    int32_t arraySize = 0;  // 0: one value that is not an array
    EffectParamValues defaults;
    EffectParamValues minimum;  // kept, read by nothing
    EffectParamValues maximum;
    bool repeat = false;  // sampler options
    bool filter = false;

    // (array size, or 1 when 0) x elements, in 64 bits; at most
    // kEffectParamMaxValues for a parameter of a kind.
    int64_t ValueCount() const { return int64_t(arraySize > 0 ? arraySize : 1) * elements; }
};

struct EffectKindInfo {
    std::string name;  // the info text's own "name": what a filter's shader is named after
    bool hasName = false;
    std::string displayName;
    std::string assetName;  // filter: name + "_shader"; effect: the constructor script
    bool hasAssetName = false;
    int32_t type = EFFECT_KIND_NONE;
    std::vector<EffectParamInfo> params;
};

// Fills a fresh record from an info text. Text that is not JSON reports "JSON
// parse error" (raised when `raise`, else only written to the console) and
// leaves the record as it was; a top level that is not an object leaves it
// empty. A missing "type" or "name" gives an unrecognised kind. False when a
// parameter's "elements" or "arraysize" is no int (read whole, never
// wrapped) or their product passes kEffectParamMaxValues: `refusal` then
// names the parameter and the values as given, and the record lacks that
// parameter and those after it.
bool EffectKindInfo_ParseJson(EffectKindInfo* kind, const char* text, bool raise, std::string* refusal);

// FEDS: u32 (not read), u32 count, count u32 entry offsets; an entry is {u32
// name offset, u32 info-text offset}, every offset into the data image. An
// entry of a later equal name replaces the earlier. An offset of 0 or outside
// the image gives nothing for that entry (a missing info text: a kind with no
// name, type or parameters). False, with "FEDS chunk: ..." in `why`, for a
// payload too short for its count or an info text whose parameter sizes are
// refused (see EffectKindInfo_ParseJson).
bool EffectsManager_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                         std::string* why);
// The kind of a name (exact, case-sensitive); made as described above when
// missing. Null only after raising "Info string for filter/effect ..." for an
// "_info" text whose parameter sizes are refused (nothing is kept then).
EffectKindInfo* EffectsManager_FindOrAddKind(const char* name);
// The kind when the map holds the name, else null (nothing made).
EffectKindInfo* EffectsManager_FindKind(const char* name);
int32_t EffectsManager_KindCount();
// Every kind freed (process exit and tests).
void EffectsManager_FreeKinds();
