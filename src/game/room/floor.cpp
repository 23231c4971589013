// The title room's creation code: its floor from floor.bin beside the game,
// a tilemap record (the build writes one from the room's own tile layer), so
// a game's floor can be changed without rebuilding its data file.
#include "game/refs.h"
#include "kvl/kvl.h"

// if (!file_exists("floor.bin")) return;
// var buffer = buffer_load("floor.bin");
// var floor = layer_tilemap_get_id("Tiles");
// var named = buffer_peek(buffer, 24, buffer_string);
// var own = tileset_get_name(tilemap_get_tileset(floor));
// if (named != own) {
//     show_debug_message("Driftglass: floor.bin holds tiles of " + string(named) + ", not of " + own + "; the floor
//     stays as described");
// } else {
//     try {
//         PlumeBufferReadTilemapOverwrite(buffer, 0, floor);
//     } catch (e) {
//         show_debug_message("Driftglass: floor.bin not read: " + e.message);
//     }
// }
// buffer_delete(buffer);
KVL_EVENT(kvl_RoomCC_rm_title_0_Create) {
    kvl::Frame f(self, other);
    constexpr int kString = 11, kNameAt = 24;
    kvl::Value found = (f.Line(1), f.Call(b_file_exists, "floor.bin"_k));
    if (!found) return;
    kvl::Value buffer = (f.Line(2), f.Call(b_buffer_load, "floor.bin"_k));
    kvl::Value floor = (f.Line(3), f.Call(b_layer_tilemap_get_id, "Tiles"_k));
    kvl::Value named = (f.Line(4), f.Call(b_buffer_peek, buffer, kNameAt, kString));
    kvl::Value tileset = (f.Line(5), f.Call(b_tilemap_get_tileset, floor));
    kvl::Value own = f.Call(b_tileset_get_name, tileset);
    if (f.Line(6), named != own) {
        kvl::Value text = (f.Line(7), f.Call(b_string, named));
        f.Call(b_show_debug_message, "Driftglass: floor.bin holds tiles of "_k + text + ", not of "_k + own +
                                         "; the floor stays as described"_k);
    } else {
        try {
            kvl::TryBlock block;
            kvl::Value overwrite = (f.Line(10), kvl::Global(plume::v_PlumeBufferReadTilemapOverwrite));
            f.CallMethod(overwrite, buffer, 0, floor);
        } catch (const kvl::Exception& e) {
            kvl::Value err = e.value;
            kvl::Value message = (f.Line(12), f.Of(err, v_message));
            f.Call(b_show_debug_message, "Driftglass: floor.bin not read: "_k + message);
        }
    }
    f.Line(15), f.Call(b_buffer_delete, buffer);
}
