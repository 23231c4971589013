// A line plot drawn with Dear ImGui's draw lists (Debian packages no plot
// library): series of points over explicit x and y ranges, a legend in the
// north-east corner, lines coloured from a colour map. Main thread only.
#pragma once
#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

// The points are the caller's (kept for the call): in plot units, in x order
// or one ring of points in x order from any place (`first`, the oldest, when
// the caller knows it; -1: found by a walk).
struct PlotSeries {
    std::string name;
    const std::vector<ImVec2>* points = nullptr;
    ImU32 colour = IM_COL32_WHITE;
    int32_t first = -1;
};

struct PlotStyle {
    ImVec4 frameBackground{0.2f, 0.2f, 0.2f, 1.0f};
    ImVec4 plotBackground{0.1f, 0.1f, 0.1f, 1.0f};
    const char* xLabel = nullptr;
    const char* yLabel = nullptr;
};

// The last `capacity` points added, as one ring: once full, each point takes
// the place of the oldest (at `offset`). Plot_Draw reads it in x order.
struct PlotRing {
    explicit PlotRing(int32_t capacity) : capacity(capacity) {}
    void Add(float x, float y) {
        if (int32_t(points.size()) < capacity) {
            points.emplace_back(x, y);
        } else {
            points[size_t(offset)] = ImVec2(x, y);
            offset = (offset + 1) % capacity;
        }
    }
    int32_t capacity;
    std::vector<ImVec2> points;
    int32_t offset = 0;
};

// The point's place inside the rectangle for the ranges (y up).
ImVec2 Plot_ToScreen(ImVec2 point, ImVec2 min, ImVec2 max, double x0, double x1, double y0, double y1);
// The x range, then the y range.
struct PlotRange {
    double x0, x1, y0, y1;
};
// A plot of the given size (-1 fills the width) as one item.
using PlotLines = std::vector<PlotSeries>;
void Plot_Draw(const char* id, ImVec2 size, PlotRange range, const PlotLines& series, const PlotStyle& style = {});
// The colour of entry i of the default map.
ImU32 Plot_DefaultColour(int32_t i);
