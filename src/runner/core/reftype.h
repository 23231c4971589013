// Reference values (kind ref): a 32-bit reference type in the payload's high
// half and a 32-bit index in its low half. The type's top byte is its group:
// 0x01 assets, 0x02 data structures, 0x04 run-time objects, 0x08 handles.
#pragma once
#include <cstdint>

enum : int32_t {
    REFTYPE_GROUP_ASSET = 0x01,
    REFTYPE_INSTANCE = 0x4000001,
    REFTYPE_OBJECT = 0x1000000,
    REFTYPE_SPRITE = 0x1000001,
    REFTYPE_SCRIPT = 0x1000005,
    REFTYPE_PARTICLE_SYSTEM_INSTANCE = 0x4000004,
};

// The type's name, "unknown" when the table has no such type.
const char* RefType_GetName(int32_t type);
// Exact, case-sensitive match; -1 when absent.
int32_t RefType_FromName(const char* name);

inline int32_t RefValue_Type(int64_t payload) { return static_cast<int32_t>(static_cast<uint64_t>(payload) >> 32); }
inline int32_t RefValue_Index(int64_t payload) { return static_cast<int32_t>(static_cast<uint32_t>(payload)); }
inline int64_t RefValue_Make(int32_t type, int32_t index) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) | static_cast<uint32_t>(index));
}
