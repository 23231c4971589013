// instance_create and object_get_depth: the game creates its instances without
// naming a depth or a layer; the depth comes from a table that the start-up
// script __global_object_depths fills (every object's depth there is 0).
#include "game/refs.h"
#include "kvl/kvl.h"

// function instance_create(x, y, object) {
//     var depth = object_get_depth(object);
//     return instance_create_depth(x, y, depth, object);
// }
KVL_SCRIPT(kvl_Script_instance_create) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value depth = (f.Line(2), f.Call(kvl_Script_object_get_depth, args[2]));
    return f.Line(3), f.Return(f.Call(b_instance_create_depth, args[0], args[1], depth, args[2]));
}

// function object_get_depth(object) {
//     var result = 0;
//     if (object >= 0 && object < array_length(global.__objectID2Depth))
//         result = global.__objectID2Depth[object];
//     return result;
// }
KVL_SCRIPT(kvl_Script_object_get_depth) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value depth = (f.Line(2), 0);
    kvl::Value table = kvl::Global(v___objectID2Depth);
    // Anything but a number or a reference (undefined, a text) is outside the table.
    const uint32_t kind = kvl::Value(args[0]).Kind();
    const bool number = kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_REF;
    if (f.Line(3), number && args[0] >= 0 && args[0] < kvl::Length(table)) {
        f.Line(4), depth = kvl::At(table, args[0]);
    }
    return f.Line(5), f.Return(depth);
}

// function __global_object_depths() {
//     global.__objectDepths = [0, 0];
//     global.__objectNames = ["oKNT", "oBJORTFX"];
//     global.__objectID2Depth = [];
//     for (var i = 0; i < array_length(global.__objectNames); i++) {
//         var index = asset_get_index(global.__objectNames[i]);
//         if (index >= 0) global.__objectID2Depth[index] = global.__objectDepths[i];
//     }
// }
KVL_SCRIPT(kvl_GlobalScript___global_object_depths) {
    kvl::Frame f(self, other, result);
    f.Line(2), kvl::Global(v___objectDepths) = f.Array(0, 0);
    f.Line(3), kvl::Global(v___objectNames) = f.Array("oKNT"_k, "oBJORTFX"_k);
    f.Line(4), kvl::Global(v___objectID2Depth) = f.Array();
    kvl::Value names = kvl::Global(v___objectNames);
    for (kvl::Value i = (f.Line(5), 0); i < kvl::Length(names); i += 1) {
        kvl::Value index = (f.Line(6), f.Call(b_asset_get_index, kvl::At(names, i)));
        if (f.Line(7), index >= 0) {
            kvl::Value depths = kvl::Global(v___objectDepths);
            f.Call(b_array_set, kvl::Global(v___objectID2Depth), index, kvl::At(depths, i));
        }
    }
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_instance_create) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v_instance_create) = kvl::Method(kvl_Script_instance_create, self);
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_object_get_depth) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v_object_get_depth) = kvl::Method(kvl_Script_object_get_depth, self);
    return f.Return();
}
