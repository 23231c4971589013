// The tilemap record's head, for the readers and the fuzz target.
#pragma once
#include <cstdint>

#include "lib/plume/native.h"

namespace plume {

struct TilemapHead {
    Held x, y, width, height, tileset;  // as buffer_read gives them
    int32_t columns = 0, rows = 0;      // the cell loops' counts
};

// x, y, width, height and the tileset's name at the cursor; raises the
// buffer's read error for a head cut short.
void ReadTilemapHead(Cursor& c, TilemapHead* head);

}  // namespace plume
