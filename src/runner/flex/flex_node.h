// The flexbox layout engine: trees of nodes, each with a flexbox style, laid
// out into positions and sizes. The UI layers and the flexpanel builtins stand
// on it; it knows nothing of them (a node carries an opaque context pointer).
//
// The enumerations keep the numbers that data files and scripts carry. A value
// outside its enumeration, an edge outside 0 to 8 and a gutter outside 0 to 2
// are refused: the setter raises an error (Error_Raise) and changes nothing.
// Point and percent lengths whose number is not-a-number or infinite are stored
// as undefined. Calls that would break the tree (a child under a node that
// measures itself, a measure function on a node with children, a cycle, any
// change to a tree while it is being laid out) are refused the same way; each
// such call returns false when refused.
//
// A tree is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum class FlexAlign : int32_t {
    Auto = 0,
    FlexStart = 1,
    Center = 2,
    FlexEnd = 3,
    Stretch = 4,
    Baseline = 5,
    SpaceBetween = 6,
    SpaceAround = 7,
    SpaceEvenly = 8,
};
enum class FlexJustify : int32_t {
    FlexStart = 0,
    Center = 1,
    FlexEnd = 2,
    SpaceBetween = 3,
    SpaceAround = 4,
    SpaceEvenly = 5
};
enum class FlexDirection : int32_t { Column = 0, ColumnReverse = 1, Row = 2, RowReverse = 3 };
// The writing direction (the style's "direction").
enum class FlexLayoutDirection : int32_t { Inherit = 0, LTR = 1, RTL = 2 };
enum class FlexWrap : int32_t { NoWrap = 0, Wrap = 1, WrapReverse = 2 };
enum class FlexDisplay : int32_t { Flex = 0, None = 1 };
enum class FlexPositionType : int32_t { Static = 0, Relative = 1, Absolute = 2 };
enum class FlexUnit : int32_t { Undefined = 0, Point = 1, Percent = 2, Auto = 3 };
enum class FlexEdge : int32_t {
    Left = 0,
    Top = 1,
    Right = 2,
    Bottom = 3,
    Start = 4,
    End = 5,
    Horizontal = 6,
    Vertical = 7,
    All = 8
};
enum class FlexGutter : int32_t { Column = 0, Row = 1, All = 2 };
enum class FlexMeasureMode : int32_t { Undefined = 0, Exactly = 1, AtMost = 2 };

// Undefined lengths and numbers hold not-a-number.
struct FlexLength {
    float value;
    FlexUnit unit;
};
FlexLength FlexPoints(float value);
FlexLength FlexPercent(float value);
FlexLength FlexAutoLength();
FlexLength FlexUndefinedLength();
bool FlexIsUndefined(float value);

struct FlexSize {
    float width;
    float height;
};

class FlexNode;
// Sizes a leaf from the content box it may take: each size is not-a-number
// when its mode is Undefined. It may raise (unwind); the tree stays sound.
using FlexMeasureFunc = FlexSize (*)(FlexNode* node, float width, FlexMeasureMode widthMode, float height,
                                     FlexMeasureMode heightMode);

// Settings shared by the nodes made with it; it must outlive them.
class FlexConfig {
public:
    // The grid that computed edges are rounded to: 1 rounds to whole points, 2
    // to halves, 0 turns rounding off. Negative, infinite and not-a-number
    // scales are refused. A change lays every node out afresh.
    bool SetPointScaleFactor(float scale);
    float PointScaleFactor() const { return scale_; }
    uint32_t Version() const { return version_; }

private:
    float scale_ = 1.0f;
    uint32_t version_ = 0;
};

// The style of a node as set (Get* return these, unresolved).
struct FlexStyle {
    FlexDirection flexDirection = FlexDirection::Column;
    FlexJustify justifyContent = FlexJustify::FlexStart;
    FlexAlign alignContent = FlexAlign::FlexStart;
    FlexAlign alignItems = FlexAlign::Stretch;
    FlexAlign alignSelf = FlexAlign::Auto;
    FlexPositionType positionType = FlexPositionType::Relative;
    FlexWrap flexWrap = FlexWrap::NoWrap;
    FlexDisplay display = FlexDisplay::Flex;
    FlexLayoutDirection direction = FlexLayoutDirection::Inherit;
    float flex;
    float flexGrow;
    float flexShrink;
    float aspectRatio;
    FlexLength flexBasis;
    FlexLength margin[9];
    FlexLength padding[9];
    FlexLength position[9];
    float border[9];
    float gap[3];
    FlexLength size[2];     // width, height
    FlexLength minSize[2];  // min width, min height
    FlexLength maxSize[2];

