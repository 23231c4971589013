// The engine's contract beyond what the corpus compares: refusals in place of
// crashes, stored forms of bad lengths, dirtiness, measure functions that raise
// or reach into the tree, the depth limit, and what the reference does not
// report through its scripting interface (overflow and the computed
// direction).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/base/error_capture.h"
#include "runner/flex/flex_node.h"

namespace {

// Frees a tree whatever its depth.
void FreeTree(FlexNode* root) {
    std::vector<FlexNode*> all{root};
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t c = 0; c < all[i]->ChildCount(); ++c) all.push_back(all[i]->Child(c));
    for (FlexNode* n : all) FlexNode::Free(n);
}

struct Tree {
    FlexConfig config;
    FlexNode* root = FlexNode::New(&config);
    ~Tree() { FreeTree(root); }
    FlexNode* Add(FlexNode* parent) {
        FlexNode* n = FlexNode::New(&config);
        EXPECT_TRUE(parent->InsertChild(n, parent->ChildCount()));
        return n;
    }
};

// A measure function whose behaviour the test sets: it counts its calls and
// runs what the test put in the node's context first.
struct MeasureProbe {
    int calls = 0;
    float width = 0, height = 0;
    FlexMeasureMode widthMode{}, heightMode{};
    std::function<void()> during;
};
FlexSize Probe(FlexNode* node, float w, FlexMeasureMode wm, float h, FlexMeasureMode hm) {
    auto* p = static_cast<MeasureProbe*>(node->Context());
    ++p->calls;
    p->width = w;
    p->widthMode = wm;
    p->height = h;
    p->heightMode = hm;
    if (p->during) p->during();
    return {20, 10};
}

TEST(FlexNode, RefusesWhatWouldBreakTheTree) {
    struct Case {
        const char* what;
        std::function<bool(Tree&)> call;
        const char* raised;
    };
    const Case cases[] = {
        {"a child under a node that measures itself",
         [](Tree& t) {
             t.root->SetMeasureFunc(Probe);
             FlexNode* c = FlexNode::New(&t.config);
             const bool ok = t.root->InsertChild(c, 0);
             FlexNode::Free(c);
             return ok;
         },
         "measures itself"},
        {"a measure function on a node with children",
         [](Tree& t) {
             t.Add(t.root);
             return t.root->SetMeasureFunc(Probe);
         },
         "with children"},
        {"marking dirty a node without a measure function", [](Tree& t) { return t.root->MarkDirty(); },
         "measure function"},
        {"a child that has a parent",
         [](Tree& t) {
             FlexNode* a = t.Add(t.root);
             FlexNode* b = t.Add(t.root);
             return a->InsertChild(b, 0);
         },
         "already has a parent"},
        {"a node inserted below itself",
         [](Tree& t) {
             FlexNode* a = t.Add(t.root);
             FlexNode* b = t.Add(a);
             t.root->RemoveChild(a);
             const bool ok = b->InsertChild(a, 0);
             t.root->InsertChild(a, 0);
             return ok;
         },
         "below itself"},
        {"an index past the children",
         [](Tree& t) {
             FlexNode* c = FlexNode::New(&t.config);
             const bool ok = t.root->InsertChild(c, 1);
             FlexNode::Free(c);
             return ok;
         },
         "index 1 of 0"},
        {"removing a node that is not a child",
         [](Tree& t) {
             FlexNode* a = t.Add(t.root);
             FlexNode* b = t.Add(a);
             return t.root->RemoveChild(b);
         },
         "not a child"},
    };
    for (const Case& c : cases) {
        Tree t;
        ErrorRaiseCapture capture;
        EXPECT_FALSE(c.call(t)) << c.what;
        ASSERT_TRUE(capture.Raised()) << c.what;
        EXPECT_NE(std::string(capture.Text()).find(c.raised), std::string::npos) << c.what << ": " << capture.Text();
    }
}

