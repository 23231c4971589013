// The typist that reveals an element's text: for now its record holds only
// the reveal mode it was made with (glyph by glyph, or line by line when the
// flag is true); its reveal state and controls join it with the typist.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// function __vorozera_class_typist(per_line) constructor
KVL_SCRIPT(kvl_Script___vorozera_class_typist) {
    kvl::Constructor<r___vorozera_class_typist> f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), f.Self(v___per_line) = args[0];
    return f.Return();
}

VOROZERA_CONSTRUCTOR_BINDER(__vorozera_class_typist)
