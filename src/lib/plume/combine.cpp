// PlumeDeepAdd, PlumeShallowAdd and PlumeMerge: a source value tree combined
// into a destination tree in place (the source is only read). The adds add
// the source's numbers into the destination's, the deep one at every level,
// making the structs and arrays the destination lacks; the merge copies the
// source's values over the destination's, member by member and element by
// element, storing the source's own containers where the destination has
// nothing (they are then shared). Members go in the order
// variable_struct_get_names lists the source's, each stored in the
// destination under the same variable; arrays are grown in place as
// array_resize grows them.
//
// Two mends of the library's own rules: the deep add's third argument
// (ignore what is no number) holds at every level, not only at the root; and
// the slots a merge grows an array by take the source's elements as a missing
// member takes the source's value, where the library left a 0 that a struct
// or array of the source never replaced. A source nested deeper than the
// writers' limit (one that holds itself) raises their depth error.
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/writer.h"
#include "runner/core/array.h"

namespace plume {

namespace {

class Combiner {
public:
    explicit Combiner(const kvl::Frame& f) : f_(f) {}

    // PlumeDeepAdd; `shallow`: PlumeShallowAdd, which adds only the numbers
    // of the first level and skips everything else without a word.
    void Add(const RValue& source, const RValue& destination, bool ignore, bool shallow, int32_t depth) {
        CheckDepth(depth);
        if (IsStruct(source)) {
            if (!IsStruct(destination))
                Fail("Source is a struct but destination is not a struct (=" + TypeOf(destination) + ")");
            Members members(source, false, names_);
            for (uint32_t i = 0; i < members.size(); ++i) {
                const char* name;
                const RValue got = members.Get(i, &name);
                if (shallow && !IsNumeric(got)) continue;
                Held s, d;
                RValue_Assign(s.get(), &got);
                const int32_t id = members.Id(i);
                if (const RValue* cell = OwnMember(destination, id)) RValue_Assign(d.get(), cell);
                AddOne(
                    *s.get(), d, ignore, depth,
                    [&](const RValue& v) { destination.obj->SetVar(id, ARRAY_WHOLE_VALUE_INDEX, &v); },
                    [&] { return OwnMember(destination, id); });
            }
        } else if (source.kind == KIND_ARRAY) {
            if (destination.kind != KIND_ARRAY)
                Fail("Source is an array but destination is not an array (=" + TypeOf(destination) + ")");
            Elements elements(source);
            Grow(destination, elements.size());
            Held target;
            RValue_Assign(target.get(), &destination);
            for (uint32_t i = 0; i < elements.size(); ++i) {
                const RValue got = elements.Get(i);
                if (shallow && !IsNumeric(got)) continue;
                Held s, d;
                RValue_Assign(s.get(), &got);
                RValue_Assign(d.get(), &destination.arr->elements[i]);
                AddOne(
                    *s.get(), d, ignore, depth,
                    [&](const RValue& v) { Array_StoreElement(target.get(), &v, nullptr, int32_t(i)); },
                    [&] { return &destination.arr->elements[i]; });
            }
        } else {
            Fail("Source data structure is not a struct or array");
        }
    }

    // __PlumeMerge: the merged value into *out (holding nothing counted).
    void Merge(const RValue& source, const RValue& destination, bool take, RValue* out, int32_t depth) {
        if (IsStruct(source)) {
            if (!IsStruct(destination)) return (void)RValue_Assign(out, take ? &source : &destination);
            CheckDepth(depth);
            Members members(source, false, names_);
            for (uint32_t i = 0; i < members.size(); ++i) {
                const char* name;
                Held v, merged;
                const RValue got = members.Get(i, &name);
                RValue_Assign(v.get(), &got);
                const int32_t id = members.Id(i);
                if (const RValue* cell = OwnMember(destination, id)) {
                    Held d;
                    RValue_Assign(d.get(), cell);
                    Merge(*v.get(), *d.get(), take, merged.get(), depth + 1);
                    destination.obj->SetVar(id, ARRAY_WHOLE_VALUE_INDEX, merged.get());
                } else {
                    destination.obj->SetVar(id, ARRAY_WHOLE_VALUE_INDEX, v.get());
                }
            }
        } else if (source.kind == KIND_ARRAY) {
            if (destination.kind != KIND_ARRAY) return (void)RValue_Assign(out, take ? &source : &destination);
            CheckDepth(depth);
            Elements elements(source);
            const uint32_t had = Length(destination);
            Grow(destination, elements.size());
            Held target;
            RValue_Assign(target.get(), &destination);
            for (uint32_t i = 0; i < elements.size(); ++i) {
                Held v, merged;
                const RValue got = elements.Get(i);
                RValue_Assign(v.get(), &got);
                if (i < had) {
                    Held d;
                    RValue_Assign(d.get(), &destination.arr->elements[i]);
                    Merge(*v.get(), *d.get(), take, merged.get(), depth + 1);
                } else {
                    RValue_Assign(merged.get(), v.get());  // a slot the array grew by
                }
                Array_StoreElement(target.get(), merged.get(), nullptr, int32_t(i));
            }
        } else {
            return (void)RValue_Assign(out, &source);
        }
        RValue_Assign(out, &destination);
    }

