// PlumeBufferReadTilemapNew and PlumeBufferReadTilemapOverwrite: a tilemap
// record (x and y as f64, width and height as u32, the tileset's name, then
// the cells' tile data as u32, column by column) onto a room layer. The
// whole record is checked against the bytes left before the layer or the
// tilemap is touched, so a cut record leaves nothing half-made.
#include <cstring>
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/native.h"
#include "lib/plume/tilemap.h"
#include "runner/base/asset.h"
#include "runner/code/builtins.h"

namespace plume {

namespace {

constexpr int32_t kF64 = 9, kU32 = 5, kString = 11;
constexpr int kSeekStart = 0;

}  // namespace

void ReadTilemapHead(Cursor& c, TilemapHead* head) {
    c.Read(kF64, head->x.get());
    c.Read(kF64, head->y.get());
    c.Read(kU32, head->width.get());
    c.Read(kU32, head->height.get());
    c.Read(kString, head->tileset.get());
    head->columns = RepeatCount(static_cast<uint64_t>(RValue_ToInt64(head->width.get())));
    head->rows = RepeatCount(static_cast<uint64_t>(RValue_ToInt64(head->height.get())));
}

// The cells, column by column, onto the tilemap: the bytes for all of them
// are checked before the first is set.
void ReadTilemapCells(const kvl::Frame& f, Cursor& c, const TilemapHead& head, const kvl::Value& tilemap) {
    c.Need(uint64_t(head.columns) * uint64_t(head.rows), 4);
    IBuffer* b = c.buffer();
    // Unaligned in a buffer that does not wrap, every word lies at the
    // position: read in place (the bytes were checked above).
    const bool inPlace = b->alignment == 1 && b->type != BUFFER_WRAP;
    for (int32_t x = 0; x < head.columns; ++x)
        for (int32_t y = 0; y < head.rows; ++y) {
            uint32_t word;
            if (inPlace) {
                std::memcpy(&word, b->data + b->position, 4);
                b->position += 4;
            } else {
                word = c.U32();
            }
            // A u32 as buffer_read gives it: an int64.
            const kvl::Value tile = kvl::Int64(word);
            f.Call(b_tilemap_set, tilemap, tile, x, y);
        }
}

}  // namespace plume

using namespace plume;

// function PlumeBufferReadTilemapNew(buffer, offset, layer)
KVL_SCRIPT(kvl_Script_PlumeBufferReadTilemapNew) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    const bool offsetGiven = !kvl::Value(args[1]).IsUndefined();
    kvl::Value old = (f.Line(2), f.Call(b_buffer_tell, args[0]));
    if (offsetGiven) f.Line(3), f.Call(b_buffer_seek, args[0], kSeekStart, args[1]);
    kvl::Value layer = args[2];
    f.Line(4), Guarded(f, [&] {
        IBuffer* b = BufferOf(args[0]);
        Cursor c(b);
        TilemapHead head;
        ReadTilemapHead(c, &head);
        const char* name = RValue_StringText(head.tileset.get());
        int32_t kind = -1;
        const int32_t index = Asset_FindByName(name, &kind);
        if (index < 0) throw Failure{std::string("Plume:\nTileset \"") + name + "\" not found\n "};
        if (kind != ASSET_TILESET) throw Failure{std::string("Plume:\nAsset \"") + name + "\" is not a tileset\n "};
        // Nothing is made for a record cut short.
        c.Need(uint64_t(head.columns) * uint64_t(head.rows), 4);
        const kvl::Value x = head.x.Value(), y = head.y.Value(), w = head.width.Value(), h = head.height.Value();
        kvl::Value tilemap = f.Call(b_layer_tilemap_create, layer, x, y, index, w, h);
        ReadTilemapCells(f, c, head, tilemap);
        if (offsetGiven) b->position = static_cast<uint32_t>(old.AsInt());
        return kvl::Value();
    });
    return f.Return();
}

// function PlumeBufferReadTilemapOverwrite(buffer, offset, tilemap, setPosition)
KVL_SCRIPT(kvl_Script_PlumeBufferReadTilemapOverwrite) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 4);
    const bool offsetGiven = !kvl::Value(args[1]).IsUndefined();
    kvl::Value old = (f.Line(2), f.Call(b_buffer_tell, args[0]));
    if (offsetGiven) f.Line(3), f.Call(b_buffer_seek, args[0], kSeekStart, args[1]);
    kvl::Value tilemap = args[2];
    const bool setPosition = static_cast<bool>(kvl::Value(args[3]));
    f.Line(4), Guarded(f, [&] {
        IBuffer* b = BufferOf(args[0]);
        Cursor c(b);
        TilemapHead head;
        ReadTilemapHead(c, &head);
        // The tilemap keeps its own tileset: the name is not looked up. Nothing
        // changes for a record cut short.
        c.Need(uint64_t(head.columns) * uint64_t(head.rows), 4);
        kvl::Value width = f.Call(b_tilemap_get_width, tilemap);
        kvl::Value height = f.Call(b_tilemap_get_height, tilemap);
        const kvl::Value readWidth = head.width.Value(), readHeight = head.height.Value();
        if (width != readWidth || height != readHeight) {
            kvl::Value w = f.Call(b_string, readWidth);
            kvl::Value h = f.Call(b_string, readHeight);
            kvl::Value cw = f.Call(b_string, width);
            kvl::Value ch = f.Call(b_string, height);
            std::string line = "Plume: Warning! Tilemap size mismatch (read as ";
            for (const char* part : {w.Text(), " x ", h.Text(), ", currently ", cw.Text(), " x ", ch.Text(), ")"})
                line.append(part ? part : "");
            DebugMessage(line.c_str());
        }
        if (width > readWidth || height > readHeight) f.Call(b_tilemap_clear, tilemap, 0);
        if (setPosition) {
            const kvl::Value x = head.x.Value(), y = head.y.Value();
            f.Call(b_tilemap_x, tilemap, x);
            f.Call(b_tilemap_y, tilemap, y);
        }
        ReadTilemapCells(f, c, head, tilemap);
        if (offsetGiven) b->position = static_cast<uint32_t>(old.AsInt());
        return kvl::Value();
    });
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_PlumeBufferReadTilemapNew) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferReadTilemapNew);
    f.Line(2), PLUME_BIND(PlumeBufferReadTilemapOverwrite);
    return f.Return();
}
