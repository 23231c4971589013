// PlumeBufferWriteTilemap: a tilemap element as the record the tilemap
// readers read (tilemap.h): its position as two f64, its width and height in
// cells as u32, its tileset's name, then every cell's tile data as u32,
// column by column. Written in script form, every write checked (writer.h).
#include "lib/plume/binder.h"
#include "lib/plume/writer.h"

using namespace plume;

// function PlumeBufferWriteTilemap(buffer, tilemap)
KVL_SCRIPT(kvl_Script_PlumeBufferWriteTilemap) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value buffer = args[0], tilemap = args[1];
    constexpr int32_t kU32 = 5, kF64 = 9, kString = 11;
    Guarded(f, [&] {
        f.Line(1), f.Call(b_buffer_tell, buffer);
        kvl::Value width = (f.Line(2), f.Call(b_tilemap_get_width, tilemap));
        kvl::Value height = (f.Line(3), f.Call(b_tilemap_get_height, tilemap));
        const ScriptOut out(f, buffer);
        kvl::Value x = (f.Line(4), f.Call(b_tilemap_get_x, tilemap));
        out.Write(kF64, x);
        kvl::Value y = (f.Line(5), f.Call(b_tilemap_get_y, tilemap));
        out.Write(kF64, y);
        f.Line(6), out.Write(kU32, width);
        f.Line(7), out.Write(kU32, height);
        kvl::Value tileset = (f.Line(8), f.Call(b_tilemap_get_tileset, tilemap));
        kvl::Value name = f.Call(b_tileset_get_name, tileset);
        out.Write(kString, name);
        for (kvl::Value i = 0; f.Line(9), i < width; i += 1)
            for (kvl::Value j = 0; f.Line(10), j < height; j += 1) {
                kvl::Value data = (f.Line(11), f.Call(b_tilemap_get, tilemap, i, j));
                out.Write(kU32, data);
            }
        return kvl::Value();
    });
    return f.Return();
}

PLUME_BINDER(PlumeBufferWriteTilemap)
