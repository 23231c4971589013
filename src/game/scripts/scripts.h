// What the script layer's files share: references to assets by index, the
// colours the console scripts name, and the line of a binder.
#pragma once
#include <cstdint>

#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/core/reftype.h"

namespace scripts {

// A reference value to an asset of the data file, as `rCup` or `sprite 12`
// reads in a script.
inline kvl::Value AssetRef(int32_t type, int32_t index) {
    RValue ref;
    RValue_InitRef(&ref, type, index);
    return kvl::Value(ref);
}
inline kvl::Value RoomRef(int32_t index) { return AssetRef(REFTYPE_ROOM, index); }

// A number of any kind, a bool included: what the engine compares with a
// number without raising.
inline bool IsNumber(const kvl::Value& v) {
    const uint32_t kind = v.Kind();
    return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL;
}

// The colour constants the console's lines use (0xBBGGRR).
constexpr int32_t kRed = 255;          // c_red
constexpr int32_t kGreen = 32768;      // c_green
constexpr int32_t kYellow = 65535;     // c_yellow
constexpr int32_t kWhite = 16777215;   // c_white
constexpr int32_t kGrey = 12632256;    // c_silver: the console's own colour

}  // namespace scripts

// One line of a start-up binder: the script as a method value, bound to the
// global scope, in the global variable of its name.
#define SCRIPTS_BINDER_LINE(line, name) f.Line(line), kvl::Global(v_##name) = f.Method(kvl_Script_##name)
