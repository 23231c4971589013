// The colour dictionary at run time (get, set, remove; a change that alters
// it lays every live text out again) and the default preprocessor, which
// the parser applies to a text whose element has none of its own.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// function vorozera_color_get(name)
KVL_SCRIPT(kvl_Script_vorozera_color_get) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value colours = (f.Line(2), f.Call(kvl_Script___vorozera_config_colours));
    return f.Return(f.Call(b_variable_struct_get, colours, args[0]));
}

// function vorozera_color_set(name, colour = undefined)
KVL_SCRIPT(kvl_Script_vorozera_color_set) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value colours = (f.Line(2), f.Call(kvl_Script___vorozera_config_colours));
    kvl::Value name = args[0], colour = args[1];
    if (f.Line(3), colour.IsUndefined()) {
        if (f.Call(b_variable_struct_exists, colours, name)) {
            f.Line(4), f.Call(b_variable_struct_remove, colours, name);
            f.Line(5), f.Call(kvl_Script_vorozera_refresh_everything);
        }
        return f.Return();
    }
    if (f.Line(7), f.Call(b_is_numeric, colour)) {
        kvl::Value current = f.Call(b_variable_struct_get, colours, name);
        if (f.Line(8), current != colour) {
            f.Line(9), f.Call(b_variable_struct_set, colours, name, colour);
            f.Line(10), f.Call(kvl_Script_vorozera_refresh_everything);
        }
        return f.Return();
    }
    f.Line(13), f.Call(kvl_Script___vorozera_error, "Colour values should be 24-bit BGR values"_k);
    return f.Return();
}

// function vorozera_default_preprocessor_get()
KVL_SCRIPT(kvl_Script_vorozera_default_preprocessor_get) {
    kvl::Frame f(self, other, result);
    kvl::Value system = (f.Line(2), f.Call(kvl_Script___vorozera_initialize));
    return f.Return(kvl::Field(system.AsObject(), v___defaultPreprocessorFunc));
}

// function vorozera_default_preprocessor_set(function): stored as it is; the
// parser's call is what fails for a value that cannot be called.
KVL_SCRIPT(kvl_Script_vorozera_default_preprocessor_set) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value system = (f.Line(2), f.Call(kvl_Script___vorozera_initialize));
    f.Line(3), kvl::Field(system.AsObject(), v___defaultPreprocessorFunc) = args[0];
    return f.Return();
}

VOROZERA_BINDER(vorozera_color_get)
VOROZERA_BINDER(vorozera_color_set)
VOROZERA_BINDER(vorozera_default_preprocessor_get)
VOROZERA_BINDER(vorozera_default_preprocessor_set)
