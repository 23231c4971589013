// Nodes: the tree, the style as set, the reported layout, and the refusals.
#include "runner/flex/flex_node.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runner/base/error_raise.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool SameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Numbers that are not finite are stored as undefined.
float Finite(float value) { return std::isfinite(value) ? value : kNaN; }

bool InRange(int32_t value, int32_t last, const char* what) {
    if (value >= 0 && value <= last) return true;
    Error_Raise("flex node: %s %d is out of range (0 to %d)", what, value, last);
    return false;
}

template <class E>
bool Valid(E value, E last, const char* what) {
    return InRange(static_cast<int32_t>(value), static_cast<int32_t>(last), what);
}

bool ValidEdge(FlexEdge edge) { return Valid(edge, FlexEdge::All, "edge"); }

// Which units a property takes, as a mask of 1 << unit.
constexpr unsigned kUndefined = 1u << 0, kPoint = 1u << 1, kPercent = 1u << 2, kAuto = 1u << 3;

// The stored form of a length, or false (raised) when the property does not
// take its unit.
bool Normalise(FlexLength& value, unsigned allowed, const char* what) {
    if (!Valid(value.unit, FlexUnit::Auto, "unit")) return false;
    if (!(allowed & (1u << static_cast<int32_t>(value.unit)))) {
        Error_Raise("flex node: %s does not take unit %d", what, static_cast<int32_t>(value.unit));
        return false;
    }
    switch (value.unit) {
        case FlexUnit::Point:
        case FlexUnit::Percent:
            if (!std::isfinite(value.value)) value = FlexUndefinedLength();
            break;
        case FlexUnit::Auto: value.value = kNaN; break;
        case FlexUnit::Undefined: value.value = kNaN; break;
    }
    return true;
}

}  // namespace

FlexLength FlexPoints(float value) { return {value, FlexUnit::Point}; }
FlexLength FlexPercent(float value) { return {value, FlexUnit::Percent}; }
FlexLength FlexAutoLength() { return {kNaN, FlexUnit::Auto}; }
FlexLength FlexUndefinedLength() { return {kNaN, FlexUnit::Undefined}; }
bool FlexIsUndefined(float value) { return std::isnan(value); }

bool FlexConfig::SetPointScaleFactor(float scale) {
    if (!std::isfinite(scale) || scale < 0) {
        Error_Raise("flex config: the point scale must be a finite number of at least 0");
        return false;
    }
    if (scale != scale_) {
        scale_ = scale;
        ++version_;
    }
    return true;
}

FlexStyle::FlexStyle() : flex(kNaN), flexGrow(kNaN), flexShrink(kNaN), aspectRatio(kNaN), flexBasis(FlexAutoLength()) {
    for (int i = 0; i < 9; ++i) {
        margin[i] = padding[i] = position[i] = FlexUndefinedLength();
        border[i] = kNaN;
    }
    for (float& g : gap) g = kNaN;
    for (int i = 0; i < 2; ++i) {
        size[i] = FlexAutoLength();
        minSize[i] = maxSize[i] = FlexUndefinedLength();
    }
}

FlexNode::FlexNode(FlexConfig* config) : config_(config) { ResetLayout(); }

FlexNode* FlexNode::New(FlexConfig* config) { return new FlexNode(config); }

bool FlexNode::Free(FlexNode* node) {
    if (!node) return true;
    if (node->RefusedInLayout("freeing a node")) return false;
    if (node->parent_) {
        auto& siblings = node->parent_->children_;
        siblings.erase(std::find(siblings.begin(), siblings.end(), node));
        node->parent_->MarkDirtyUp();
    }
    for (FlexNode* child : node->children_) {
        child->parent_ = nullptr;
        child->MarkDirtyUp();
    }
    delete node;
    return true;
}

FlexNode* FlexNode::Root() {
    FlexNode* n = this;
    while (n->parent_) n = n->parent_;
    return n;
}

bool FlexNode::RefusedInLayout(const char* what) const {
    const FlexNode* n = this;
    while (n->parent_) n = n->parent_;
    if (n->layingOut_ == 0) return false;
    Error_Raise("flex node: %s is refused while its tree is being laid out", what);
    return true;
}

// Stops at a dirty node: the nodes above a dirty node are dirty already.
void FlexNode::MarkDirtyUp() {
    for (FlexNode* n = this; n && !n->dirty_; n = n->parent_) n->dirty_ = true;
}

void FlexNode::ResetLayout() {
    for (float& p : position_) p = 0;
    dimension_[0] = dimension_[1] = kNaN;
    measured_[0] = measured_[1] = kNaN;
    flexBasis_ = kNaN;
    for (int i = 0; i < 4; ++i) margin_[i] = padding_[i] = border_[i] = 0;
    out_[0] = out_[1] = 0;
    out_[2] = out_[3] = kNaN;
    layoutDirection_ = FlexLayoutDirection::Inherit;
    hadOverflow_ = false;
    layoutCached_ = false;
    measureCount_ = measureNext_ = 0;
    dirty_ = true;
}

