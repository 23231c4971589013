// Paths: the computed polyline of straight and smooth paths, positions along
// it, the point edits and transforms, the path table, and the PATH chunk
// loader refusing malformed entries.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "runner/code/error.h"
#include "runner/world/path.h"
#include "support/capture.h"
#include "support/wad_fixture.h"
#include "support/words.h"
#include "world_fixture.h"

namespace {

struct XYS {
    float x, y, speed;
};

std::vector<XYS> ComputedOf(const CPath& p) {
    std::vector<XYS> out;
    for (const PathComputedPoint& c : p.Computed()) out.push_back({c.x, c.y, c.speed});
    return out;
}

void ExpectPoints(const std::vector<XYS>& got, const std::vector<XYS>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(got[i].x, want[i].x);
        EXPECT_FLOAT_EQ(got[i].y, want[i].y);
        EXPECT_FLOAT_EQ(got[i].speed, want[i].speed);
    }
}

void Fill(CPath& p, uint32_t kind, bool closed, int32_t precision, const std::vector<XYS>& points) {
    p.SetKind(kind);
    p.SetClosed(closed);
    p.SetPrecision(precision);
    for (const XYS& q : points) p.AddPoint(q.x, q.y, q.speed);
}

class PathTest : public ::testing::Test {
protected:
    void SetUp() override { Path_Init(); }
    void TearDown() override { Path_Init(); }
};

TEST_F(PathTest, ANewPathIsClosedStraightWithPrecisionFour) {
    const int32_t i = Path_Add();
    CPath* p = Path_Find(i);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(Path_GetName(i), "__newpath0");
    EXPECT_TRUE(p->IsClosed());
    EXPECT_EQ(p->GetKind(), 0u);
    EXPECT_EQ(p->GetPrecision(), 4u);
    EXPECT_EQ(p->GetLength(), 0);
    p->AddPoint(0, 0, 100);
    p->AddPoint(30, 0, 100);
    p->AddPoint(30, 40, 100);
    // The first point closes the loop: 30 + 40 + 50.
    ExpectPoints(ComputedOf(*p), {{0, 0, 100}, {30, 0, 100}, {30, 40, 100}, {0, 0, 100}});
    EXPECT_FLOAT_EQ(p->GetLength(), 120);
    EXPECT_FLOAT_EQ(p->Computed()[2].length, 70);
}

TEST_F(PathTest, SmoothPathsComputeTheirCurvePoints) {
    const std::vector<XYS> corner = {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}};
    struct Case {
        const char* what;
        bool closed;
        int32_t precision;
        std::vector<XYS> points;
        std::vector<XYS> computed;
    };
    const std::vector<Case> cases = {
        {"open, precision 1", false, 1, corner, {{0, 0, 100}, {87.5f, 12.5f, 100}, {100, 100, 100}}},
        {"open, precision 2",
         false,
         2,
         corner,
         {{0, 0, 100}, {71.875f, 3.125f, 100}, {87.5f, 12.5f, 100}, {96.875f, 28.125f, 100}, {100, 100, 100}}},
        {"open, precision 0: the ends only", false, 0, corner, {{0, 0, 100}, {100, 100, 100}}},
        {"open, two points: a straight segment", false, 4, {{0, 0, 100}, {50, 0, 20}}, {{0, 0, 100}, {50, 0, 20}}},
        {"open, one point: that point twice", false, 4, {{7, 8, 9}}, {{7, 8, 9}, {7, 8, 9}}},
        // Legs of exactly 4 units are not refined, whatever the precision.
        {"short legs stop the refining", false, 8, {{0, 0, 100}, {8, 0, 100}, {8, 8, 100}}, {{0, 0, 100}, {7, 1, 100}, {8, 8, 100}}},
        {"speeds are smoothed too", false, 1, {{0, 0, 0}, {100, 0, 100}, {100, 100, 0}}, {{0, 0, 0}, {87.5f, 12.5f, 75}, {100, 100, 0}}},
        // Closed: one curve per corner, ending on a copy of the first curve
        // point (not of a control point).
        {"closed triangle, precision 1",
         true,
         1,
         corner,
         {{87.5f, 12.5f, 100}, {87.5f, 75, 100}, {25, 12.5f, 100}, {87.5f, 12.5f, 100}}},
        // No curve points: the path is its first control point.
        {"closed, precision 0", true, 0, corner, {{0, 0, 100}}},
        {"empty", true, 3, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPath p;
        Fill(p, 1, c.closed, c.precision, c.points);
        ExpectPoints(ComputedOf(p), c.computed);
    }
}

