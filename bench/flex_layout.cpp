// The flexbox engine laying out UI-like trees of 10, 100 and 1000 nodes
// (rows and columns with padding, margins and gaps, some wrapping; every leaf
// measures itself, some grow), in 1280 x 720: cold (a tree made afresh, laid
// out once) and per frame (the same tree with every leaf marked dirty first,
// as the UI layers' measuring does each frame). The reference, in the same
// run: the same trees laid out by yoga-layout (WebAssembly) under Node through
// bench/flex_oracle.mjs, where a developer has installed it (npm ci in
// tests/flex/oracle; its rows are left out with a note otherwise). Also a
// 200-node tree per frame against the budget of 0.2 ms. Figures are
// microseconds per layout (the marking and the building untimed), medians of
// the rounds. The reference's layout of each tree must be this engine's (a
// digest of every node's rectangle), else the run reports an error. Arguments:
// --rounds=N (5); Google Benchmark's are ignored.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/flex/flex_node.h"
#include "support/bench_row.h"
#include "support/median.h"

namespace {

constexpr float kWidth = 1280, kHeight = 720;

struct Box {
    float width, height;
};

FlexSize MeasureBox(FlexNode* node, float w, FlexMeasureMode wm, float h, FlexMeasureMode hm) {
    const Box& b = *static_cast<const Box*>(node->Context());
    return {wm == FlexMeasureMode::Exactly  ? w
            : wm == FlexMeasureMode::AtMost ? std::min(b.width, w)
                                            : b.width,
            hm == FlexMeasureMode::Exactly  ? h
            : hm == FlexMeasureMode::AtMost ? std::min(b.height, h)
                                            : b.height};
}

// One node of the shape: a 4-ary tree by index (node i's parent is (i - 1) / 4),
// containers alternating columns and rows by depth, leaves measuring boxes.
struct NodeShape {
    std::vector<int> children;
    int depth = 0;
    Box box{};
};

std::vector<NodeShape> Shape(int count) {
    std::vector<NodeShape> s(count);
    for (int i = 1; i < count; ++i) {
        s[(i - 1) / 4].children.push_back(i);
        s[i].depth = s[(i - 1) / 4].depth + 1;
    }
    for (int i = 0; i < count; ++i) s[i].box = {30.0f + float(i % 7) * 5, 12.0f + float(i % 3) * 4};
    return s;
}

bool Row(const NodeShape& s) { return s.depth % 2 == 1; }
bool Wraps(int i) { return i % 5 == 3; }

FlexNode* Build(FlexConfig* config, const std::vector<NodeShape>& shape, int i, std::vector<FlexNode*>& leaves,
                std::vector<Box>& boxes) {
    const NodeShape& s = shape[i];
    FlexNode* n = FlexNode::New(config);
    if (s.children.empty()) {
        n->SetContext(&boxes[i]);
        n->SetMeasureFunc(MeasureBox);
        n->SetMargin(FlexEdge::All, FlexPoints(1));
        if (i % 2) n->SetFlexGrow(1);
        if (i % 4 == 1) n->SetMinWidth(FlexPoints(20));
        leaves.push_back(n);
        return n;
    }
    if (Row(s)) n->SetFlexDirection(FlexDirection::Row);
    if (Wraps(i)) n->SetFlexWrap(FlexWrap::Wrap);
    n->SetPadding(FlexEdge::All, FlexPoints(2.0f + float(i % 3)));
    n->SetGap(FlexGutter::All, 3);
    if (i % 3 == 2) n->SetFlexGrow(1);
    for (int c : s.children) n->InsertChild(Build(config, shape, c, leaves, boxes), n->ChildCount());
    return n;
}

// The same shape as the reference script reads it.
void WriteJson(const std::vector<NodeShape>& shape, int i, std::string& out) {
    const NodeShape& s = shape[i];
    char b[160];
    if (s.children.empty()) {
        std::snprintf(b, sizeof b, "{\"measure\":[%g,%g],\"margin\":1%s%s}", s.box.width, s.box.height,
                      i % 2 ? ",\"flexGrow\":1" : "", i % 4 == 1 ? ",\"minWidth\":20" : "");
        out += b;
        return;
    }
    std::snprintf(b, sizeof b, "{%s%s\"padding\":%g,\"gap\":3%s,\"children\":[",
                  Row(s) ? "\"flexDirection\":\"row\"," : "", Wraps(i) ? "\"flexWrap\":\"wrap\"," : "", 2.0 + i % 3,
                  i % 3 == 2 ? ",\"flexGrow\":1" : "");
    out += b;
    for (size_t c = 0; c < s.children.size(); ++c) {
        if (c) out += ',';
        WriteJson(shape, s.children[c], out);
    }
    out += "]}";
}

void FreeTree(FlexNode* root) {
    std::vector<FlexNode*> all{root};
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t c = 0; c < all[i]->ChildCount(); ++c) all.push_back(all[i]->Child(c));
    for (FlexNode* n : all) FlexNode::Free(n);
}

double NowMicros() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Microseconds per layout: rounds of about 50 ms after one of warm-up.
template <class F>
std::vector<double> Rounds(int rounds, F&& once) {
    double probe = 0;
    for (int i = 0; i < 3; ++i) probe += once();
    const int iterations = std::max(5, int(50e3 / std::max(probe / 3, 0.05)));
    const auto round = [&] {
        double total = 0;
        for (int i = 0; i < iterations; ++i) total += once();
        return total / iterations;
    };
    round();
    std::vector<double> out;
    for (int r = 0; r < rounds; ++r) out.push_back(round());
    return out;
}

struct Figures {
    double cold, dirty;
    double digest;
};

