// Motion-planning grids: the table and its refusals, rectangles by truncated
// cell ranges, instances by their shrunk boxes, the search with its walk back
// (horizontal moves first, corner gaps closed), the path it writes, and the
// conversions to and from ds_grids.
#include "runner/world/mp_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "runner/code/error.h"
#include "runner/core/value_helpers.h"
#include "runner/data/game_header.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_ids.h"
#include "support/builtin_call.h"
#include "support/value_text.h"
#include "support/values.h"
#include "world_fixture.h"

namespace {

using Points = std::vector<std::pair<float, float>>;

class MPGrids : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        path_ = Path_Find(Path_Add());
    }
    void TearDown() override {
        MPGrid_FreeAll();
        Ds_DestroyAll();
        Ds_ResetTables();
        g_GameOptions.flags = 0;
        WorldTest::TearDown();
    }
    // A grid of columns x rows cells of 10 x 10 from (0, 0); "#" marks a
    // blocked cell in the picture (rows top to bottom).
    static CGrid* Grid(const std::vector<std::string>& picture) {
        const int32_t rows = int32_t(picture.size()), columns = int32_t(picture[0].size());
        CGrid* g = MPGrid_Find(MPGrid_Create(0, 0, columns, rows, 10, 10));
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c)
                if (picture[size_t(r)][size_t(c)] == '#') *g->Cell(c, r) = -1;
        return g;
    }
    Points PathPoints() const {
        Points p;
        for (int32_t i = 0; i < path_->GetNumber(); ++i) p.push_back({path_->GetPoint(i).x, path_->GetPoint(i).y});
        return p;
    }
    // The cells against a picture like Grid's.
    static void ExpectCells(CGrid* g, const std::vector<std::string>& picture, const char* what) {
        for (int32_t r = 0; r < int32_t(picture.size()); ++r)
            for (int32_t c = 0; c < int32_t(picture[0].size()); ++c)
                EXPECT_EQ(*g->Cell(c, r), picture[size_t(r)][size_t(c)] == '#' ? -1 : 0)
                    << what << " " << c << "," << r;
    }
    static bool OnlyFreeOrBlocked(CGrid* g) {
        for (int32_t v : g->cells)
            if (v != 0 && v != -1) return false;
        return true;
    }

    CPath* path_ = nullptr;
};

TEST_F(MPGrids, TheTableReusesTheFirstEmptySlotAndRefusesBadSizes) {
    EXPECT_EQ(MPGrid_Create(0, 0, 4, 4, 8, 8), 0);
    EXPECT_EQ(MPGrid_Create(0, 0, 4, 4, 8, 8), 1);
    MPGrid_Destroy(0);
    EXPECT_EQ(MPGrid_Find(0), nullptr);
    EXPECT_EQ(MPGrid_Create(0, 0, 2, 2, 8, 8), 0);
    int32_t used, highest, length;
    MPGrid_GetStats(&used, &highest, &length);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(highest, 1);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(MPGrid_Find(-1), nullptr);
    EXPECT_EQ(MPGrid_Find(2), nullptr);

    struct Case {
        const char* what;
        int64_t columns, rows;
        int32_t cellWidth, cellHeight;
        const char* message;
    } cases[] = {
        {"negative columns", -1, 4, 8, 8, "mp_grid_create :: grid size -1 x 4 is out of range"},
        {"negative rows", 4, -3, 8, 8, "mp_grid_create :: grid size 4 x -3 is out of range"},
        {"a product past 32 bits", 100000, 100000, 8, 8, "mp_grid_create :: grid size 100000 x 100000 is out of range"},
        {"a size past 32 bits", int64_t(1) << 33, 1, 8, 8,
         "mp_grid_create :: grid size 8589934592 x 1 is out of range"},
        {"cell width 0", 4, 4, 0, 8, "mp_grid_create :: a cell width or height of 0 is not allowed"},
        {"cell height 0", 4, 4, 8, 0, "mp_grid_create :: a cell width or height of 0 is not allowed"},
    };
    for (const Case& c : cases) {
        int32_t id = 0;
        EXPECT_EQ(RaisedMessage([&] { id = MPGrid_Create(0, 0, c.columns, c.rows, c.cellWidth, c.cellHeight); }),
                  c.message)
            << c.what;
        Error_SetThrowing(false);
        EXPECT_EQ(MPGrid_Create(0, 0, c.columns, c.rows, c.cellWidth, c.cellHeight), -1) << c.what;
        Error_ClearPending();
    }
    // An empty grid is a grid: every cell lies outside it.
    CGrid* empty = MPGrid_Find(MPGrid_Create(0, 0, 0, 5, 8, 8));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->FindPath(path_, 0, 0, 0, 0, false));
}

