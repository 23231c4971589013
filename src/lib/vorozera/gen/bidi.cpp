// Layout stage 5: directions for the space and neutral words of texts with
// right-to-left script. Until that stage is built every word keeps the
// direction stage 4 gave it.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// function __vorozera_gen_5_finalize_bidi(): self is the model being built.
KVL_SCRIPT(kvl_Script___vorozera_gen_5_finalize_bidi) {
    kvl::Frame f(self, other, result);
    return f.Line(1), f.Return();
}

VOROZERA_BINDER(__vorozera_gen_5_finalize_bidi)