double Digest(const FlexNode* n) {
    double sum = n->LayoutLeft() + 2.0 * n->LayoutTop() + 3.0 * n->LayoutWidth() + 5.0 * n->LayoutHeight();
    for (size_t i = 0; i < n->ChildCount(); ++i) sum += Digest(n->Child(i));
    return sum;
}

Figures Native(int count, int rounds) {
    const std::vector<NodeShape> shape = Shape(count);
    std::vector<Box> boxes(count);
    for (int i = 0; i < count; ++i) boxes[i] = shape[i].box;
    FlexConfig config;
    const auto cold = Rounds(rounds, [&] {
        std::vector<FlexNode*> leaves;
        FlexNode* root = Build(&config, shape, 0, leaves, boxes);
        const double t0 = NowMicros();
        root->CalculateLayout(kWidth, kHeight, FlexLayoutDirection::LTR);
        const double t = NowMicros() - t0;
        FreeTree(root);
        return t;
    });
    std::vector<FlexNode*> leaves;
    FlexNode* root = Build(&config, shape, 0, leaves, boxes);
    root->CalculateLayout(kWidth, kHeight, FlexLayoutDirection::LTR);
    const auto dirty = Rounds(rounds, [&] {
        for (FlexNode* leaf : leaves) leaf->MarkDirty();
        const double t0 = NowMicros();
        root->CalculateLayout(kWidth, kHeight, FlexLayoutDirection::LTR);
        return NowMicros() - t0;
    });
    const double digest = Digest(root);
    FreeTree(root);
    return {BenchMedian(cold), BenchMedian(dirty), digest};
}

// The reference's figures, or false (with the reason) when it cannot run.
bool Reference(int count, int rounds, Figures& out, std::string& why) {
    const std::string oracle = KORVANE_SOURCE_DIR "/tests/flex/oracle";
    if (access((oracle + "/node_modules/yoga-layout/package.json").c_str(), R_OK) != 0) {
        why = "yoga-layout is not installed (npm ci in tests/flex/oracle)";
        return false;
    }
    std::string json = "{\"width\":1280,\"height\":720,\"node\":";
    WriteJson(Shape(count), 0, json);
    json += "}";
    char path[] = "/tmp/korvane_bench_flex_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, json.data(), json.size()) != ssize_t(json.size())) {
        if (fd >= 0) close(fd);
        why = "the tree could not be written";
        return false;
    }
    close(fd);
    const std::string command =
        "node '" KORVANE_SOURCE_DIR "/bench/flex_oracle.mjs' " + std::string(path) + " " + std::to_string(rounds);
    FILE* p = popen(command.c_str(), "r");
    std::string text;
    if (p) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    }
    const int status = p ? pclose(p) : -1;
    unlink(path);
    if (status != 0) {
        why = "node did not run bench/flex_oracle.mjs";
        return false;
    }
    const auto series = [&](const char* key) {
        std::vector<double> v;
        const size_t at = text.find(std::string("\"") + key + "\":[");
        if (at == std::string::npos) return v;
        const char* c = text.c_str() + at + std::strlen(key) + 4;
        while (*c && *c != ']') {
            char* end = nullptr;
            v.push_back(std::strtod(c, &end));
            if (end == c) break;
            c = *end == ',' ? end + 1 : end;
        }
        return v;
    };
    const auto cold = series("cold"), dirty = series("dirty");
    if (cold.empty() || dirty.empty()) {
        why = "bench/flex_oracle.mjs printed no figures";
        return false;
    }
    const size_t at = text.find("\"digest\":");
    out = {BenchMedian(cold), BenchMedian(dirty),
           at == std::string::npos ? NAN : std::strtod(text.c_str() + at + 9, nullptr)};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    int rounds = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));

    bool noted = false;
    for (const int count : {10, 100, 1000}) {
        const Figures native = Native(count, rounds);
        Figures reference{};
        std::string why;
        const bool haveReference = Reference(count, rounds, reference, why);
        std::printf("%4d nodes (layout digest %.3f): cold %.2f us, per frame %.2f us", count, native.digest,
                    native.cold, native.dirty);
        if (haveReference)
            std::printf("; yoga-layout under Node: cold %.2f us, per frame %.2f us\n", reference.cold, reference.dirty);
        else std::printf("\n");
        if (!haveReference && !noted) {
            std::printf("note: %s: the reference rows are left out\n", why.c_str());
            noted = true;
        }
        if (haveReference &&
            !(std::fabs(native.digest - reference.digest) <= 1e-3 * std::max(1.0, std::fabs(reference.digest)))) {
            std::printf("error: the %d-node tree is laid out differently (digest %.3f, the reference's %.3f)\n", count,
                        native.digest, reference.digest);
            return 1;
        }
        if (haveReference) {
            const std::string n = std::to_string(count);
            BenchRow("flex layout, " + n + " nodes, cold / yoga-layout under Node", BenchTime(native.cold * 1e3),
                     "yoga-layout " + BenchTime(reference.cold * 1e3), native.cold / reference.cold, "1 x");
            BenchRow("flex layout, " + n + " nodes, every leaf dirty / yoga-layout under Node",
                     BenchTime(native.dirty * 1e3), "yoga-layout " + BenchTime(reference.dirty * 1e3),
                     native.dirty / reference.dirty, "1 x");
        }
    }
    const Figures ui = Native(200, rounds);
    std::printf(" 200 nodes: per frame %.2f us\n", ui.dirty);
    BenchRow("flex layout, 200 nodes, every leaf dirty / budget", BenchTime(ui.dirty * 1e3), "budget 0.20 ms",
             ui.dirty / 200.0, "0.2 ms");
    return 0;
}
