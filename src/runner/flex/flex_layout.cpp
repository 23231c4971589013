// The layout: the flexbox algorithm over a tree of nodes.
//
// A node is laid out from the space its parent offers it: an available width
// and height around its margin box, each with a mode (undefined, exactly, at
// most), and the size that its percentages resolve against. A container first
// gives each in-flow child a flex basis, breaks the children into lines,
// grows or shrinks each line's children to fit, places them along the main
// axis (auto margins, then justify-content) and across it (align-self, then
// align-content between lines), sizes itself from its lines where its own size
// is not given, and finally places the absolutely positioned children of
// itself and of its static descendants in its padding box. The same routine
// measures a node without placing its children. Each node keeps its last
// layout and its last measurements, and answers a request from them the way
// the reference does: a leaf that measures itself from any whose size answers
// the request, a container only for the same request (the owner's size is
// not part of a request, so a node's own percentages keep what its first
// answer took). The reference's other habits that a layout shows are kept
// too, each said where it is done; where it gives not-a-number or a result
// that depends on what was laid out before, the sound result is given.
//
// Positions are kept per physical edge. Along an axis the children are placed
// from its flex-start edge (the right edge for a row laid out right to left,
// the bottom for column-reverse); on a reversed axis the opposite edge is then
// filled in as well, and the getters report both. Rounding to the point grid
// happens once the whole tree is laid out.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/base/kv_invariant.h"
#include "runner/flex/flex_node.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
enum : int { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };
using Mode = FlexMeasureMode;
using Axis = FlexDirection;
using Dir = FlexLayoutDirection;

// Every CalculateLayout is one generation: a dirty node drops its cached
// measurements the first time a generation reaches it.
std::atomic<uint32_t> g_generation{0};

bool Defined(float v) { return !std::isnan(v); }
float MaxDefined(float a, float b) {
    if (Defined(a) && Defined(b)) return std::max(a, b);
    return Defined(a) ? a : b;
}
float MinDefined(float a, float b) {
    if (Defined(a) && Defined(b)) return std::min(a, b);
    return Defined(a) ? a : b;
}
bool NearlyEqual(float a, float b) {
    if (Defined(a) && Defined(b)) return std::fabs(a - b) < 0.0001f;
    return !Defined(a) && !Defined(b);
}
bool NearlyEqual(double a, double b) { return std::fabs(a - b) < 0.0001; }

float Resolve(const FlexLength& length, float base) {
    switch (length.unit) {
        case FlexUnit::Point: return length.value;
        case FlexUnit::Percent: return length.value * base * 0.01f;
        default: return kNaN;
    }
}

bool IsRow(Axis a) { return a == Axis::Row || a == Axis::RowReverse; }
bool IsReversed(Axis a) { return a == Axis::RowReverse || a == Axis::ColumnReverse; }
int SizeIndex(Axis a) { return IsRow(a) ? 0 : 1; }
int StartEdge(Axis a) {
    switch (a) {
        case Axis::Row: return kLeft;
        case Axis::RowReverse: return kRight;
        case Axis::Column: return kTop;
        case Axis::ColumnReverse: return kBottom;
    }
    return kLeft;
}
int EndEdge(Axis a) {
    switch (a) {
        case Axis::Row: return kRight;
        case Axis::RowReverse: return kLeft;
        case Axis::Column: return kBottom;
        case Axis::ColumnReverse: return kTop;
    }
    return kRight;
}
// The edge where the writing direction starts along an axis.
int InlineStartEdge(Axis a, Dir d) { return IsRow(a) ? (d == Dir::RTL ? kRight : kLeft) : kTop; }
int InlineEndEdge(Axis a, Dir d) { return IsRow(a) ? (d == Dir::RTL ? kLeft : kRight) : kBottom; }

// A row laid out right to left runs from its right edge.
Axis ResolveAxis(Axis a, Dir d) {
    if (d == Dir::RTL) {
        if (a == Axis::Row) return Axis::RowReverse;
        if (a == Axis::RowReverse) return Axis::Row;
    }
    return a;
}
Axis CrossOf(Axis main, Dir d) { return IsRow(main) ? Axis::Column : ResolveAxis(Axis::Row, d); }

// The style entry that sets a physical edge: start or end as the direction
// maps them, the edge itself, then horizontal or vertical, then all.
const FlexLength& EdgeEntry(const FlexLength (&edges)[9], int edge, Dir d) {
    const auto set = [](const FlexLength& l) { return l.unit != FlexUnit::Undefined; };
    if (edge == kLeft || edge == kRight) {
        const int logical =
            (edge == kLeft) == (d != Dir::RTL) ? static_cast<int>(FlexEdge::Start) : static_cast<int>(FlexEdge::End);
        if (set(edges[logical])) return edges[logical];
        if (set(edges[edge])) return edges[edge];
        if (set(edges[static_cast<int>(FlexEdge::Horizontal)])) return edges[static_cast<int>(FlexEdge::Horizontal)];
        return edges[static_cast<int>(FlexEdge::All)];
    }
    if (set(edges[edge])) return edges[edge];
    if (set(edges[static_cast<int>(FlexEdge::Vertical)])) return edges[static_cast<int>(FlexEdge::Vertical)];
    return edges[static_cast<int>(FlexEdge::All)];
}
float EdgeNumber(const float (&edges)[9], int edge, Dir d) {
    if (edge == kLeft || edge == kRight) {
        const int logical =
            (edge == kLeft) == (d != Dir::RTL) ? static_cast<int>(FlexEdge::Start) : static_cast<int>(FlexEdge::End);
        if (Defined(edges[logical])) return edges[logical];
        if (Defined(edges[edge])) return edges[edge];
        if (Defined(edges[static_cast<int>(FlexEdge::Horizontal)]))
            return edges[static_cast<int>(FlexEdge::Horizontal)];
        return edges[static_cast<int>(FlexEdge::All)];
    }
    if (Defined(edges[edge])) return edges[edge];
    if (Defined(edges[static_cast<int>(FlexEdge::Vertical)])) return edges[static_cast<int>(FlexEdge::Vertical)];
    return edges[static_cast<int>(FlexEdge::All)];
}

// Rounds to the point grid; values within 1e-4 of a grid line count as on it.
double RoundToGrid(double value, double scale, bool forceCeil, bool forceFloor) {
    double scaled = value * scale;
    if (!(std::fabs(scaled) < 1e15)) return std::isnan(scaled) ? scaled : value;  // beyond the grid's reach
    // floor() without a library call (the build targets the baseline x86-64).
    double whole = static_cast<double>(static_cast<int64_t>(scaled));
    if (whole > scaled) whole -= 1.0;
    const double fraction = scaled - whole;
    if (NearlyEqual(fraction, 0.0)) scaled -= fraction;
    else if (NearlyEqual(fraction, 1.0)) scaled = scaled - fraction + 1.0;
    else if (forceCeil) scaled = scaled - fraction + 1.0;
    else if (forceFloor) scaled -= fraction;
    else scaled = scaled - fraction + (fraction > 0.5 || NearlyEqual(fraction, 0.5) ? 1.0 : 0.0);
    return std::isnan(scaled) ? std::numeric_limits<double>::quiet_NaN() : scaled / scale;
}

}  // namespace

class FlexLayoutPass {
public:
    FlexLayoutPass(uint32_t generation, uint32_t configVersion, float scale)
        : generation_(generation), version_(configVersion), scale_(scale) {}

    // Lays out or measures a node (cached); true when it was computed afresh.
    bool Layout(FlexNode* n, float availableWidth, float availableHeight, Dir ownerDirection, Mode widthMode,
                Mode heightMode, float ownerWidth, float ownerHeight, bool performLayout);

    static Dir ResolveDirection(const FlexNode* n, Dir owner) {
        if (n->style_.direction != Dir::Inherit) return n->style_.direction;
        return owner != Dir::Inherit ? owner : Dir::LTR;
    }
    static FlexLength SizeStyle(const FlexNode* n, int d);
    static bool DefinesSize(const FlexNode* n, int d, float ownerSize);
    static void ResolveEdges(FlexNode* n);
    // The margins along an axis, as resolved left to right.
    static float MarginAxis(const FlexNode* n, Axis a, float width) {
        const FlexNode::ResolvedEdges& r = Edges(n);
        if (!r.marginPercent) return IsRow(a) ? r.marginRowPoints : r.marginColumnPoints;
        if (IsRow(a)) return Margin(n, kLeft, Dir::LTR, width) + Margin(n, kRight, Dir::LTR, width);
        return Margin(n, kTop, Dir::LTR, width) + Margin(n, kBottom, Dir::LTR, width);
    }
    static void SetRelativePosition(FlexNode* n, Dir d, float ownerWidth, float ownerHeight);
    static void Round(FlexNode* root, float scale);

private:
    // The container being laid out, and what its steps share.
    struct Box {
        FlexNode* node;
        Dir dir;
        Axis main, cross;
        bool mainRow, wrap;
        bool perform;
        float ownerWidth, ownerHeight;
        float mainOwner, crossOwner;
        float innerWidth, innerHeight;
        float innerMain, innerCross;  // innerMain may change once lines are sized
        Mode mainMode, crossMode;
        float pbLeadMain, pbTrailMain, pbLeadCross, pbTrailCross;
        float pbMain, pbCross;
        float gapMain, gapCross;
        float border[4], padding[4];
        bool mainOverflows;
    };
    // One line of in-flow children: the children [start, end) that are
    // neither absolute nor hidden.
    struct Line {
        size_t start = 0, end = 0;
        size_t items = 0;
        size_t last = 0;      // the last in-flow child
        bool broken = false;  // ended by the child at end, which did not fit
        float sizeConsumed = 0;
        float totalGrow = 0, totalShrinkScaled = 0;
        float remaining = 0;
        float mainDim = 0, crossDim = 0;
    };

