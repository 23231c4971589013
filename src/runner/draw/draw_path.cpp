#include "runner/draw/draw_path.h"

#include <algorithm>
#include <vector>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/draw_textures.h"
#include "runner/gfx/batch.h"
#include "runner/world/path.h"

namespace {
// Kept between calls so that drawing a path every frame allocates nothing.
std::vector<float> g_points;
}  // namespace

void Draw_Path(const CPath& path, float x, float y, bool absolute) {
    KV_ASSERT(Thread_IsMain());
    g_points.clear();
    path.GetDrawPoints(x, y, absolute, &g_points);
    const int32_t count = int32_t(g_points.size() / 2);
    if (count < 2) return;
    const uint32_t colour = Draw_GetColour();
    const float z = Draw_Depth();
    // A batch holds at most kMaxBatchVertices; each further piece starts at
    // the point the one before ended on, so the strip stays joined.
    for (int32_t first = 0; first < count - 1;) {
        const int32_t n = std::min(count - first, kMaxBatchVertices);
        auto* v =
            static_cast<VertexPC*>(Graphics_AllocVerts(kPrim_LineStrip, Draw_WhiteTexture(), sizeof(VertexPC), n));
        if (!v) return;
        for (int32_t i = 0; i < n; ++i)
            v[i] = {g_points[size_t(first + i) * 2], g_points[size_t(first + i) * 2 + 1], z, colour};
        first += n - 1;
    }
}
