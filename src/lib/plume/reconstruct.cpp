// PlumeReconstructionPack, PlumeReconstructionUnpack and
// PlumeReconstructionCleanUp: the link between a struct and its constructor
// carried by name through a write and a read. Pack stores, in every struct a
// constructor made, the constructor's name under the tag member (default
// "__instanceof__"); Unpack gives every struct that carries a tag the named
// constructor's static struct again and, by default, removes the tag; CleanUp
// removes the tags. All three change the tree in place.
//
// A name must be a constructor script's: one no asset has, one of a function
// without a global name ("anon_...") and, as a mend of the library (which
// took any asset's number), one of an asset that is no constructor script
// raise before anything of that struct changes, so data never picks another
// asset's statics. A tree nested deeper than the writers' limit (one that
// holds itself) raises their depth error.
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/writer.h"
#include "runner/base/asset.h"
#include "runner/code/code.h"
#include "runner/code/scripts.h"

namespace plume {

namespace {

const char* const kDefaultTag = "__instanceof__";

class Reconstruction {
public:
    Reconstruction(const kvl::Frame& f, const kvl::Value& tag) : f_(f), tag_(tag) {}

    void Pack(const kvl::Value& value, bool replace, int32_t depth) {
        if (Walk(value, depth, [&](const kvl::Value& v) { Pack(v, replace, depth + 1); })) return;
        const kvl::Value constructor = f_.Call(b_instanceof, value);
        if (!(constructor == "struct"_k)) {
            Constructor(constructor);
            f_.Call(b_variable_struct_set, value, tag_, constructor);
            if (replace) f_.Call(b_static_set, value, kvl::NewStruct());
        }
        Members(value, [&](const kvl::Value& v) { Pack(v, replace, depth + 1); });
    }

    void Unpack(const kvl::Value& value, bool remove, int32_t depth) {
        if (Walk(value, depth, [&](const kvl::Value& v) { Unpack(v, remove, depth + 1); })) return;
        const kvl::Value name = f_.Call(b_variable_struct_get, value, tag_);
        if (!name.IsUndefined()) {
            const kvl::Value index = Constructor(name);
            kvl::Value statics = f_.Call(b_static_get, index);
            f_.Call(b_static_set, value, statics);
        }
        if (remove) f_.Call(b_variable_struct_remove, value, tag_);
        Members(value, [&](const kvl::Value& v) { Unpack(v, remove, depth + 1); });
    }

    void CleanUp(const kvl::Value& value, int32_t depth) {
        if (Walk(value, depth, [&](const kvl::Value& v) { CleanUp(v, depth + 1); })) return;
        f_.Call(b_variable_struct_remove, value, tag_);
        Members(value, [&](const kvl::Value& v) { CleanUp(v, depth + 1); });
    }

private:
    // An array's elements walked, a method or anything but a struct left:
    // true; false for a struct, which the caller goes on with.
    template <class Each>
    bool Walk(const kvl::Value& value, int32_t depth, Each&& each) {
        kvl::Value isArray = f_.Call(b_is_array, value);
        if (isArray) {
            CheckDepth(depth);
            for (int32_t i = 0; i < kvl::Length(value).AsInt(); ++i) each(kvl::At(value, i));
            return true;
        }
        kvl::Value isMethod = f_.Call(b_is_method, value);
        if (isMethod) return true;
        kvl::Value isStruct = f_.Call(b_is_struct, value);
        if (!isStruct) return true;
        CheckDepth(depth);
        return false;
    }

    // The struct's members in the order variable_struct_get_names gives.
    template <class Each>
    void Members(const kvl::Value& value, Each&& each) {
        kvl::Value names = f_.Call(b_variable_struct_get_names, value);
        const int32_t n = kvl::Length(names).AsInt();
        for (int32_t i = 0; i < n; ++i) {
            kvl::Value member = f_.Call(b_variable_struct_get, value, kvl::At(names, i));
            each(member);
        }
    }

    // The callable id of the constructor script `name` names; raises for
    // anything else.
    kvl::Value Constructor(const kvl::Value& name) {
        const kvl::Value shown = f_.Call(b_string, name);
        const std::string text = shown.Text() ? shown.Text() : "";
        int32_t kind = -1;
        const int32_t index = name.Kind() == KIND_STRING ? Asset_FindByName(text.c_str(), &kind) : -1;
        if (index < 0) throw Failure{"Plume:\nConstructor \"" + text + "\" not found"};
        if (text.compare(0, 5, "anon_") == 0)
            throw Failure{"Plume:\nConstructor \"" + text + "\" not a globally scoped function, or has an invalid name"};
        const CScript* script =
            kind == ASSET_SCRIPT && index >= CALLABLE_SCRIPT_BASE ? Script_GetByIndex(index - CALLABLE_SCRIPT_BASE) : nullptr;
        if (!script || !(uint32_t(script->codeIndex) & CCODE_CONSTRUCTOR_BIT))
            throw Failure{"Plume:\nConstructor \"" + text + "\" names a " + Asset_KindName(kind) +
                          " asset, not a constructor script"};
        return kvl::Value(index);
    }