    void Compute(FlexNode* n, float availableWidth, float availableHeight, Dir ownerDirection, Mode widthMode,
                 Mode heightMode, float ownerWidth, float ownerHeight, bool performLayout);
    void MeasureLeaf(FlexNode* n, float width, float height, Mode widthMode, Mode heightMode, float ownerWidth,
                     float ownerHeight, float pbRow, float pbColumn, Dir d);
    static void SizeEmpty(FlexNode* n, float width, float height, Mode widthMode, Mode heightMode, float ownerWidth,
                          float ownerHeight, Dir d);
    static bool SizeFixed(FlexNode* n, float width, float height, Mode widthMode, Mode heightMode, float ownerWidth,
                          float ownerHeight, Dir d);
    float ComputeBases(Box& b);
    void ComputeBasis(Box& b, FlexNode* child);
    Line CollectLine(const Box& b, size_t start, uint32_t lineIndex);
    void ResolveFlexible(Box& b, Line& line);
    void Justify(Box& b, Line& line, bool skipFlex);
    void AlignInLine(Box& b, const Line& line, float containerCross, float lineOffset);
    void AlignLines(Box& b, size_t lineCount, float totalLineCross);
    void LayoutAbsolute(Box& b);
    void LayoutAbsoluteDescendants(FlexNode* containing, FlexNode* current, Mode widthMode, Dir d, float leftOffset,
                                   float topOffset);
    void LayoutAbsoluteChild(FlexNode* containing, FlexNode* parent, FlexNode* child, float blockWidth,
                             float blockHeight, Mode widthMode, Dir d);
    static void PlaceAbsolute(FlexNode* containing, FlexNode* parent, FlexNode* child, Dir d, Axis a, bool isMain,
                              float blockWidth, float blockHeight);
    static void ZeroOut(FlexNode* n);

    // Style lookups resolved for a direction, from the edges resolved for every
    // node of the tree before its layout starts.
    static const FlexNode::ResolvedEdges& Edges(const FlexNode* n) {
        KV_INVARIANT(n->edgesValid_);
        return n->edges_;
    }
    static int Side(Dir d) { return d == Dir::RTL ? 1 : 0; }
    static float Margin(const FlexNode* n, int edge, Dir d, float width) {
        const FlexNode::ResolvedEdges& r = Edges(n);
        if (!r.marginPercent) return r.marginPoints[Side(d)][edge];
        const float v = Resolve(r.margin[Side(d)][edge], width);
        return Defined(v) ? v : 0.0f;
    }
    static bool MarginAuto(const FlexNode* n, int edge, Dir d) {
        return Edges(n).margin[Side(d)][edge].unit == FlexUnit::Auto;
    }
    static float Padding(const FlexNode* n, int edge, Dir d, float width) {
        const FlexNode::ResolvedEdges& r = Edges(n);
        if (!r.paddingPercent) return r.paddingPoints[Side(d)][edge];
        const float v = Resolve(r.padding[Side(d)][edge], width);
        return Defined(v) && v > 0 ? v : 0.0f;
    }
    static float Border(const FlexNode* n, int edge, Dir d) { return Edges(n).border[Side(d)][edge]; }
    static float PaddingBorder(const FlexNode* n, int edge, Dir d, float width) {
        return Padding(n, edge, d, width) + Border(n, edge, d);
    }
    static float PaddingBorderAxis(const FlexNode* n, Axis a, Dir d, float width) {
        return PaddingBorder(n, StartEdge(a), d, width) + PaddingBorder(n, EndEdge(a), d, width);
    }
    static bool InsetSet(const FlexNode* n, int edge, Dir d) {
        return Edges(n).position[Side(d)][edge].unit != FlexUnit::Undefined;
    }
    static float Inset(const FlexNode* n, int edge, Dir d, float base) {
        const float v = Resolve(Edges(n).position[Side(d)][edge], base);
        return Defined(v) ? v : 0.0f;
    }
    static bool InsetsSetOnAxis(const FlexNode* n, bool row) {
        const auto& p = n->style_.position;
        const auto set = [&](FlexEdge e) { return p[static_cast<int>(e)].unit != FlexUnit::Undefined; };
        if (set(FlexEdge::All)) return true;
        if (row)
            return set(FlexEdge::Left) || set(FlexEdge::Right) || set(FlexEdge::Start) || set(FlexEdge::End) ||
                   set(FlexEdge::Horizontal);
        return set(FlexEdge::Top) || set(FlexEdge::Bottom) || set(FlexEdge::Vertical);
    }
    static float ResolveSize(const FlexNode* n, int d, float ownerSize) { return Resolve(SizeStyle(n, d), ownerSize); }
    static float BoundMinMax(const FlexNode* n, int d, float value, float axisSize) {
        const float lo = Resolve(n->style_.minSize[d], axisSize);
        const float hi = Resolve(n->style_.maxSize[d], axisSize);
        // Above the maximum is the maximum, even where the minimum is larger.
        if (Defined(hi) && hi >= 0 && value > hi) return hi;
        if (Defined(lo) && lo >= 0 && value < lo) return lo;
        return value;
    }
    // Within the limits, and never below the padding and border.
    static float Bound(const FlexNode* n, Axis a, float value, float axisSize, float width, Dir d) {
        return MaxDefined(BoundMinMax(n, SizeIndex(a), value, axisSize), PaddingBorderAxis(n, a, d, width));
    }
    static void ConstrainToMax(const FlexNode* n, Axis a, float ownerAxisSize, float ownerWidth, Mode& mode,
                               float& size) {
        const float hi = Resolve(n->style_.maxSize[SizeIndex(a)], ownerAxisSize) + MarginAxis(n, a, ownerWidth);
        switch (mode) {
            case Mode::Exactly:
            case Mode::AtMost:
                if (Defined(hi) && !(size < hi)) size = hi;
                break;
            case Mode::Undefined:
                if (Defined(hi)) {
                    mode = Mode::AtMost;
                    size = hi;
                }
                break;
        }
    }
    static float Grow(const FlexNode* n) {
        if (!n->parent_) return 0;
        if (Defined(n->style_.flexGrow)) return n->style_.flexGrow;
        if (Defined(n->style_.flex) && n->style_.flex > 0) return n->style_.flex;
        return 0;
    }
    static float Shrink(const FlexNode* n) {
        if (!n->parent_) return 0;
        if (Defined(n->style_.flexShrink)) return n->style_.flexShrink;
        if (Defined(n->style_.flex) && n->style_.flex < 0) return -n->style_.flex;
        return 0;
    }
    static FlexLength BasisStyle(const FlexNode* n) {
        const FlexLength& basis = n->style_.flexBasis;
        if (basis.unit == FlexUnit::Point || basis.unit == FlexUnit::Percent) return basis;
        if (Defined(n->style_.flex) && n->style_.flex > 0) return FlexPoints(0);
        return FlexAutoLength();
    }
    static bool Flexible(const FlexNode* n) {
        return n->style_.positionType != FlexPositionType::Absolute && (Grow(n) != 0 || Shrink(n) != 0);
    }
    static bool InFlow(const FlexNode* n) {
        return n->style_.display != FlexDisplay::None && n->style_.positionType != FlexPositionType::Absolute;
    }
    static FlexAlign AlignOf(const FlexNode* parent, const FlexNode* child) {
        const FlexAlign a =
            child->style_.alignSelf == FlexAlign::Auto ? parent->style_.alignItems : child->style_.alignSelf;
        if (a == FlexAlign::Baseline && !IsRow(parent->style_.flexDirection)) return FlexAlign::FlexStart;
        return a;
    }
    static bool BaselineLayout(const FlexNode* n);
    static float Baseline(const FlexNode* n);
    static float Outer(const FlexNode* n, Axis a, float width) {
        return n->measured_[SizeIndex(a)] + MarginAxis(n, a, width);
    }
    static float AvailableInner(const FlexNode* n, int d, float available, float pb, float ownerSize) {
        float inner = available - pb;
        if (Defined(inner)) {
            const float lo = Resolve(n->style_.minSize[d], ownerSize);
            const float hi = Resolve(n->style_.maxSize[d], ownerSize);
            inner = MaxDefined(MinDefined(inner, Defined(hi) ? hi - pb : FLT_MAX), Defined(lo) ? lo - pb : 0.0f);
        }
        return inner;
    }
    // Whether a size computed for one request along an axis answers another:
    // the same request, a request for exactly the size it came to, or a limit
    // that the size found without one, or under a looser one, still fits in.
    // Requests whose sizes fall on the same point of the grid count as the same.
    float OnGrid(float v) const { return scale_ != 0 ? static_cast<float>(RoundToGrid(v, scale_, false, false)) : v; }
    static bool Answers(Mode oldMode, float oldAvailable, float oldGrid, float oldSize, Mode mode, float available,
                        float grid, float margin) {
        if (!(oldSize >= 0)) return false;
        if (oldMode == mode && NearlyEqual(oldGrid, grid)) return true;
        const float inner = available - margin;
        const bool fits = oldSize <= inner || NearlyEqual(inner, oldSize);
        if (mode == Mode::Exactly) return NearlyEqual(inner, oldSize);
        if (mode == Mode::AtMost && oldMode == Mode::Undefined) return fits;
        if (mode == Mode::AtMost && oldMode == Mode::AtMost)
            return Defined(oldAvailable) && Defined(inner) && oldAvailable > inner && fits;
        return false;
    }
    static void TrailingPosition(const FlexNode* parent, FlexNode* child, Axis a) {
        const int i = SizeIndex(a);
        child->position_[EndEdge(a)] = parent->measured_[i] - child->measured_[i] - child->position_[StartEdge(a)];
    }

    uint32_t generation_;
    uint32_t version_;
    float scale_;
};

