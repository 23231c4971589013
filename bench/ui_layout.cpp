// A UI layer of 200 elements laid out as each drawn frame lays it out
// (UILayer_LayoutAll: every leaf panel's measuring set again and marked
// dirty, the layout, then every panel and element placed into its room
// element): 40 panels in 8 rows of 5, each holding 5 sprite elements, in a
// 1280 x 720 GUI rectangle of a room. The reference, in the same run: the
// flexbox engine's own layout of a tree of the same shape whose leaves
// measure themselves with a plain callback, every leaf marked dirty first
// (no UI layer measuring, no placement); the two take turns in runs of 10
// calls. Figures are microseconds per call,
// medians of the rounds; the goal is at most 2 x the reference and under
// 0.2 ms. Arguments: --rounds=N (9); Google Benchmark's are ignored.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/ui/flex_nodes.h"
#include "runner/ui/ui_elements.h"
#include "support/bench_row.h"
#include "support/median.h"

namespace {

using namespace kv::uilayer;

constexpr int kRows = 8, kColumns = 5, kPerPanel = 5, kCalls = 200;
constexpr float kRect[4] = {0, 0, 1280, 720};

double Micros() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The layer's shape: a column of rows of fixed-size panels with margins.
template <class Node>
void Style(Node* n, int depth) {
    if (depth == 0) n->SetPadding(FlexEdge::All, FlexPoints(8));
    if (depth == 1) {
        n->SetFlexDirection(FlexDirection::Row);
        n->SetGap(FlexGutter::Column, 4);
    }
    if (depth == 2) {
        n->SetMargin(FlexEdge::All, FlexPoints(2));
        n->SetFlexGrow(1);
    }
}

UILayer* BuildLayer(CRoom* room) {
    auto* layer = new UILayer;
    layer->name = "bench";
    layer->space = 1;
    Style(layer->node, 0);
    layer->roomLayer = LayerManager_AddLayer(room, 1, "bench", LAYER_SPACE_UI);
    for (int r = 0; r < kRows; ++r) {
        auto* row = new UILayerFlexPanel(layer);
        Style(row->node, 1);
        for (int c = 0; c < kColumns; ++c) {
            auto* panel = new UILayerFlexPanel(row);
            Style(panel->node, 2);
            for (int e = 0; e < kPerPanel; ++e) {
                auto s = std::make_unique<UILayerSpriteGraphic>();
                s->elementOrder = 10 * (1 + int(panel->elements.size()));
                s->flex.anchor = e % 9;
                s->flex.stretchWidth = e % 2 == 0;
                panel->elements.push_back(std::move(s));
            }
        }
    }
    layer->CreateRoomElements(layer->roomLayer, false);
    return layer;
}

FlexSize MeasurePlain(FlexNode*, float w, FlexMeasureMode wm, float h, FlexMeasureMode hm) {
    return {wm == FlexMeasureMode::Exactly ? w : 48.0f, hm == FlexMeasureMode::Exactly ? h : 24.0f};
}

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    int rounds = 9;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));

    auto* room = new CRoom;
    room->width = 1280, room->height = 720;
    Room_SetCurrent(room, 0);
    UILayer* layer = BuildLayer(room);

    // The reference tree: the same shape of plain engine nodes.
    FlexConfig config;
    FlexNode* root = FlexNode::New(&config);
    Style(root, 0);
    std::vector<FlexNode*> leaves;
    for (int r = 0; r < kRows; ++r) {
        FlexNode* row = FlexNode::New(&config);
        Style(row, 1);
        root->InsertChild(row, root->ChildCount());
        for (int c = 0; c < kColumns; ++c) {
            FlexNode* leaf = FlexNode::New(&config);
            Style(leaf, 2);
            leaf->SetMeasureFunc(MeasurePlain);
            row->InsertChild(leaf, row->ChildCount());
            leaves.push_back(leaf);
        }
    }

    // The two take turns in short runs, so that the machine's load, which
    // comes and goes, falls on both alike.
    constexpr int kTurn = 10;
    std::vector<double> ui, engine;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        for (int turn = 0; turn < kCalls / kTurn; ++turn) {
            double t0 = Micros();
            for (int k = 0; k < kTurn; ++k) layer->Layout(kRect, LAYER_SPACE_UI);
            a += Micros() - t0;
            t0 = Micros();
            for (int k = 0; k < kTurn; ++k) {
                for (FlexNode* leaf : leaves) leaf->MarkDirty();
                root->CalculateLayout(kRect[2] - kRect[0], kRect[3] - kRect[1], FlexLayoutDirection::LTR);
            }
            b += Micros() - t0;
        }
        ui.push_back(a / kCalls);
        engine.push_back(b / kCalls);
    }
    const double a = BenchMedian(ui), b = BenchMedian(engine);
    std::printf("200-element UI layer per frame: %.2f us; the engine's layout of the same shape: %.2f us (%.2f x)\n",
                a, b, a / b);
    BenchRow("UILayer_LayoutAll, 200 elements, every leaf dirty", BenchTime(a * 1e3), BenchTime(b * 1e3), a / b,
             "<= 2 x and < 0.2 ms");

    FlexNode::Free(root);
    for (FlexNode* leaf : leaves) FlexNode::Free(leaf);  // the rows stay: the process ends
    UILayer_FreeTree(layer);
    delete layer;
    Room_SetCurrent(nullptr, -1);
    return 0;
}