bool FlexNode::InsertChild(FlexNode* child, size_t index) {
    if (!child) {
        Error_Raise("flex node: there is no child to insert");
        return false;
    }
    if (RefusedInLayout("inserting a child") || child->RefusedInLayout("inserting a child")) return false;
    if (measure_) {
        Error_Raise("flex node: a node that measures itself cannot have children");
        return false;
    }
    if (child->parent_) {
        Error_Raise("flex node: the child already has a parent");
        return false;
    }
    for (const FlexNode* n = this; n; n = n->parent_)
        if (n == child) {
            Error_Raise("flex node: a node cannot be inserted below itself");
            return false;
        }
    if (index > children_.size()) {
        Error_Raise("flex node: cannot insert a child at index %zu of %zu children", index, children_.size());
        return false;
    }
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), child);
    child->parent_ = this;
    MarkDirtyUp();
    return true;
}

bool FlexNode::RemoveChild(FlexNode* child) {
    if (RefusedInLayout("removing a child")) return false;
    const auto at = std::find(children_.begin(), children_.end(), child);
    if (!child || at == children_.end()) {
        Error_Raise("flex node: the node to remove is not a child of this node");
        return false;
    }
    children_.erase(at);
    child->parent_ = nullptr;
    child->ResetLayout();
    MarkDirtyUp();
    return true;
}

bool FlexNode::RemoveAllChildren() {
    if (RefusedInLayout("removing the children")) return false;
    if (children_.empty()) return true;
    for (FlexNode* child : children_) {
        child->parent_ = nullptr;
        child->ResetLayout();
    }
    children_.clear();
    MarkDirtyUp();
    return true;
}

bool FlexNode::SetMeasureFunc(FlexMeasureFunc measure) {
    if (measure == measure_) return true;
    if (RefusedInLayout("changing a measure function")) return false;
    if (measure && !children_.empty()) {
        Error_Raise("flex node: a node with children cannot measure itself");
        return false;
    }
    measure_ = measure;
    MarkDirtyUp();
    return true;
}

bool FlexNode::MarkDirty() {
    if (!measure_) {
        Error_Raise("flex node: only a node with a measure function can be marked dirty");
        return false;
    }
    if (RefusedInLayout("marking a node dirty")) return false;
    MarkDirtyUp();
    return true;
}

template <class T>
bool FlexNode::Store(T& slot, T value) {
    if constexpr (std::is_same_v<T, float>) {
        if (SameFloat(slot, value)) return true;
    } else {
        if (slot == value) return true;
    }
    if (RefusedInLayout("changing a style")) return false;
    slot = value;
    edgesValid_ = false;
    MarkDirtyUp();
    return true;
}

bool FlexNode::StoreLength(FlexLength& slot, FlexLength value) {
    if (slot.unit == value.unit && SameFloat(slot.value, value.value)) return true;
    if (RefusedInLayout("changing a style")) return false;
    slot = value;
    edgesValid_ = false;
    MarkDirtyUp();
    return true;
}

