// The grid container: cells, regions, disks, grid regions, statistics,
// searches, resizing and row sorting.
#include "runner/io/ds_grid.h"

#include <cmath>
#include <string>
#include <vector>

#include "io/ds_fixture.h"
#include "support/capture.h"
#include "support/value_text.h"

namespace {

class DsGridTest : public DsTest {
protected:
    void TearDown() override {
        DsGrid_SetCheckedAccess(true);
        DsTest::TearDown();
    }
};

// Cells as numbers, row by row: "0 1 0/1 1 1/..." (strings as their text).
std::string Rows(const CDS_Grid& g) {
    std::string s;
    for (int32_t y = 0; y < g.height; ++y) {
        if (y) s += "/";
        for (int32_t x = 0; x < g.width; ++x) {
            if (x) s += " ";
            s += TextOf(*g.Cell(x, y));
        }
    }
    return s;
}

// Each cell holds its own number x + 10 * y.
void Number(CDS_Grid& g) {
    for (int32_t y = 0; y < g.height; ++y)
        for (int32_t x = 0; x < g.width; ++x) {
            const RValue v = Real(x + 10 * y);
            Ds_Store(&g, DS_KIND_GRID, g.Cell(x, y), &v);
        }
}

TEST_F(DsGridTest, CellsAreRowMajorAndWritesOutsideAreReported) {
    const int32_t id = DsGrid_CreateIndex(3, 2);
    CDS_Grid* g = DsGrid_Find(id);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Cell(2, 1), &g->cells[5]);
    const RValue one = Real(1);
    ConsoleCapture console;
    g->ApplyAt(id, DSGRID_OP_SET, 3, 0, &one);
    g->ApplyAt(id, DSGRID_OP_SET, 0, -1, &one);
    EXPECT_EQ(console.all(),
              "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n"
              "Grid 0, index out of bounds writing [0,-1] - size is [3,2]\n");
    EXPECT_EQ(Rows(*g), "0 0 0/0 0 0");
    EXPECT_FALSE(DsGrid_SizeIsValid(-1, 2));
    EXPECT_FALSE(DsGrid_SizeIsValid(65536, 65536)) << "a product that wraps in 32 bits";
    EXPECT_FALSE(DsGrid_SizeIsValid(1 << 16, 1 << 11));
    EXPECT_TRUE(DsGrid_SizeIsValid(0, 5));
    EXPECT_EQ(DsGrid_CreateIndex(65536, 65536), -1);
}

TEST_F(DsGridTest, RegionsAndDisksCoverTheirCells) {
    struct Case {
        const char* what;
        int32_t w, h;
        bool disk;
        double a, b, c, d;  // corners, or centre and radius
        const char* rows;
    };
    const Case cases[] = {
        {"corners in any order, clipped", 4, 4, false, 5, 5, -2, 1, "0 0 0 0/1 1 1 1/1 1 1 1/1 1 1 1"},
        {"one cell", 3, 2, false, 1, 1, 1, 1, "0 0 0/0 1 0"},
        {"wholly outside", 3, 2, false, 5, 5, 9, 9, "0 0 0/0 0 0"},
        {"radius 1: the cross", 3, 3, true, 1, 1, 1, 0, "0 1 0/1 1 1/0 1 0"},
        {"radius 0: the centre", 3, 3, true, 1, 1, 0, 0, "0 0 0/0 1 0/0 0 0"},
        {"between cells", 3, 3, true, 1.5, 1.5, 0.5, 0, "0 0 0/0 0 0/0 0 0"},
        {"clipped at the edge", 3, 3, true, 0, 0, 1.5, 0, "1 1 0/1 1 0/0 0 0"},
        {"a NaN radius", 3, 3, true, 1, 1, NAN, 0, "0 0 0/0 0 0/0 0 0"},
        {"a huge radius", 2, 2, true, 0, 0, 1e300, 0, "1 1/1 1"},
    };
    for (const Case& c : cases) {
        CDS_Grid g(c.w, c.h);
        const RValue one = Real(1);
        if (c.disk) g.ApplyDisk(DSGRID_OP_SET, c.a, c.b, c.c, &one);
        else g.ApplyRegion(DSGRID_OP_SET, int32_t(c.a), int32_t(c.b), int32_t(c.c), int32_t(c.d), &one);
        EXPECT_EQ(Rows(g), c.rows) << c.what;
    }
}