TEST(FlexNode, RefusesValuesOutsideTheirRanges) {
    struct Case {
        const char* what;
        std::function<bool(FlexNode*)> set;
        std::function<bool(const FlexNode*)> unchanged;
    };
    const auto bad = [](int v) { return v; };
    const Case cases[] = {
        {"align-items 9", [&](FlexNode* n) { return n->SetAlignItems(FlexAlign(bad(9))); },
         [](const FlexNode* n) { return n->GetAlignItems() == FlexAlign::Stretch; }},
        {"align-content -1", [&](FlexNode* n) { return n->SetAlignContent(FlexAlign(bad(-1))); },
         [](const FlexNode* n) { return n->GetAlignContent() == FlexAlign::FlexStart; }},
        {"align-self 9", [&](FlexNode* n) { return n->SetAlignSelf(FlexAlign(bad(9))); },
         [](const FlexNode* n) { return n->GetAlignSelf() == FlexAlign::Auto; }},
        {"justify 6", [&](FlexNode* n) { return n->SetJustifyContent(FlexJustify(bad(6))); },
         [](const FlexNode* n) { return n->GetJustifyContent() == FlexJustify::FlexStart; }},
        {"flex-direction 4", [&](FlexNode* n) { return n->SetFlexDirection(FlexDirection(bad(4))); },
         [](const FlexNode* n) { return n->GetFlexDirection() == FlexDirection::Column; }},
        {"wrap 3", [&](FlexNode* n) { return n->SetFlexWrap(FlexWrap(bad(3))); },
         [](const FlexNode* n) { return n->GetFlexWrap() == FlexWrap::NoWrap; }},
        {"display 2", [&](FlexNode* n) { return n->SetDisplay(FlexDisplay(bad(2))); },
         [](const FlexNode* n) { return n->GetDisplay() == FlexDisplay::Flex; }},
        {"position type 3", [&](FlexNode* n) { return n->SetPositionType(FlexPositionType(bad(3))); },
         [](const FlexNode* n) { return n->GetPositionType() == FlexPositionType::Relative; }},
        {"direction 3", [&](FlexNode* n) { return n->SetDirection(FlexLayoutDirection(bad(3))); },
         [](const FlexNode* n) { return n->GetDirection() == FlexLayoutDirection::Inherit; }},
        {"margin edge 9", [&](FlexNode* n) { return n->SetMargin(FlexEdge(bad(9)), FlexPoints(1)); },
         [](const FlexNode* n) { return n->GetMargin(FlexEdge::All).unit == FlexUnit::Undefined; }},
        {"padding edge -1", [&](FlexNode* n) { return n->SetPadding(FlexEdge(bad(-1)), FlexPoints(1)); },
         [](const FlexNode* n) { return n->GetPadding(FlexEdge::Left).unit == FlexUnit::Undefined; }},
        {"border edge 9", [&](FlexNode* n) { return n->SetBorder(FlexEdge(bad(9)), 1); },
         [](const FlexNode* n) { return std::isnan(n->GetBorder(FlexEdge::All)); }},
        {"position edge 9", [&](FlexNode* n) { return n->SetPosition(FlexEdge(bad(9)), FlexPoints(1)); },
         [](const FlexNode* n) { return n->GetPosition(FlexEdge::All).unit == FlexUnit::Undefined; }},
        {"gutter 3", [&](FlexNode* n) { return n->SetGap(FlexGutter(bad(3)), 1); },
         [](const FlexNode* n) { return std::isnan(n->GetGap(FlexGutter::All)); }},
        {"unit 4",
         [&](FlexNode* n) {
             return n->SetWidth({1, FlexUnit(bad(4))});
         },
         [](const FlexNode* n) { return n->GetWidth().unit == FlexUnit::Auto; }},
        {"auto padding", [&](FlexNode* n) { return n->SetPadding(FlexEdge::Left, FlexAutoLength()); },
         [](const FlexNode* n) { return n->GetPadding(FlexEdge::Left).unit == FlexUnit::Undefined; }},
        {"auto min-width", [&](FlexNode* n) { return n->SetMinWidth(FlexAutoLength()); },
         [](const FlexNode* n) { return n->GetMinWidth().unit == FlexUnit::Undefined; }},
        {"auto position", [&](FlexNode* n) { return n->SetPosition(FlexEdge::Top, FlexAutoLength()); },
         [](const FlexNode* n) { return n->GetPosition(FlexEdge::Top).unit == FlexUnit::Undefined; }},
    };
    for (const Case& c : cases) {
        FlexConfig config;
        FlexNode* n = FlexNode::New(&config);
        ASSERT_TRUE(n->CalculateLayout(100, 100, FlexLayoutDirection::LTR));
        {
            ErrorRaiseCapture capture;
            EXPECT_FALSE(c.set(n)) << c.what;
            EXPECT_TRUE(capture.Raised()) << c.what;
        }
        EXPECT_TRUE(c.unchanged(n)) << c.what;
        EXPECT_FALSE(n->IsDirty()) << c.what << ": a refused value dirtied the node";
        FlexNode::Free(n);
    }
    // Reading an edge or gutter outside the range is refused too.
    FlexConfig config;
    FlexNode* n = FlexNode::New(&config);
    ErrorRaiseCapture capture;
    EXPECT_EQ(n->GetMargin(FlexEdge(12)).unit, FlexUnit::Undefined);
    EXPECT_TRUE(std::isnan(n->GetGap(FlexGutter(-2))));
    EXPECT_TRUE(std::isnan(n->LayoutMargin(FlexEdge::All)));
    EXPECT_TRUE(capture.Raised());
    EXPECT_FALSE(config.SetPointScaleFactor(-1));
    EXPECT_FALSE(config.SetPointScaleFactor(NAN));
    EXPECT_FALSE(config.SetPointScaleFactor(INFINITY));
    EXPECT_EQ(config.PointScaleFactor(), 1.0f);
    FlexNode::Free(n);
}