void FlexLayoutPass::ResolveEdges(FlexNode* n) {
    const FlexStyle& s = n->style_;
    FlexNode::ResolvedEdges& r = n->edges_;
    const auto pct = [](const FlexLength& l) { return l.unit == FlexUnit::Percent; };
    const auto points = [](const FlexLength& l, bool clamp) {
        const float v = l.unit == FlexUnit::Point ? l.value : 0.0f;
        return clamp && v < 0 ? 0.0f : v;
    };
    r.marginPercent = r.paddingPercent = false;
    for (int d = 0; d < 2; ++d) {
        const Dir dir = d ? Dir::RTL : Dir::LTR;
        for (int e = 0; e < 4; ++e) {
            r.margin[d][e] = EdgeEntry(s.margin, e, dir);
            r.padding[d][e] = EdgeEntry(s.padding, e, dir);
            r.position[d][e] = EdgeEntry(s.position, e, dir);
            const float border = EdgeNumber(s.border, e, dir);
            r.border[d][e] = Defined(border) && border > 0 ? border : 0.0f;
            r.marginPoints[d][e] = points(r.margin[d][e], false);
            r.paddingPoints[d][e] = points(r.padding[d][e], true);
            r.marginPercent = r.marginPercent || pct(r.margin[d][e]);
            r.paddingPercent = r.paddingPercent || pct(r.padding[d][e]);
        }
    }
    r.marginRowPoints = r.marginPoints[0][kLeft] + r.marginPoints[0][kRight];
    r.marginColumnPoints = r.marginPoints[0][kTop] + r.marginPoints[0][kBottom];
    n->edgesValid_ = true;
}

FlexLength FlexLayoutPass::SizeStyle(const FlexNode* n, int d) {
    // Equal limits fix the size as a given size would.
    const FlexLength& hi = n->style_.maxSize[d];
    const FlexLength& lo = n->style_.minSize[d];
    if (hi.unit != FlexUnit::Undefined && hi.unit == lo.unit && NearlyEqual(hi.value, lo.value)) return hi;
    return n->style_.size[d];
}

bool FlexLayoutPass::DefinesSize(const FlexNode* n, int d, float ownerSize) {
    const float v = Resolve(SizeStyle(n, d), ownerSize);
    return Defined(v) && v >= 0;
}

// A node's position before its parent places it: its margins, moved by its
// relative offset (the inset at the start of the writing direction when set,
// else minus the one at its end). A root offsets left to right.
void FlexLayoutPass::SetRelativePosition(FlexNode* n, Dir d, float ownerWidth, float ownerHeight) {
    float row = 0, column = 0;
    if (n->style_.positionType != FlexPositionType::Static) {
        const Dir offsetDir = n->parent_ ? d : Dir::LTR;
        const int rowStart = InlineStartEdge(Axis::Row, offsetDir), rowEnd = InlineEndEdge(Axis::Row, offsetDir);
        row = InsetSet(n, rowStart, offsetDir) ? Inset(n, rowStart, offsetDir, ownerWidth)
                                               : -Inset(n, rowEnd, offsetDir, ownerWidth);
        column = InsetSet(n, kTop, offsetDir) ? Inset(n, kTop, offsetDir, ownerHeight)
                                              : -Inset(n, kBottom, offsetDir, ownerHeight);
    }
    n->position_[kLeft] = Margin(n, kLeft, d, ownerWidth) + row;
    n->position_[kRight] = Margin(n, kRight, d, ownerWidth) + row;
    n->position_[kTop] = Margin(n, kTop, d, ownerWidth) + column;
    n->position_[kBottom] = Margin(n, kBottom, d, ownerWidth) + column;
}

bool FlexLayoutPass::Layout(FlexNode* n, float availableWidth, float availableHeight, Dir ownerDirection,
                            Mode widthMode, Mode heightMode, float ownerWidth, float ownerHeight, bool performLayout) {
    if ((n->dirty_ && n->cacheGeneration_ != generation_) || n->configVersion_ != version_) {
        n->layoutCached_ = false;
        n->measureCount_ = n->measureNext_ = 0;
        n->cacheGeneration_ = generation_;
        n->configVersion_ = version_;
    }
    // Only a measuring leaf compares requests on the grid.
    const float gridWidth = n->measure_ ? OnGrid(availableWidth) : availableWidth;
    const float gridHeight = n->measure_ ? OnGrid(availableHeight) : availableHeight;
    FlexNode::CacheEntry key{availableWidth, availableHeight, gridWidth, gridHeight, widthMode,
                             heightMode,     ownerDirection,  kNaN,      kNaN};
    // As in the reference, the owner's size is not part of the request: a node
    // whose own percentages it resolves keeps what its first answer took.
    const auto sameDirection = [&](const FlexNode::CacheEntry& e) { return e.ownerDirection == ownerDirection; };
    const FlexNode::CacheEntry* hit = nullptr;
    if (n->measure_) {
        // A leaf that measures itself answers any request its size answers.
        const float marginRow = MarginAxis(n, Axis::Row, ownerWidth);
        const float marginColumn = MarginAxis(n, Axis::Column, ownerWidth);
        const auto usable = [&](const FlexNode::CacheEntry& e) {
            return sameDirection(e) &&
                   Answers(e.widthMode, e.availableWidth, e.gridWidth, e.width, widthMode, availableWidth, gridWidth,
                           marginRow) &&
                   Answers(e.heightMode, e.availableHeight, e.gridHeight, e.height, heightMode, availableHeight,
                           gridHeight, marginColumn);
        };
        if (n->layoutCached_ && usable(n->layoutCache_)) hit = &n->layoutCache_;
        for (int i = 0; i < n->measureCount_ && !hit; ++i)
            if (usable(n->measureCache_[i])) hit = &n->measureCache_[i];
    } else {
        // A container answers only the same request: a layout from its last
        // layout, a measurement from its measurements.
        const auto same = [&](const FlexNode::CacheEntry& e) {
            return sameDirection(e) && e.widthMode == widthMode && e.heightMode == heightMode &&
                   NearlyEqual(e.availableWidth, availableWidth) && NearlyEqual(e.availableHeight, availableHeight);
        };
        if (performLayout) {
            if (n->layoutCached_ && same(n->layoutCache_)) hit = &n->layoutCache_;
        } else {
            for (int i = 0; i < n->measureCount_ && !hit; ++i)
                if (same(n->measureCache_[i])) hit = &n->measureCache_[i];
        }
    }
    if (hit) {
        n->measured_[0] = hit->width;
        n->measured_[1] = hit->height;
    } else {
        Compute(n, availableWidth, availableHeight, ownerDirection, widthMode, heightMode, ownerWidth, ownerHeight,
                performLayout);
        key.width = n->measured_[0];
        key.height = n->measured_[1];
        if (performLayout) {
            n->layoutCache_ = key;
            n->layoutCached_ = true;
        } else {
            n->measureCache_[n->measureNext_] = key;
            n->measureNext_ = (n->measureNext_ + 1) % FlexNode::kMeasureCacheSize;
            n->measureCount_ = std::min(n->measureCount_ + 1, FlexNode::kMeasureCacheSize);
        }
    }
    if (performLayout) {
        n->dimension_[0] = n->measured_[0];
        n->dimension_[1] = n->measured_[1];
    }
    return hit == nullptr;
}

// A leaf that measures itself: it is given its content box, and its padding
// and border are added back to what it answers.
void FlexLayoutPass::MeasureLeaf(FlexNode* n, float width, float height, Mode widthMode, Mode heightMode,
                                 float ownerWidth, float ownerHeight, float pbRow, float pbColumn, Dir d) {
    if (widthMode == Mode::Undefined) width = kNaN;
    if (heightMode == Mode::Undefined) height = kNaN;
    if (widthMode == Mode::Exactly && heightMode == Mode::Exactly) {
        n->measured_[0] = Bound(n, Axis::Row, width, ownerWidth, ownerWidth, d);
        n->measured_[1] = Bound(n, Axis::Column, height, ownerHeight, ownerWidth, d);
        return;
    }
    const float innerWidth = Defined(width) ? MaxDefined(0.0f, width - pbRow) : width;
    const float innerHeight = Defined(height) ? MaxDefined(0.0f, height - pbColumn) : height;
    const FlexSize size = n->measure_(n, innerWidth, widthMode, innerHeight, heightMode);
    n->measured_[0] =
        Bound(n, Axis::Row, widthMode == Mode::Exactly ? width : size.width + pbRow, ownerWidth, ownerWidth, d);
    n->measured_[1] = Bound(n, Axis::Column, heightMode == Mode::Exactly ? height : size.height + pbColumn, ownerHeight,
                            ownerWidth, d);
}

// A leaf with no content is its padding and border unless its size is given.
void FlexLayoutPass::SizeEmpty(FlexNode* n, float width, float height, Mode widthMode, Mode heightMode,
                               float ownerWidth, float ownerHeight, Dir d) {
    if (widthMode != Mode::Exactly) width = PaddingBorderAxis(n, Axis::Row, d, ownerWidth);
    if (heightMode != Mode::Exactly) height = PaddingBorderAxis(n, Axis::Column, d, ownerWidth);
    n->measured_[0] = Bound(n, Axis::Row, width, ownerWidth, ownerWidth, d);
    n->measured_[1] = Bound(n, Axis::Column, height, ownerHeight, ownerWidth, d);
}