TEST_F(PathTest, AClosedSmoothPathWithoutCurvePointsHasAPositionAndNoLength) {
    CPath p;
    Fill(p, 1, true, 0, {{10, 20, 50}, {100, 0, 100}, {100, 100, 100}});
    EXPECT_EQ(p.GetLength(), 0);
    float x, y, s;
    p.GetPosition(0.5f, &x, &y, &s);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(s, 50);
    // Raising the precision brings the curve back.
    p.SetPrecision(1);
    EXPECT_EQ(p.Computed().size(), 4u);
    EXPECT_GT(p.GetLength(), 0);
}

TEST_F(PathTest, SettersHoldKindAndPrecisionToWhatAPathCanBe) {
    struct Case {
        uint32_t kind;
        uint32_t wantKind;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 0}, Case{uint32_t(-1), 0}}) {
        CPath p;
        p.SetKind(c.kind);
        EXPECT_EQ(p.GetKind(), c.wantKind) << c.kind;
    }
    struct Prec {
        int32_t set;
        uint32_t want;
    };
    for (const Prec& c : {Prec{12, 8}, Prec{-3, 0}, Prec{8, 8}, Prec{0, 0}, Prec{5, 5}}) {
        CPath p;
        p.SetPrecision(c.set);
        EXPECT_EQ(p.GetPrecision(), c.want) << c.set;
    }
}

