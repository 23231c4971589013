// The bridge from a text element to its model: __get_model turns the
// element's layout settings into the model cache name, finds a live model
// under it and, when asked, builds one; build, refresh, flush and
// preprocessor stand around it.
//
// The model cache name is every layout setting in a fixed order, each
// followed by its separator. Numbers keep their full precision (scales of
// 1.001 and 1.004 are two layouts) and texts have their ":" (and "\")
// escaped, so two different settings never write the same name.
#include <charconv>
#include <cmath>
#include <string>

#include "lib/vorozera/element/kept.h"
#include "lib/vorozera/element/regions.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// A number as the name writes it: whole numbers without a fraction, others
// in the shortest form that reads back as the same double.
void AppendNumber(std::string& out, double v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
        out += std::to_string(int64_t(v));
        return;
    }
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end);
}

class NameWriter {
public:
    explicit NameWriter(const kvl::Frame& f) : f_(f) {}
    void Value(const kvl::Value& v, char separator) {
        switch (v.Kind()) {
            case KIND_REAL:
            case KIND_INT32:
            case KIND_INT64: AppendNumber(name_, v.AsReal()); break;
            case KIND_STRING:
                for (const char* p = v.Text(); *p; ++p) {
                    if (*p == ':' || *p == '\\') name_ += '\\';
                    name_ += *p;
                }
                break;
            default: {
                kvl::Value text = f_.Call(b_string, v);
                name_ += text.Text() ? text.Text() : "";
                break;
            }
        }
        name_ += separator;
    }
    const std::string& name() const { return name_; }

private:
    const kvl::Frame& f_;
    std::string name_;
};

}  // namespace

namespace vorozera {

ZZObjectBase* HeldModel(ZZObjectBase* e) {
    if (kvl::Borrow(kvl::Field(e, v___flushed)) || kvl::Borrow(kvl::Field(e, v___model_cache_name_dirty)))
        return nullptr;
    const kvl::Borrowed text = kvl::Borrow(kvl::Field(e, v___text));
    if (const char* t = text.Text()) {
        if (!*t) return nullptr;
    } else if (kvl::Field(e, v___text) == ""_k) {
        return nullptr;
    }
    const kvl::Borrowed held = kvl::Borrow(kvl::Field(e, v___model));
    if (held.Kind() != KIND_OBJECT) return nullptr;
    ZZObjectBase* model = held.AsObject();
    if (!model || kvl::Borrow(kvl::Field(model, v___flushed))) return nullptr;
    return model;
}

kvl::Value ElementModel(kvl::Frame& f, const kvl::Value& element) {
    if (IsStructValue(element)) {
        if (HeldModel(element.AsObject())) return kvl::Field(element.AsObject(), v___model);
    }
    return f.CallMember(element, v___get_model, true);
}

}  // namespace vorozera

// static __get_model = function(make)
KVL_SCRIPT(kvl_Script___vorozera_class_element___get_model) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_class_element___get_model>(
        [](ZZObjectBase* s) { kvl::Field(s, v__mcache_dict) = kvl::Undefined(); });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__mcache_dict)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Value caches = f.Of(system, v___cache_state);
        f.Line(3), kvl::Field(statics, v__mcache_dict) = f.Of(caches, v___mcache_dict);
    }
    if (f.Line(5), f.Self(v___flushed) || f.Self(v___text) == ""_k) {
        f.Line(6), f.Self(v___model) = kvl::Undefined();
        return f.Line(7), f.Return(f.Self(v___model));
    }
    // The settings unchanged, the model found last is still the one cached
    // under their name while it is not flushed (a newer model of the name
    // flushes it): no need to hash the name again, every draw and typist tick.
    if (f.Line(9), !f.Self(v___model_cache_name_dirty)) {
        kvl::Value held = f.Self(v___model);
        if (held.Kind() == KIND_OBJECT && !f.Of(held, v___flushed)) return f.Return(held);
    } else {
        f.Line(10), f.Self(v___model_cache_name_dirty) = false;
        f.Self(v___bbox_dirty) = true;
        f.Self(v___scale_to_box_dirty) = true;
        NameWriter w(f);
        kvl::Value bezier = (f.Line(12), f.Self(v___bezier_array));
        kvl::Value width = f.Self(v___wrap_max_width) - (f.Self(v___padding_l) + f.Self(v___padding_r));
        kvl::Value height = f.Self(v___wrap_max_height) - (f.Self(v___padding_t) + f.Self(v___padding_b));
        kvl::Value preprocessor = f.Self(v___preprocessorFunc);
        const uint32_t kind = preprocessor.Kind();
        if (kind == KIND_UNDEFINED || (kind == KIND_PTR && preprocessor.AsInt64() == 0))
            preprocessor = f.Call(b_ptr, 0);
        else
            preprocessor = f.Call(b_ptr, preprocessor);
        w.Value(f.Self(v___text), ':');
        w.Value(f.Self(v___starting_font), ':');
        w.Value(f.Self(v___starting_colour), ':');
        w.Value(f.Self(v___starting_halign), ':');
        w.Value(f.Self(v___starting_valign), ':');
        w.Value(f.Self(v___pre_scale), ':');
        w.Value(f.Self(v___line_height_min), ':');
        w.Value(f.Self(v___line_height_max), ':');
        w.Value(f.Self(v___line_spacing), ':');
        w.Value(f.Self(v___wrap_apply), ':');
        w.Value(width, ':');
        w.Value(height, ':');
        w.Value(f.Self(v___wrap_per_char), ':');
        w.Value(f.Self(v___wrap_no_pages), ':');
        w.Value(f.Self(v___wrap_max_scale), ':');
        for (int32_t i = 0; i < 6; ++i) w.Value(kvl::At(bezier, i), i < 5 ? ',' : ':');
        w.Value(f.Self(v___bidi_hint), ':');
        w.Value(f.Self(v___ignore_command_tags), ':');
        w.Value(f.Self(v___randomize_animation), ':');
        w.Value(preprocessor, ':');
        f.Line(14), f.Self(v___model_cache_name) = kvl::String(w.name().c_str());
    }
    kvl::Value dict = (f.Line(16), kvl::Field(statics, v__mcache_dict));
    kvl::Value name = f.Self(v___model_cache_name);
    kvl::Value weak = f.Call(b_variable_struct_get, dict, name);
    kvl::Value model = (f.Line(17), kvl::WeakRefTarget(weak));
    if (!model.IsUndefined()) {
        if (f.Line(18), !f.Of(model, v___flushed)) {
            if (f.Self(v___model) != model) RefreshActiveRegionRange(f, model);
            f.Self(v___model) = model;
            return f.Line(19), f.Return(f.Self(v___model));
        }
    }
    if (f.Line(22), args[0]) {
        kvl::Value element = f.SelfValue();
        kvl::Value built = f.New(r___vorozera_class_model, element, name);
        f.Self(v___model) = built;
        RefreshActiveRegionRange(f, built);
    } else {
        f.Line(24), f.Self(v___model) = kvl::Undefined();
    }
    return f.Line(26), f.Return(f.Self(v___model));
}