    const kvl::Frame& f_;
    const kvl::Value& tag_;
};

// The probe each public function runs first: static_get of itself.
void Probe(const kvl::Frame& f, const kvl::Value& self, const char* text) {
    try {
        kvl::TryBlock block;
        f.Call(b_static_get, self);
    } catch (const kvl::Exception&) {
        f.Call(b_show_error, kvl::String(text), true);
    }
}

}  // namespace

}  // namespace plume

using namespace plume;

// function __PlumeReconstructionPackInner(value, tagName, replaceStatics)
KVL_SCRIPT(kvl_Script___PlumeReconstructionPackInner) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value tag = args[1], replace = args[2];
    f.Line(1), Guarded(f, [&] {
        Reconstruction(f, tag).Pack(args[0], replace.AsBool(), 0);
        return kvl::Value();
    });
    return f.Return();
}

// function __PlumeReconstructionUnpackInner(value, tagName, removeTags)
KVL_SCRIPT(kvl_Script___PlumeReconstructionUnpackInner) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value tag = args[1], remove = args[2];
    f.Line(1), Guarded(f, [&] {
        Reconstruction(f, tag).Unpack(args[0], remove.AsBool(), 0);
        return kvl::Value();
    });
    return f.Return();
}

// function __PlumeReconstructionCleanUpInner(value, tagName)
KVL_SCRIPT(kvl_Script___PlumeReconstructionCleanUpInner) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value tag = args[1];
    f.Line(1), Guarded(f, [&] {
        Reconstruction(f, tag).CleanUp(args[0], 0);
        return kvl::Value();
    });
    return f.Return();
}

// function PlumeReconstructionPack(value, tagName = "__instanceof__", replaceStatics = false)
KVL_SCRIPT(kvl_Script_PlumeReconstructionPack) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value tag = args[1], replace = args[2];
    if (f.Line(1), tag.IsUndefined()) tag = kvl::String(kDefaultTag);
    if (f.Line(2), replace.IsUndefined()) replace = false;
    f.Line(3), Probe(f, kvl::Method(kvl_Script_PlumeReconstructionPack),
                     "Plume:\nPlumeReconstructionPack() not supported\nPlease update to a version of Korvane with "
                     "native function static_get()\n ");
    f.Line(4), f.Call(kvl_Script___PlumeReconstructionPackInner, args[0], tag, replace);
    return f.Return();
}

// function PlumeReconstructionUnpack(value, tagName = "__instanceof__", removeTags = true)
KVL_SCRIPT(kvl_Script_PlumeReconstructionUnpack) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value tag = args[1], remove = args[2];
    if (f.Line(1), tag.IsUndefined()) tag = kvl::String(kDefaultTag);
    if (f.Line(2), remove.IsUndefined()) remove = true;
    f.Line(3), Probe(f, kvl::Method(kvl_Script_PlumeReconstructionUnpack),
                     "Plume:\nPlumeReconstructionUnpack() not supported\nPlease update to a version of Korvane with "
                     "native function static_get()\n ");
    f.Line(4), f.Call(kvl_Script___PlumeReconstructionUnpackInner, args[0], tag, remove);
    return f.Return();
}

// function PlumeReconstructionCleanUp(value, tagName = "__instanceof__")
KVL_SCRIPT(kvl_Script_PlumeReconstructionCleanUp) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value tag = args[1];
    if (f.Line(1), tag.IsUndefined()) tag = kvl::String(kDefaultTag);
    f.Line(2), Probe(f, kvl::Method(kvl_Script_PlumeReconstructionCleanUp),
                     "Plume:\nPlumeReconstructionCleanUp() not supported\nPlease update to a version of Korvane with "
                     "native function static_get()\n ");
    f.Line(3), f.Call(kvl_Script___PlumeReconstructionCleanUpInner, args[0], tag);
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_PlumeReconstruction) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeReconstructionPack);
    f.Line(2), PLUME_BIND(__PlumeReconstructionPackInner);
    f.Line(3), PLUME_BIND(PlumeReconstructionUnpack);
    f.Line(4), PLUME_BIND(__PlumeReconstructionUnpackInner);
    f.Line(5), PLUME_BIND(PlumeReconstructionCleanUp);
    f.Line(6), PLUME_BIND(__PlumeReconstructionCleanUpInner);
    return f.Return();
}
