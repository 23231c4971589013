// The point and rectangle tests through their builtins: edges in and out,
// unnormalised rectangles, degenerate triangles and the shapes that hold or
// overlap each other.
#include "runner/builtins/geometry_functions.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class GeometryBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        for (const BuiltinFunctionEntry& b : GeometryFunctions_Builtins())
            Function_Add(b.name, b.function, b.argCount, 0);
    }
    void TearDown() override { RuntimeState_Reset(); }

    static double Call(const char* name, const std::vector<double>& numbers) {
        std::vector<RValue> args;
        for (double d : numbers) args.push_back(Real(d));
        return RealOf(CallBuiltin(name, args));
    }
};

struct Case {
    const char* what;
    std::vector<double> args;
    double want;
};

void Expect(const char* name, const std::vector<Case>& cases, double (*call)(const char*, const std::vector<double>&)) {
    for (const Case& c : cases) EXPECT_EQ(call(name, c.args), c.want) << name << ": " << c.what;
}

TEST_F(GeometryBuiltins, PointInRectangleKeepsEdgesAndIsNotNormalised) {
    Expect("point_in_rectangle",
           {
               {"inside", {5, 5, 0, 0, 10, 10}, 1},
               {"on the left edge", {0, 5, 0, 0, 10, 10}, 1},
               {"on the far corner", {10, 10, 0, 0, 10, 10}, 1},
               {"just past the right edge", {10.001, 5, 0, 0, 10, 10}, 0},
               {"x1 > x2 holds nothing", {5, 5, 10, 0, 0, 10}, 0},
               {"y1 > y2 holds nothing", {5, 5, 0, 10, 10, 0}, 0},
           },
           Call);
}

TEST_F(GeometryBuiltins, PointInTriangleLeavesOutTheEdgeOppositeTheFirstVertex) {
    Expect("point_in_triangle",
           {
               {"inside", {1, 1, 0, 0, 10, 0, 0, 10}, 1},
               {"on the first vertex", {0, 0, 0, 0, 10, 0, 0, 10}, 1},
               {"on an edge through the first vertex", {5, 0, 0, 0, 10, 0, 0, 10}, 1},
               {"on the opposite edge", {5, 5, 0, 0, 10, 0, 0, 10}, 0},
               {"on the second vertex", {10, 0, 0, 0, 10, 0, 0, 10}, 0},
               {"outside", {11, 11, 0, 0, 10, 0, 0, 10}, 0},
               {"either winding", {1, 1, 0, 0, 0, 10, 10, 0}, 1},
               {"degenerate: three points on a line", {5, 5, 0, 0, 5, 5, 10, 10}, 0},
               {"degenerate: one point", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
           },
           Call);
}

TEST_F(GeometryBuiltins, PointInCircleIncludesTheRim) {
    Expect("point_in_circle",
           {
               {"centre", {0, 0, 0, 0, 1}, 1},
               {"on the rim (3-4-5)", {3, 4, 0, 0, 5}, 1},
               {"just outside", {3, 4.01, 0, 0, 5}, 0},
               {"negative radius holds nothing", {0, 0, 0, 0, -1}, 0},
           },
           Call);
}

TEST_F(GeometryBuiltins, RectangleInRectangleNormalisesBoth) {
    Expect("rectangle_in_rectangle",
           {
               {"itself", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
               {"inside, both given backwards", {8, 8, 2, 2, 10, 10, 0, 0}, 1},
               {"sharing only an edge", {10, 0, 20, 10, 0, 0, 10, 10}, 2},
               {"sharing only a corner", {10, 10, 20, 20, 0, 0, 10, 10}, 2},
               {"holding the other", {-5, -5, 15, 15, 0, 0, 10, 10}, 2},
               {"apart", {11, 0, 20, 10, 0, 0, 10, 10}, 0},
           },
           Call);
}

TEST_F(GeometryBuiltins, RectangleInCircle) {
    Expect("rectangle_in_circle",
           {
               {"circle inside a large rectangle", {-100, -100, 100, 100, 0, 0, 5}, 2},
               {"corners all on the circle", {-3, -4, 3, 4, 0, 0, 5}, 1},
               {"small rectangle at the centre", {-1, -1, 1, 1, 0, 0, 5}, 1},
               {"touching the rim from outside", {5, -1, 8, 1, 0, 0, 5}, 2},
               {"apart", {6, 6, 8, 8, 0, 0, 5}, 0},
           },
           Call);
}

TEST_F(GeometryBuiltins, RectangleInTriangle) {
    Expect("rectangle_in_triangle",
           {
               {"inside", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
               {"one corner inside", {-1, -1, 1, 1, 0, 0, 10, 0, 0, 10}, 2},
               {"triangle wholly inside the rectangle", {-10, -10, 20, 20, 0, 0, 10, 0, 0, 10}, 2},
               {"apart", {20, 20, 30, 30, 0, 0, 10, 0, 0, 10}, 0},
               {"apart across the slanted edge only", {6, 6, 9, 9, 0, 0, 10, 0, 0, 10}, 0},
               {"crossing an edge with no corner inside", {2, -5, 4, 20, 0, 0, 10, 0, 0, 10}, 2},
               {"touching the slanted edge counts as apart", {5, 5, 9, 9, 0, 0, 10, 0, 0, 10}, 0},
           },
           Call);
}

}  // namespace
