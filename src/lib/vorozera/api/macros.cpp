// Markup the game extends: macros (a tag whose function's text the parser
// reads in the tag's place) and typist events (a tag the parser records and
// whose function the typist calls when its reveal gets there). Both are
// stored under the tag name in the system's maps; a name the parser would
// resolve earlier (a colour, an effect, the other kind) is refused with a
// warning, since the tag could never reach it.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// A function as the registries take it: a method, or a value naming a script.
bool IsFunction(const kvl::Frame& f, const kvl::Value& fn) {
    if (fn.IsUndefined()) return false;
    if (f.Call(b_is_method, fn)) return true;
    return f.Call(b_script_exists, fn).AsBool();
}

// What an overwrite warning names the old function by.
kvl::Value FunctionText(const kvl::Frame& f, const kvl::Value& fn) {
    if (f.Call(b_is_method, fn)) return f.Call(b_string, fn);
    return f.Call(b_script_get_name, fn);
}

// The checks both registrations share, in their order; true when the name
// may be stored. `kind` is "Macro" or "Event".
bool MayRegister(const kvl::Frame& f, const kvl::Value& system, const kvl::Value& name, const kvl::Value& fn,
                 const char* kind, const CodeLinkVarRef& otherMap, const char* otherKind) {
    const kvl::Value prefix = kvl::String((std::string("Warning! ") + kind + " name \"").c_str());
    if (!f.Call(b_is_string, name)) {
        f.Call(kvl_Script___vorozera_error, kvl::String((std::string(kind) + " names should be strings.\n").c_str()),
               "(Input to script was \""_k, name, "\")"_k);
        return false;
    }
    if (!IsFunction(f, fn)) {
        kvl::Value type = f.Call(b_typeof, fn);
        f.Call(kvl_Script___vorozera_error, "Invalid function provided\n(Input datatype was \""_k, type, "\")"_k);
        return false;
    }
    kvl::Value colours = f.Call(kvl_Script___vorozera_config_colours);
    if (f.Call(b_variable_struct_exists, colours, name)) {
        f.Call(kvl_Script___vorozera_trace, prefix + name + "\" has already been defined as a colour"_k);
        return false;
    }
    if (f.Call(b_ds_map_exists, kvl::Field(system.AsObject(), v___effects_map), name)) {
        f.Call(kvl_Script___vorozera_trace, prefix + name + "\" has already been defined as an effect"_k);
        return false;
    }
    if (f.Call(b_ds_map_exists, kvl::Field(system.AsObject(), otherMap), name)) {
        kvl::Value rest = kvl::String((std::string("\" has already been defined as ") + otherKind).c_str());
        f.Call(kvl_Script___vorozera_trace, prefix + name + rest);
        return false;
    }
    return true;
}

}  // namespace

// function vorozera_add_macro(name, function)
KVL_SCRIPT(kvl_Script_vorozera_add_macro) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value system = (f.Line(2), f.Call(kvl_Script___vorozera_initialize));
    kvl::Value name = args[0], fn = args[1];
    if (f.Line(3), !MayRegister(f, system, name, fn, "Macro", v___typewriter_events_map, "a typist event"))
        return f.Return();
    kvl::Value macros = (f.Line(4), kvl::Field(system.AsObject(), v___macros_map));
    kvl::Value old = f.Call(b_ds_map_find_value, macros, name);
    if (f.Line(5), !old.IsUndefined()) {
        kvl::Value text = FunctionText(f, old);
        f.Call(kvl_Script___vorozera_trace, "Warning! Overwriting event ["_k + name + "] tied to \""_k + text + "\""_k);
    }
    f.Line(6), f.Call(b_ds_map_set, macros, name, fn);
    return f.Return();
}

// function vorozera_typists_add_event(name, function)
KVL_SCRIPT(kvl_Script_vorozera_typists_add_event) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value system = (f.Line(2), f.Call(kvl_Script___vorozera_initialize));
    kvl::Value name = args[0], fn = args[1];
    if (f.Line(3), !MayRegister(f, system, name, fn, "Event", v___macros_map, "a macro")) return f.Return();
    kvl::Value events = (f.Line(4), kvl::Field(system.AsObject(), v___typewriter_events_map));
    kvl::Value old = f.Call(b_ds_map_find_value, events, name);
    if (f.Line(5), !old.IsUndefined()) {
        if (f.Call(b_is_numeric, old) && old < 0) {
            f.Call(kvl_Script___vorozera_trace,
                   "Warning! Overwriting event ["_k + name + "] tied to <invalid script>"_k);
        } else {
            kvl::Value text = FunctionText(f, old);
            f.Call(kvl_Script___vorozera_trace,
                   "Warning! Overwriting event ["_k + name + "] tied to \""_k + text + "\""_k);
        }
    }
    f.Line(6), f.Call(b_ds_map_set, events, name, fn);
    return f.Return();
}

VOROZERA_BINDER(vorozera_add_macro)
VOROZERA_BINDER(vorozera_typists_add_event)