TEST_F(DsGridTest, AddAndMultiplyFollowTheKindsOfCellAndValue) {
    struct Case {
        RValue cell;
        RValue value;
        int32_t op;
        const char* after;
    };
    const Case cases[] = {
        {Str("cd"), Str("ab"), DSGRID_OP_ADD, "cdab"},
        {Str("cd"), Real(5), DSGRID_OP_ADD, "5"},
        {Real(2), Str("x"), DSGRID_OP_ADD, "x"},
        {Bool(true), Real(2), DSGRID_OP_ADD, "3"},
        {Int32(4), Int64(6), DSGRID_OP_ADD, "10"},
        {Str("cd"), Real(2), DSGRID_OP_MULTIPLY, "cd"},
        {Real(3), Str("2"), DSGRID_OP_MULTIPLY, "3"},
        {Real(3), Real(2), DSGRID_OP_MULTIPLY, "6"},
        {Real(3), Real(2), 7, "3"},
    };
    for (const Case& c : cases) {
        CDS_Grid g(1, 1);
        Ds_Store(&g, DS_KIND_GRID, g.Cell(0, 0), &c.cell);
        g.ApplyAt(0, c.op, 0, 0, &c.value);
        EXPECT_EQ(TextOf(*g.Cell(0, 0)), c.after) << TextOf(c.cell) << " op " << c.op << " " << TextOf(c.value);
        RValue_Release(const_cast<RValue*>(&c.cell));
        RValue_Release(const_cast<RValue*>(&c.value));
    }
    // Long texts join in full.
    CDS_Grid g(1, 1);
    HeldValue a = Str(std::string(900, 'a').c_str());
    HeldValue b = Str(std::string(900, 'b').c_str());
    g.ApplyAt(0, DSGRID_OP_SET, 0, 0, &a);
    g.ApplyAt(0, DSGRID_OP_ADD, 0, 0, &b);
    EXPECT_EQ(StringText(g.Cell(0, 0)), std::string(900, 'a') + std::string(900, 'b'));
}

TEST_F(DsGridTest, AStructAddedReplacesTheCellAndKeepsTheGridsProxy) {
    CDS_Grid g(2, 1);
    ZZObjectBase* s = NewStruct();
    const RValue v = Obj(s);
    g.ApplyRegion(DSGRID_OP_ADD, 0, 0, 1, 0, &v);
    ASSERT_NE(g.proxy, nullptr);
    EXPECT_EQ(g.Cell(1, 0)->obj, s);
    GC_CollectFull();
    EXPECT_TRUE(Registered(s)) << "the proxy keeps what the grid holds";
    g.SetSize(1, 1);
    EXPECT_NE(g.proxy, nullptr) << "resizing keeps the proxy";
}

TEST_F(DsGridTest, GridRegionCopiesOntoItselfWithoutSmearing) {
    struct Case {
        const char* what;
        int32_t x1, y1, x2, y2, dx, dy;
        const char* rows;
    };
    // A 4 x 4 grid numbered x + 10y.
    const Case cases[] = {
        {"right", 0, 0, 2, 3, 1, 0, "0 0 1 2/10 10 11 12/20 20 21 22/30 30 31 32"},
        {"left", 1, 0, 3, 3, 0, 0, "1 2 3 3/11 12 13 13/21 22 23 23/31 32 33 33"},
        {"down", 0, 0, 3, 2, 0, 1, "0 1 2 3/0 1 2 3/10 11 12 13/20 21 22 23"},
        {"up", 0, 1, 3, 3, 0, 0, "10 11 12 13/20 21 22 23/30 31 32 33/30 31 32 33"},
        {"a negative destination skips source cells", 0, 0, 1, 1, -1, -1,
         "11 1 2 3/10 11 12 13/20 21 22 23/30 31 32 33"},
        {"clipped at the far edges", 0, 0, 3, 3, 2, 2, "0 1 2 3/10 11 12 13/20 21 0 1/30 31 10 11"},
    };
    for (const Case& c : cases) {
        CDS_Grid g(4, 4);
        Number(g);
        g.ApplyGridRegion(DSGRID_OP_SET, &g, c.x1, c.y1, c.x2, c.y2, c.dx, c.dy);
        EXPECT_EQ(Rows(g), c.rows) << c.what;
    }
    // From another grid, adding.
    CDS_Grid source(2, 2), target(3, 3);
    Number(source);
    const RValue one = Real(1);
    target.ApplyRegion(DSGRID_OP_SET, 0, 0, 2, 2, &one);
    target.ApplyGridRegion(DSGRID_OP_ADD, &source, 0, 0, 1, 1, 1, 1);
    EXPECT_EQ(Rows(target), "1 1 1/1 1 2/1 11 12");
}