TEST(FlexNode, StoresNotANumberAndInfiniteLengthsAsUndefined) {
    FlexConfig config;
    FlexNode* n = FlexNode::New(&config);
    EXPECT_TRUE(n->SetWidth(FlexPoints(NAN)));
    EXPECT_EQ(n->GetWidth().unit, FlexUnit::Undefined);
    EXPECT_TRUE(n->SetHeight(FlexPercent(INFINITY)));
    EXPECT_EQ(n->GetHeight().unit, FlexUnit::Undefined);
    EXPECT_TRUE(n->SetMargin(FlexEdge::Left, FlexPoints(-INFINITY)));
    EXPECT_EQ(n->GetMargin(FlexEdge::Left).unit, FlexUnit::Undefined);
    EXPECT_TRUE(n->SetFlexBasis(FlexPercent(NAN)));
    EXPECT_EQ(n->GetFlexBasis().unit, FlexUnit::Undefined);
    EXPECT_TRUE(n->SetFlexGrow(INFINITY));
    EXPECT_EQ(n->GetFlexGrow(), 0.0f);
    EXPECT_TRUE(n->SetBorder(FlexEdge::All, NAN));
    EXPECT_TRUE(std::isnan(n->GetBorder(FlexEdge::All)));
    EXPECT_TRUE(n->SetAspectRatio(INFINITY));
    EXPECT_TRUE(std::isnan(n->GetAspectRatio()));
    // Undefined sizes lay out as auto ones.
    ASSERT_TRUE(n->CalculateLayout(NAN, INFINITY, FlexLayoutDirection::LTR));
    EXPECT_EQ(n->LayoutWidth(), 0.0f);
    EXPECT_EQ(n->LayoutHeight(), 0.0f);
    FlexNode::Free(n);
}

