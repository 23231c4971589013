// Native grid access of the layout stages.
#include "lib/vorozera/gen/rows.h"

#include "lib/vorozera/vorozera.h"

namespace vorozera {

void StageGrid::Reserve(const kvl::Frame& f, int32_t x) {
    CDS_Grid* g = DsGrid_Find(id_);
    if (!g || x < g->width) return;
    const int32_t width = std::max(x + 1, g->width * 2);
    f.Call(b_ds_grid_resize, id_, width, g->height);
    Refresh();
}

}  // namespace vorozera
