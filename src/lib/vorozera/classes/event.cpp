// The in-text event record: a typist event, a typist sound setting or a
// sound to play, made by the parser where its tag stands; the layout files it
// by character and line, the typist acts on it when the reveal gets there.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// function __vorozera_class_event(name, data) constructor
KVL_SCRIPT(kvl_Script___vorozera_class_event) {
    kvl::Constructor<r___vorozera_class_event> f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(2), f.Self(v_name) = args[0];
    f.Line(3), f.Self(v_data) = args[1];
    f.Line(4), f.Self(v_position) = kvl::Undefined();
    f.Line(5), f.Self(v_character_index) = kvl::Undefined();
    f.Line(6), f.Self(v_line_index) = kvl::Undefined();
    return f.Return();
}

VOROZERA_CONSTRUCTOR_BINDER(__vorozera_class_event)