// A measurement that needs no look at the children: both sizes given, or no
// room at all along one of them.
bool FlexLayoutPass::SizeFixed(FlexNode* n, float width, float height, Mode widthMode, Mode heightMode,
                               float ownerWidth, float ownerHeight, Dir d) {
    if ((Defined(width) && widthMode == Mode::AtMost && width <= 0) ||
        (Defined(height) && heightMode == Mode::AtMost && height <= 0) ||
        (widthMode == Mode::Exactly && heightMode == Mode::Exactly)) {
        const float w = !Defined(width) || (widthMode == Mode::AtMost && width < 0) ? 0.0f : width;
        const float h = !Defined(height) || (heightMode == Mode::AtMost && height < 0) ? 0.0f : height;
        n->measured_[0] = Bound(n, Axis::Row, w, ownerWidth, ownerWidth, d);
        n->measured_[1] = Bound(n, Axis::Column, h, ownerHeight, ownerWidth, d);
        return true;
    }
    return false;
}

void FlexLayoutPass::ZeroOut(FlexNode* top) {
    std::vector<FlexNode*> stack{top};
    while (!stack.empty()) {
        FlexNode* n = stack.back();
        stack.pop_back();
        for (float& p : n->position_) p = 0;
        n->dimension_[0] = n->dimension_[1] = 0;
        n->measured_[0] = n->measured_[1] = 0;
        for (int i = 0; i < 4; ++i) n->margin_[i] = n->padding_[i] = n->border_[i] = 0;
        n->layoutDirection_ = Dir::Inherit;
        n->hadOverflow_ = false;
        n->flexBasis_ = kNaN;
        n->layoutCached_ = false;
        n->measureCount_ = n->measureNext_ = 0;
        for (FlexNode* c : n->children_) stack.push_back(c);
    }
}

bool FlexLayoutPass::BaselineLayout(const FlexNode* n) {
    if (!IsRow(n->style_.flexDirection)) return false;
    if (n->style_.alignItems == FlexAlign::Baseline) return true;
    for (const FlexNode* c : n->children_)
        if (c->style_.positionType != FlexPositionType::Absolute && c->style_.alignSelf == FlexAlign::Baseline)
            return true;
    return false;
}

// The distance from a node's top to its first line's baseline: the baseline
// of its first child aligned by baseline in the first line, else of its first
// child; a node without children has its baseline at its bottom.
float FlexLayoutPass::Baseline(const FlexNode* n) {
    float offset = 0;
    for (;;) {
        const FlexNode* pick = nullptr;
        for (const FlexNode* c : n->children_) {
            if (c->lineIndex_ > 0) break;
            if (!InFlow(c)) continue;
            if (AlignOf(n, c) == FlexAlign::Baseline) {
                pick = c;
                break;
            }
            if (!pick) pick = c;
        }
        if (!pick) return offset + n->measured_[1];
        offset += pick->position_[kTop];
        n = pick;
    }
}

void FlexLayoutPass::Compute(FlexNode* n, float availableWidth, float availableHeight, Dir ownerDirection,
                             Mode widthMode, Mode heightMode, float ownerWidth, float ownerHeight, bool performLayout) {
    const Dir dir = ResolveDirection(n, ownerDirection);
    float margin[4], padding[4], border[4];
    for (int e = 0; e < 4; ++e) {
        margin[e] = Margin(n, e, dir, ownerWidth);
        padding[e] = Padding(n, e, dir, ownerWidth);
        border[e] = Border(n, e, dir);
    }
    // Every computation reports its edges: a layout may be answered by a measurement.
    std::copy(margin, margin + 4, n->margin_);
    std::copy(padding, padding + 4, n->padding_);
    std::copy(border, border + 4, n->border_);
    n->layoutDirection_ = dir;
    const float marginRow = margin[kLeft] + margin[kRight];
    const float marginColumn = margin[kTop] + margin[kBottom];
    const float pbRow = padding[kLeft] + padding[kRight] + border[kLeft] + border[kRight];
    const float pbColumn = padding[kTop] + padding[kBottom] + border[kTop] + border[kBottom];

    if (n->measure_) {
        MeasureLeaf(n, availableWidth - marginRow, availableHeight - marginColumn, widthMode, heightMode, ownerWidth,
                    ownerHeight, pbRow, pbColumn, dir);
        return;
    }
    if (n->children_.empty()) {
        SizeEmpty(n, availableWidth - marginRow, availableHeight - marginColumn, widthMode, heightMode, ownerWidth,
                  ownerHeight, dir);
        return;
    }
    if (!performLayout && SizeFixed(n, availableWidth - marginRow, availableHeight - marginColumn, widthMode,
                                    heightMode, ownerWidth, ownerHeight, dir))
        return;

    n->hadOverflow_ = false;
    Box b;
    b.node = n;
    b.dir = dir;
    b.main = ResolveAxis(n->style_.flexDirection, dir);
    b.cross = CrossOf(b.main, dir);
    b.mainRow = IsRow(b.main);
    b.wrap = n->style_.flexWrap != FlexWrap::NoWrap;
    b.perform = performLayout;
    b.ownerWidth = ownerWidth;
    b.ownerHeight = ownerHeight;
    b.mainOwner = b.mainRow ? ownerWidth : ownerHeight;
    b.crossOwner = b.mainRow ? ownerHeight : ownerWidth;
    std::copy(border, border + 4, b.border);
    std::copy(padding, padding + 4, b.padding);
    b.pbLeadMain = padding[StartEdge(b.main)] + border[StartEdge(b.main)];
    b.pbTrailMain = padding[EndEdge(b.main)] + border[EndEdge(b.main)];
    b.pbLeadCross = padding[StartEdge(b.cross)] + border[StartEdge(b.cross)];
    b.pbTrailCross = padding[EndEdge(b.cross)] + border[EndEdge(b.cross)];
    b.pbMain = b.pbLeadMain + b.pbTrailMain;
    b.pbCross = b.pbLeadCross + b.pbTrailCross;
    b.mainMode = b.mainRow ? widthMode : heightMode;
    b.crossMode = b.mainRow ? heightMode : widthMode;
    b.innerWidth = AvailableInner(n, 0, availableWidth - marginRow, pbRow, ownerWidth);
    b.innerHeight = AvailableInner(n, 1, availableHeight - marginColumn, pbColumn, ownerHeight);
    b.innerMain = b.mainRow ? b.innerWidth : b.innerHeight;
    b.innerCross = b.mainRow ? b.innerHeight : b.innerWidth;
    {
        const auto gap = [&](FlexGutter g) {
            float v = n->style_.gap[static_cast<int>(g)];
            if (!Defined(v)) v = n->style_.gap[static_cast<int>(FlexGutter::All)];
            return MaxDefined(v, 0.0f);
        };
        // Items of a row are spaced by the column gap; lines of a row by the row gap.
        b.gapMain = gap(b.mainRow ? FlexGutter::Column : FlexGutter::Row);
        b.gapCross = gap(b.mainRow ? FlexGutter::Row : FlexGutter::Column);
    }

    float totalMain = ComputeBases(b);
    if (n->children_.size() > 1) totalMain += b.gapMain * static_cast<float>(n->children_.size() - 1);
    b.mainOverflows = b.mainMode != Mode::Undefined && totalMain > b.innerMain;
    // A wrapping container that cannot hold its items on one line is as wide
    // as it may be.
    if (b.wrap && b.mainOverflows && b.mainMode == Mode::AtMost) b.mainMode = Mode::Exactly;

    const int mainIndex = SizeIndex(b.main);
    const float minInnerMain = Resolve(n->style_.minSize[mainIndex], b.mainOwner) - b.pbMain;
    const float maxInnerMain = Resolve(n->style_.maxSize[mainIndex], b.mainOwner) - b.pbMain;

    size_t lineCount = 0;
    float totalLineCross = 0, maxLineMain = 0;
    for (size_t start = 0; start < n->children_.size(); ++lineCount) {
        Line line = CollectLine(b, start, static_cast<uint32_t>(lineCount));
        start = line.end;

        // What the line's children may fill along the main axis.
        bool sizedByContent = false;
        if (b.mainMode != Mode::Exactly) {
            if (Defined(minInnerMain) && line.sizeConsumed < minInnerMain) {
                b.innerMain = minInnerMain;
            } else if (Defined(maxInnerMain) && line.sizeConsumed > maxInnerMain) {
                b.innerMain = maxInnerMain;
            } else {
                if (line.totalGrow == 0 || Grow(n) == 0) b.innerMain = line.sizeConsumed;
                sizedByContent = true;
            }
        }
        if (!sizedByContent && Defined(b.innerMain)) line.remaining = b.innerMain - line.sizeConsumed;
        else if (line.sizeConsumed < 0) line.remaining = -line.sizeConsumed;

        // Only a full layout or a free cross size needs the children sized.
        const bool skipFlex = !performLayout && b.crossMode == Mode::Exactly;
        if (!skipFlex) ResolveFlexible(b, line);
        n->hadOverflow_ = n->hadOverflow_ || line.remaining < 0;

        Justify(b, line, skipFlex);

        float containerCross = b.innerCross;
        if (b.crossMode == Mode::Undefined || b.crossMode == Mode::AtMost)
            containerCross = Bound(n, b.cross, line.crossDim + b.pbCross, b.crossOwner, ownerWidth, dir) - b.pbCross;
        // A single line is as tall as the container (within its limits); lines
        // of a wrapping container keep their own cross sizes.
        if (!b.wrap) {
            if (b.crossMode == Mode::Exactly) line.crossDim = b.innerCross;
            line.crossDim = Bound(n, b.cross, line.crossDim + b.pbCross, b.crossOwner, ownerWidth, dir) - b.pbCross;
        }

        if (performLayout) AlignInLine(b, line, containerCross, totalLineCross);
        totalLineCross += line.crossDim + (lineCount != 0 ? b.gapCross : 0.0f);
        maxLineMain = MaxDefined(maxLineMain, line.mainDim);
    }

    if (performLayout && (b.wrap || BaselineLayout(n))) AlignLines(b, lineCount, totalLineCross);

    // The node's own size: as given, else from its lines.
    n->measured_[0] = Bound(n, Axis::Row, availableWidth - marginRow, ownerWidth, ownerWidth, dir);
    n->measured_[1] = Bound(n, Axis::Column, availableHeight - marginColumn, ownerHeight, ownerWidth, dir);
    if (b.mainMode != Mode::Exactly)
        n->measured_[mainIndex] = Bound(n, b.main, maxLineMain, b.mainOwner, ownerWidth, dir);
    if (b.crossMode != Mode::Exactly)
        n->measured_[SizeIndex(b.cross)] = Bound(n, b.cross, totalLineCross + b.pbCross, b.crossOwner, ownerWidth, dir);

    if (!performLayout) return;

    // Lines were stacked from the cross start; wrap-reverse stacks them from
    // the cross end.
    if (n->style_.flexWrap == FlexWrap::WrapReverse) {
        const int ci = SizeIndex(b.cross), cs = StartEdge(b.cross);
        // (Hidden children keep their empty layout: the reference flips them into not-a-number.)
        for (FlexNode* c : n->children_)
            if (InFlow(c)) c->position_[cs] = n->measured_[ci] - c->position_[cs] - c->measured_[ci];
    }
    if (IsReversed(b.main) || IsReversed(b.cross)) {
        for (FlexNode* c : n->children_) {
            if (!InFlow(c)) continue;
            if (IsReversed(b.main)) TrailingPosition(n, c, b.main);
            if (IsReversed(b.cross)) TrailingPosition(n, c, b.cross);
        }
    }
    // A static node is no containing block: its absolute children are placed
    // by the nearest ancestor that is one.
    if (n->style_.positionType != FlexPositionType::Static || !n->parent_) LayoutAbsolute(b);
}

