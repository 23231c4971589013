// Layout stage 3: Devanagari reordered for Krutidev fonts. Until that
// conversion is built every text passes through unchanged.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// function __vorozera_gen_3_devanagari(): self is the model being built.
KVL_SCRIPT(kvl_Script___vorozera_gen_3_devanagari) {
    kvl::Frame f(self, other, result);
    return f.Line(1), f.Return();
}

VOROZERA_BINDER(__vorozera_gen_3_devanagari)
