#include "runner/core/reftype.h"

#include <cstring>

#include "runner/base/asset.h"

namespace {
struct RefTypeRow {
    int32_t type;
    const char* name;
};
// Searched in this order.
constexpr RefTypeRow kRefTypes[] = {
    {0x4000001, "instance"},  {0x2000001, "ds_list"},       {0x2000002, "ds_map"},
    {0x2000004, "ds_grid"},   {0x2000008, "ds_queue"},      {0x2000010, "ds_stack"},
    {0x2000020, "ds_priority"}, {0x1000000, "object"},      {0x1000001, "sprite"},
    {0x1000002, "sound"},     {0x1000003, "room"},          {0x1000004, "path"},
    {0x1000005, "script"},    {0x1000006, "font"},          {0x1000007, "timeline"},
    {0x1000008, "shader"},    {0x1000009, "sequence"},      {0x100000A, "animcurve"},
    {0x100000B, "particle_system_resource"}, {0x4000002, "dbgref"},
    {0x4000004, "particle_system_instance"}, {0x4000008, "particle_emitter"},
    {0x4000010, "particle_type"}, {0x8000001, "buffer"},    {0x8000002, "vertex_buffer"},
    {0x8000003, "vertex_format"}, {0x8000004, "surface"},   {0x8000005, "time_source"},
    {0x8000006, "layer"},     {0x8000007, "flexpanel"},     {0x100000C, "tilemap"},
    {0x100000D, "tileset"},
};
static_assert(sizeof kRefTypes / sizeof kRefTypes[0] == 32, "32 reference types");
}  // namespace

const char* RefType_GetName(int32_t type) {
    for (const RefTypeRow& row : kRefTypes)
        if (row.type == type) return row.name;
    return "unknown";
}

int32_t RefType_FromName(const char* name) {
    if (!name) return -1;
    for (const RefTypeRow& row : kRefTypes)
        if (std::strcmp(row.name, name) == 0) return row.type;
    return -1;
}

// ---- validity ------------------------------------------------------------------------------

namespace {
struct ValidatorRow {
    int32_t type;
    RefIndexValidator validator;
};
ValidatorRow g_validators[32];

RefIndexValidator ValidatorOf(int32_t type) {
    for (const ValidatorRow& row : g_validators)
        if (row.type == type && row.validator) return row.validator;
    return nullptr;
}
}  // namespace

void Ref_SetValidator(int32_t type, RefIndexValidator validator) {
    for (ValidatorRow& row : g_validators)
        if (row.type == type) {
            row.validator = validator;
            return;
        }
    for (ValidatorRow& row : g_validators)
        if (!row.validator) {
            row = {type, validator};
            return;
        }
}

void Ref_ClearValidators() {
    for (ValidatorRow& row : g_validators) row = {};
}

bool Ref_IsValid(int32_t type, int32_t index) {
    const uint32_t group = uint32_t(type) >> 24;
    if (group == REFTYPE_GROUP_ASSET) return Asset_Exists(index, type & 0xFFFFFF);
    if (RefIndexValidator v = ValidatorOf(type)) return v(index);
    switch (type) {
        case REFTYPE_INSTANCE: return index == -4;
        // Tables that answer by their size: none is here, so only a negative
        // index passes the signed comparison.
        case REFTYPE_DBGREF:
        case REFTYPE_PARTICLE_SYSTEM_INSTANCE:
        case REFTYPE_PARTICLE_TYPE:
        case REFTYPE_BUFFER:
        case REFTYPE_VERTEX_BUFFER:
        case REFTYPE_VERTEX_FORMAT:
        case REFTYPE_SURFACE: return index < 0;
        case REFTYPE_TIME_SOURCE: return false;
        default: return group != REFTYPE_GROUP_DS;
    }
}