bool FlexNode::SetAlignContent(FlexAlign value) {
    return Valid(value, FlexAlign::SpaceEvenly, "align-content") && Store(style_.alignContent, value);
}
bool FlexNode::SetAlignItems(FlexAlign value) {
    return Valid(value, FlexAlign::SpaceEvenly, "align-items") && Store(style_.alignItems, value);
}
bool FlexNode::SetAlignSelf(FlexAlign value) {
    return Valid(value, FlexAlign::SpaceEvenly, "align-self") && Store(style_.alignSelf, value);
}
bool FlexNode::SetAspectRatio(float value) { return Store(style_.aspectRatio, Finite(value)); }
bool FlexNode::SetDisplay(FlexDisplay value) {
    return Valid(value, FlexDisplay::None, "display") && Store(style_.display, value);
}
bool FlexNode::SetFlex(float value) { return Store(style_.flex, Finite(value)); }
bool FlexNode::SetFlexGrow(float value) { return Store(style_.flexGrow, Finite(value)); }
bool FlexNode::SetFlexShrink(float value) { return Store(style_.flexShrink, Finite(value)); }
bool FlexNode::SetFlexBasis(FlexLength value) {
    return Normalise(value, kPoint | kPercent | kAuto, "flex-basis") && StoreLength(style_.flexBasis, value);
}
bool FlexNode::SetFlexDirection(FlexDirection value) {
    return Valid(value, FlexDirection::RowReverse, "flex-direction") && Store(style_.flexDirection, value);
}
bool FlexNode::SetFlexWrap(FlexWrap value) {
    return Valid(value, FlexWrap::WrapReverse, "flex-wrap") && Store(style_.flexWrap, value);
}
bool FlexNode::SetGap(FlexGutter gutter, float value) {
    return Valid(gutter, FlexGutter::All, "gutter") && Store(style_.gap[static_cast<int>(gutter)], Finite(value));
}
bool FlexNode::SetPosition(FlexEdge edge, FlexLength value) {
    return ValidEdge(edge) && Normalise(value, kUndefined | kPoint | kPercent, "position") &&
           StoreLength(style_.position[static_cast<int>(edge)], value);
}
bool FlexNode::SetJustifyContent(FlexJustify value) {
    return Valid(value, FlexJustify::SpaceEvenly, "justify-content") && Store(style_.justifyContent, value);
}
bool FlexNode::SetDirection(FlexLayoutDirection value) {
    return Valid(value, FlexLayoutDirection::RTL, "direction") && Store(style_.direction, value);
}
bool FlexNode::SetMargin(FlexEdge edge, FlexLength value) {
    return ValidEdge(edge) && Normalise(value, kUndefined | kPoint | kPercent | kAuto, "margin") &&
           StoreLength(style_.margin[static_cast<int>(edge)], value);
}
bool FlexNode::SetPadding(FlexEdge edge, FlexLength value) {
    return ValidEdge(edge) && Normalise(value, kUndefined | kPoint | kPercent, "padding") &&
           StoreLength(style_.padding[static_cast<int>(edge)], value);
}
bool FlexNode::SetBorder(FlexEdge edge, float value) {
    return ValidEdge(edge) && Store(style_.border[static_cast<int>(edge)], Finite(value));
}
bool FlexNode::SetPositionType(FlexPositionType value) {
    return Valid(value, FlexPositionType::Absolute, "position type") && Store(style_.positionType, value);
}
bool FlexNode::SetMinWidth(FlexLength value) {
    return Normalise(value, kUndefined | kPoint | kPercent, "min-width") && StoreLength(style_.minSize[0], value);
}
bool FlexNode::SetMaxWidth(FlexLength value) {
    return Normalise(value, kUndefined | kPoint | kPercent, "max-width") && StoreLength(style_.maxSize[0], value);
}
bool FlexNode::SetMinHeight(FlexLength value) {
    return Normalise(value, kUndefined | kPoint | kPercent, "min-height") && StoreLength(style_.minSize[1], value);
}
bool FlexNode::SetMaxHeight(FlexLength value) {
    return Normalise(value, kUndefined | kPoint | kPercent, "max-height") && StoreLength(style_.maxSize[1], value);
}
bool FlexNode::SetWidth(FlexLength value) {
    return Normalise(value, kPoint | kPercent | kAuto, "width") && StoreLength(style_.size[0], value);
}
bool FlexNode::SetHeight(FlexLength value) {
    return Normalise(value, kPoint | kPercent | kAuto, "height") && StoreLength(style_.size[1], value);
}

float FlexNode::GetFlexGrow() const { return std::isnan(style_.flexGrow) ? 0.0f : style_.flexGrow; }
float FlexNode::GetFlexShrink() const { return std::isnan(style_.flexShrink) ? 0.0f : style_.flexShrink; }

float FlexNode::GetGap(FlexGutter gutter) const {
    return Valid(gutter, FlexGutter::All, "gutter") ? style_.gap[static_cast<int>(gutter)] : kNaN;
}
FlexLength FlexNode::GetPosition(FlexEdge edge) const {
    return ValidEdge(edge) ? style_.position[static_cast<int>(edge)] : FlexUndefinedLength();
}
FlexLength FlexNode::GetMargin(FlexEdge edge) const {
    return ValidEdge(edge) ? style_.margin[static_cast<int>(edge)] : FlexUndefinedLength();
}
FlexLength FlexNode::GetPadding(FlexEdge edge) const {
    return ValidEdge(edge) ? style_.padding[static_cast<int>(edge)] : FlexUndefinedLength();
}
float FlexNode::GetBorder(FlexEdge edge) const {
    return ValidEdge(edge) ? style_.border[static_cast<int>(edge)] : kNaN;
}

float FlexNode::ReportedEdge(const float (&edges)[4], FlexEdge edge, const char* what) const {
    const bool rtl = layoutDirection_ == FlexLayoutDirection::RTL;
    switch (edge) {
        case FlexEdge::Left:
        case FlexEdge::Top:
        case FlexEdge::Right:
        case FlexEdge::Bottom: return edges[static_cast<int>(edge)];
        case FlexEdge::Start: return edges[rtl ? 2 : 0];
        case FlexEdge::End: return edges[rtl ? 0 : 2];
        default: break;
    }
    Error_Raise("flex node: the layout has no %s for edge %d", what, static_cast<int32_t>(edge));
    return kNaN;
}

float FlexNode::LayoutMargin(FlexEdge edge) const { return ReportedEdge(margin_, edge, "margin"); }
float FlexNode::LayoutPadding(FlexEdge edge) const { return ReportedEdge(padding_, edge, "padding"); }
float FlexNode::LayoutBorder(FlexEdge edge) const { return ReportedEdge(border_, edge, "border"); }