TEST_F(PathTest, PositionsAlongAPath) {
    // Lengths 0, 10, 10, 20: a segment of no length in the middle.
    CPath p;
    Fill(p, 0, false, 4, {{0, 0, 100}, {10, 0, 50}, {10, 0, 0}, {10, 10, 200}});
    struct Case {
        float fraction;
        XYS want;
    };
    const Case cases[] = {
        {-1, {0, 0, 100}},  {0, {0, 0, 100}},     {0.25f, {5, 0, 75}}, {0.5f, {10, 0, 0}},
        {0.75f, {10, 5, 100}}, {1, {10, 10, 200}}, {7, {10, 10, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        float x, y, s;
        p.GetPosition(c.fraction, &x, &y, &s);
        EXPECT_FLOAT_EQ(x, c.want.x);
        EXPECT_FLOAT_EQ(y, c.want.y);
        EXPECT_FLOAT_EQ(s, c.want.speed);
        EXPECT_FLOAT_EQ(p.XPosition(c.fraction), c.want.x);
        EXPECT_FLOAT_EQ(p.YPosition(c.fraction), c.want.y);
        EXPECT_FLOAT_EQ(p.SpeedPosition(c.fraction), c.want.speed);
    }

    // Many segments: each fraction lands on the segment it falls in.
    CPath stairs;
    stairs.SetClosed(false);
    for (int i = 0; i <= 100; ++i) stairs.AddPoint(float(i), 0, float(i));
    for (int i = 1; i < 100; ++i) {
        const float f = (i + 0.5f) / 100;
        EXPECT_NEAR(stairs.XPosition(f), i + 0.5f, 1e-3) << i;
        EXPECT_NEAR(stairs.SpeedPosition(f), i + 0.5f, 1e-3) << i;
    }

    CPath empty, single;
    single.AddPoint(3, 4, 60);
    single.SetClosed(false);
    float x, y, s;
    empty.GetPosition(0.5f, &x, &y, &s);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(s, 100);
    EXPECT_EQ(single.Computed().size(), 1u);
    for (float f : {-1.0f, 0.0f, 0.3f, 1.0f}) {
        single.GetPosition(f, &x, &y, &s);
        EXPECT_EQ(x, 3);
        EXPECT_EQ(y, 4);
        EXPECT_EQ(s, 60);
    }
}

TEST_F(PathTest, DrawPointsAreAQuarterOfTheLengthRoundedToEven) {
    // Open straight lines along x of the given length; a closed one gets one
    // point more. Halves round to even: 6 / 4 = 1.5 gives 2, 2 / 4 gives 0, 10 / 4 = 2.5 gives 2.
    struct Case {
        float length;
        bool closed;
        size_t points;
    };
    const Case cases[] = {{2, false, 0}, {6, false, 2}, {10, false, 2}, {14, false, 4}, {40, false, 10},
                          {3, false, 1}, {1, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        CPath p;
        Fill(p, 0, false, 4, {{0, 0, 100}, {c.length, 0, 100}});
        p.SetClosed(c.closed);
        std::vector<float> xy;
        p.GetDrawPoints(0, 0, true, &xy);
        EXPECT_EQ(xy.size(), 2 * c.points);
    }

    // Closed 12 x 0 there and back (length 24): 6 + 1 points at fractions k / 7,
    // the last short of the end.
    CPath loop;
    Fill(loop, 0, true, 4, {{0, 0, 100}, {12, 0, 100}});
    std::vector<float> xy;
    loop.GetDrawPoints(0, 0, true, &xy);
    ASSERT_EQ(xy.size(), 14u);
    EXPECT_FLOAT_EQ(xy[0], 0);
    EXPECT_NEAR(xy[2], 24.0f / 7, 1e-4);
    EXPECT_NEAR(xy[12], 24.0f / 7, 1e-3);  // 6/7 of the way: on the way back

    // Absolute keeps the path where it is, moved by (x, y); relative starts at (x, y).
    CPath line;
    Fill(line, 0, false, 4, {{5, 7, 100}, {45, 7, 100}});
    std::vector<float> abs, rel;
    line.GetDrawPoints(100, 200, true, &abs);
    line.GetDrawPoints(100, 200, false, &rel);
    ASSERT_EQ(abs.size(), 20u);
    ASSERT_EQ(rel.size(), 20u);
    EXPECT_FLOAT_EQ(abs[0], 105);
    EXPECT_FLOAT_EQ(abs[1], 207);
    EXPECT_FLOAT_EQ(rel[0], 100);
    EXPECT_FLOAT_EQ(rel[1], 200);
    EXPECT_FLOAT_EQ(rel[18] - rel[0], 36);  // the last point at 9/10 of 40
}

TEST_F(PathTest, PointEditsIgnoreIndicesOutsideThePath) {
    CPath p;
    p.SetClosed(false);
    p.AddPoint(0, 0, 100);
    p.AddPoint(10, 0, 100);
    p.InsertPoint(2, 10, 10, 100);  // at the count: appends
    p.InsertPoint(4, 99, 99, 99);   // past it: nothing
    p.InsertPoint(-1, 99, 99, 99);
    p.ChangePoint(3, 99, 99, 99);
    p.ChangePoint(-1, 99, 99, 99);
    p.DeletePoint(3);
    p.DeletePoint(-1);
    ASSERT_EQ(p.GetNumber(), 3);
    EXPECT_FLOAT_EQ(p.GetLength(), 20);
    EXPECT_EQ(p.GetPoint(2).y, 10);
    const PathPoint none = p.GetPoint(3);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.speed, 0);

    p.InsertPoint(0, 0, -5, 100);
    p.ChangePoint(3, 10, 20, 100);
    EXPECT_FLOAT_EQ(p.GetLength(), 35);
    p.DeletePoint(0);
    EXPECT_EQ(p.GetPoint(0).y, 0);
    EXPECT_FLOAT_EQ(p.GetLength(), 30);

    p.SetKind(1);
    p.SetPrecision(2);
    p.Clear();
    EXPECT_EQ(p.GetNumber(), 0);
    EXPECT_TRUE(p.Computed().empty());
    EXPECT_EQ(p.GetLength(), 0);
    EXPECT_EQ(p.GetKind(), 1u);
    EXPECT_FALSE(p.IsClosed());
    EXPECT_EQ(p.GetPrecision(), 2u);
}

TEST_F(PathTest, TransformsWorkAboutTheCentreAndRecompute) {
    // Bounding box 0..10 by 0..20: the centre is (5, 10).
    const std::vector<XYS> start = {{0, 0, 100}, {10, 0, 50}, {10, 20, 100}};
    struct Case {
        const char* what;
        void (*apply)(CPath&);
        std::vector<XYS> want;
        float length;
    };
    const Case cases[] = {
        {"shift", [](CPath& p) { p.Shift(3, -4); }, {{3, -4, 100}, {13, -4, 50}, {13, 16, 100}}, 30},
        {"flip", [](CPath& p) { p.Flip(); }, {{0, 20, 100}, {10, 20, 50}, {10, 0, 100}}, 30},
        {"mirror", [](CPath& p) { p.Mirror(); }, {{10, 0, 100}, {0, 0, 50}, {0, 20, 100}}, 30},
        {"rotate 90", [](CPath& p) { p.Rotate(90); }, {{-5, 15, 100}, {-5, 5, 50}, {15, 5, 100}}, 30},
        {"scale", [](CPath& p) { p.Scale(2, 0.5f); }, {{-5, 5, 100}, {15, 5, 50}, {15, 15, 100}}, 30},
        {"reverse", [](CPath& p) { p.Reverse(); }, {{10, 20, 100}, {10, 0, 50}, {0, 0, 100}}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPath p;
        Fill(p, 0, false, 4, start);
        c.apply(p);
        std::vector<XYS> got;
        for (int32_t i = 0; i < p.GetNumber(); ++i) got.push_back({p.GetPoint(i).x, p.GetPoint(i).y, p.GetPoint(i).speed});
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.want[i].x, 1e-4) << i;
            EXPECT_NEAR(got[i].y, c.want[i].y, 1e-4) << i;
            EXPECT_EQ(got[i].speed, c.want[i].speed) << i;
        }
        // The polyline follows the moved points at once.
        EXPECT_NEAR(p.Computed().front().x, c.want.front().x, 1e-4);
        EXPECT_NEAR(p.GetLength(), c.length, 1e-3);
    }
}

TEST_F(PathTest, AssignAndAppendCopyPointsAndSettings) {
    CPath a, b;
    Fill(a, 1, false, 2, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}});
    b.Assign(a);
    EXPECT_EQ(b.GetKind(), 1u);
    EXPECT_FALSE(b.IsClosed());
    EXPECT_EQ(b.GetPrecision(), 2u);
    EXPECT_EQ(b.Computed().size(), 5u);
    EXPECT_FLOAT_EQ(b.GetLength(), a.GetLength());

    CPath empty;
    b.Append(nullptr);
    b.Append(&empty);
    EXPECT_EQ(b.GetNumber(), 3);
    b.Append(&b);  // its own points once more
    ASSERT_EQ(b.GetNumber(), 6);
    EXPECT_EQ(b.GetPoint(3).x, 0);
    EXPECT_EQ(b.GetPoint(5).y, 100);
}

