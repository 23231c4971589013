// The linear and potential-field planners on a small field of solid walls:
// where a step goes, which direction of the fan wins, the rotation limit,
// turning on the spot, the routes the path planners record and the instance
// they leave where it was.
#include "runner/world/motion_planning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "runner/core/targets.h"
#include "world_fixture.h"

namespace {

enum : int32_t { kMover = 0, kWall = 1 };

using Points = std::vector<std::pair<float, float>>;

class MotionPlanning : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        MP_ResetSettings();
        AddObject(kMover, -1, "mover");
        AddObject(kWall, -1, "wall");
        Object_FindByIndex(kWall)->flags |= COBJECT_FLAG_SOLID;
        mover_ = Put(kMover, 100, 100, 2, 2);
        path_ = Path_Find(Path_Add());
    }
    void TearDown() override {
        MP_ResetSettings();
        WorldTest::TearDown();
    }
    // An instance whose box is w x h from (x, y).
    CInstance* Put(int32_t object, float x, float y, int32_t w, int32_t h) {
        CInstance* i = Make(object, x, y);
        i->SetSpriteIndex(World_BoxSprite(w, h));
        return i;
    }
    Points PathPoints() const {
        Points p;
        for (int32_t i = 0; i < path_->GetNumber(); ++i) p.push_back({path_->GetPoint(i).x, path_->GetPoint(i).y});
        return p;
    }

    CInstance* mover_ = nullptr;
    CPath* path_ = nullptr;
};

TEST_F(MotionPlanning, PointDirectionUsesScreenDegrees) {
    struct Case {
        float x2, y2, want;
    } cases[] = {{1, 0, 0}, {0, -1, 90}, {-1, 0, 180}, {0, 1, 270}, {0, 0, 0}, {1, -1, 45}, {-1, 1, 225}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Motion_PointDirection(0, 0, c.x2, c.y2), c.want) << c.x2 << "," << c.y2;
}

TEST_F(MotionPlanning, LinearStepMovesAStepOrOntoAFreeGoal) {
    EXPECT_FALSE(MP_LinearStep(mover_, 120, 100, 5, TARGET_ALL, false));
    EXPECT_EQ(mover_->x, 105);
    EXPECT_EQ(mover_->direction, 0);
    // Within one step of an occupied goal: arrived, yet it stays.
    Put(kWall, 108, 99, 4, 4);
    EXPECT_TRUE(MP_LinearStep(mover_, 108, 100, 5, TARGET_ALL, false));
    EXPECT_EQ(mover_->x, 105);
    // Against one object only: the wall is no obstacle to "mover" targets.
    EXPECT_TRUE(MP_LinearStep(mover_, 108, 100, 5, kMover, false));
    EXPECT_EQ(mover_->x, 108);
    EXPECT_TRUE(MP_LinearStep(mover_, 108, 100, 5, TARGET_ALL, false));
}

TEST_F(MotionPlanning, LinearPathRecordsEveryPositionAndLeavesTheInstance) {
    mover_->SetDirection(77);
    struct Case {
        const char* what;
        float wallX, goalX;
        bool want;
        Points points;
    } cases[] = {
        {"blocked halfway", 110, 130, false, {{100, 100}, {105, 100}}},
        {"goal within a step of an occupied goal", 108, 108, true, {{100, 100}, {105, 100}, {108, 100}}},
    };
    for (const Case& c : cases) {
        CInstance* wall = Put(kWall, c.wallX, 99, 4, 4);
        EXPECT_EQ(MP_LinearPath(mover_, path_, c.goalX, 100, 5, TARGET_ALL, false), c.want) << c.what;
        EXPECT_EQ(PathPoints(), c.points) << c.what;
        EXPECT_EQ(mover_->x, 100) << c.what;
        EXPECT_EQ(mover_->y, 100) << c.what;
        EXPECT_EQ(mover_->direction, 77) << c.what;
        wall->flags |= INSTANCE_FLAG_DESTROYED;
    }
    path_->AddPoint(1, 2, 3);
    EXPECT_FALSE(MP_LinearPath(mover_, path_, 130, 100, 0, TARGET_ALL, false));
    EXPECT_EQ(path_->GetNumber(), 4) << "a step of 0 leaves the path alone";
}