TEST_F(MPGrids, RectanglesCoverTheirTruncatedCellRangeHeldInsideTheGrid) {
    struct Case {
        const char* what;
        int32_t x1, y1, x2, y2;
        std::vector<std::string> want;
    } cases[] = {
        {"one cell", 12, 12, 18, 18, {"....", ".#..", "....", "...."}},
        {"corners in any order", 25, 35, 5, 15, {"....", "###.", "###.", "###."}},
        {"past the grid on every side", -100, -100, 500, 500, {"####", "####", "####", "####"}},
        // -9 / 10 truncates toward zero: column 0, not -1.
        {"up to a cell left of the grid lands in column 0", -9, 0, -1, 0, {"#...", "....", "....", "...."}},
        {"wholly left of the grid", -30, 0, -11, 0, {"....", "....", "....", "...."}},
    };
    for (const Case& c : cases) {
        CGrid* g = Grid({"....", "....", "....", "...."});
        g->FillRectangle(c.x1, c.y1, c.x2, c.y2, -1);
        ExpectCells(g, c.want, c.what);
        MPGrid_FreeAll();
    }
}

TEST_F(MPGrids, SearchesWriteTheRouteAndLeaveOnlyFreeAndBlockedCells) {
    struct Case {
        const char* what;
        std::vector<std::string> picture;
        int32_t xs, ys, xg, yg;
        bool diagonal;
        Points want;  // empty: no path, the old points stay
    } cases[] = {
        {"start and goal in one cell", {"..."}, 2, 3, 7, 8, false, {{2, 3}, {7, 8}}},
        {"a straight run through cell centres", {"...."}, 1, 1, 38, 2, false, {{1, 1}, {15, 5}, {25, 5}, {38, 2}}},
        // The walk back from the goal moves left before up, so the route
        // goes down first and along the bottom.
        {"around a block: horizontal moves first on the walk back",
         {"...", ".#.", "..."},
         5,
         5,
         25,
         25,
         false,
         {{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}}},
        {"diagonals cut the corner of an open grid",
         {"...", "...", "..."},
         5,
         5,
         25,
         25,
         true,
         {{5, 5}, {15, 15}, {25, 25}}},
        {"two blocks touching at a corner leave no gap", {".#", "#."}, 5, 5, 15, 15, true, {}},
        {"a diagonal never passes a blocked side", {"..", "#."}, 5, 5, 15, 15, true, {{5, 5}, {15, 5}, {15, 15}}},
        {"start blocked", {"#."}, 5, 5, 15, 5, false, {}},
        {"goal blocked", {".#"}, 5, 5, 15, 5, false, {}},
        {"goal outside", {".."}, 5, 5, 25, 5, false, {}},
        {"start outside above", {".."}, 5, -15, 15, 5, false, {}},
        {"walled off", {".#."}, 5, 5, 25, 5, true, {}},
    };
    for (const Case& c : cases) {
        CGrid* g = Grid(c.picture);
        path_->Clear();
        path_->AddPoint(-1, -1, 50);
        EXPECT_EQ(g->FindPath(path_, c.xs, c.ys, c.xg, c.yg, c.diagonal), !c.want.empty()) << c.what;
        if (c.want.empty()) {
            EXPECT_EQ(PathPoints(), (Points{{-1, -1}})) << c.what;
        } else {
            EXPECT_EQ(PathPoints(), c.want) << c.what;
            EXPECT_FALSE(path_->IsClosed()) << c.what;
            EXPECT_EQ(path_->GetKind(), uint32_t(CPath::KIND_STRAIGHT)) << c.what;
            EXPECT_EQ(path_->GetPoint(0).speed, 100) << c.what;
        }
        EXPECT_TRUE(OnlyFreeOrBlocked(g)) << c.what;
        MPGrid_FreeAll();
    }
}