TEST_F(PathTest, TheTableKeepsIndicesAndNames) {
    const int32_t a = Path_Add();
    const int32_t b = Path_Add();
    Path_Find(a)->AddPoint(1, 2, 3);
    EXPECT_EQ(b, 1);
    EXPECT_STREQ(Path_GetName(b), "__newpath1");

    const int32_t c = Path_Duplicate(a);
    EXPECT_EQ(c, 2);
    EXPECT_STREQ(Path_GetName(c), "__newpath2");
    EXPECT_EQ(Path_Find(c)->GetPoint(0).x, 1);
    EXPECT_NE(Path_Find(c), Path_Find(a));

    EXPECT_TRUE(Path_Delete(b));
    EXPECT_FALSE(Path_Delete(b));
    EXPECT_EQ(Path_Number(), 3);
    EXPECT_FALSE(Path_Exists(b));
    EXPECT_STREQ(Path_GetName(b), "<undefined>");
    EXPECT_EQ(Path_Duplicate(b), -1);
    EXPECT_EQ(Path_Duplicate(7), -1);
    EXPECT_EQ(Path_Number(), 3);
    // Indices are not reused.
    EXPECT_EQ(Path_Add(), 3);

    std::vector<int32_t> ids;
    Path_GetIds(&ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(Path_FindByName("__newpath2"), 2);
    EXPECT_EQ(Path_FindByName("__newpath1"), -1);  // deleted
    EXPECT_EQ(Path_FindByName("__NEWPATH2"), -1);
    for (int32_t i : {-1, 4, 1000}) {
        EXPECT_EQ(Path_Find(i), nullptr);
        EXPECT_STREQ(Path_GetName(i), "<undefined>");
    }

    // Assigning into a deleted slot makes a path there.
    EXPECT_TRUE(Path_Assign(b, a));
    ASSERT_TRUE(Path_Exists(b));
    EXPECT_EQ(Path_Find(b)->GetPoint(0).y, 2);
    EXPECT_FALSE(Path_Assign(a, 9));
    EXPECT_FALSE(Path_Assign(9, a));
}

TEST_F(PathTest, AssigningAPathToItselfRaisesAnError) {
    const int32_t a = Path_Add();
    Path_Find(a)->AddPoint(1, 1, 100);
    Error_ClearPending();
    const bool throwing = Error_IsThrowing();
    Error_SetThrowing(false);
    {
        ConsoleCapture quiet;
        EXPECT_FALSE(Path_Assign(a, a));
    }
    Error_SetThrowing(throwing);
    EXPECT_TRUE(Error_Pending());
    EXPECT_STREQ(Error_LastText(), "ERROR: Can not assign a path to itself!");
    Error_ClearPending();
    EXPECT_EQ(Path_Find(a)->GetNumber(), 1);
}

// An instance running off the end of a smooth path with the continue end
// action moves its start by the path's own displacement: none for a closed
// path, first to last point for an open one.
class PathFollowTest : public WorldTest {};

TEST_F(PathFollowTest, ContinuingMovesTheStartByThePathsDisplacement) {
    struct Case {
        bool closed;
        float dy;
    };
    for (const Case& c : {Case{true, 0}, Case{false, 100}}) {
        SCOPED_TRACE(c.closed);
        Path_Init();
        const int32_t p = Path_Add();
        Fill(*Path_Find(p), 1, c.closed, 4, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}});
        const float length = Path_Find(p)->GetLength();
        CInstance i(100001);
        i.SetPathIndex(p);
        i.SetPathScale(1);
        i.SetPathSpeed(length / 10);
        i.SetPathEndAction(2);
        i.SetPathPosition(0.95f);
        const float xs = i.path_state->path_xstart, ys = i.path_state->path_ystart;
        EXPECT_TRUE(i.AdvancePath());
        EXPECT_EQ(i.path_state->path_position, 0);
        EXPECT_FLOAT_EQ(i.path_state->path_xstart, xs);
        EXPECT_FLOAT_EQ(i.path_state->path_ystart, ys + c.dy);
        // Back at the start of the path, which is where the start now is.
        EXPECT_FLOAT_EQ(i.x, xs);
        EXPECT_FLOAT_EQ(i.y, ys + c.dy);
    }
}

