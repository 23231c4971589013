// vorozera_escape_markup: text a player typed or the system supplied (names,
// file names, chat) shown as written: every "[" doubled, so no tag in it
// runs. The parser reads "[[" as one "[".
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// function vorozera_escape_markup(text)
KVL_SCRIPT(kvl_Script_vorozera_escape_markup) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value text = (f.Line(2), f.Call(b_string, args[0]));
    return f.Return(f.Call(b_string_replace_all, text, "["_k, "[["_k));
}

VOROZERA_BINDER(vorozera_escape_markup)