// static build = function(freeze): the model made now, its buffers frozen
// when asked, a model found in the cache's too (one another element built
// unfrozen would else stay so); the chain ends in build's null element.
KVL_SCRIPT(kvl_Script___vorozera_class_element_build) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_class_element_build>(
        [](ZZObjectBase* s) { kvl::Field(s, v__null) = kvl::Undefined(); });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__null)).IsUndefined())
        kvl::Field(statics, v__null) = f.New(r___vorozera_class_null_element);
    f.Line(3), f.Self(v___freeze) = args[0];
    kvl::Value element = f.SelfValue();
    kvl::Value model = (f.Line(4), f.CallMember(element, v___get_model, true));
    if (f.Line(5), args[0] && f.Call(b_is_struct, model)) f.CallMember(model, v___freeze);
    return f.Line(6), f.Return(kvl::Field(statics, v__null));
}

// static refresh = function(): the cached model thrown away and built again.
KVL_SCRIPT(kvl_Script___vorozera_class_element_refresh) {
    kvl::Frame f(self, other, result);
    kvl::Value element = f.SelfValue();
    kvl::Value model = (f.Line(2), f.CallMember(element, v___get_model, false));
    if (f.Line(3), !model.IsUndefined()) {
        f.Line(4), f.CallMember(model, v___flush);
        f.Line(5), f.Self(v___model_cache_name_dirty) = true;
        f.Self(v___matrix_dirty) = true;
        f.Self(v___bbox_dirty) = true;
        f.Self(v___scale_to_box_dirty) = true;
        f.Line(6), f.CallMember(element, v___get_model, true);
    }
    return f.Line(8), f.Return(element);
}

// static flush = function(): the element out of the element cache for good.
KVL_SCRIPT(kvl_Script___vorozera_class_element_flush) {
    kvl::Frame f(self, other, result);
    if (f.Line(2), f.Self(v___flushed)) return f.Return();
    kvl::Value dict = (f.Line(3), f.Self(v___ecache_dict));
    kvl::Value name = f.Self(v___cache_name);
    f.Call(b_variable_struct_remove, dict, name);
    kvl::Value elements = (f.Line(4), f.Self(v___ecache_array));
    kvl::Value count = f.Call(b_array_length, elements);
    kvl::Value i = 0;
    for (kvl::Value n = 0; f.Line(5), n < count; ++n) {
        kvl::Value entry = (f.Line(6), kvl::At(elements, i));
        if (entry == f.SelfValue()) f.Line(7), f.Call(b_array_delete, elements, i, 1);
        else ++i;
    }
    f.Line(10), f.Self(v___flushed) = true;
    return f.Return();
}

// static preprocessor = function(fn): the function the parser runs the text
// through first.
KVL_SCRIPT(kvl_Script___vorozera_class_element_preprocessor) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), args[0] != f.Self(v___preprocessorFunc)) {
        // A value that names no script at all (a text) gets the same message.
        bool script = args[0].IsUndefined();
        if (f.Line(3), !script && (f.Call(b_is_numeric, args[0]) || f.Call(b_is_method, args[0])))
            script = f.Call(b_script_exists, args[0]).AsBool();
        if (!script)
            f.Line(4), f.Call(kvl_Script___vorozera_error, "Preprocessor functions must be stored in scripts in global scope"_k);
        f.Line(6), f.Self(v___model_cache_name_dirty) = true;
        f.Line(7), f.Self(v___preprocessorFunc) = args[0];
    }
    kvl::Value element = f.SelfValue();
    return f.Line(9), f.Return(element);
}
