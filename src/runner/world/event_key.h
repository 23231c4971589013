// The key of an event in an object's event map: its type in the high 32
// bits, its subtype in the low 32.
#pragma once
#include <cstdint>

inline int64_t Event_Key(int32_t type, int32_t subtype) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) |
                                static_cast<uint32_t>(subtype));
}
inline int32_t Event_KeyType(int64_t key) { return static_cast<int32_t>(static_cast<uint64_t>(key) >> 32); }
inline int32_t Event_KeySubtype(int64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key)); }
