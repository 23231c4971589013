// What a native extension library compiles against to be called by the
// runner, for the test libraries. The runner looks an export up by its
// plain name, then "_<name>@<bytes>", then the value-convention name: the
// Itanium name of `void name(RValue&, CInstance*, CInstance*, int, RValue*)`,
// "_Z<length><name>R6RValueP9CInstanceS2_iPS_", which a C++ definition of
// that signature gets from the declarations below.
#pragma once
#include <cstdint>

// The runner's value: 16 bytes, the payload first.
struct RValue {
    union {
        double real;
        int32_t i32;
        int64_t i64;
        void* ptr;
    };
    uint32_t flags;
    uint32_t kind;  // low 24 bits: 0 real, 1 string, 5 undefined, ...
};
class CInstance;

// The value-convention form.
using ExtensionValueFunction = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// "RegisterCallbacks", called at binding with the runner's async-event post
// (map, event), its map maker (count, then count triples key, double, text),
// and the map adders of a double and of a text.
extern "C" void RegisterCallbacks(void* post, void* createMap, void* addReal, void* addString);
