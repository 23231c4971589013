// The element's templates, its typist events, two parsing options, its depth
// and the overwrite of its text in place.
//
// get_events hands back the page's own event arrays, or one empty array every
// caller shares, and allocates nothing: the typist asks it for each position
// it reveals. A page the model does not have holds no events either.
// template keeps its own copy of an array so that a caller making the same
// array anew every frame runs it once. overwrite moves the element to the
// cache name of its new text and id, flushing a live element that held it.
#include <charconv>
#include <cmath>

#include "lib/vorozera/element/cache_name.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// static get_events = function(position, page, use_lines)
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_events) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_class_element_get_events>(
        [](ZZObjectBase* s) { kvl::Field(s, v__empty_array) = kvl::Undefined(); });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__empty_array)).IsUndefined())
        kvl::Field(statics, v__empty_array) = f.Array();
    kvl::Value page = args[1];
    if (f.Line(3), page.IsUndefined()) page = f.Self(v___page);
    const bool lines = (f.Line(4), !args[2].IsUndefined() && args[2]);
    kvl::Value element = f.SelfValue();
    kvl::Value model = (f.Line(5), f.CallMember(element, v___get_model, true));
    if (f.Line(6), !f.Call(b_is_struct, model)) return f.Return(kvl::Field(statics, v__empty_array));
    kvl::Value pages = (f.Line(7), f.Of(model, v___pages_array));
    const int32_t index = page.AsInt();
    if (index < 0 || index >= kvl::Value(kvl::Length(pages)).AsInt())
        return f.Line(8), f.Return(kvl::Field(statics, v__empty_array));
    kvl::Value record = (f.Line(9), kvl::At(pages, index));
    kvl::Value events;
    if (lines) events = f.Of(record, v___line_events);
    else events = f.Of(record, v___char_events);
    // The page files its events under whole positions written as digits.
    kvl::Value found;
    const kvl::Value& position = args[0];
    const double at = position.Kind() == KIND_STRING ? NAN : position.AsReal();
    if (position.Kind() == KIND_STRING) {
        f.Line(10), found = f.StructGet(events, position.Text());
    } else if (std::isfinite(at) && at == std::floor(at) && std::fabs(at) < 1e15) {
        char digits[24];
        *std::to_chars(digits, digits + sizeof digits - 1, int64_t(at)).ptr = '\0';
        f.Line(10), found = f.StructGet(events, digits);
    }
    if (f.Line(11), f.Call(b_is_array, found)) return f.Return(found);
    return f.Line(12), f.Return(kvl::Field(statics, v__empty_array));
}

// static template = function(template, execute_only_on_change)
KVL_SCRIPT(kvl_Script___vorozera_class_element_template) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    const bool onChange = (f.Line(2), args[1].IsUndefined() || args[1]);
    kvl::Value element = f.SelfValue();
    if (f.Line(3), f.Call(b_is_array, args[0])) {
        if (f.Line(4), onChange && f.Call(b_is_array, f.Self(v___template))) {
            kvl::Value held = f.Self(v___template);
            if (f.Call(b_array_equals, held, args[0])) return f.Return(element);
        }
        kvl::Value length = (f.Line(5), kvl::Length(args[0]));
        if (f.Line(6), onChange) {
            kvl::Value copy = f.Call(b_array_create, length);
            f.Call(b_array_copy, copy, 0, args[0], 0, length);
            f.Self(v___template) = copy;
        } else {
            f.Line(8), f.Self(v___template) = args[0];
        }
        for (kvl::Value i = 0; f.Line(10), i < length; ++i) {
            kvl::Value entry = kvl::At(args[0], i);
            kvl::Value bound = (f.Line(11), f.Call(b_method, element, entry));
            f.CallMethod(bound);
        }
    } else {
        if (f.Line(14), onChange && !f.Call(b_is_array, f.Self(v___template)) && f.Self(v___template) == args[0])
            return f.Return(element);
        f.Line(15), f.Self(v___template) = args[0];
        kvl::Value bound = (f.Line(16), f.Call(b_method, element, args[0]));
        f.CallMethod(bound);
    }
    return f.Line(18), f.Return(element);
}

// static ignore_command_tags = function(state)
KVL_SCRIPT(kvl_Script___vorozera_class_element_ignore_command_tags) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), args[0] != f.Self(v___ignore_command_tags)) {
        f.Line(3), f.Self(v___model_cache_name_dirty) = true;
        f.Line(4), f.Self(v___ignore_command_tags) = args[0];
    }
    return f.Line(6), f.Return(f.SelfValue());
}

// static randomize_animation = function(state)
KVL_SCRIPT(kvl_Script___vorozera_class_element_randomize_animation) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), args[0] != f.Self(v___randomize_animation)) {
        f.Line(3), f.Self(v___model_cache_name_dirty) = true;
        f.Line(4), f.Self(v___randomize_animation) = args[0];
    }
    return f.Line(6), f.Return(f.SelfValue());
}

// static z = function(depth): a new depth rebuilds the matrix on the next
// draw, so the text moves to it without waiting for another change.
KVL_SCRIPT(kvl_Script___vorozera_class_element_z) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), args[0] != f.Self(v___z)) f.Self(v___matrix_dirty) = true;
    f.Line(3), f.Self(v___z) = args[0];
    return f.Line(4), f.Return(f.SelfValue());
}

// static get_z = function()
KVL_SCRIPT(kvl_Script___vorozera_class_element_get_z) {
    kvl::Frame f(self, other, result);
    return f.Line(2), f.Return(f.Self(v___z));
}

// static overwrite = function(text, unique_id)
KVL_SCRIPT(kvl_Script___vorozera_class_element_overwrite) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value id = args[1];
    if (f.Line(2), id.IsUndefined()) id = f.Self(v___unique_id);
    f.Line(3), f.Self(v___text) = args[0];
    f.Line(4), f.Self(v___unique_id) = id;
    // A text that is no string fails as the name's string addition does.
    kvl::Value text = (f.Line(5), f.Self(v___text));
    [[maybe_unused]] kvl::Value joined = text + ":"_k;
    kvl::Value name = ElementCacheName(f, text, id);
    kvl::Value element = f.SelfValue();
    if (f.Line(6), name == f.Self(v___cache_name)) return f.Return(element);
    f.Line(7), f.CallMember(element, v_flush);
    f.Line(8), f.Self(v___flushed) = false;
    f.Line(9), f.Self(v___model_cache_name_dirty) = true;
    f.Line(10), f.Self(v___cache_name) = name;
    kvl::Value dict = (f.Line(11), f.Self(v___ecache_dict));
    kvl::Value weak = f.Call(b_variable_struct_get, dict, name);
    kvl::Value holder = kvl::WeakRefTarget(weak);
    if (f.Line(12), !holder.IsUndefined() && !f.Of(holder, v___flushed)) {
        f.Line(13), f.Call(kvl_Script___vorozera_trace, "Warning! Flushing element "_k, "\""_k, name, "\""_k,
                           " due to cache name collision (try choosing a different unique ID)"_k);
        f.Line(14), f.CallMember(holder, v_flush);
    }
    kvl::Value reference = (f.Line(16), f.Call(b_weak_ref_create, element));
    f.Call(b_variable_struct_set, dict, name, reference);
    kvl::Value elements = (f.Line(17), f.Self(v___ecache_array));
    f.Call(b_array_push, elements, element);
    kvl::Value names = (f.Line(18), f.Self(v___ecache_name_array));
    f.Call(b_array_push, names, name);
    return f.Line(19), f.Return(element);
}