// ---- the PATH chunk ----

class PathLoadTest : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        Path_Init();
    }
    void TearDown() override {
        Path_Init();
        WadFixture::TearDown();
    }
    // Sets the image and loads its PATH chunk.
    static bool LoadPaths(std::vector<uint8_t>& bytes, const WadImage& img) {
        Wad_SetImage(bytes.data(), uint32_t(bytes.size()));
        const WadChunkInfo* c = img.Find("PATH");
        return Path_Load(g_Wad.image + c->payload, c->length);
    }
    static WadImage Build(const std::vector<WadPath>& paths) {
        CWadWriter w;
        w.AddPaths(paths);
        return w.Build();
    }
};

TEST_F(PathLoadTest, PathsLoadWithTheirFieldsAndEmptySlots) {
    WadPath corner;
    corner.name = "pth_corner";
    corner.kind = 1;
    corner.precision = 2;
    corner.points = {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}};
    WadPath loop;
    loop.name = "pth_loop";
    loop.kind = 7;  // kept, yet straight
    loop.closed = true;
    loop.precision = 1000;
    loop.points = {{0, 0, 50}, {30, 0, 50}, {30, 40, 50}};
    WadPath gap;
    gap.empty = true;
    WadImage img = Build({corner, gap, loop});
    ASSERT_TRUE(LoadPaths(img.bytes, img)) << Wad_LastError();

    EXPECT_EQ(Path_Number(), 3);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_STREQ(Path_GetName(0), "pth_corner");
    EXPECT_EQ(Path_FindByName("pth_loop"), 2);
    const CPath* p = Path_Find(0);
    ExpectPoints(ComputedOf(*p),
                 {{0, 0, 100}, {71.875f, 3.125f, 100}, {87.5f, 12.5f, 100}, {96.875f, 28.125f, 100}, {100, 100, 100}});
    const CPath* q = Path_Find(2);
    EXPECT_EQ(q->GetKind(), 7u);
    EXPECT_TRUE(q->IsClosed());
    EXPECT_EQ(q->GetPrecision(), 8u);
    EXPECT_FLOAT_EQ(q->GetLength(), 120);
    EXPECT_FLOAT_EQ(q->SpeedPosition(0.5f), 50);

    // A later path added at run time follows the loaded slots.
    EXPECT_EQ(Path_Add(), 3);
}

