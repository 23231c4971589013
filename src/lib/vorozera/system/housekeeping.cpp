// The library's housekeeping, once a frame from the time source start-up
// made: the frame counter, the watch on the system pausing the game, the
// expiry of elements not drawn for ten frames, the pruning of dead cache
// names and the release of the vertex buffers and grids of pages the
// collector took. Each list is walked a few entries a frame from a cursor
// kept between frames (the square root of its length, at least three), so a
// frame's share stays small however many texts there are.
//
// vorozera_flush_everything empties both caches at once and frees every
// deferred buffer and grid. Every element still alive is marked flushed
// first, cached or not (an expired element a script still holds would
// otherwise draw from buffers freed under it), and so is every live model.
#include <algorithm>
#include <cmath>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

constexpr double kElementTimeout = 10;
constexpr double kMinimumBudget = 3;

// One tick's walk of a list from the cursor kept in `cursor`: the budget's
// entries examined from the cursor towards the front, wrapping to the end.
// `examine(c)` looks at the entry at c and deletes it (with its partners)
// when it must go.
template <class Examine>
void CursorWalk(ZZObjectBase* statics, const CodeLinkVarRef& list, const CodeLinkVarRef& cursor,
                Examine&& examine) {
    kvl::Value entries = kvl::Field(statics, list);
    const double n = entries.Kind() == KIND_ARRAY ? kvl::Value(kvl::Length(entries)).AsReal() : 0;
    double c = std::min(kvl::Value(kvl::Field(statics, cursor)).AsReal(), n);
    const double budget = std::max(kMinimumBudget, std::ceil(std::sqrt(n)));
    for (double k = 0; k < budget; ++k) {
        c -= 1;
        if (c < 0) c += kvl::Value(kvl::Length(entries)).AsReal();
        if (c < 0) {
            c = 0;
            break;
        }
        examine(c);
    }
    kvl::Field(statics, cursor) = c;
}

// A cache name's entry in a dictionary of weak references: kept while the
// entry is alive, else removed with the name.
void PruneName(const kvl::Frame& f, ZZObjectBase* statics, const CodeLinkVarRef& names,
               const CodeLinkVarRef& dictionary, double c) {
    kvl::Value list = kvl::Field(statics, names);
    kvl::Value dict = kvl::Field(statics, dictionary);
    kvl::Value name = kvl::At(list, c);
    kvl::Value weak = f.Call(b_variable_struct_get, dict, name);
    if (!weak.IsUndefined() && f.Call(b_weak_ref_alive, weak)) return;
    f.Call(b_variable_struct_remove, dict, name);
    f.Call(b_array_delete, list, c, 1);
}

// A deferred resource whose page the collector took: freed, and out of both
// lists.
void ReleaseIfDead(const kvl::Frame& f, ZZObjectBase* statics, const CodeLinkVarRef& refs,
                   const CodeLinkVarRef& ids, const CodeLinkBuiltinRef& destroy, double c) {
    kvl::Value pages = kvl::Field(statics, refs);
    kvl::Value weak = kvl::At(pages, c);
    if (f.Call(b_weak_ref_alive, weak)) return;
    kvl::Value resources = kvl::Field(statics, ids);
    kvl::Value id = kvl::At(resources, c);
    f.Call(destroy, id);
    f.Call(b_array_delete, pages, c, 1);
    f.Call(b_array_delete, resources, c, 1);
}

}  // namespace

