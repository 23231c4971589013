// PlumeDeepCopy and PlumeDeepCopyLegacy: a copy of a value tree in which every
// struct and array is new, so that no change to one reaches the other. Each
// struct's members are copied in the order variable_struct_get_names lists
// them, in the context of that struct and its copy: a method bound to the
// struct is bound to the copy instead (arrays pass their struct's context
// on), a method bound to anything else stays as it is with a warning.
// PlumeDeepCopy also gives each copy its source's static struct, so that a
// constructor's instance stays one; the legacy form leaves the copy a plain
// struct. Sharing is not kept: a struct met twice is copied twice. The walk
// is native (the struct and array values made directly, each member stored by
// the id it has in the source); a tree nested deeper than the writers' limit
// (one that holds itself) raises their depth error.
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/writer.h"
#include "runner/core/gc.h"

namespace plume {

namespace {

class DeepCopier {
public:
    DeepCopier(const kvl::Frame& f, bool statics, const char* function)
        : f_(f), statics_(statics), function_(function) {}

    // The copy of v into *out (holding nothing counted), in the context of
    // the struct `from` (an object, or null) and its copy `to`.
    void Copy(const RValue& v, const kvl::Value& from, const kvl::Value& to, RValue* out, int32_t depth) {
        if (IsMethod(v)) return Method(v, from, to, out);
        if (IsStruct(v)) return Struct(v, out, depth);
        if (v.kind == KIND_ARRAY) return Array(v, from, to, out, depth);
        RValue_Assign(out, &v);
    }

private:
    void Method(const RValue& v, const kvl::Value& from, const kvl::Value& to, RValue* out) {
        const auto* m = static_cast<const CScriptRef*>(v.obj);
        const bool bound = RValue_GetKind(&m->boundSelf) == KIND_OBJECT && m->boundSelf.obj;
        if (bound && from.Kind() == KIND_OBJECT && m->boundSelf.obj == from.AsObject()) {
            // method(copy, method_get_index(value))
            const kvl::Value method(v);
            const kvl::Value index = f_.Call(b_method_get_index, method);
            const kvl::Value rebound = f_.Call(b_method, to, index);
            const WalkRoot made(rebound);
            RValue_Assign(out, &made.get());
            return;
        }
        if (bound) Warn(function_, "Deep copy found a method reference that could not be appropriately handled");
        RValue_Assign(out, &v);
    }

    void Struct(const RValue& v, RValue* out, int32_t depth) {
        CheckDepth(depth);
        Members members(v, false, names_);
        NewStruct(out);
        if (statics_ && v.obj->prototype) {
            // static_set(copy, static_get(value)): the very static struct.
            out->obj->prototype = v.obj->prototype;
            GC_WriteBarrier(out->obj, v.obj->prototype);
        }
        const kvl::Value from(v), to(*out);
        for (uint32_t i = 0; i < members.size(); ++i) {
            const char* name;
            Held member, copy;
            const RValue got = members.Get(i, &name);
            RValue_Assign(member.get(), &got);
            Copy(*member.get(), from, to, copy.get(), depth + 1);
            out->obj->SetVar(members.Id(i), ARRAY_WHOLE_VALUE_INDEX, copy.get());
        }
    }

    void Array(const RValue& v, const kvl::Value& from, const kvl::Value& to, RValue* out, int32_t depth) {
        CheckDepth(depth);
        Elements elements(v);
        NewArray(out);
        for (uint32_t i = 0; i < elements.size(); ++i) {
            Held element, copy;
            const RValue got = elements.Get(i);
            RValue_Assign(element.get(), &got);
            Copy(*element.get(), from, to, copy.get(), depth + 1);
            Append(out, copy.get());
        }
    }

    const kvl::Frame& f_;
    bool statics_;
    const char* function_;
    VariableNames names_;
};

// The caller's self: the library's functions are method values bound to the
// global object, so a caller's self arrives as their other.
kvl::Value CallerSelf(const kvl::Frame& f) {
    return f.self() == GC_GetGlobalObject() && f.other() ? f.OtherValue() : f.SelfValue();
}

kvl::Value DeepCopy(const kvl::Frame& f, const kvl::Value& value, const kvl::Value& from, const kvl::Value& to,
                    bool statics, const char* function) {
    return Guarded(f, [&] {
        const WalkRoot root(value);
        Held copy;
        DeepCopier(f, statics, function).Copy(root.get(), from, to, copy.get(), 0);
        return copy.Value();
    });
}

}  // namespace

}  // namespace plume

using namespace plume;

// function __PlumeDeepCopyInner(value, oldStruct, newStruct)
KVL_SCRIPT(kvl_Script___PlumeDeepCopyInner) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    return f.Line(1), f.Return(DeepCopy(f, args[0], args[1], args[2], true, "PlumeDeepCopy"));
}

// function __PlumeDeepCopyLegacyInner(value, oldStruct, newStruct)
KVL_SCRIPT(kvl_Script___PlumeDeepCopyLegacyInner) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    return f.Line(1), f.Return(DeepCopy(f, args[0], args[1], args[2], false, "PlumeDeepCopyLegacy"));
}

// function PlumeDeepCopy(value) {
//     try { static_get(PlumeDeepCopy); }
//     catch (_error) { show_error("Plume:\nPlumeDeepCopy() not supported\n...", true); }
//     return __PlumeDeepCopyInner(value, self, self);
// }
KVL_SCRIPT(kvl_Script_PlumeDeepCopy) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    try {
        kvl::TryBlock block;
        f.Line(2), f.Call(b_static_get, kvl::Method(kvl_Script_PlumeDeepCopy));
    } catch (const kvl::Exception&) {
        f.Line(4), f.Call(b_show_error,
                          "Plume:\nPlumeDeepCopy() not supported\nPlease update to a version of Korvane with native "
                          "function static_get()\nAlternatively, use PlumeDeepCopyLegacy()\n "_k,
                          true);
    }
    kvl::Value me = (f.Line(6), CallerSelf(f));
    return f.Return(f.Call(kvl_Script___PlumeDeepCopyInner, args[0], me, me));
}

// function PlumeDeepCopyLegacy(value) { return __PlumeDeepCopyLegacyInner(value, self, self); }
KVL_SCRIPT(kvl_Script_PlumeDeepCopyLegacy) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value me = (f.Line(1), CallerSelf(f));
    return f.Return(f.Call(kvl_Script___PlumeDeepCopyLegacyInner, args[0], me, me));
}

KVL_SCRIPT(kvl_GlobalScript_PlumeDeepCopy) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeDeepCopy);
    f.Line(2), PLUME_BIND(__PlumeDeepCopyInner);
    f.Line(3), PLUME_BIND(PlumeDeepCopyLegacy);
    f.Line(4), PLUME_BIND(__PlumeDeepCopyLegacyInner);
    return f.Return();
}