TEST_F(PathLoadTest, AHugePrecisionInTheFileStaysBounded) {
    // Infinite coordinates never shorten a leg: only the depth ends the
    // refining, and the file's precision would let it run for ever.
    WadPath wild;
    wild.name = "pth_wild";
    wild.kind = 1;
    wild.precision = 0xFFFFFFFFu;
    wild.points = {{0, 0, 100}, {INFINITY, 0, 100}, {0, 100, 100}, {5, 5, 100}};
    WadImage img = Build({wild});
    ASSERT_TRUE(LoadPaths(img.bytes, img)) << Wad_LastError();
    EXPECT_EQ(Path_Find(0)->GetPrecision(), 8u);
    EXPECT_LE(Path_Find(0)->Computed().size(), 2u + 2u * 255u);
}

TEST_F(PathLoadTest, MalformedChunksFailWithoutReadingOutside) {
    WadPath good;
    good.name = "pth_good";
    good.points = {{0, 0, 100}, {10, 0, 100}};
    struct Case {
        const char* what;
        void (*breakIt)(std::vector<uint8_t>& bytes, uint32_t payload);
        const char* error;
    };
    const Case cases[] = {
        {"huge slot count", [](std::vector<uint8_t>& b, uint32_t at) { Put32(b, at, 0x40000000u); },
         "PATH chunk: 1073741824 paths listed, more than the chunk holds"},
        {"entry past the end", [](std::vector<uint8_t>& b, uint32_t at) { Put32(b, at + 4, uint32_t(b.size()) - 8); },
         "lies outside the data file"},
        {"huge point count",
         [](std::vector<uint8_t>& b, uint32_t at) { Put32(b, Get32(b, at + 4) + 16, 0x7FFFFFFFu); },
         "path 0 lists 2147483647 points"},
        {"negative point count", [](std::vector<uint8_t>& b, uint32_t at) { Put32(b, Get32(b, at + 4) + 16, 0xFFFFFFFFu); },
         "path 0 lists -1 points"},
        {"name outside", [](std::vector<uint8_t>& b, uint32_t at) { Put32(b, Get32(b, at + 4), 0xFFFFFFF0u); },
         "the name of path 0 lies outside"},
    };
    ConsoleCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        Path_Init();
        WadImage img = Build({good});
        c.breakIt(img.bytes, img.Find("PATH")->payload);
        const bool throwing = Error_IsThrowing();
        Error_SetThrowing(true);
        bool loaded = true;
        try {
            loaded = LoadPaths(img.bytes, img);
        } catch (...) {
            loaded = false;
        }
        Error_SetThrowing(throwing);
        EXPECT_FALSE(loaded);
        EXPECT_NE(std::string(Wad_LastError()).find(c.error), std::string::npos) << Wad_LastError();
        EXPECT_EQ(Path_Number(), 0);
    }
}

}  // namespace