float FlexLayoutPass::ComputeBases(Box& b) {
    FlexNode* n = b.node;
    // A lone child that both grows and shrinks in a container of given size
    // fills what is left whatever its content: its basis is 0.
    FlexNode* lone = nullptr;
    if (b.mainMode == Mode::Exactly) {
        for (FlexNode* c : n->children_) {
            if (!Flexible(c)) continue;
            if (lone || NearlyEqual(Grow(c), 0.0f) || NearlyEqual(Shrink(c), 0.0f)) {
                lone = nullptr;
                break;
            }
            lone = c;
        }
    }
    float total = 0;
    for (FlexNode* c : n->children_) {
        if (c->style_.display == FlexDisplay::None) {
            ZeroOut(c);
            continue;
        }
        if (b.perform) SetRelativePosition(c, ResolveDirection(c, b.dir), b.innerWidth, b.innerHeight);
        if (c->style_.positionType == FlexPositionType::Absolute) continue;
        if (c == lone) {
            c->flexBasis_ = 0;
            c->flexBasisGeneration_ = generation_;
        } else {
            ComputeBasis(b, c);
        }
        total += c->flexBasis_ + MarginAxis(c, b.main, b.innerWidth);
    }
    return total;
}

// The flex basis: flex-basis when it resolves, else the size along the main
// axis when given, else the child measured at its content's size.
void FlexLayoutPass::ComputeBasis(Box& b, FlexNode* c) {
    const float width = b.innerWidth, height = b.innerHeight;
    const Mode widthMode = b.mainRow ? b.mainMode : b.crossMode;
    const Mode heightMode = b.mainRow ? b.crossMode : b.mainMode;
    const float mainSize = b.mainRow ? width : height;
    const float mainOwnerSize = b.mainRow ? width : height;
    const float basis = Resolve(BasisStyle(c), mainOwnerSize);
    const bool rowSized = DefinesSize(c, 0, width);
    const bool columnSized = DefinesSize(c, 1, height);

    const bool basisOfThisPass = c->flexBasisGeneration_ == generation_ && Defined(c->flexBasis_);
    c->flexBasisGeneration_ = generation_;
    if (Defined(basis) && Defined(mainSize)) {
        // A given basis is settled by the first measurement of the pass that needs
        // it: later measurements of the container keep what that one found.
        if (!basisOfThisPass) c->flexBasis_ = MaxDefined(basis, PaddingBorderAxis(c, b.main, b.dir, width));
        return;
    }
    if (b.mainRow && rowSized) {
        c->flexBasis_ = MaxDefined(ResolveSize(c, 0, width), PaddingBorderAxis(c, Axis::Row, b.dir, width));
        return;
    }
    if (!b.mainRow && columnSized) {
        c->flexBasis_ = MaxDefined(ResolveSize(c, 1, height), PaddingBorderAxis(c, Axis::Column, b.dir, width));
        return;
    }
    float childWidth = kNaN, childHeight = kNaN;
    Mode childWidthMode = Mode::Undefined, childHeightMode = Mode::Undefined;
    const float marginRow = MarginAxis(c, Axis::Row, width);
    const float marginColumn = MarginAxis(c, Axis::Column, width);
    if (rowSized) {
        childWidth = ResolveSize(c, 0, width) + marginRow;
        childWidthMode = Mode::Exactly;
    }
    if (columnSized) {
        childHeight = ResolveSize(c, 1, height) + marginColumn;
        childHeightMode = Mode::Exactly;
    }
    if (!Defined(childWidth) && Defined(width)) {
        childWidth = width;
        childWidthMode = Mode::AtMost;
    }
    if (!Defined(childHeight) && Defined(height)) {
        childHeight = height;
        childHeightMode = Mode::AtMost;
    }
    const float ratio = c->style_.aspectRatio;
    if (Defined(ratio)) {
        if (!b.mainRow && childWidthMode == Mode::Exactly) {
            childHeight = marginColumn + (childWidth - marginRow) / ratio;
            childHeightMode = Mode::Exactly;
        } else if (b.mainRow && childHeightMode == Mode::Exactly) {
            childWidth = marginRow + (childHeight - marginColumn) * ratio;
            childWidthMode = Mode::Exactly;
        }
    }
    // A child stretched across the container is measured at its full cross size.
    const bool stretched = AlignOf(b.node, c) == FlexAlign::Stretch;
    if (!b.mainRow && !rowSized && Defined(width) && widthMode == Mode::Exactly && stretched &&
        childWidthMode != Mode::Exactly) {
        childWidth = width;
        childWidthMode = Mode::Exactly;
        if (Defined(ratio)) {
            childHeight = (childWidth - marginRow) / ratio;
            childHeightMode = Mode::Exactly;
        }
    }
    if (b.mainRow && !columnSized && Defined(height) && heightMode == Mode::Exactly && stretched &&
        childHeightMode != Mode::Exactly) {
        childHeight = height;
        childHeightMode = Mode::Exactly;
        if (Defined(ratio)) {
            childWidth = (childHeight - marginColumn) * ratio;
            childWidthMode = Mode::Exactly;
        }
    }
    ConstrainToMax(c, Axis::Row, width, width, childWidthMode, childWidth);
    ConstrainToMax(c, Axis::Column, height, width, childHeightMode, childHeight);
    Layout(c, childWidth, childHeight, b.dir, childWidthMode, childHeightMode, width, height, false);
    c->flexBasis_ = MaxDefined(c->measured_[SizeIndex(b.main)], PaddingBorderAxis(c, b.main, b.dir, width));
}

FlexLayoutPass::Line FlexLayoutPass::CollectLine(const Box& b, size_t start, uint32_t lineIndex) {
    Line line;
    line.start = start;
    const auto& children = b.node->children_;
    size_t i = start;
    for (; i < children.size(); ++i) {
        FlexNode* c = children[i];
        if (!InFlow(c)) continue;
        c->lineIndex_ = lineIndex;
        const float margin = MarginAxis(c, b.main, b.innerWidth);
        const float gap = line.items == 0 ? 0.0f : b.gapMain;
        const float basis = BoundMinMax(c, SizeIndex(b.main), c->flexBasis_, b.mainOwner);
        if (line.sizeConsumed + basis + margin + gap > b.innerMain && b.wrap && line.items > 0) {
            line.broken = true;
            break;
        }
        line.sizeConsumed += basis + margin + gap;
        if (Flexible(c)) {
            line.totalGrow += Grow(c);
            line.totalShrinkScaled += -Shrink(c) * c->flexBasis_;
        }
        line.last = i;
        ++line.items;
    }
    line.end = i;
    // Factors that add up to less than 1 share out only that part of the space.
    if (line.totalGrow > 0 && line.totalGrow < 1) line.totalGrow = 1;
    if (line.totalShrinkScaled > 0 && line.totalShrinkScaled < 1) line.totalShrinkScaled = 1;
    return line;
}