TEST(FlexNode, DirtinessFollowsStyleChangesUpTheTree) {
    Tree t;
    FlexNode* a = t.Add(t.root);
    FlexNode* b = t.Add(t.root);
    FlexNode* leaf = t.Add(a);
    MeasureProbe probe;
    leaf->SetContext(&probe);
    ASSERT_TRUE(leaf->SetMeasureFunc(Probe));
    ASSERT_TRUE(t.root->CalculateLayout(100, 100, FlexLayoutDirection::LTR));
    for (FlexNode* n : {t.root, a, b, leaf}) EXPECT_FALSE(n->IsDirty());
    const int calls = probe.calls;
    EXPECT_GT(calls, 0);

    // The same inputs on a clean tree: nothing is laid out again.
    ASSERT_TRUE(t.root->CalculateLayout(100, 100, FlexLayoutDirection::LTR));
    EXPECT_EQ(probe.calls, calls);
    // Setting a value the node already has changes nothing.
    EXPECT_TRUE(a->SetFlexDirection(FlexDirection::Column));
    EXPECT_TRUE(leaf->SetWidth(FlexAutoLength()));
    EXPECT_FALSE(t.root->IsDirty());

    EXPECT_TRUE(leaf->SetPadding(FlexEdge::All, FlexPoints(2)));
    EXPECT_TRUE(leaf->IsDirty());
    EXPECT_TRUE(a->IsDirty());
    EXPECT_TRUE(t.root->IsDirty());
    EXPECT_FALSE(b->IsDirty());
    ASSERT_TRUE(t.root->CalculateLayout(100, 100, FlexLayoutDirection::LTR));
    EXPECT_GT(probe.calls, calls);
    EXPECT_EQ(leaf->LayoutHeight(), 14.0f);

    // A measuring node marked dirty is measured again; so is every node once the scale changes.
    int before = probe.calls;
    ASSERT_TRUE(leaf->MarkDirty());
    EXPECT_TRUE(t.root->IsDirty());
    ASSERT_TRUE(t.root->CalculateLayout(100, 100, FlexLayoutDirection::LTR));
    EXPECT_GT(probe.calls, before);
    before = probe.calls;
    ASSERT_TRUE(t.config.SetPointScaleFactor(2));
    ASSERT_TRUE(t.root->CalculateLayout(100, 100, FlexLayoutDirection::LTR));
    EXPECT_GT(probe.calls, before);

    // Removing a child dirties its old parent and resets the child's layout.
    ASSERT_TRUE(t.root->RemoveChild(b));
    EXPECT_TRUE(t.root->IsDirty());
    EXPECT_TRUE(std::isnan(b->LayoutWidth()));
    EXPECT_EQ(b->Parent(), nullptr);
    FlexNode::Free(b);
}

TEST(FlexNode, FreeDetachesTheNodeBothWays) {
    Tree t;
    FlexNode* middle = t.Add(t.root);
    FlexNode* first = t.Add(middle);
    FlexNode* second = t.Add(middle);
    ASSERT_TRUE(t.root->CalculateLayout(100, 100, FlexLayoutDirection::LTR));
    ASSERT_TRUE(FlexNode::Free(middle));
    EXPECT_EQ(t.root->ChildCount(), 0u);
    EXPECT_TRUE(t.root->IsDirty());
    EXPECT_EQ(first->Parent(), nullptr);
    EXPECT_EQ(second->Parent(), nullptr);
    // The children are roots of their own and lay out as such.
    ASSERT_TRUE(first->InsertChild(second, 0));
    ASSERT_TRUE(first->CalculateLayout(50, 50, FlexLayoutDirection::LTR));
    EXPECT_EQ(second->LayoutWidth(), 50.0f);
    ASSERT_TRUE(first->RemoveAllChildren());
    EXPECT_EQ(second->Parent(), nullptr);
    FlexNode::Free(first);
    FlexNode::Free(second);
}

TEST(FlexNode, MeasureFunctionsGetTheContentBox) {
    Tree t;
    FlexNode* leaf = t.Add(t.root);
    MeasureProbe probe;
    leaf->SetContext(&probe);
    ASSERT_TRUE(leaf->SetMeasureFunc(Probe));
    ASSERT_TRUE(leaf->SetPadding(FlexEdge::Horizontal, FlexPoints(10)));
    ASSERT_TRUE(leaf->SetBorder(FlexEdge::Top, 3));
    ASSERT_TRUE(t.root->CalculateLayout(100, NAN, FlexLayoutDirection::LTR));
    EXPECT_EQ(probe.width, 80.0f);
    EXPECT_EQ(probe.widthMode, FlexMeasureMode::Exactly);
    EXPECT_TRUE(std::isnan(probe.height));
    EXPECT_EQ(probe.heightMode, FlexMeasureMode::Undefined);
    EXPECT_EQ(leaf->LayoutWidth(), 100.0f);
    EXPECT_EQ(leaf->LayoutHeight(), 13.0f);  // what it answered, with its border
    ASSERT_TRUE(leaf->SetMeasureFunc(nullptr));
    EXPECT_TRUE(leaf->IsDirty());
    ASSERT_TRUE(t.root->CalculateLayout(100, NAN, FlexLayoutDirection::LTR));
    EXPECT_EQ(leaf->LayoutHeight(), 3.0f);
}

