// Native grid access of the layout stages.
#include "lib/vorozera/gen/rows.h"

#include "lib/vorozera/vorozera.h"

namespace vorozera {

void StageGrid::Reserve(const kvl::Frame& f, int32_t x) {
    Refresh();
    if (!grid_ || x < grid_->width) return;
    const int32_t width = std::max(x + 1, grid_->width * 2);
    f.Call(b_ds_grid_resize, id_, width, grid_->height);
    Refresh();
}

}  // namespace vorozera