// Grows or shrinks the line's children into the free space in two passes:
// the first takes the children that a limit stops out of the shares, the
// second gives everyone their share of what is left (the stopped ones stop
// at their limit again), and each child is then laid out at its size.
void FlexLayoutPass::ResolveFlexible(Box& b, Line& line) {
    FlexNode* n = b.node;
    const auto& children = n->children_;
    const int mainIndex = SizeIndex(b.main);
    const float original = line.remaining;

    float delta = 0;
    for (size_t i = line.start; i < line.end; ++i) {
        FlexNode* c = children[i];
        if (!InFlow(c)) continue;
        const float basis = BoundMinMax(c, mainIndex, c->flexBasis_, b.mainOwner);
        if (line.remaining < 0) {
            const float factor = -Shrink(c) * basis;
            if (Defined(factor) && factor != 0) {
                const float base = basis + line.remaining / line.totalShrinkScaled * factor;
                const float bound = Bound(c, b.main, base, b.innerMain, b.innerWidth, b.dir);
                if (Defined(base) && Defined(bound) && base != bound) {
                    delta += bound - basis;
                    line.totalShrinkScaled -= -Shrink(c) * c->flexBasis_;
                }
            }
        } else if (Defined(line.remaining) && line.remaining > 0) {
            const float factor = Grow(c);
            if (Defined(factor) && factor != 0) {
                const float base = basis + line.remaining / line.totalGrow * factor;
                const float bound = Bound(c, b.main, base, b.innerMain, b.innerWidth, b.dir);
                if (Defined(base) && Defined(bound) && base != bound) {
                    delta += bound - basis;
                    line.totalGrow -= factor;
                }
            }
        }
    }
    line.remaining -= delta;

    float distributed = 0;
    for (size_t i = line.start; i < line.end; ++i) {
        FlexNode* c = children[i];
        if (!InFlow(c)) continue;
        const float basis = BoundMinMax(c, mainIndex, c->flexBasis_, b.mainOwner);
        float size = basis;
        if (Defined(line.remaining) && line.remaining < 0) {
            const float factor = -Shrink(c) * basis;
            if (factor != 0) {
                const float wanted = line.totalShrinkScaled == 0
                                         ? basis + factor
                                         : basis + line.remaining / line.totalShrinkScaled * factor;
                size = Bound(c, b.main, wanted, b.innerMain, b.innerWidth, b.dir);
            }
        } else if (Defined(line.remaining) && line.remaining > 0) {
            const float factor = Grow(c);
            if (Defined(factor) && factor != 0)
                size = Bound(c, b.main, basis + line.remaining / line.totalGrow * factor, b.innerMain, b.innerWidth,
                             b.dir);
        }
        distributed += size - basis;

        const float marginMain = MarginAxis(c, b.main, b.innerWidth);
        const float marginCross = MarginAxis(c, b.cross, b.innerWidth);
        float childMain = size + marginMain, childCross;
        Mode mainMode = Mode::Exactly, crossMode;
        const int crossIndex = SizeIndex(b.cross);
        const float ratio = c->style_.aspectRatio;
        const bool crossSized = DefinesSize(c, crossIndex, b.innerCross);
        const bool autoCross = MarginAuto(c, StartEdge(b.cross), b.dir) || MarginAuto(c, EndEdge(b.cross), b.dir);
        const bool stretched = AlignOf(n, c) == FlexAlign::Stretch;
        if (Defined(ratio)) {
            childCross =
                (b.mainRow ? (childMain - marginMain) / ratio : (childMain - marginMain) * ratio) + marginCross;
            crossMode = Mode::Exactly;
        } else if (Defined(b.innerCross) && !crossSized && b.crossMode == Mode::Exactly &&
                   !(b.wrap && b.mainOverflows) && stretched && !autoCross) {
            childCross = b.innerCross;
            crossMode = Mode::Exactly;
        } else if (!crossSized) {
            childCross = b.innerCross;
            crossMode = Defined(childCross) ? Mode::AtMost : Mode::Undefined;
        } else {
            childCross = ResolveSize(c, crossIndex, b.innerCross) + marginCross;
            // A percentage of a cross size that is not fixed yet is only a guide.
            const bool loose = SizeStyle(c, crossIndex).unit == FlexUnit::Percent && b.crossMode != Mode::Exactly;
            crossMode = !Defined(childCross) || loose ? Mode::Undefined : Mode::Exactly;
        }
        ConstrainToMax(c, b.main, b.innerMain, b.innerWidth, mainMode, childMain);
        ConstrainToMax(c, b.cross, b.innerCross, b.innerWidth, crossMode, childCross);
        // A child still to be stretched is laid out when its line's size is known.
        const bool stretchLater = !crossSized && stretched && !autoCross;
        const float w = b.mainRow ? childMain : childCross, h = b.mainRow ? childCross : childMain;
        const Mode wm = b.mainRow ? mainMode : crossMode, hm = b.mainRow ? crossMode : mainMode;
        Layout(c, w, h, b.dir, wm, hm, b.innerWidth, b.innerHeight, b.perform && !stretchLater);
        n->hadOverflow_ = n->hadOverflow_ || c->hadOverflow_;
    }
    line.remaining = original - distributed;
}

// Places the line's children along the main axis: auto margins take the free
// space first, else justify-content spreads it.
void FlexLayoutPass::Justify(Box& b, Line& line, bool skipFlex) {
    FlexNode* n = b.node;
    const auto& children = n->children_;
    const int startEdge = StartEdge(b.main), endEdge = EndEdge(b.main);
    if (b.mainMode == Mode::AtMost && line.remaining > 0) {
        // A container that may shrink to its content keeps free space only up to its minimum.
        const float minMain = Resolve(n->style_.minSize[SizeIndex(b.main)], b.mainOwner);
        if (Defined(minMain)) {
            const float occupied = b.innerMain - line.remaining;
            line.remaining = MaxDefined(0.0f, minMain - b.pbLeadMain - b.pbTrailMain - occupied);
        } else {
            line.remaining = 0;
        }
    }
    // The auto margins of the child that broke the line count here too (as the
    // reference counts them): they take the line's justify-content away.
    int autoMargins = 0;
    for (size_t i = line.start; i < line.end + (line.broken ? 1 : 0); ++i) {
        const FlexNode* c = children[i];
        if (!InFlow(c)) continue;
        autoMargins += MarginAuto(c, startEdge, b.dir) ? 1 : 0;
        autoMargins += MarginAuto(c, endEdge, b.dir) ? 1 : 0;
    }
    float leading = 0, between = b.gapMain;
    const float free = line.remaining;
    const float items = static_cast<float>(line.items);
    // Without room to spread, the spreading values start at the start.
    FlexJustify justify = n->style_.justifyContent;
    if (free < 0 && (justify == FlexJustify::SpaceBetween || justify == FlexJustify::SpaceAround ||
                     justify == FlexJustify::SpaceEvenly))
        justify = FlexJustify::FlexStart;
    if (autoMargins == 0) {
        switch (justify) {
            case FlexJustify::Center: leading = free / 2; break;
            case FlexJustify::FlexEnd: leading = free; break;
            case FlexJustify::SpaceBetween:
                if (line.items > 1) between += MaxDefined(free, 0.0f) / (items - 1);
                break;
            case FlexJustify::SpaceEvenly:
                leading = free / (items + 1);
                between += leading;
                break;
            case FlexJustify::SpaceAround:
                leading = 0.5f * free / items;
                between += leading * 2;
                break;
            case FlexJustify::FlexStart: break;
        }
    }
    line.mainDim = b.pbLeadMain + leading;
    line.crossDim = 0;
    const bool baseline = BaselineLayout(n);
    float maxAscent = 0, maxDescent = 0;
    for (size_t i = line.start; i < line.end; ++i) {
        FlexNode* c = children[i];
        if (!InFlow(c)) continue;
        if (MarginAuto(c, startEdge, b.dir) && free > 0) line.mainDim += free / static_cast<float>(autoMargins);
        if (b.perform) c->position_[startEdge] += line.mainDim;
        if (i != line.last) line.mainDim += between;
        if (MarginAuto(c, endEdge, b.dir) && free > 0) line.mainDim += free / static_cast<float>(autoMargins);
        if (skipFlex) {
            // Measured without sizing the children: their bases stand for their sizes.
            line.mainDim += MarginAxis(c, b.main, b.innerWidth) + c->flexBasis_;
            line.crossDim = b.innerCross;
        } else {
            line.mainDim += Outer(c, b.main, b.innerWidth);
            if (baseline) {
                const float ascent = Baseline(c) + Margin(c, kTop, b.dir, b.innerWidth);
                const float descent = c->measured_[1] + MarginAxis(c, Axis::Column, b.innerWidth) - ascent;
                maxAscent = MaxDefined(maxAscent, ascent);
                maxDescent = MaxDefined(maxDescent, descent);
            } else {
                line.crossDim = MaxDefined(line.crossDim, Outer(c, b.cross, b.innerWidth));
            }
        }
    }
    line.mainDim += b.pbTrailMain;
    if (baseline) line.crossDim = maxAscent + maxDescent;
}

// Places the line's children across it (align-self), stretching those that
// stretch to the line's cross size.
void FlexLayoutPass::AlignInLine(Box& b, const Line& line, float containerCross, float lineOffset) {
    FlexNode* n = b.node;
    const int crossStart = StartEdge(b.cross), crossEnd = EndEdge(b.cross);
    const int mainIndex = SizeIndex(b.main), crossIndex = SizeIndex(b.cross);
    for (size_t i = line.start; i < line.end; ++i) {
        FlexNode* c = n->children_[i];
        if (!InFlow(c)) continue;
        float leading = b.pbLeadCross;
        const FlexAlign align = AlignOf(n, c);
        const bool startAuto = MarginAuto(c, crossStart, b.dir), endAuto = MarginAuto(c, crossEnd, b.dir);
        if (align == FlexAlign::Stretch && !startAuto && !endAuto) {
            if (!DefinesSize(c, crossIndex, b.innerCross)) {
                float childMain = c->measured_[mainIndex];
                const float ratio = c->style_.aspectRatio;
                float childCross = Defined(ratio) ? MarginAxis(c, b.cross, b.innerWidth) +
                                                        (b.mainRow ? childMain / ratio : childMain * ratio)
                                                  : line.crossDim;
                childMain += MarginAxis(c, b.main, b.innerWidth);
                Mode mainMode = Mode::Exactly, crossMode = Mode::Exactly;
                ConstrainToMax(c, b.main, b.innerMain, b.innerWidth, mainMode, childMain);
                ConstrainToMax(c, b.cross, b.innerCross, b.innerWidth, crossMode, childCross);
                const float w = b.mainRow ? childMain : childCross, h = b.mainRow ? childCross : childMain;
                // Lines that do not stretch leave their children at their content's cross size for now.
                const bool crossFixedLater = n->style_.alignContent != FlexAlign::Stretch && b.wrap;
                const Mode wm = !Defined(w) || (!b.mainRow && crossFixedLater) ? Mode::Undefined : Mode::Exactly;
                const Mode hm = !Defined(h) || (b.mainRow && crossFixedLater) ? Mode::Undefined : Mode::Exactly;
                Layout(c, w, h, b.dir, wm, hm, b.innerWidth, b.innerHeight, true);
            }
        } else {
            const float room = containerCross - Outer(c, b.cross, b.innerWidth);
            if (startAuto && endAuto) leading += MaxDefined(0.0f, room / 2);
            else if (endAuto) {
            } else if (startAuto) leading += MaxDefined(0.0f, room);
            else if (align == FlexAlign::FlexStart) {
            } else if (align == FlexAlign::Center) leading += room / 2;
            else leading += room;
        }
        c->position_[crossStart] += lineOffset + leading;
    }
}