// Stands for the script exception a script measure function raises.
struct Raised : std::runtime_error {
    Raised() : std::runtime_error("raised by the measure function") {}
};

void LayoutRows(FlexNode* n, std::vector<float>& out) {
    for (float v : {n->LayoutLeft(), n->LayoutTop(), n->LayoutWidth(), n->LayoutHeight()}) out.push_back(v);
    for (size_t i = 0; i < n->ChildCount(); ++i) LayoutRows(n->Child(i), out);
}

TEST(FlexNode, AMeasureFunctionThatRaisesLeavesTheTreeSound) {
    Tree t;
    t.root->SetFlexDirection(FlexDirection::Row);
    FlexNode* box = t.Add(t.root);
    box->SetFlexGrow(1);
    FlexNode* leaf = t.Add(box);
    t.Add(t.root)->SetWidth(FlexPoints(30));
    MeasureProbe probe;
    leaf->SetContext(&probe);
    ASSERT_TRUE(leaf->SetMeasureFunc(Probe));
    ASSERT_TRUE(t.root->CalculateLayout(200, 100, FlexLayoutDirection::LTR));
    std::vector<float> good;
    LayoutRows(t.root, good);

    probe.during = [] { throw Raised(); };
    ASSERT_TRUE(leaf->MarkDirty());
    EXPECT_THROW(t.root->CalculateLayout(120, 90, FlexLayoutDirection::LTR), Raised);
    // Every node is left to be laid out again, and the tree takes changes again.
    for (FlexNode* n : {t.root, box, leaf}) EXPECT_TRUE(n->IsDirty());
    EXPECT_TRUE(box->SetPadding(FlexEdge::All, FlexPoints(0)));

    probe.during = nullptr;
    ASSERT_TRUE(t.root->CalculateLayout(200, 100, FlexLayoutDirection::LTR));
    std::vector<float> again;
    LayoutRows(t.root, again);
    EXPECT_EQ(again, good);
}

TEST(FlexNode, RefusesChangesToTheTreeDuringItsLayout) {
    struct Case {
        const char* what;
        std::function<bool(Tree&, FlexNode* leaf, FlexNode* loose)> change;
    };
    const Case cases[] = {
        {"inserting", [](Tree& t, FlexNode*, FlexNode* loose) { return t.root->InsertChild(loose, 0); }},
        {"inserting the laid-out root",
         [](Tree& t, FlexNode*, FlexNode* loose) { return loose->InsertChild(t.root, 0); }},
        {"removing", [](Tree&, FlexNode* leaf, FlexNode*) { return leaf->Parent()->RemoveChild(leaf); }},
        {"removing all", [](Tree& t, FlexNode*, FlexNode*) { return t.root->RemoveAllChildren(); }},
        {"freeing", [](Tree&, FlexNode* leaf, FlexNode*) { return FlexNode::Free(leaf); }},
        {"a style", [](Tree& t, FlexNode*, FlexNode*) { return t.root->SetPadding(FlexEdge::All, FlexPoints(5)); }},
        {"a measure function", [](Tree&, FlexNode* leaf, FlexNode*) { return leaf->SetMeasureFunc(nullptr); }},
        {"marking dirty", [](Tree&, FlexNode* leaf, FlexNode*) { return leaf->MarkDirty(); }},
        {"laying out again",
         [](Tree& t, FlexNode*, FlexNode*) { return t.root->CalculateLayout(10, 10, FlexLayoutDirection::LTR); }},
    };
    for (const Case& c : cases) {
        Tree t;
        FlexNode* leaf = t.Add(t.Add(t.root));
        FlexNode* loose = FlexNode::New(&t.config);
        MeasureProbe probe;
        bool changed = true;
        probe.during = [&] { changed = c.change(t, leaf, loose); };
        leaf->SetContext(&probe);
        ASSERT_TRUE(leaf->SetMeasureFunc(Probe));
        {
            ErrorRaiseCapture capture;
            ASSERT_TRUE(t.root->CalculateLayout(100, NAN, FlexLayoutDirection::LTR)) << c.what;
            EXPECT_TRUE(capture.Raised()) << c.what;
        }
        EXPECT_FALSE(changed) << c.what;
        EXPECT_EQ(t.root->ChildCount(), 1u) << c.what;
        EXPECT_EQ(leaf->Parent()->Parent(), t.root) << c.what;
        EXPECT_EQ(loose->Parent(), nullptr) << c.what;
        EXPECT_TRUE(leaf->HasMeasureFunc()) << c.what;
        EXPECT_FALSE(t.root->IsDirty()) << c.what;
        EXPECT_EQ(leaf->LayoutHeight(), 10.0f) << c.what;
        // Afterwards the same change goes through; a separate tree could be changed all along.
        FlexNode::Free(loose);
    }
}

