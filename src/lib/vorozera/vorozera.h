// What every source of the rich-text library includes: kvl, the library's
// references and the settings the library fixes at build time.
#pragma once
#include <cstdint>

#include "kvl/kvl.h"
#include "lib/vorozera/refs.h"

namespace vorozera {

// The library's version and the runtime version it reads at start-up
// (four numbers; the build supplies it, tests may put another in its place).
constexpr const char* kRuntimeVersion = "2024.14.0.0";
constexpr int32_t kRuntimeVersionMajor = 2024;

// Assets the library finds by name once at start-up.
constexpr const char* kTextShaderName = "vorozera_text";
constexpr const char* kFallbackFontName = "vorozera_fallback_font";
constexpr const char* kBakeShaderNames[] = {"vorozera_bake_outline_4dir", "vorozera_bake_outline_8dir",
                                            "vorozera_bake_outline_8dir_2px", "vorozera_bake_shadow",
                                            "vorozera_bake_outline_and_shadow"};

// Bidi classes.
constexpr int64_t kBidiWhitespace = 0;
constexpr int64_t kBidiNeutral = 1;
constexpr int64_t kBidiLineBreak = 2;
constexpr int64_t kBidiIdeographic = 3;
constexpr int64_t kBidiLtr = 4;
constexpr int64_t kBidiDevanagari = 5;
constexpr int64_t kBidiRtl = 6;
constexpr int64_t kBidiArabic = 7;

// The animation property array: 21 entries.
constexpr int32_t kAnimPropertyCount = 21;
extern const double kAnimDefaults[kAnimPropertyCount];

// What tests put in place of the date and the build's runtime version: the
// random generator's seed (none: the date's) and the version text (null:
// kRuntimeVersion). Taken when the library reads them.
void SetRandomSeedForTests(const double* seed);
void SetRuntimeVersionForTests(const char* version);
const double* RandomSeedForTests();
const char* RuntimeVersionText();

}  // namespace vorozera

// The start-up binder of a one-function asset: stores the function in the
// global of its name as a method bound to the global object.
#define VOROZERA_BINDER(name)                                                     \
    KVL_SCRIPT(kvl_GlobalScript_##name) {                                         \
        kvl::Frame f(self, other, result);                                        \
        f.Line(1), kvl::Global(vorozera::v_##name) = f.Method(kvl_Script_##name); \
        return f.Return();                                                        \
    }
// A constructor's binder: the method is unbound, so `new` makes the struct.
#define VOROZERA_CONSTRUCTOR_BINDER(name)                                            \
    KVL_SCRIPT(kvl_GlobalScript_##name) {                                            \
        kvl::Frame f(self, other, result);                                           \
        f.Line(1), kvl::Global(vorozera::v_##name) = kvl::Method(kvl_Script_##name); \
        return f.Return();                                                           \
    }