    FlexStyle();
};

class FlexNode {
public:
    // Trees deeper than this are refused by CalculateLayout (the layout
    // recurses once for each level).
    static constexpr int kMaxDepth = 256;

    // A node with the default style and no children.
    static FlexNode* New(FlexConfig* config);
    // Detaches the node from its parent and its children from it (they become
    // roots), then frees it. Refused while its tree is being laid out.
    static bool Free(FlexNode* node);

    FlexConfig* Config() const { return config_; }
    void* Context() const { return context_; }
    void SetContext(void* context) { context_ = context; }

    // The tree.
    bool InsertChild(FlexNode* child, size_t index);
    // The child's layout is reset (sizes not-a-number) and it becomes a root.
    bool RemoveChild(FlexNode* child);
    bool RemoveAllChildren();
    size_t ChildCount() const { return children_.size(); }
    FlexNode* Child(size_t index) const { return index < children_.size() ? children_[index] : nullptr; }
    FlexNode* Parent() const { return parent_; }

    // A node that measures itself has no children. Null clears it.
    bool SetMeasureFunc(FlexMeasureFunc measure);
    bool HasMeasureFunc() const { return measure_ != nullptr; }
    // Tells a measuring node that its content changed; refused for any other
    // node (its style says when it changes).
    bool MarkDirty();
    // Whether the next CalculateLayout lays this node out again.
    bool IsDirty() const { return dirty_; }

    // Lays out the tree below this node as a root in an owner of this size
    // (not-a-number: no constraint) and writing direction. An unchanged tree
    // is not laid out again. A measure function that raises leaves every node
    // dirty, and the next call lays the tree out whole.
    bool CalculateLayout(float ownerWidth, float ownerHeight, FlexLayoutDirection ownerDirection);

    // Style. Each setter that changes the value dirties the node and the
    // nodes above it.
    const FlexStyle& Style() const { return style_; }
    bool SetAlignContent(FlexAlign value);
    bool SetAlignItems(FlexAlign value);
    bool SetAlignSelf(FlexAlign value);
    bool SetAspectRatio(float value);
    bool SetDisplay(FlexDisplay value);
    bool SetFlex(float value);
    bool SetFlexGrow(float value);
    bool SetFlexShrink(float value);
    bool SetFlexBasis(FlexLength value);  // points, percent, auto
    bool SetFlexDirection(FlexDirection value);
    bool SetFlexWrap(FlexWrap value);
    bool SetGap(FlexGutter gutter, float value);
    bool SetPosition(FlexEdge edge, FlexLength value);  // points, percent, undefined
    bool SetJustifyContent(FlexJustify value);
    bool SetDirection(FlexLayoutDirection value);
    bool SetMargin(FlexEdge edge, FlexLength value);   // points, percent, auto, undefined
    bool SetPadding(FlexEdge edge, FlexLength value);  // points, percent, undefined
    bool SetBorder(FlexEdge edge, float value);
    bool SetPositionType(FlexPositionType value);
    bool SetMinWidth(FlexLength value);  // points, percent, undefined (all four limits)
    bool SetMaxWidth(FlexLength value);
    bool SetMinHeight(FlexLength value);
    bool SetMaxHeight(FlexLength value);
    bool SetWidth(FlexLength value);  // points, percent, auto
    bool SetHeight(FlexLength value);

    FlexAlign GetAlignContent() const { return style_.alignContent; }
    FlexAlign GetAlignItems() const { return style_.alignItems; }
    FlexAlign GetAlignSelf() const { return style_.alignSelf; }
    float GetAspectRatio() const { return style_.aspectRatio; }
    FlexDisplay GetDisplay() const { return style_.display; }
    float GetFlex() const { return style_.flex; }
    float GetFlexGrow() const;    // 0 when unset
    float GetFlexShrink() const;  // 0 when unset
    FlexLength GetFlexBasis() const { return style_.flexBasis; }
    FlexDirection GetFlexDirection() const { return style_.flexDirection; }
    FlexWrap GetFlexWrap() const { return style_.flexWrap; }
    float GetGap(FlexGutter gutter) const;  // not-a-number for a gutter outside 0 to 2 (refused)
    FlexLength GetPosition(FlexEdge edge) const;
    FlexJustify GetJustifyContent() const { return style_.justifyContent; }
    FlexLayoutDirection GetDirection() const { return style_.direction; }
    FlexLength GetMargin(FlexEdge edge) const;
    FlexLength GetPadding(FlexEdge edge) const;
    float GetBorder(FlexEdge edge) const;
    FlexPositionType GetPositionType() const { return style_.positionType; }
    FlexLength GetMinWidth() const { return style_.minSize[0]; }
    FlexLength GetMaxWidth() const { return style_.maxSize[0]; }
    FlexLength GetMinHeight() const { return style_.minSize[1]; }
    FlexLength GetMaxHeight() const { return style_.maxSize[1]; }
    FlexLength GetWidth() const { return style_.size[0]; }
    FlexLength GetHeight() const { return style_.size[1]; }