TEST(FlexNode, AMeasureFunctionMayLayOutAnotherTree) {
    Tree t;
    FlexNode* leaf = t.Add(t.root);
    Tree other;
    other.root->SetWidth(FlexPoints(33));
    MeasureProbe probe;
    bool laid = false;
    probe.during = [&] {
        FlexNode* extra = other.Add(other.root);
        laid = extra->SetHeight(FlexPoints(7)) && other.root->CalculateLayout(NAN, NAN, FlexLayoutDirection::LTR);
    };
    leaf->SetContext(&probe);
    ASSERT_TRUE(leaf->SetMeasureFunc(Probe));
    ASSERT_TRUE(t.root->CalculateLayout(100, NAN, FlexLayoutDirection::LTR));
    EXPECT_TRUE(laid);
    EXPECT_EQ(other.root->LayoutWidth(), 33.0f);
}

TEST(FlexNode, RefusesTreesDeeperThanTheLimit) {
    for (const int depth : {FlexNode::kMaxDepth, FlexNode::kMaxDepth + 1}) {
        Tree t;
        FlexNode* n = t.root;
        for (int i = 1; i < depth; ++i) {
            n = t.Add(n);
            n->SetPadding(FlexEdge::Left, FlexPoints(1));
        }
        ErrorRaiseCapture capture;
        const bool laid = t.root->CalculateLayout(1000, 1000, FlexLayoutDirection::LTR);
        if (depth <= FlexNode::kMaxDepth) {
            EXPECT_TRUE(laid);
            EXPECT_FALSE(capture.Raised());
            EXPECT_EQ(n->LayoutWidth(), 1000.0f - (depth - 2));  // inside every padded ancestor
        } else {
            EXPECT_FALSE(laid);
            EXPECT_NE(std::string(capture.Text()).find("deeper"), std::string::npos) << capture.Text();
            EXPECT_TRUE(t.root->IsDirty());
        }
    }
}

// Not reported by the reference's scripting interface, so not in the corpus.
TEST(FlexNode, ReportsOverflowAndTheComputedDirection) {
    Tree t;
    t.root->SetDirection(FlexLayoutDirection::Inherit);
    FlexNode* row = t.Add(t.root);
    row->SetFlexDirection(FlexDirection::Row);
    row->SetDirection(FlexLayoutDirection::LTR);
    FlexNode* wide = t.Add(row);
    wide->SetWidth(FlexPoints(80));
    FlexNode* wider = t.Add(row);
    wider->SetWidth(FlexPoints(80));
    FlexNode* calm = t.Add(t.root);
    calm->SetHeight(FlexPoints(10));

    ASSERT_TRUE(t.root->CalculateLayout(100, 100, FlexLayoutDirection::RTL));
    EXPECT_TRUE(row->LayoutHadOverflow());
    EXPECT_TRUE(t.root->LayoutHadOverflow()) << "a child's overflow counts";
    EXPECT_FALSE(calm->LayoutHadOverflow());
    EXPECT_EQ(t.root->LayoutDirection(), FlexLayoutDirection::RTL);
    EXPECT_EQ(row->LayoutDirection(), FlexLayoutDirection::LTR);
    EXPECT_EQ(wide->LayoutDirection(), FlexLayoutDirection::LTR);
    EXPECT_EQ(calm->LayoutDirection(), FlexLayoutDirection::RTL);

    // Shrinking makes room: no overflow.
    wide->SetFlexShrink(1);
    wider->SetFlexShrink(1);
    ASSERT_TRUE(t.root->CalculateLayout(100, 100, FlexLayoutDirection::Inherit));
    EXPECT_FALSE(row->LayoutHadOverflow());
    EXPECT_FALSE(t.root->LayoutHadOverflow());
    EXPECT_EQ(t.root->LayoutDirection(), FlexLayoutDirection::LTR) << "inherit at the root is left to right";
    EXPECT_EQ(wide->LayoutWidth(), 50.0f);
}

