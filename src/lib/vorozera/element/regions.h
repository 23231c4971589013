// What the element's drawing and model lookup need of its regions.
#pragma once
#include "lib/vorozera/vorozera.h"

namespace vorozera {

// The page of the model the element's regions, events and boxes read: its
// current page, the last one when a rebuild left fewer (as draw does), or -1
// when the model has no pages.
int32_t ElementPageIndex(kvl::Frame& f, const kvl::Value& model);

// The active region's glyph range taken again from the current page of the
// model (self is the element), after a page turn or a rebuild; -1 to -1,
// tinting nothing, when that page has no region of the name.
void RefreshActiveRegionRange(kvl::Frame& f, const kvl::Value& model);

}  // namespace vorozera