// function __vorozera_tick()
KVL_SCRIPT(kvl_Script___vorozera_tick) {
    kvl::Frame f(self, other, result);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_tick>([](ZZObjectBase* s) {
        kvl::Field(s, v__vorozera_state) = kvl::Undefined();
        kvl::Field(s, v__os_is_paused) = kvl::Undefined();
    });
    if (f.Line(2), kvl::Value(kvl::Field(statics, v__vorozera_state)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        kvl::Value caches = f.Of(system, v___cache_state);
        f.Line(3), kvl::Field(statics, v__vorozera_state) = f.Of(system, v___state);
        f.Line(4), kvl::Field(statics, v__cache_state) = caches;
        const CodeLinkVarRef* members[][2] = {
            {&v__ecache_array, &v___ecache_array},         {&v__ecache_dict, &v___ecache_dict},
            {&v__ecache_weak_array, &v___ecache_weak_array}, {&v__ecache_name_array, &v___ecache_name_array},
            {&v__mcache_dict, &v___mcache_dict},           {&v__mcache_name_array, &v___mcache_name_array},
            {&v__gc_vbuff_refs, &v___gc_vbuff_refs},       {&v__gc_vbuff_ids, &v___gc_vbuff_ids},
            {&v__gc_grid_refs, &v___gc_grid_refs},         {&v__gc_grid_ids, &v___gc_grid_ids}};
        for (const auto& m : members) f.Line(5), kvl::Field(statics, *m[0]) = f.Of(caches, *m[1]);
        for (const CodeLinkVarRef* cursor : {&v__ecache_list_index, &v__ecache_weak_index, &v__ecache_name_index,
                                             &v__mcache_name_index, &v__vbuff_index, &v__grid_index})
            f.Line(6), kvl::Field(statics, *cursor) = 0;
    }

    // The frame counter.
    kvl::Value state = (f.Line(9), kvl::Field(statics, v__vorozera_state));
    f.Of(state, v___frames) += 1;
    kvl::Value frame = f.Of(state, v___frames);

    // The system paused or resumed the game: the animation properties go to
    // the shader again at the next draw.
    kvl::Value paused = (f.Line(12), f.Call(b_os_is_paused));
    if (paused != kvl::Field(statics, v__os_is_paused)) {
        f.Line(13), kvl::Field(statics, v__os_is_paused) = paused;
        f.Line(14), f.Of(state, v___shader_anim_desync) = true;
        f.Line(15), f.Of(state, v___shader_anim_desync_to_default) = true;
    }

    // Elements not drawn for ten frames leave the cache; whoever holds one
    // may still use it.
    f.Line(18), CursorWalk(statics, v__ecache_array, v__ecache_list_index, [&](double c) {
        kvl::Value elements = kvl::Field(statics, v__ecache_array);
        kvl::Value element = kvl::At(elements, c);
        kvl::Value last = f.Of(element, v___last_drawn);
        if (!(last + kElementTimeout < frame)) return;
        f.Call(b_array_delete, elements, c, 1);
        kvl::Value dict = kvl::Field(statics, v__ecache_dict);
        kvl::Value name = f.Of(element, v___cache_name);
        f.Call(b_variable_struct_remove, dict, name);
    });

    // One entry of the weak list a frame: a dead one goes.
    kvl::Value weakArray = (f.Line(21), kvl::Field(statics, v__ecache_weak_array));
    const double weakCount = kvl::Value(kvl::Length(weakArray)).AsReal();
    if (weakCount > 0) {
        const double next = std::fmod(kvl::Value(kvl::Field(statics, v__ecache_weak_index)).AsReal() + 1, weakCount);
        f.Line(22), kvl::Field(statics, v__ecache_weak_index) = next;
        kvl::Value weak = kvl::At(weakArray, next);
        if (f.Line(23), !f.Call(b_weak_ref_alive, weak)) f.Call(b_array_delete, weakArray, next, 1);
    }

    // Names whose element or model is gone.
    f.Line(26), CursorWalk(statics, v__ecache_name_array, v__ecache_name_index,
                           [&](double c) { PruneName(f, statics, v__ecache_name_array, v__ecache_dict, c); });
    f.Line(27), CursorWalk(statics, v__mcache_name_array, v__mcache_name_index,
                           [&](double c) { PruneName(f, statics, v__mcache_name_array, v__mcache_dict, c); });

    // The buffers and grids of pages the collector took without their flush.
    f.Line(30), CursorWalk(statics, v__gc_vbuff_refs, v__vbuff_index, [&](double c) {
        ReleaseIfDead(f, statics, v__gc_vbuff_refs, v__gc_vbuff_ids, b_vertex_delete_buffer, c);
    });
    f.Line(31), CursorWalk(statics, v__gc_grid_refs, v__grid_index, [&](double c) {
        ReleaseIfDead(f, statics, v__gc_grid_refs, v__gc_grid_ids, b_ds_grid_destroy, c);
    });
    return f.Return();
}

VOROZERA_BINDER(__vorozera_tick)

// function vorozera_flush_everything()
KVL_SCRIPT(kvl_Script_vorozera_flush_everything) {
    kvl::Frame f(self, other, result);
    kvl::Value system = (f.Line(2), f.Call(kvl_Script___vorozera_initialize));
    kvl::Value caches = f.Of(system, v___cache_state);

    // Every element flushed: the cached ones, then those alive elsewhere.
    kvl::Value elements = (f.Line(5), f.Of(caches, v___ecache_array));
    kvl::Value count = kvl::Length(elements);
    for (kvl::Value i = 0; f.Line(6), i < count; ++i) {
        kvl::Value element = kvl::At(elements, i);
        f.Line(7), f.Of(element, v___flushed) = true;
    }
    kvl::Value weakArray = (f.Line(9), f.Of(caches, v___ecache_weak_array));
    count = kvl::Length(weakArray);
    for (kvl::Value i = 0; f.Line(10), i < count; ++i) {
        kvl::Value weak = kvl::At(weakArray, i);
        kvl::Value element = (f.Line(11), kvl::WeakRefTarget(weak));
        if (!element.IsUndefined()) {
            f.Line(12), f.Of(element, v___flushed) = true;
        }
    }
    // So is every live model, so that none submits or frees a page again.
    kvl::Value models = (f.Line(15), f.Of(caches, v___mcache_dict));
    kvl::Value modelNames = f.Call(b_variable_struct_get_names, models);
    count = kvl::Length(modelNames);
    for (kvl::Value i = 0; f.Line(16), i < count; ++i) {
        kvl::Value name = kvl::At(modelNames, i);
        kvl::Value weak = f.Call(b_variable_struct_get, models, name);
        kvl::Value model = (f.Line(17), kvl::WeakRefTarget(weak));
        if (!model.IsUndefined()) {
            f.Line(18), f.Of(model, v___flushed) = true;
        }
    }

    struct Deferred {
        const CodeLinkVarRef& refs;
        const CodeLinkVarRef& ids;
        const CodeLinkBuiltinRef& destroy;
    };
    for (const Deferred& d : {Deferred{v___gc_vbuff_refs, v___gc_vbuff_ids, b_vertex_delete_buffer},
                              Deferred{v___gc_grid_refs, v___gc_grid_ids, b_ds_grid_destroy}}) {
        kvl::Value ids = (f.Line(22), f.Of(caches, d.ids));
        count = kvl::Length(ids);
        for (kvl::Value i = 0; f.Line(23), i < count; ++i) {
            kvl::Value id = kvl::At(ids, i);
            f.Call(d.destroy, id);
        }
        kvl::Value refs = (f.Line(25), f.Of(caches, d.refs));
        f.Call(b_array_resize, refs, 0);
        f.Call(b_array_resize, ids, 0);
    }

    kvl::Value elementDict = (f.Line(29), f.Of(caches, v___ecache_dict));
    kvl::Value elementNames = f.Call(b_variable_struct_get_names, elementDict);
    count = kvl::Length(elementNames);
    for (kvl::Value i = 0; f.Line(30), i < count; ++i) {
        kvl::Value name = kvl::At(elementNames, i);
        f.Call(b_variable_struct_remove, elementDict, name);
    }
    kvl::Value nameArray = (f.Line(32), f.Of(caches, v___ecache_name_array));
    f.Call(b_array_resize, nameArray, 0);
    f.Call(b_array_resize, elements, 0);

    for (kvl::Value i = 0; f.Line(35), i < kvl::Length(modelNames); ++i) {
        kvl::Value name = kvl::At(modelNames, i);
        f.Call(b_variable_struct_remove, models, name);
    }
    kvl::Value modelNameArray = (f.Line(37), f.Of(caches, v___mcache_name_array));
    f.Call(b_array_resize, modelNameArray, 0);
    return f.Return();
}

VOROZERA_BINDER(vorozera_flush_everything)
