#include "runner/particle/effect_kinds.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/variables.h"
#include "runner/data/wad.h"
#include "runner/io/json.h"

namespace {

struct KindMap {
    std::unordered_map<std::string, std::unique_ptr<EffectKindInfo>> kinds;
};
KindMap& Kinds() {
    static KindMap map;
    return map;
}

void Insert(const std::string& key, std::unique_ptr<EffectKindInfo> kind) { Kinds().kinds[key] = std::move(kind); }

// The member's cell when the struct holds it (not unset), else null.
RValue* Member(ZZObjectBase* object, const char* name) {
    if (!object || !object->HasVar(name)) return nullptr;
    return object->FindVarByName(name);
}

bool IsStruct(const RValue* v) { return v && RValue_GetKind(v) == KIND_OBJECT && v->obj; }

bool ReadText(ZZObjectBase* object, const char* name, std::string* out) {
    RValue* v = Member(object, name);
    if (!v) return false;
    *out = ZZGS(v, 0);
    return true;
}

int32_t ParamType(const std::string& t) {
    if (t == "float") return EFFECT_PARAM_FLOAT;
    if (t == "int") return EFFECT_PARAM_INT;
    if (t == "bool") return EFFECT_PARAM_BOOL;
    if (t == "sampler") return EFFECT_PARAM_SAMPLER;
    return EFFECT_PARAM_UNKNOWN;
}

// Values of count entries of the parameter's type, zeroed.
void Allocate(EffectParamValues* out, int32_t type, int64_t count) {
    out->present = true;
    if (type == EFFECT_PARAM_FLOAT) out->floats.assign(size_t(count), 0.0f);
    else if (type == EFFECT_PARAM_INT || type == EFFECT_PARAM_BOOL) out->ints.assign(size_t(count), 0);
    else if (type == EFFECT_PARAM_SAMPLER) out->texts.assign(size_t(count), std::string());
}

void Convert(EffectParamValues* out, int32_t type, int32_t at, const RValue* v, bool numbersOnly) {
    switch (type) {
    case EFFECT_PARAM_FLOAT: out->floats[size_t(at)] = ZZGF(v, 0); break;
    case EFFECT_PARAM_INT: out->ints[size_t(at)] = ZZGI32(v, 0); break;
    case EFFECT_PARAM_BOOL:
        if (!numbersOnly) out->ints[size_t(at)] = ZZGB(v, 0) ? 1 : 0;
        break;
    case EFFECT_PARAM_SAMPLER:
        if (!numbersOnly) out->texts[size_t(at)] = ZZGS(v, 0);
        break;
    default: break;
    }
}

// The array form under `arrayKey` first (then `otherKey` when given), else
// the single value when the parameter holds one value.
void ReadValues(ZZObjectBase* p, const EffectParamInfo& info, const char* arrayKey, const char* otherKey,
                bool numbersOnly, EffectParamValues* out) {
    const int64_t count = info.ValueCount();
    RValue* arr = Member(p, arrayKey);
    if (!arr || RValue_GetKind(arr) != KIND_ARRAY) arr = otherKey ? Member(p, otherKey) : nullptr;
    if (arr && RValue_GetKind(arr) == KIND_ARRAY) {
        Allocate(out, info.type, count);
        const auto n = int32_t(std::min<int64_t>(count, RValue_ArrayLength(arr)));
        for (int32_t i = 0; i < n; ++i)
            if (const RValue* e = RValue_ArrayElementPtr(arr, i)) Convert(out, info.type, i, e, numbersOnly);
        return;
    }
    if (info.elements != 1 || info.arraySize != 0) return;
    RValue* single = Member(p, otherKey ? otherKey : arrayKey);
    if (!single && otherKey) single = Member(p, arrayKey);
    if (!single) return;
    Allocate(out, info.type, 1);
    Convert(out, info.type, 0, single, numbersOnly);
}

// A count member read whole (never wrapped), negative counting as 0; false
// for a value no int holds, with its text as given in *given.
bool ReadCount(ZZObjectBase* p, const char* key, int32_t* out, std::string* given) {
    RValue* v = Member(p, key);
    if (!v) return true;
    int64_t n = 0;
    if (!ZZGSize(v, 0, INT32_MIN, INT32_MAX, &n)) {
        *given = ZZGNumberText(v, 0);
        return false;
    }
    *out = int32_t(std::max<int64_t>(n, 0));
    return true;
}

// False, with the reason in *why, for counts that no int holds or that ask
// for more values than a parameter may have; the lists are then not made.
bool ParseParam(ZZObjectBase* p, EffectParamInfo* info, std::string* why) {
    info->hasName = ReadText(p, "name", &info->name);
    ReadText(p, "displayname", &info->displayName);
    if (RValue* v = Member(p, "convertValueToTimeModulated")) info->timePeriod = ZZGF(v, 0);
    std::string type;
    if (ReadText(p, "type", &type)) info->type = ParamType(type);
    std::string given;
    for (const auto& [key, count] : {std::pair{"elements", &info->elements}, std::pair{"arraysize", &info->arraySize}})
        if (!ReadCount(p, key, count, &given)) {
            *why = std::string("\"") + key + "\" " + given + " is not a count";
            return false;
        }
    // The product in 64 bits: two int counts may multiply past any size.
    if (info->ValueCount() > kEffectParamMaxValues) {
        *why = "\"elements\" " + std::to_string(info->elements) + " and \"arraysize\" " +
               std::to_string(info->arraySize) + " make more than " + std::to_string(kEffectParamMaxValues) + " values";
        return false;
    }
    ReadValues(p, *info, "defaults", "default", false, &info->defaults);
    ReadValues(p, *info, "min", nullptr, true, &info->minimum);
    ReadValues(p, *info, "max", nullptr, true, &info->maximum);
    RValue* options = Member(p, "options");
    if (options && info->type == EFFECT_PARAM_SAMPLER && RValue_GetKind(options) == KIND_STRING) {
        const std::string text = ZZGS(options, 0);
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('|', start);
            if (end == std::string::npos) end = text.size();
            const std::string_view token(text.data() + start, end - start);
            if (token == "repeat") info->repeat = true;
            else if (token == "filter") info->filter = true;
            start = end + 1;
        }
    }
    return true;
}

