// What the element's drawing, its model lookup and the page writer need of
// its regions.
#pragma once
#include <vector>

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

// One box of a page's region table: the index of its record in the page's
// region records, and its edges.
struct RegionTableBox {
    double record;
    double x1, y1, x2, y2;
};

// The page's region table, which the hit test walks instead of the records:
// the boxes in the order the test visits them (the last record's first, each
// record's in its own order), made by the page writer once the page's
// records are complete. It holds while the page's region array is the one
// it was made from; the page's flush drops it, and so does handing the
// records out (region_get_bboxes), since the caller may change them.
void MakeRegionTable(const kvl::Frame& f, const kvl::Value& page, const std::vector<RegionTableBox>& boxes);
void DropRegionTable(const kvl::Frame& f, const kvl::Value& page);

}  // namespace vorozera