// Spreads the lines across the container (align-content) and places each
// child within its line again, baseline alignment included.
void FlexLayoutPass::AlignLines(Box& b, size_t lineCount, float totalLineCross) {
    FlexNode* n = b.node;
    const auto& children = n->children_;
    const int crossStart = StartEdge(b.cross), crossIndex = SizeIndex(b.cross);
    float lead = b.pbLeadCross, perLine = 0, extra = 0;
    // The container's cross size for spreading its lines; its own cross size
    // and limits are taken as shares of the owner's main-axis size here, as
    // the reference takes them.
    const float owner = b.mainOwner;
    const float unclamped = b.crossMode == Mode::Exactly        ? b.innerCross + b.pbCross
                            : DefinesSize(n, crossIndex, owner) ? ResolveSize(n, crossIndex, owner)
                                                                : totalLineCross + b.pbCross;
    const float innerCross = Bound(n, b.cross, unclamped, owner, b.ownerWidth, b.dir) - b.pbCross;
    const float room = innerCross - totalLineCross;
    const float lines = static_cast<float>(lineCount);
    FlexAlign alignContent = n->style_.alignContent;
    if (room < 0 && (alignContent == FlexAlign::Stretch || alignContent == FlexAlign::SpaceBetween ||
                     alignContent == FlexAlign::SpaceAround || alignContent == FlexAlign::SpaceEvenly))
        alignContent = FlexAlign::FlexStart;
    switch (alignContent) {
        case FlexAlign::FlexEnd: lead += room; break;
        case FlexAlign::Center: lead += room / 2; break;
        case FlexAlign::Stretch: extra = room / lines; break;
        case FlexAlign::SpaceAround:
            lead += room / (2 * lines);
            perLine = room / lines;
            break;
        case FlexAlign::SpaceEvenly:
            lead += room / (lines + 1);
            perLine = room / (lines + 1);
            break;
        case FlexAlign::SpaceBetween:
            if (lineCount > 1) perLine = room / (lines - 1);
            break;
        default: break;
    }

    size_t end = 0;
    for (size_t li = 0; li < lineCount; ++li) {
        const size_t start = end;
        float lineHeight = 0, maxAscent = 0, maxDescent = 0;
        for (; end < children.size(); ++end) {
            const FlexNode* c = children[end];
            if (!InFlow(c)) continue;
            if (c->lineIndex_ != li) break;
            if (Defined(c->measured_[crossIndex]) && c->measured_[crossIndex] >= 0)
                lineHeight = MaxDefined(lineHeight, Outer(c, b.cross, b.innerWidth));
            if (AlignOf(n, c) == FlexAlign::Baseline) {
                const float ascent = Baseline(c) + Margin(c, kTop, b.dir, b.innerWidth);
                const float descent = c->measured_[1] + MarginAxis(c, Axis::Column, b.innerWidth) - ascent;
                maxAscent = MaxDefined(maxAscent, ascent);
                maxDescent = MaxDefined(maxDescent, descent);
            }
        }
        lineHeight = MaxDefined(lineHeight, maxAscent + maxDescent) + extra;
        if (li != 0) lead += b.gapCross;
        for (size_t i = start; i < end; ++i) {
            FlexNode* c = children[i];
            if (!InFlow(c)) continue;
            switch (AlignOf(n, c)) {
                case FlexAlign::FlexStart:
                    // At the line's start moved by the inset there, its margin left out (as
                    // the reference has it).
                    c->position_[crossStart] = lead + Inset(c, crossStart, b.dir, b.innerWidth);
                    break;
                case FlexAlign::FlexEnd:
                    c->position_[crossStart] =
                        lead + lineHeight - Margin(c, EndEdge(b.cross), b.dir, b.innerWidth) - c->measured_[crossIndex];
                    break;
                case FlexAlign::Center:
                    c->position_[crossStart] = lead + (lineHeight - c->measured_[crossIndex]) / 2;
                    break;
                case FlexAlign::Stretch: {
                    c->position_[crossStart] = lead + Margin(c, crossStart, b.dir, b.innerWidth);
                    if (!DefinesSize(c, crossIndex, b.innerCross)) {
                        // A stretched child also takes the space spread after its line. (In a
                        // column its height keeps its cross margins, as the reference has it.)
                        const float across = perLine + lineHeight;
                        const float w = b.mainRow ? c->measured_[0] + MarginAxis(c, b.main, b.innerWidth) : across;
                        const float h = !b.mainRow ? c->measured_[1] + MarginAxis(c, b.cross, b.innerWidth) : across;
                        if (!(NearlyEqual(w, c->measured_[0]) && NearlyEqual(h, c->measured_[1])))
                            Layout(c, w, h, b.dir, Mode::Exactly, Mode::Exactly, b.innerWidth, b.innerHeight, true);
                    }
                    break;
                }
                case FlexAlign::Baseline:
                    c->position_[kTop] = lead + maxAscent - Baseline(c) + Inset(c, kTop, b.dir, b.innerCross);
                    break;
                default: break;
            }
        }
        lead += perLine + lineHeight;
    }
}

void FlexLayoutPass::LayoutAbsolute(Box& b) {
    LayoutAbsoluteDescendants(b.node, b.node, b.mainRow ? b.mainMode : b.crossMode, b.dir, 0, 0);
}

// The absolute children of current (the containing node itself or a static
// node below it), laid out in the containing node's padding box. Offsets
// from insets are relative to the containing node and turned into offsets
// from the parent here.
void FlexLayoutPass::LayoutAbsoluteDescendants(FlexNode* containing, FlexNode* current, Mode widthMode, Dir d,
                                               float leftOffset, float topOffset) {
    const Axis main = ResolveAxis(current->style_.flexDirection, d), cross = CrossOf(main, d);
    for (FlexNode* c : current->children_) {
        if (c->style_.display == FlexDisplay::None) continue;
        if (c->style_.positionType == FlexPositionType::Absolute) {
            // The padding box, its borders resolved left to right (as the reference sums them).
            const float blockWidth =
                containing->measured_[0] - Border(containing, kLeft, Dir::LTR) - Border(containing, kRight, Dir::LTR);
            const float blockHeight =
                containing->measured_[1] - Border(containing, kTop, Dir::LTR) - Border(containing, kBottom, Dir::LTR);
            LayoutAbsoluteChild(containing, current, c, blockWidth, blockHeight, widthMode, d);
            for (const Axis a : {main, cross}) {
                const bool row = IsRow(a);
                if (InsetsSetOnAxis(c, row)) {
                    // Placed from the containing node: the left or top edge is moved to count
                    // from the parent; a reversed axis's start edge keeps counting from the
                    // containing node.
                    if (IsReversed(a)) TrailingPosition(containing, c, a);
                    c->position_[row ? kLeft : kTop] -= row ? leftOffset : topOffset;
                } else if (IsReversed(a)) {
                    TrailingPosition(current, c, a);
                }
            }
        } else if (c->style_.positionType == FlexPositionType::Static) {
            LayoutAbsoluteDescendants(containing, c, widthMode, ResolveDirection(c, d),
                                      leftOffset + c->position_[kLeft], topOffset + c->position_[kTop]);
        }
    }
}

void FlexLayoutPass::LayoutAbsoluteChild(FlexNode* containing, FlexNode* parent, FlexNode* c, float blockWidth,
                                         float blockHeight, Mode widthMode, Dir d) {
    const Axis main = ResolveAxis(parent->style_.flexDirection, d), cross = CrossOf(main, d);
    const bool mainRow = IsRow(main);
    float childWidth = kNaN, childHeight = kNaN;
    const float marginRow = MarginAxis(c, Axis::Row, blockWidth);
    const float marginColumn = MarginAxis(c, Axis::Column, blockWidth);
    // Without a size of its own, both insets of an axis size the child.
    if (DefinesSize(c, 0, blockWidth)) {
        childWidth = ResolveSize(c, 0, blockWidth) + marginRow;
    } else if (InsetSet(c, kLeft, d) && InsetSet(c, kRight, d)) {
        childWidth = containing->measured_[0] - containing->border_[kLeft] - containing->border_[kRight] -
                     Inset(c, kLeft, d, blockWidth) - Inset(c, kRight, d, blockWidth);
        childWidth = Bound(c, Axis::Row, childWidth, blockWidth, blockWidth, d);
    }
    if (DefinesSize(c, 1, blockHeight)) {
        childHeight = ResolveSize(c, 1, blockHeight) + marginColumn;
    } else if (InsetSet(c, kTop, d) && InsetSet(c, kBottom, d)) {
        childHeight = containing->measured_[1] - containing->border_[kTop] - containing->border_[kBottom] -
                      Inset(c, kTop, d, blockHeight) - Inset(c, kBottom, d, blockHeight);
        childHeight = Bound(c, Axis::Column, childHeight, blockHeight, blockWidth, d);
    }
    const float ratio = c->style_.aspectRatio;
    if (Defined(childWidth) != Defined(childHeight) && Defined(ratio)) {
        if (!Defined(childWidth)) childWidth = marginRow + (childHeight - marginColumn) * ratio;
        else childHeight = marginColumn + (childWidth - marginRow) / ratio;
    }
    if (!Defined(childWidth) || !Defined(childHeight)) {
        Mode wm = Defined(childWidth) ? Mode::Exactly : Mode::Undefined;
        const Mode hm = Defined(childHeight) ? Mode::Exactly : Mode::Undefined;
        // Text in an absolute child of a column wraps at the containing block's width.
        if (!mainRow && !Defined(childWidth) && widthMode != Mode::Undefined && Defined(blockWidth) && blockWidth > 0) {
            childWidth = blockWidth;
            wm = Mode::AtMost;
        }
        Layout(c, childWidth, childHeight, d, wm, hm, blockWidth, blockHeight, false);
        childWidth = c->measured_[0] + MarginAxis(c, Axis::Row, blockWidth);
        childHeight = c->measured_[1] + MarginAxis(c, Axis::Column, blockWidth);
    }
    Layout(c, childWidth, childHeight, d, Mode::Exactly, Mode::Exactly, blockWidth, blockHeight, true);
    PlaceAbsolute(containing, parent, c, d, main, true, blockWidth, blockHeight);
    PlaceAbsolute(containing, parent, c, d, cross, false, blockWidth, blockHeight);
}