// The text of an image offset when it and its terminator lie in the image.
const char* ImageText(uint32_t offset, const uint8_t* image, uint32_t imageSize) {
    if (offset == 0 || offset >= imageSize) return nullptr;
    const void* end = std::memchr(image + offset, 0, imageSize - offset);
    return end ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

std::unique_ptr<EffectKindInfo> DefaultKind(const std::string& name) {
    auto kind = std::make_unique<EffectKindInfo>();
    kind->name = kind->displayName = name;
    kind->hasName = true;
    kind->hasAssetName = true;
    if (name.rfind("effect_", 0) == 0 || name.rfind("_effect_", 0) == 0) {
        kind->type = EFFECT_KIND_EFFECT;
        kind->assetName = name;
    } else {
        kind->type = EFFECT_KIND_FILTER;
        kind->assetName = name + "_shader";
    }
    return kind;
}

}  // namespace

bool EffectKindInfo_ParseJson(EffectKindInfo* kind, const char* text, bool raise, std::string* refusal) {
    KV_ASSERT(Thread_IsMain());
    RValue root;
    RValue_InitUnset(&root);
    if (!text || !Json_ParseText(&root, text)) {
        RValue_Release(&root);
        if (raise) Error_Raise("JSON parse error");
        else SystemConsole.Output("JSON parse error\n");
        return true;
    }
    if (!IsStruct(&root)) {
        RValue_Release(&root);
        return true;
    }
    ZZObjectBase* o = root.obj;
    kind->hasName = ReadText(o, "name", &kind->name);
    ReadText(o, "displayname", &kind->displayName);
    std::string type;
    if (ReadText(o, "type", &type)) {
        if (type == "filter") kind->type = EFFECT_KIND_FILTER;
        else if (type == "effect") kind->type = EFFECT_KIND_EFFECT;
    }
    if (kind->type == EFFECT_KIND_EFFECT) {
        kind->hasAssetName = ReadText(o, "scriptname", &kind->assetName);
    } else if (kind->hasName) {
        kind->assetName = kind->name + "_shader";
        kind->hasAssetName = true;
    } else {
        // A filter without a name has no shader to bind: unrecognised.
        kind->type = EFFECT_KIND_NONE;
    }
    RValue* params = Member(o, "parameters");
    std::string why;
    if (params && RValue_GetKind(params) == KIND_ARRAY) {
        const int32_t n = RValue_ArrayLength(params);
        kind->params.reserve(size_t(std::max(0, n)));
        for (int32_t i = 0; i < n && why.empty(); ++i) {
            const RValue* e = RValue_ArrayElementPtr(params, i);
            if (!IsStruct(e)) {
                SystemConsole.Output("Malformed parameter in filter/effect %s\n", kind->name.c_str());
                continue;
            }
            EffectParamInfo info;
            if (ParseParam(e->obj, &info, &why)) kind->params.push_back(std::move(info));
            else why = "parameter \"" + info.name + "\": " + why;
        }
    }
    RValue_Release(&root);
    if (why.empty()) return true;
    // The refused parameter and those after it are left out.
    if (refusal) *refusal = why;
    return false;
}