TEST(FlexNode, ReportsStartAndEndEdgesByTheComputedDirection) {
    Tree t;
    t.root->SetMargin(FlexEdge::Start, FlexPoints(3));
    t.root->SetPadding(FlexEdge::End, FlexPoints(4));
    ASSERT_TRUE(t.root->CalculateLayout(100, 100, FlexLayoutDirection::RTL));
    EXPECT_EQ(t.root->LayoutMargin(FlexEdge::Right), 3.0f);
    EXPECT_EQ(t.root->LayoutMargin(FlexEdge::Start), 3.0f);
    EXPECT_EQ(t.root->LayoutMargin(FlexEdge::Left), 0.0f);
    EXPECT_EQ(t.root->LayoutPadding(FlexEdge::Left), 4.0f);
    EXPECT_EQ(t.root->LayoutPadding(FlexEdge::End), 4.0f);
}

// The reference takes a hidden first child for the baseline of its parent and
// places the parent at a not-a-number top; here a hidden child is skipped.
TEST(FlexNode, AHiddenFirstChildDoesNotTakeTheBaseline) {
    const auto topOfSecond = [](bool hiddenFirst) {
        Tree t;
        t.root->SetFlexDirection(FlexDirection::Row);
        t.root->SetAlignItems(FlexAlign::Baseline);
        t.Add(t.root)->SetHeight(FlexPoints(30));
        FlexNode* box = t.Add(t.root);
        if (hiddenFirst) t.Add(box)->SetDisplay(FlexDisplay::None);
        t.Add(box)->SetHeight(FlexPoints(18));
        t.Add(box)->SetHeight(FlexPoints(10));
        EXPECT_TRUE(t.root->CalculateLayout(200, 100, FlexLayoutDirection::LTR));
        return box->LayoutTop();
    };
    EXPECT_EQ(topOfSecond(true), topOfSecond(false));
    EXPECT_EQ(topOfSecond(true), 12.0f);
}

// The reference flips a hidden child of a wrap-reverse container to a
// not-a-number position; here a hidden node keeps its empty layout.
TEST(FlexNode, AHiddenChildStaysEmptyUnderWrapReverse) {
    Tree t;
    t.root->SetFlexWrap(FlexWrap::WrapReverse);
    FlexNode* hidden = t.Add(t.root);
    hidden->SetDisplay(FlexDisplay::None);
    t.Add(t.root)->SetHeight(FlexPoints(10));
    ASSERT_TRUE(t.root->CalculateLayout(100, 100, FlexLayoutDirection::LTR));
    for (float v : {hidden->LayoutLeft(), hidden->LayoutTop(), hidden->LayoutWidth(), hidden->LayoutHeight(),
                    hidden->LayoutRight(), hidden->LayoutBottom()})
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(t.root->Child(1)->LayoutLeft(), 100.0f);
}

// The reference settles a percentage flex basis once and keeps it when the
// container is laid out again in another size; here it follows the size.
TEST(FlexNode, APercentageBasisFollowsAResize) {
    Tree t;
    t.root->SetFlexDirection(FlexDirection::Row);
    FlexNode* half = t.Add(t.root);
    half->SetFlexBasis(FlexPercent(50));
    ASSERT_TRUE(t.root->CalculateLayout(200, 50, FlexLayoutDirection::LTR));
    EXPECT_EQ(half->LayoutWidth(), 100.0f);
    ASSERT_TRUE(t.root->CalculateLayout(400, 50, FlexLayoutDirection::LTR));
    EXPECT_EQ(half->LayoutWidth(), 200.0f);
}

}  // namespace