// Facing the goal (direction 0) with step 30 and look-ahead 1, the fan's
// candidates lie about 5, 10 and 15 pixels off the straight line.
TEST_F(MotionPlanning, PotentialStepTriesTheLowerSideFirstWithinTheRotationLimit) {
    MP_PotentialSettings(30, 10, 1, true);
    Put(kWall, 129, 99, 4, 4);  // only straight ahead
    EXPECT_FALSE(MP_PotentialStep(mover_, 400, 100, 30, TARGET_ALL, false));
    EXPECT_FLOAT_EQ(mover_->direction, 350);
    EXPECT_NEAR(mover_->x, 100 + 30 * std::cos(10 * 3.14159265 / 180), 1e-3);
    EXPECT_NEAR(mover_->y, 100 + 30 * std::sin(10 * 3.14159265 / 180), 1e-3);
}

TEST_F(MotionPlanning, PotentialStepTurnsOnTheSpotWhenTheWholeFanIsBlocked) {
    MP_PotentialSettings(30, 10, 1, true);
    // Blocks 0, +-10, +-20, +-30; +-40 would be free but turns too far.
    Put(kWall, 125.5f, 84, 9, 35);
    EXPECT_FALSE(MP_PotentialStep(mover_, 400, 100, 30, TARGET_ALL, false));
    EXPECT_EQ(mover_->x, 100);
    EXPECT_EQ(mover_->y, 100);
    EXPECT_FLOAT_EQ(mover_->direction, 30);
    g_MPPotentialSettings.onSpot = false;
    mover_->SetDirection(0);
    EXPECT_FALSE(MP_PotentialStep(mover_, 400, 100, 30, TARGET_ALL, false));
    EXPECT_FLOAT_EQ(mover_->direction, 0);
    // Within a step: onto the goal when free, arrived either way.
    EXPECT_TRUE(MP_PotentialStep(mover_, 110, 100, 30, TARGET_ALL, false));
    EXPECT_EQ(mover_->x, 110);
}

TEST_F(MotionPlanning, PotentialSettingsKeepAtLeastOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MP_PotentialSettings(0, -5, 0.5f, false);
    EXPECT_EQ(g_MPPotentialSettings.maxRotation, 1);
    EXPECT_EQ(g_MPPotentialSettings.rotationStep, 1);
    EXPECT_EQ(g_MPPotentialSettings.ahead, 1);
    EXPECT_FALSE(g_MPPotentialSettings.onSpot);
    MP_PotentialSettings(nan, 45, 2, true);
    EXPECT_TRUE(std::isnan(g_MPPotentialSettings.maxRotation));
    EXPECT_EQ(g_MPPotentialSettings.rotationStep, 45);
    // A NaN limit limits nothing; the step still ends.
    EXPECT_FALSE(MP_PotentialStep(mover_, 400, 100, 30, TARGET_ALL, false));
}

TEST_F(MotionPlanning, PotentialPathReachesTheGoalOrGivesUp) {
    path_->AddPoint(7, 7, 100);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Refused {
        const char* what;
        float step, factor;
    } refused[] = {{"factor below 1", 10, 0.5f}, {"step 0", 0, 2}, {"NaN factor", 10, nan}, {"NaN step", nan, 2}};
    for (const Refused& r : refused) {
        EXPECT_FALSE(MP_PotentialPath(mover_, path_, 200, 100, r.step, r.factor, TARGET_ALL, false)) << r.what;
        EXPECT_EQ(PathPoints(), (Points{{7, 7}})) << r.what;
    }

    EXPECT_TRUE(MP_PotentialPath(mover_, path_, 145, 100, 10, 2, TARGET_ALL, false));
    const Points open = PathPoints();
    EXPECT_EQ(open.front(), (std::pair<float, float>{100, 100}));
    EXPECT_EQ(open.back(), (std::pair<float, float>{145, 100}));
    EXPECT_EQ(open.size(), 6u);  // the start, four steps, the goal
    EXPECT_EQ(mover_->x, 100);

    // Walled in with no turning on the spot: the route stops growing and the
    // planner gives up after 101 such passes.
    MP_PotentialSettings(30, 10, 1, false);
    Put(kWall, 80, 80, 60, 18);
    Put(kWall, 80, 104, 60, 18);
    Put(kWall, 80, 98, 18, 6);
    Put(kWall, 104, 98, 18, 6);
    EXPECT_FALSE(MP_PotentialPath(mover_, path_, 300, 100, 10, 100, TARGET_ALL, false));
    EXPECT_EQ(path_->GetNumber(), 1 + 101);
    EXPECT_EQ(mover_->x, 100);
}

}  // namespace
