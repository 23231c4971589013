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
void Allocate(EffectParamValues* out, int32_t type, int32_t count) {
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
    const int32_t count = info.ValueCount();
    RValue* arr = Member(p, arrayKey);
    if (!arr || RValue_GetKind(arr) != KIND_ARRAY) arr = otherKey ? Member(p, otherKey) : nullptr;
    if (arr && RValue_GetKind(arr) == KIND_ARRAY) {
        Allocate(out, info.type, count);
        const int32_t n = std::min(count, RValue_ArrayLength(arr));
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

void ParseParam(ZZObjectBase* p, EffectParamInfo* info) {
    info->hasName = ReadText(p, "name", &info->name);
    ReadText(p, "displayname", &info->displayName);
    if (RValue* v = Member(p, "convertValueToTimeModulated")) info->timePeriod = ZZGF(v, 0);
    std::string type;
    if (ReadText(p, "type", &type)) info->type = ParamType(type);
    // Negative counts mean nothing.
    if (RValue* v = Member(p, "elements")) info->elements = std::max(0, ZZGI32(v, 0));
    if (RValue* v = Member(p, "arraysize")) info->arraySize = std::max(0, ZZGI32(v, 0));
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

void EffectKindInfo_ParseJson(EffectKindInfo* kind, const char* text, bool raise) {
    KV_ASSERT(Thread_IsMain());
    RValue root;
    RValue_InitUnset(&root);
    if (!text || !Json_ParseText(&root, text)) {
        RValue_Release(&root);
        if (raise) Error_Raise("JSON parse error");
        else SystemConsole.Output("JSON parse error\n");
        return;
    }
    if (!IsStruct(&root)) {
        RValue_Release(&root);
        return;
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
    if (params && RValue_GetKind(params) == KIND_ARRAY) {
        const int32_t n = RValue_ArrayLength(params);
        kind->params.reserve(size_t(std::max(0, n)));
        for (int32_t i = 0; i < n; ++i) {
            const RValue* e = RValue_ArrayElementPtr(params, i);
            if (!IsStruct(e)) {
                SystemConsole.Output("Malformed parameter in filter/effect %s\n", kind->name.c_str());
                continue;
            }
            EffectParamInfo info;
            ParseParam(e->obj, &info);
            kind->params.push_back(std::move(info));
        }
    }
    RValue_Release(&root);
}

bool EffectsManager_Load(const uint8_t* payload, uint32_t length, const uint8_t* image, uint32_t imageSize) {
    KV_ASSERT(Thread_IsMain());
    if (length < 8) return length == 0;
    const uint32_t count = Wad_Get32(payload + 4);
    if (count > (length - 8) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = Wad_Get32(payload + 8 + 4 * i);
        if (entry == 0 || entry > imageSize || imageSize - entry < 8) continue;
        const char* name = ImageText(Wad_Get32(image + entry), image, imageSize);
        const char* info = ImageText(Wad_Get32(image + entry + 4), image, imageSize);
        if (!name) continue;
        auto kind = std::make_unique<EffectKindInfo>();
        if (info) EffectKindInfo_ParseJson(kind.get(), info, false);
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
            EffectKindInfo_ParseJson(kind.get(), text.c_str(), true);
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
