// The way scripts reach text elements: vorozera() hands back the element the
// element cache holds for a text and a unique id, or makes one; beside it a
// type test, the typist's maker and a removed function that says so.
#include <utility>

#include "lib/vorozera/element/cache_name.h"
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

// function vorozera(text, unique_id)
KVL_SCRIPT(kvl_Script_vorozera) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    ZZObjectBase* statics =
        f.EnterStatics<r_vorozera>([](ZZObjectBase* s) { kvl::Field(s, v__ecache_dict) = kvl::Undefined(); });
    // Read once: nothing before the lookup gives the static another value.
    kvl::Value dict = (f.Line(2), kvl::Field(statics, v__ecache_dict));
    if (dict.IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Value caches = f.Of(system, v___cache_state);
        f.Line(3), kvl::Field(statics, v__ecache_dict) = f.Of(caches, v___ecache_dict);
        dict = kvl::Field(statics, v__ecache_dict);
    }
    // An element handed back in: the chain should have ended in its draw.
    if (f.Line(5), args[0].Kind() == KIND_OBJECT && f.Call(b_is_struct, args[0]) &&
                       f.Call(b_instanceof, args[0]) == "__vorozera_class_element"_k) {
        f.Line(6), f.Call(kvl_Script___vorozera_error,
                          "vorozera() should not be used to access/draw text elements\nPlease instead call the "
                          ".draw() method on a text element e.g. vorozera(\"text\").draw(x, y);"_k);
        return f.Return();
    }
    // The name stays C++ text: a hit makes no string value for it.
    CacheNameText name;
    f.Line(8), WriteElementCacheName(f, name, args[0], args[1]);
    kvl::Value weak = (f.Line(9), f.StructGet(dict, name.c_str()));
    kvl::Value element = (f.Line(10), kvl::WeakRefTarget(weak));
    if (!element.IsUndefined()) {
        if (f.Line(11), !kvl::Field(element.AsObject(), v___flushed)) return f.Return(std::move(element));
    }
    kvl::Value text = args[0];
    if (f.Line(13), text.Kind() != KIND_STRING) text = f.Call(b_string, text);
    return f.Return(f.New(r___vorozera_class_element, text, args[1]));
}

VOROZERA_BINDER(vorozera)

// function vorozera_is_text_element(value)
KVL_SCRIPT(kvl_Script_vorozera_is_text_element) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value constructor = kvl::Method(kvl_Script___vorozera_class_element);
    return f.Line(2), f.Return(f.Call(b_is_instanceof, args[0], constructor));
}

VOROZERA_BINDER(vorozera_is_text_element)

// function vorozera_typist(per_line)
KVL_SCRIPT(kvl_Script_vorozera_typist) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value perLine = args[0];
    if (f.Line(2), perLine.IsUndefined()) perLine = false;
    return f.Line(3), f.Return(f.New(r___vorozera_class_typist, perLine));
}

VOROZERA_BINDER(vorozera_typist)

// function vorozera_msdf_thickness_offset()
KVL_SCRIPT(kvl_Script_vorozera_msdf_thickness_offset) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Call(kvl_Script___vorozera_error,
                      "vorozera_msdf_thickness_offset(), and MSDF fonts as a whole, have been removed from Vorozera\n"
                      "Instead, please use Korvane's native SDF fonts"_k);
    return f.Return();
}

VOROZERA_BINDER(vorozera_msdf_thickness_offset)