// An absolute child's offset along one axis of its parent: from the inset at
// the start of the writing direction, else from the one at its end, else its
// static place (the parent's justify-content along the main axis, its
// align-items or the child's align-self across it).
void FlexLayoutPass::PlaceAbsolute(FlexNode* containing, FlexNode* parent, FlexNode* c, Dir d, Axis a, bool isMain,
                                   float blockWidth, float blockHeight) {
    const int i = SizeIndex(a);
    const float blockSize = IsRow(a) ? blockWidth : blockHeight;
    const int inlineStart = InlineStartEdge(a, d), inlineEnd = InlineEndEdge(a, d);
    const int flexStart = StartEdge(a), flexEnd = EndEdge(a);
    const auto fromFlexStart = [&](float fromInlineStart) {
        return inlineStart != flexStart ? containing->measured_[i] - c->measured_[i] - fromInlineStart
                                        : fromInlineStart;
    };
    // Placed from an inset, the margin is a share of the block's size along the axis.
    if (InsetSet(c, inlineStart, d)) {
        const float at = Inset(c, inlineStart, d, blockSize) + containing->border_[inlineStart] +
                         Margin(c, inlineStart, d, blockSize);
        c->position_[flexStart] = fromFlexStart(at);
        return;
    }
    if (InsetSet(c, inlineEnd, d)) {
        const float at = containing->measured_[i] - c->measured_[i] - containing->border_[inlineEnd] -
                         Margin(c, inlineEnd, d, blockSize) - Inset(c, inlineEnd, d, blockSize);
        c->position_[flexStart] = fromFlexStart(at);
        return;
    }
    enum { kAtStart, kAtEnd, kAtCenter } place = kAtStart;
    if (isMain) {
        switch (parent->style_.justifyContent) {
            case FlexJustify::FlexEnd: place = kAtEnd; break;
            case FlexJustify::Center:
            case FlexJustify::SpaceAround:
            case FlexJustify::SpaceEvenly: place = kAtCenter; break;
            default: break;
        }
    } else {
        FlexAlign align = AlignOf(parent, c);
        if (parent->style_.flexWrap == FlexWrap::WrapReverse)
            align = align == FlexAlign::FlexEnd  ? FlexAlign::FlexStart
                    : align == FlexAlign::Center ? FlexAlign::Center
                                                 : FlexAlign::FlexEnd;
        if (align == FlexAlign::FlexEnd) place = kAtEnd;
        if (align == FlexAlign::Center) place = kAtCenter;
    }
    const float pbStart = parent->border_[flexStart] + parent->padding_[flexStart];
    const float pbEnd = parent->border_[flexEnd] + parent->padding_[flexEnd];
    switch (place) {
        case kAtStart: c->position_[flexStart] = Margin(c, flexStart, d, blockWidth) + pbStart; break;
        case kAtEnd:
            c->position_[flexStart] =
                parent->measured_[i] - c->measured_[i] - (pbEnd + Margin(c, flexEnd, d, blockWidth));
            break;
        case kAtCenter: {
            const float content = parent->measured_[i] - pbStart - pbEnd;
            const float outer = c->measured_[i] + MarginAxis(c, a, blockWidth);
            c->position_[flexStart] = (content - outer) / 2.0f + pbStart + Margin(c, flexStart, d, blockWidth);
            break;
        }
    }
}

// Rounds left and top on their own, and the sizes as differences of rounded
// absolute edges; the sizes of measured leaves are rounded up so that their
// content is not cut.
void FlexLayoutPass::Round(FlexNode* root, float scale) {
    struct Item {
        FlexNode* node;
        double left, top;
    };
    std::vector<Item> stack{{root, 0, 0}};
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        FlexNode* n = item.node;
        const double left = n->position_[kLeft], top = n->position_[kTop];
        const double width = n->dimension_[0], height = n->dimension_[1];
        const double absLeft = item.left + left, absTop = item.top + top;
        if (scale != 0) {
            const bool text = n->measure_ != nullptr;
            const double s = scale;
            n->out_[0] = static_cast<float>(RoundToGrid(left, s, false, text));
            n->out_[1] = static_cast<float>(RoundToGrid(top, s, false, text));
            const double scaledWidth = width * s, scaledHeight = height * s;
            const bool fracWidth = !NearlyEqual(std::round(scaledWidth), scaledWidth);
            const bool fracHeight = !NearlyEqual(std::round(scaledHeight), scaledHeight);
            n->out_[2] = static_cast<float>(RoundToGrid(absLeft + width, s, text && fracWidth, text && !fracWidth) -
                                            RoundToGrid(absLeft, s, false, text));
            n->out_[3] = static_cast<float>(RoundToGrid(absTop + height, s, text && fracHeight, text && !fracHeight) -
                                            RoundToGrid(absTop, s, false, text));
        } else {
            n->out_[0] = n->position_[kLeft];
            n->out_[1] = n->position_[kTop];
            n->out_[2] = n->dimension_[0];
            n->out_[3] = n->dimension_[1];
        }
        n->dirty_ = false;
        for (FlexNode* c : n->children_) stack.push_back({c, absLeft, absTop});
    }
}

bool FlexNode::CalculateLayout(float ownerWidth, float ownerHeight, FlexLayoutDirection ownerDirection) {
    if (static_cast<int32_t>(ownerDirection) < 0 || ownerDirection > FlexLayoutDirection::RTL) {
        Error_Raise("flex node: direction %d is out of range (0 to 2)", static_cast<int32_t>(ownerDirection));
        return false;
    }
    FlexNode* root = Root();
    if (root->layingOut_ > 0) {
        Error_Raise("flex node: a tree cannot be laid out again while it is being laid out");
        return false;
    }
    // The layout recurses once for each level: refuse what would run deep.
    {
        std::vector<std::pair<const FlexNode*, int>> stack{{this, 1}};
        while (!stack.empty()) {
            const auto [n, depth] = stack.back();
            stack.pop_back();
            if (depth > kMaxDepth) {
                Error_Raise("flex node: the tree is deeper than %d levels", kMaxDepth);
                return false;
            }
            if (!n->edgesValid_) FlexLayoutPass::ResolveEdges(const_cast<FlexNode*>(n));
            for (const FlexNode* c : n->children_) stack.push_back({c, depth + 1});
        }
    }
    if (!std::isfinite(ownerWidth)) ownerWidth = kNaN;
    if (!std::isfinite(ownerHeight)) ownerHeight = kNaN;

    const uint32_t generation = g_generation.fetch_add(1, std::memory_order_relaxed) + 1;
    FlexLayoutPass pass(generation, config_->Version(), config_->PointScaleFactor());
    // The root's own size when given (with its margins), else at most its
    // maximum, else the owner's size.
    const auto rootSize = [&](int d, float ownerSize, float& size, FlexMeasureMode& mode) {
        const float hi = Resolve(style_.maxSize[d], ownerSize);
        if (FlexLayoutPass::DefinesSize(this, d, ownerSize)) {
            size = Resolve(FlexLayoutPass::SizeStyle(this, d), ownerSize) +
                   FlexLayoutPass::MarginAxis(this, d == 0 ? FlexDirection::Row : FlexDirection::Column, ownerWidth);
            mode = FlexMeasureMode::Exactly;
        } else if (Defined(hi)) {
            size = hi;
            mode = FlexMeasureMode::AtMost;
        } else {
            size = ownerSize;
            mode = Defined(size) ? FlexMeasureMode::Exactly : FlexMeasureMode::Undefined;
        }
    };
    float width, height;
    FlexMeasureMode widthMode, heightMode;
    rootSize(0, ownerWidth, width, widthMode);
    rootSize(1, ownerHeight, height, heightMode);

    ++root->layingOut_;
    try {
        if (pass.Layout(this, width, height, ownerDirection, widthMode, heightMode, ownerWidth, ownerHeight, true)) {
            FlexLayoutPass::SetRelativePosition(this, layoutDirection_, ownerWidth, ownerHeight);
            FlexLayoutPass::Round(this, config_->PointScaleFactor());
        }
    } catch (...) {
        // What was half laid out is laid out whole next time.
        --root->layingOut_;
        if (parent_) parent_->MarkDirtyUp();
        std::vector<FlexNode*> stack{this};
        while (!stack.empty()) {
            FlexNode* n = stack.back();
            stack.pop_back();
            n->dirty_ = true;
            n->layoutCached_ = false;
            n->measureCount_ = n->measureNext_ = 0;
            for (FlexNode* c : n->children_) stack.push_back(c);
        }
        throw;
    }
    --root->layingOut_;
    return true;
}