    // The last layout, relative to the parent: left and top rounded to the
    // configuration's grid, width and height the differences of the rounded
    // edges. Right and bottom are the distances from the parent's right and
    // bottom edges on a reversed axis (a row laid out right to left counts),
    // and otherwise the node's right or bottom margin plus its relative
    // offset; they are not rounded.
    float LayoutLeft() const { return out_[0]; }
    float LayoutTop() const { return out_[1]; }
    float LayoutRight() const { return position_[2]; }
    float LayoutBottom() const { return position_[3]; }
    float LayoutWidth() const { return out_[2]; }
    float LayoutHeight() const { return out_[3]; }
    FlexLayoutDirection LayoutDirection() const { return layoutDirection_; }
    // Whether the children overflowed this node's main axis, or a child had
    // overflowing children itself.
    bool LayoutHadOverflow() const { return hadOverflow_; }
    // Edges left, top, right, bottom, start and end; the others are refused
    // (not-a-number).
    float LayoutMargin(FlexEdge edge) const;
    float LayoutPadding(FlexEdge edge) const;
    float LayoutBorder(FlexEdge edge) const;

private:
    friend class FlexLayoutPass;

    explicit FlexNode(FlexConfig* config);
    ~FlexNode() = default;
    FlexNode(const FlexNode&) = delete;
    FlexNode& operator=(const FlexNode&) = delete;

    // Refuses (raises) when this node's tree is being laid out.
    bool RefusedInLayout(const char* what) const;
    FlexNode* Root();
    void MarkDirtyUp();
    void ResetLayout();
    template <class T>
    bool Store(T& slot, T value);
    bool StoreLength(FlexLength& slot, FlexLength value);
    float ReportedEdge(const float (&edges)[4], FlexEdge edge, const char* what) const;

    struct CacheEntry {
        float availableWidth, availableHeight;
        float gridWidth, gridHeight;  // the available sizes on the point grid
        FlexMeasureMode widthMode, heightMode;
        FlexLayoutDirection ownerDirection;
        float width, height;
    };
    static constexpr int kMeasureCacheSize = 8;

    FlexStyle style_;
    FlexConfig* config_;
    void* context_ = nullptr;
    FlexMeasureFunc measure_ = nullptr;
    FlexNode* parent_ = nullptr;
    std::vector<FlexNode*> children_;

    // The layout as computed (physical edges left, top, right, bottom).
    float position_[4] = {0, 0, 0, 0};
    float dimension_[2];
    float measured_[2];
    float flexBasis_;
    uint32_t flexBasisGeneration_ = 0;  // the pass that settled flexBasis_
    float margin_[4] = {0, 0, 0, 0};
    float padding_[4] = {0, 0, 0, 0};
    float border_[4] = {0, 0, 0, 0};
    float out_[4];  // left, top, width, height as reported
    FlexLayoutDirection layoutDirection_ = FlexLayoutDirection::Inherit;
    bool hadOverflow_ = false;
    uint32_t lineIndex_ = 0;

    // The style's edges as physical ones (left, top, right, bottom) for each
    // writing direction (0 left to right, 1 right to left), remade after a
    // style change.
    struct ResolvedEdges {
        FlexLength margin[2][4], padding[2][4], position[2][4];
        // Margins and paddings in points (auto and undefined as 0, paddings
        // and borders not below 0) when none of them is a percentage.
        float marginPoints[2][4], paddingPoints[2][4], border[2][4];
        float marginRowPoints, marginColumnPoints;  // left to right
        bool marginPercent, paddingPercent;
    };
    ResolvedEdges edges_;
    bool edgesValid_ = false;

    CacheEntry layoutCache_;
    bool layoutCached_ = false;
    CacheEntry measureCache_[kMeasureCacheSize];
    int measureCount_ = 0;
    int measureNext_ = 0;
    uint32_t cacheGeneration_ = 0;
    uint32_t configVersion_ = 0;

    bool dirty_ = true;
    // On a tree's root: how many layouts of the tree (or of a subtree) are
    // under way (one at most: a second is refused).
    int layingOut_ = 0;
};
