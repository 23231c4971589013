// The convex outline of an image's opaque pixels and its reduction by
// merging the shortest edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runner/sprite/convex_hull.h"

namespace {

// An image from rows of text: '#' opaque, anything else clear.
struct Image {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    explicit Image(const std::vector<std::string>& rows) : width(int32_t(rows[0].size())), height(int32_t(rows.size())) {
        for (const std::string& r : rows)
            for (char c : r) pixels.push_back(c == '#' ? 0xFF000000u : 0x00FFFFFFu);
    }
};

std::string Text(const std::vector<HullPoint>& hull) {
    std::string s;
    for (const HullPoint& p : hull) {
        char point[32];
        std::snprintf(point, sizeof point, "(%d,%d)", int(p.x), int(p.y));
        s += point;
    }
    return s;
}

TEST(ConvexHull, OutlinesOfSmallImages) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        int32_t maxPoints;
        const char* expected;
    } cases[] = {
        {"one row: its last then its first pixel", {"......", "......", "####..", "......"}, -1, "(3,2)(0,2)"},
        {"a single pixel", {".....", ".....", ".....", ".....", ".....", "..#..", "....."}, -1, "(2,5)"},
        {"a diagonal keeps its ends only", {"#...", ".#..", "..#.", "...#"}, -1, "(3,3)(0,0)"},
        {"a square's corners", {"###", "###", "###"}, 0, "(2,2)(2,0)(0,0)(0,2)"},
        {"nothing opaque", {"...", "..."}, -1, ""},
    };
    for (const Case& c : cases) {
        const Image image(c.rows);
        EXPECT_EQ(Text(ConvexHull_FromPixels(image.pixels.data(), image.width, image.height, 0, 0,
                                             float(image.width - 1), float(image.height - 1), c.maxPoints)),
                  c.expected)
            << c.what;
    }
}

TEST(ConvexHull, AReductionMergesTheShortestEdges) {
    // A pentagon: the bottom corners, the two side points and the apex.
    const Image image({
        "....#....",
        "..#####..",
        "#########",
        ".#######.",
        "..#####..",
    });
    const auto full = ConvexHull_FromPixels(image.pixels.data(), image.width, image.height, 0, 0, 8, 4, -1);
    ASSERT_GE(full.size(), 5u) << Text(full);
    const auto three = ConvexHull_FromPixels(image.pixels.data(), image.width, image.height, 0, 0, 8, 4, 3);
    EXPECT_EQ(three.size(), 3u) << Text(three);
    const auto same = ConvexHull_FromPixels(image.pixels.data(), image.width, image.height, 0, 0, 8, 4, 0);
    EXPECT_EQ(Text(same), Text(full)) << "0 leaves the hull as it is";
    // The box limits what is read; a box past the image is held to it.
    const auto part = ConvexHull_FromPixels(image.pixels.data(), image.width, image.height, 0, 0, 8, 0, -1);
    EXPECT_EQ(Text(part), "(4,0)");
    const auto beyond = ConvexHull_FromPixels(image.pixels.data(), image.width, image.height, -5, -5, 99, 99, -1);
    EXPECT_EQ(Text(beyond), Text(full));
}

}  // namespace