TEST_F(DsGridTest, MaxAndMinTakeTheFirstExtremeAndWarnOfMixedKinds) {
    CDS_Grid g(3, 1);
    HeldValue three = Real(3), ten = Str("10"), five = Real(5);
    g.ApplyAt(0, DSGRID_OP_SET, 0, 0, &three);
    g.ApplyAt(0, DSGRID_OP_SET, 1, 0, &ten);
    g.ApplyAt(0, DSGRID_OP_SET, 2, 0, &five);
    {
        ConsoleCapture console;
        HeldValue max;
        g.GetMax(&max, 0, 0, 2, 0);
        EXPECT_EQ(StringText(&max), "10") << "strings compare by their number";
        EXPECT_EQ(console.all(), "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    }
    {
        ConsoleCapture console;
        HeldValue min;
        g.GetDiskMin(&min, 1, 0, 1);
        EXPECT_EQ(RealOf(min), 3);
        EXPECT_EQ(console.all(),
                  "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n");
    }
    {
        DsGrid_SetCheckedAccess(false);
        ConsoleCapture console;
        HeldValue max;
        g.GetDiskMax(&max, 1, 0, 1);
        EXPECT_EQ(StringText(&max), "10");
        EXPECT_EQ(console.all(), "") << "no warning in release mode";
    }
    HeldValue untouched = Real(-7);
    g.GetMin(&untouched, 5, 5, 9, 9);
    EXPECT_EQ(RealOf(untouched), -7) << "an empty rectangle leaves the result";
    // Ties keep the earlier cell in walk order (column by column).
    CDS_Grid t(2, 2);
    HeldValue a = Real(4), b = Real(4);
    t.ApplyAt(0, DSGRID_OP_SET, 1, 0, &a);
    t.ApplyAt(0, DSGRID_OP_SET, 0, 1, &b);
    HeldValue x;
    t.ValueX(&x, 0, 0, 1, 1, &a);
    EXPECT_EQ(RealOf(x), 0) << "(0, 1) comes before (1, 0)";
}

TEST_F(DsGridTest, SumsAndMeansOfRectanglesAndDisksCountDifferentCells) {
    CDS_Grid g(3, 1);
    HeldValue one = Real(1), yes = Bool(true), two = Str("2");
    g.ApplyAt(0, DSGRID_OP_SET, 0, 0, &one);
    g.ApplyAt(0, DSGRID_OP_SET, 1, 0, &yes);
    g.ApplyAt(0, DSGRID_OP_SET, 2, 0, &two);
    HeldValue r;
    g.GetMean(&r, 0, 0, 2, 0);
    EXPECT_DOUBLE_EQ(RealOf(r), 4.0 / 3);
    g.GetSum(&r, 0, 0, 2, 0);
    EXPECT_EQ(RealOf(r), 4);
    g.GetDiskMean(&r, 1, 0, 1);
    EXPECT_EQ(RealOf(r), 1) << "only real cells count in a disk";
    g.GetDiskSum(&r, 1, 0, 1);
    EXPECT_EQ(RealOf(r), 1);
    g.GetMean(&r, 7, 7, 8, 8);
    EXPECT_EQ(RealOf(r), 0) << "an empty rectangle";
    // A cell no number can be read from raises and counts 0.
    HeldValue text = Str("abc");
    g.ApplyAt(0, DSGRID_OP_SET, 2, 0, &text);
    raised().clear();
    g.GetSum(&r, 0, 0, 2, 0);
    EXPECT_EQ(RealOf(r), 2);
    ASSERT_EQ(raised().size(), 1u);
    EXPECT_NE(raised()[0].find("expecting a Number (ZZGR)"), std::string::npos) << raised()[0];
}

TEST_F(DsGridTest, SearchesFindTheFirstCellColumnByColumn) {
    CDS_Grid g(3, 3);
    HeldValue v = Real(7);
    g.ApplyAt(0, DSGRID_OP_SET, 2, 0, &v);
    g.ApplyAt(0, DSGRID_OP_SET, 1, 2, &v);
    struct Case {
        const char* what;
        bool disk;
        int kind;  // 0 exists, 1 x, 2 y
        double expected;
    };
    const Case cases[] = {
        {"exists", false, 0, 1}, {"x", false, 1, 1}, {"y", false, 2, 2},
        {"disk exists", true, 0, 1}, {"disk x", true, 1, 1}, {"disk y", true, 2, 2},
    };
    for (const Case& c : cases) {
        HeldValue r;
        if (!c.disk) {
            if (c.kind == 0) g.ValueExists(&r, 0, 0, 2, 2, &v);
            if (c.kind == 1) g.ValueX(&r, 0, 0, 2, 2, &v);
            if (c.kind == 2) g.ValueY(&r, 0, 0, 2, 2, &v);
        } else {
            if (c.kind == 0) g.ValueDiskExists(&r, 1, 1, 1.5, &v);
            if (c.kind == 1) g.ValueDiskX(&r, 1, 1, 1.5, &v);
            if (c.kind == 2) g.ValueDiskY(&r, 1, 1, 1.5, &v);
        }
        EXPECT_EQ(RealOf(r), c.expected) << c.what;
    }
    HeldValue none = Real(8), r;
    g.ValueX(&r, 0, 0, 2, 2, &none);
    EXPECT_EQ(RealOf(r), -1);
    g.ValueExists(&r, 0, 0, 2, 2, &none);
    EXPECT_EQ(RealOf(r), 0);
}

TEST_F(DsGridTest, ResizeKeepsTheSharedCellsAndReleasesTheRest) {
    CDS_Grid g(2, 2);
    for (int32_t i = 0; i < 4; ++i) {
        HeldValue s = Str(std::to_string(i).c_str());
        Ds_Store(&g, DS_KIND_GRID, &g.cells[i], &s);
    }
    HeldValue kept;
    RValue_Copy(&kept, &g.cells[3]);
    g.Resize(1, 1);
    EXPECT_EQ(Rows(g), "0");
    EXPECT_EQ(kept.str->refCount, 1) << "the cut cells were released";
    g.Resize(2, 3);
    EXPECT_EQ(Rows(g), "0 0/0 0/0 0");
    g.Resize(-1, 2);
    EXPECT_EQ(g.CellCount(), 0);
    EXPECT_EQ(g.width, -1);
}

TEST_F(DsGridTest, SortReordersWholeRowsByOneColumn) {
    CDS_Grid g(2, 3);
    const double cells[3][2] = {{1, 5}, {2, 9}, {3, 7}};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 2; ++x) {
            const RValue v = Real(cells[y][x]);
            Ds_Store(&g, DS_KIND_GRID, g.Cell(x, y), &v);
        }
    g.Sort(1, -1);
    EXPECT_EQ(Rows(g), "2 9/3 7/1 5");
    g.Sort(1, 1);
    EXPECT_EQ(Rows(g), "1 5/3 7/2 9");
    g.Sort(2, 1);
    g.Sort(-1, 1);
    EXPECT_EQ(Rows(g), "1 5/3 7/2 9") << "a column outside the grid changes nothing";
}

TEST_F(DsGridTest, ShuffleKeepsEveryValueAndOneCellStays) {
    CDS_Grid one(1, 1);
    HeldValue s = Str("only");
    one.ApplyAt(0, DSGRID_OP_SET, 0, 0, &s);
    one.Shuffle();
    EXPECT_EQ(Rows(one), "only");
    CDS_Grid g(4, 4);
    Number(g);
    g.Shuffle();
    std::vector<int> seen(34, 0);
    for (int32_t i = 0; i < 16; ++i) ++seen[size_t(RealOf(g.cells[i]))];
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(seen[size_t(x + 10 * y)], 1);
}

TEST_F(DsGridTest, ClearAndCopyStoreEveryCell) {
    CDS_Grid a(2, 1), b(3, 2);
    HeldValue s = Str("z");
    a.Clear(&s);
    EXPECT_EQ(Rows(a), "z z");
    b.CopyFrom(&a);
    EXPECT_EQ(b.width, 2);
    EXPECT_EQ(b.height, 1);
    EXPECT_EQ(Rows(b), "z z");
    EXPECT_EQ(s.str->refCount, 5);
}

}  // namespace