    [[noreturn]] static void Fail(const std::string& text) { throw Failure{"Plume:\n" + text}; }
    std::string TypeOf(const RValue& v) const {
        const kvl::Value name = f_.Call(b_typeof, kvl::Value(v));
        return name.Text() ? name.Text() : "";
    }

private:
    // One member or element of a deep add: s into d (the destination's value
    // there, undefined when it has none), a new or changed value stored;
    // `load` finds what the destination then holds there.
    template <class Store, class Load>
    void AddOne(const RValue& s, Held& d, bool ignore, int32_t depth, Store&& store, Load&& load) {
        if (IsStruct(s) || s.kind == KIND_ARRAY) {
            const bool isStruct = IsStruct(s);
            if (isStruct ? !IsStruct(*d.get()) : d->kind != KIND_ARRAY) {
                d.Reset();
                if (isStruct) NewStruct(d.get());
                else NewArray(d.get());
                store(*d.get());
                // Walk on into what the destination holds (a store may keep
                // an array of its own).
                d.Reset();
                if (const RValue* stored = load()) RValue_Assign(d.get(), stored);
            }
            Add(s, *d.get(), ignore, false, depth + 1);
        } else if (IsNumeric(s)) {
            Held sum;
            Sum(d.get(), s, sum.get());
            store(*sum.get());
        } else if (!ignore) {
            Fail("A value in the source data structure is not a number");
        }
    }
    // d + s, a d that is no number counting as 0.
    void Sum(const RValue* d, const RValue& s, RValue* out) const {
        const kvl::Value left = d && IsNumeric(*d) ? kvl::Value(*d) : kvl::Value(0);
        const kvl::Value right(s);
        const WalkRoot sum(left + right);
        RValue_Assign(out, &sum.get());
    }

    static const RValue* OwnMember(const RValue& s, int32_t id) {
        const RValue* cell = s.obj->FindSlot(id);
        return cell && RValue_GetKind(cell) != KIND_UNSET ? cell : nullptr;
    }
    static uint32_t Length(const RValue& a) { return a.arr ? uint32_t(a.arr->length) : 0; }
    // array_resize up to n when shorter.
    static void Grow(const RValue& a, uint32_t n) {
        if (a.arr && Length(a) < n) Array_Resize(a.arr, int32_t(n));
    }

    const kvl::Frame& f_;
    VariableNames names_;
};

}  // namespace

}  // namespace plume

using namespace plume;

// function PlumeDeepAdd(source, destination, ignoreNonNumbers = false)
KVL_SCRIPT(kvl_Script_PlumeDeepAdd) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value ignore = args[2];
    if (f.Line(1), ignore.IsUndefined()) ignore = false;
    f.Line(2), Guarded(f, [&] {
        const WalkRoot source(args[0]), destination(args[1]);
        Combiner(f).Add(source.get(), destination.get(), ignore.AsBool(), false, 0);
        return kvl::Value();
    });
    return f.Return();
}

// function PlumeShallowAdd(source, destination)
KVL_SCRIPT(kvl_Script_PlumeShallowAdd) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(1), Guarded(f, [&] {
        const WalkRoot source(args[0]), destination(args[1]);
        Combiner(f).Add(source.get(), destination.get(), false, true, 0);
        return kvl::Value();
    });
    return f.Return();
}

// function __PlumeMerge(source, destination, takeSource)
KVL_SCRIPT(kvl_Script___PlumeMerge) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value take = args[2];
    return f.Line(1), f.Return(Guarded(f, [&] {
               const WalkRoot source(args[0]), destination(args[1]);
               Held merged;
               Combiner(f).Merge(source.get(), destination.get(), take.AsBool(), merged.get(), 0);
               return merged.Value();
           }));
}

// function PlumeMerge(source, destination, takeSource = false)
KVL_SCRIPT(kvl_Script_PlumeMerge) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value take = args[2];
    if (f.Line(1), take.IsUndefined()) take = false;
    f.Line(2), Guarded(f, [&] {
        const WalkRoot source(args[0]), destination(args[1]);
        const Combiner combiner(f);
        const RValue& d = destination.get();
        if (IsStruct(d)) {
            if (!IsStruct(source.get()))
                Combiner::Fail("Root destination data structure is a struct but source is not (typeof=" +
                               combiner.TypeOf(source.get()) + ")");
        } else if (d.kind == KIND_ARRAY) {
            if (source.get().kind != KIND_ARRAY)
                Combiner::Fail("Root destination data structure is an array but source is not (typeof=" +
                               combiner.TypeOf(source.get()) + ")");
        } else {
            Combiner::Fail("Root destination data structure is not a struct or an array");
        }
        return kvl::Value();
    });
    f.Line(3), f.Call(kvl_Script___PlumeMerge, args[0], args[1], take);
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_PlumeDeepAdd) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeDeepAdd);
    f.Line(2), PLUME_BIND(PlumeShallowAdd);
    f.Line(3), PLUME_BIND(PlumeMerge);
    f.Line(4), PLUME_BIND(__PlumeMerge);
    return f.Return();
}