bool EffectsManager_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize,
                         std::string* why) {
    KV_ASSERT(Thread_IsMain());
    const auto fail = [why](const std::string& text) {
        if (why) *why = "FEDS chunk: " + text;
        return false;
    };
    if (length < 8) return length == 0 || fail("the chunk is shorter than its header");
    const uint32_t count = Wad_Get32(payload + 4);
    if (count > (length - 8) / 4) return fail("the entries run past the chunk");
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = Wad_Get32(payload + 8 + 4 * i);
        if (entry == 0 || entry > imageSize || imageSize - entry < 8) continue;
        const char* name = ImageText(Wad_Get32(image + entry), image, imageSize);
        const char* info = ImageText(Wad_Get32(image + entry + 4), image, imageSize);
        if (!name) continue;
        auto kind = std::make_unique<EffectKindInfo>();
        std::string refusal;
        if (info && !EffectKindInfo_ParseJson(kind.get(), info, false, &refusal))
            return fail(std::string("kind \"") + name + "\": " + refusal);
        Insert(name, std::move(kind));
    }
    return true;
}

EffectKindInfo* EffectsManager_FindKind(const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!name) return nullptr;
    auto it = Kinds().kinds.find(name);
    return it == Kinds().kinds.end() ? nullptr : it->second.get();
}

EffectKindInfo* EffectsManager_FindOrAddKind(const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!name) name = "";
    if (EffectKindInfo* k = EffectsManager_FindKind(name)) return k;
    const std::string key = name;
    if (ZZObjectBase* globals = GC_GetGlobalObject()) {
        const std::string infoName = key + "_info";
        if (Variable_FindUserId(infoName.c_str()) >= 0 && globals->HasVar(infoName.c_str())) {
            const std::string text = ZZGS(globals->FindVarByName(infoName.c_str()), 0);
            SystemConsole.Output("Info string found for filter/effect \"%s\":\n%s\n", name, text.c_str());
            auto kind = std::make_unique<EffectKindInfo>();
            std::string refusal;
            if (!EffectKindInfo_ParseJson(kind.get(), text.c_str(), true, &refusal)) {
                // Not kept: a later look-up reads the text again and refuses it again.
                Error_Raise("Info string for filter/effect \"%s\": %s", name, refusal.c_str());
                return nullptr;
            }
            EffectKindInfo* result = kind.get();
            Insert(key, std::move(kind));
            return result;
        }
    }
    auto kind = DefaultKind(key);
    EffectKindInfo* result = kind.get();
    Insert(key, std::move(kind));
    return result;
}

int32_t EffectsManager_KindCount() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(Kinds().kinds.size());
}

void EffectsManager_FreeKinds() {
    KV_ASSERT(Thread_IsMain());
    Kinds().kinds.clear();
}
