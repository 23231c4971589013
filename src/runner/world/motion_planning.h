// Linear and potential-field motion planning: the calling instance steps
// toward a goal, or the whole route is recorded into a path without moving
// it. The linear planner goes straight and stops where the way is blocked;
// the potential-field planner tries directions fanning out from the goal
// direction, limited by how far the instance may turn in one step, and checks
// a look-ahead point before each step.
//
// A place is free against solid instances (target -3, check-all off), all
// instances (target -3, check-all on), or, for any other target, when the
// instance would meet nothing of that object or instance there. Moving to a
// place sets the direction toward it, then the position.
//
// Every routine takes an instance (the builtins check self first). The path
// planners leave the instance where and as it was. Main thread only.
#pragma once
#include <cstdint>

class CInstance;
class CPath;

struct MPPotentialSettings {
    float maxRotation = 30;   // degrees a single step may turn
    float rotationStep = 10;  // between the directions tried
    float ahead = 3;          // look-ahead distance in steps
    bool onSpot = true;       // turn by maxRotation when nothing works
};
extern MPPotentialSettings g_MPPotentialSettings;

// Each of the first three becomes the larger of 1 and the value (a NaN is
// kept as it is).
void MP_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot);
// Back to the defaults (a new game, tests).
void MP_ResetSettings();

// The direction from one point to another in degrees (0 right, 90 up), single
// precision; 0 when the points are equal.
float Motion_PointDirection(float x1, float y1, float x2, float y2);

// True when the instance stands on the goal or the goal lies within one step
// (it moves onto the goal when that is free); otherwise it steps toward the
// goal when the step's end is free, and the answer is false.
bool MP_LinearStep(CInstance* self, float x, float y, float step, int32_t target, bool checkAll);
// Records the straight route into path (cleared, straight, open; speed 100
// for every point) and answers whether it reaches the goal. False at once,
// path untouched, for no path or a step that is not above 0.
bool MP_LinearPath(CInstance* self, CPath* path, float xGoal, float yGoal, float step, int32_t target, bool checkAll);
// One step toward the goal: the goal direction g, then g - m and g + m for m
// growing by the rotation step below 180, the first direction within the
// maximum rotation whose look-ahead and step points are free. When none is
// and turning on the spot is on, the direction grows by the maximum rotation.
// True only on (or onto) the goal.
bool MP_PotentialStep(CInstance* self, float x, float y, float step, int32_t target, bool checkAll);
// The potential-field route into path. False at once, path untouched, for no
// path, a factor below 1 or a step not above 0; false when the route grows
// longer than factor x the straight distance or 101 passes in a row leave
// its length unchanged.
bool MP_PotentialPath(CInstance* self, CPath* path, float xGoal, float yGoal, float step, float factor, int32_t target,
                      bool checkAll);
