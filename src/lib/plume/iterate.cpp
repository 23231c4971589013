// PlumeForeach and PlumeDeepForeachStruct: a script's function called for the
// items of a container. PlumeForeach walks one level of a struct, an array,
// or a ds list, map or grid named by its kind (2, 1, 5), always with three
// arguments; PlumeDeepForeachStruct calls it for every struct member at every
// depth, a member before what lies inside it. Loop counts are read once
// before each loop, so a callback that changes the container changes
// nothing about how many calls are made. A tree nested deeper than the
// writers' limit (one that holds itself) raises their depth error.
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/writer.h"

namespace plume {

namespace {

constexpr int kDsMap = 1, kDsList = 2, kDsGrid = 5;

void Foreach(const kvl::Frame& f, const kvl::Value& value, const kvl::Value& callback, const kvl::Value& kind) {
    kvl::Value isStruct = f.Call(b_is_struct, value);
    if (isStruct) {
        kvl::Value names = f.Call(b_variable_struct_get_names, value);
        const int32_t n = kvl::Length(names).AsInt();
        for (int32_t i = 0; i < n; ++i) {
            kvl::Value name = kvl::At(names, i);
            kvl::Value member = f.Call(b_variable_struct_get, value, name);
            f.CallMethod(callback, member, i, name);
        }
        return;
    }
    kvl::Value isArray = f.Call(b_is_array, value);
    if (isArray) {
        const int32_t n = kvl::Length(value).AsInt();
        for (int32_t i = 0; i < n; ++i) {
            kvl::Value element = kvl::At(value, i);
            f.CallMethod(callback, element, i, kvl::Undefined());
        }
        return;
    }
    if (kind == kDsList) {
        const int32_t n = f.Call(b_ds_list_size, value).AsInt();
        for (int32_t i = 0; i < n; ++i) {
            kvl::Value item = f.Call(b_ds_list_find_value, value, i);
            f.CallMethod(callback, item, i, kvl::Undefined());
        }
    } else if (kind == kDsMap) {
        kvl::Value key = f.Call(b_ds_map_find_first, value);
        const int32_t n = f.Call(b_ds_map_size, value).AsInt();
        for (int32_t i = 0; i < n; ++i) {
            kvl::Value item = f.Call(b_ds_map_find_value, value, key);
            f.CallMethod(callback, item, i, key);
            key = f.Call(b_ds_map_find_next, value, key);
        }
    } else if (kind == kDsGrid) {
        const int32_t w = f.Call(b_ds_grid_width, value).AsInt();
        const int32_t h = f.Call(b_ds_grid_height, value).AsInt();
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                kvl::Value cell = f.Call(b_ds_grid_get, value, x, y);
                f.CallMethod(callback, cell, x, y);
            }
        }
    } else {
        kvl::Value type = f.Call(b_typeof, value);
        kvl::Value shown = f.Call(b_string, type);
        const std::string text =
            std::string("Plume:\nCannot iterate over datatype \"") + (shown.Text() ? shown.Text() : "") + "\"\n ";
        f.Call(b_show_error, kvl::String(text.c_str()), false);
    }
}

void DeepForeach(const kvl::Frame& f, const kvl::Value& value, const kvl::Value& callback, int32_t depth) {
    kvl::Value isStruct = f.Call(b_is_struct, value);
    if (isStruct) {
        CheckDepth(depth);
        kvl::Value names = f.Call(b_variable_struct_get_names, value);
        const int32_t n = kvl::Length(names).AsInt();
        for (int32_t i = 0; i < n; ++i) {
            kvl::Value name = kvl::At(names, i);
            kvl::Value member = f.Call(b_variable_struct_get, value, name);
            f.CallMethod(callback, member, i, name);
            // Into the value the callback was given, whatever it stored since.
            DeepForeach(f, member, callback, depth + 1);
        }
        return;
    }
    kvl::Value isArray = f.Call(b_is_array, value);
    if (isArray) {
        CheckDepth(depth);
        // array_length is read at each turn, as the script's loop reads it.
        for (int32_t i = 0; i < kvl::Length(value).AsInt(); ++i) {
            kvl::Value element = kvl::At(value, i);
            DeepForeach(f, element, callback, depth + 1);
        }
    }
}

}  // namespace

}  // namespace plume

using namespace plume;

// function PlumeForeach(value, callback, dsType = undefined)
KVL_SCRIPT(kvl_Script_PlumeForeach) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value kind = args[2];
    f.Line(1), Foreach(f, args[0], args[1], kind);
    return f.Return();
}

// function PlumeDeepForeachStruct(value, callback)
KVL_SCRIPT(kvl_Script_PlumeDeepForeachStruct) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(1), Guarded(f, [&] {
        DeepForeach(f, args[0], args[1], 0);
        return kvl::Value();
    });
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_PlumeForeach) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeForeach);
    f.Line(2), PLUME_BIND(PlumeDeepForeachStruct);
    return f.Return();
}