// A flood from the middle of a large open grid queues more cells than the
// queue first holds; the route still runs cell by cell from start to goal.
TEST_F(MPGrids, AFloodOutgrowingTheFirstQueueStillFindsTheFarCorner) {
    CGrid* g = MPGrid_Find(MPGrid_Create(0, 0, 1200, 1200, 1, 1));
    ASSERT_TRUE(g->FindPath(path_, 600, 600, 1199, 0, true));
    const Points p = PathPoints();
    ASSERT_GE(p.size(), 600u);
    EXPECT_EQ(p.front(), (std::pair<float, float>{600, 600}));
    EXPECT_EQ(p.back(), (std::pair<float, float>{1199, 0}));
    for (size_t i = 2; i + 1 < p.size(); ++i) {
        EXPECT_LE(std::fabs(p[i].first - p[i - 1].first), 1) << i;
        EXPECT_LE(std::fabs(p[i].second - p[i - 1].second), 1) << i;
    }
    EXPECT_TRUE(OnlyFreeOrBlocked(g));
}

TEST_F(MPGrids, InstancesBlockTheCellsUnderTheirShrunkBox) {
    AddObject(0, -1, "block");
    struct Case {
        const char* what;
        bool compatibility;
        int32_t boxRight;  // of the sprite's box, from 0
        std::vector<std::string> want;
    } cases[] = {
        // Box 10..30 (right edge exclusive): it ends on the edge of column 3.
        {"a box ending on a cell edge", false, 19, {"....", ".##.", ".##.", "...."}},
        {"a box one pixel past the edge", false, 20, {"....", ".###", ".###", ".###"}},
        // Rounded boxes end on their last pixel, 10..30 again: no inset.
        {"compatibility mode: a box ending on a cell edge", true, 20, {"....", ".###", ".###", ".###"}},
    };
    for (const Case& c : cases) {
        g_GameOptions.flags = c.compatibility ? uint64_t(OPTION_COLLISION_BOX_PLUS_ONE) : 0;
        CInstance* i = Make(0, 10, 10);
        i->SetSpriteIndex(World_BoxSprite(c.boxRight + 1, c.boxRight + 1));
        CGrid* g = Grid({"....", "....", "....", "...."});
        g->AddInstance(i, false);
        ExpectCells(g, c.want, c.what);
        MPGrid_FreeAll();
    }
}

TEST_F(MPGrids, ConversionsToAndFromDsGridsCheckBothGridsAndTheirSizes) {
    CGrid* g = Grid({"#.", ".#", ".."});  // 2 columns, 3 rows
    const int32_t ds = DsGrid_CreateIndex(2, 3);
    const int32_t wrong = DsGrid_CreateIndex(3, 2);
    MPGrid_ToDsGrid(0, ds);
    CDS_Grid* d = DsGrid_Find(ds);
    EXPECT_EQ(RealOf(*d->Cell(0, 0)), -1);
    EXPECT_EQ(RealOf(*d->Cell(1, 0)), 0);
    EXPECT_EQ(RealOf(*d->Cell(1, 1)), -1);
    EXPECT_EQ(RealOf(*d->Cell(1, 2)), 0);

    // Back: any number but 0 blocks, NaN included.
    RValue_Release(d->Cell(0, 0));
    RValue_InitReal(d->Cell(0, 0), 0);
    RValue_Release(d->Cell(1, 2));
    RValue_InitReal(d->Cell(1, 2), std::numeric_limits<double>::quiet_NaN());
    RValue_Release(d->Cell(0, 1));
    RValue_InitReal(d->Cell(0, 1), 0.5);
    MPGrid_FromDsGrid(0, ds, nullptr);
    EXPECT_EQ(*g->Cell(0, 0), 0);
    EXPECT_EQ(*g->Cell(1, 2), -1);
    EXPECT_EQ(*g->Cell(0, 1), -1);
    EXPECT_EQ(*g->Cell(1, 1), -1);

    struct Case {
        const char* what;
        int32_t grid, ds;
        bool back;
        const char* message;
    } cases[] = {
        {"no such grid", 5, ds, false, "Invalid source or destination grid"},
        {"no such ds_grid", 0, 99, false, "Invalid source or destination grid"},
        {"sizes differ", 0, wrong, false, "Error, grid sizes do not match (mp_grid_to_ds_grid) "},
        {"back: no such grid", 5, ds, true, "ds_grid_to_mp_grid :: Invalid source or destination grid"},
        {"back: sizes differ", 0, wrong, true, "ds_grid_to_mp_grid :: Error, grid sizes do not match"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            RaisedMessage([&] { c.back ? MPGrid_FromDsGrid(c.grid, c.ds, nullptr) : MPGrid_ToDsGrid(c.grid, c.ds); }),
            c.message)
            << c.what;
}

}  // namespace
