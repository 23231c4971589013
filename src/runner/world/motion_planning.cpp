#include "runner/world/motion_planning.h"

#include <cmath>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/targets.h"
#include "runner/world/collision_query.h"
#include "runner/world/instance.h"
#include "runner/world/path.h"

MPPotentialSettings g_MPPotentialSettings;

namespace {

constexpr double kRadians = 3.14159265358979323846 / 180.0;

bool FreeAt(CInstance* self, float x, float y, int32_t target, bool checkAll) {
    if (target == TARGET_ALL)
        return checkAll ? Command_PlaceEmpty(self, x, y, TARGET_ALL) : Command_PlaceFree(self, x, y);
    return !Command_PlaceMeeting(self, target, x, y);
}

void MoveTo(CInstance* self, float x, float y) {
    self->SetDirection(Motion_PointDirection(self->x, self->y, x, y));
    self->SetPosition(x, y);
}

double DistanceTo(const CInstance* self, float x, float y) {
    const double dx = double(x) - self->x, dy = double(y) - self->y;
    return std::sqrt(dx * dx + dy * dy);
}

// The point at distance step from the instance toward (x, y).
void StepToward(const CInstance* self, float x, float y, float step, double distance, float* outX, float* outY) {
    *outX = float(self->x + (double(x) - self->x) / distance * step);
    *outY = float(self->y + (double(y) - self->y) / distance * step);
}

float Wrap360(float a) {
    float w = std::fmod(a, 360.0f);
    if (w < 0) w += 360.0f;
    return w;
}

bool TryDirection(CInstance* self, float angle, float step, int32_t target, bool checkAll) {
    const MPPotentialSettings& s = g_MPPotentialSettings;
    float diff = std::fabs(Wrap360(self->direction) - Wrap360(angle));
    if (diff > 180.0f) diff = 360.0f - diff;
    if (diff > s.maxRotation) return false;
    const double c = std::cos(angle * kRadians), n = std::sin(angle * kRadians);
    if (!FreeAt(self, float(self->x + c * step * s.ahead), float(self->y - n * step * s.ahead), target, checkAll))
        return false;
    const float x = float(self->x + c * step), y = float(self->y - n * step);
    if (!FreeAt(self, x, y, target, checkAll)) return false;
    self->SetDirection(angle);
    self->SetPosition(x, y);
    return true;
}

// The fan of directions about the goal; when none works the instance may
// turn on the spot.
void PotentialFan(CInstance* self, float x, float y, float step, int32_t target, bool checkAll) {
    const MPPotentialSettings& s = g_MPPotentialSettings;
    const float g = Motion_PointDirection(self->x, self->y, x, y);
    for (float m = 0; m < 180.0f; m += s.rotationStep) {
        if (TryDirection(self, g - m, step, target, checkAll)) return;
        if (TryDirection(self, g + m, step, target, checkAll)) return;
    }
    if (s.onSpot) self->SetDirection(self->direction + s.maxRotation);
}

// Position and direction put back when a path planner is done.
class SavedPlace {
public:
    explicit SavedPlace(CInstance* self) : self_(self), x_(self->x), y_(self->y), direction_(self->direction) {}
    ~SavedPlace() {
        self_->SetDirection(direction_);
        self_->SetPosition(x_, y_);
    }
    SavedPlace(const SavedPlace&) = delete;
    SavedPlace& operator=(const SavedPlace&) = delete;

private:
    CInstance* self_;
    float x_, y_, direction_;
};

void StartRoute(CInstance* self, CPath* path) {
    path->Clear();
    path->SetKind(CPath::KIND_STRAIGHT);
    path->SetClosed(false);
    path->AddPoint(self->x, self->y, 100);
}

}  // namespace

void MP_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot) {
    KV_ASSERT(Thread_IsMain());
    auto atLeastOne = [](float v) { return v < 1.0f ? 1.0f : v; };
    g_MPPotentialSettings.maxRotation = atLeastOne(maxRotation);
    g_MPPotentialSettings.rotationStep = atLeastOne(rotationStep);
    g_MPPotentialSettings.ahead = atLeastOne(ahead);
    g_MPPotentialSettings.onSpot = onSpot;
}

void MP_ResetSettings() {
    KV_ASSERT(Thread_IsMain());
    g_MPPotentialSettings = MPPotentialSettings{};
}

float Motion_PointDirection(float x1, float y1, float x2, float y2) {
    KV_ASSERT(Thread_IsMain());
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0) return dy > 0 ? 270.0f : dy < 0 ? 90.0f : 0.0f;
    const float a = float(std::atan2(dy, dx) / kRadians);
    return a <= 0 ? -a : 360.0f - a;
}

bool MP_LinearStep(CInstance* self, float x, float y, float step, int32_t target, bool checkAll) {
    KV_ASSERT(Thread_IsMain());
    if (self->x == x && self->y == y) return true;
    const double d = DistanceTo(self, x, y);
    const bool arrives = d <= step;
    float cx = x, cy = y;
    if (!arrives) StepToward(self, x, y, step, d, &cx, &cy);
    if (FreeAt(self, cx, cy, target, checkAll)) MoveTo(self, cx, cy);
    return arrives;
}

bool MP_LinearPath(CInstance* self, CPath* path, float xGoal, float yGoal, float step, int32_t target, bool checkAll) {
    KV_ASSERT(Thread_IsMain());
    if (!path || !(step > 0)) return false;
    SavedPlace saved(self);
    StartRoute(self, path);
    for (;;) {
        if (self->x == xGoal && self->y == yGoal) {
            path->AddPoint(xGoal, yGoal, 100);
            return true;
        }
        const double d = DistanceTo(self, xGoal, yGoal);
        const bool within = d <= step;
        float cx = xGoal, cy = yGoal;
        if (!within) StepToward(self, xGoal, yGoal, step, d, &cx, &cy);
        const float bx = self->x, by = self->y;
        if (FreeAt(self, cx, cy, target, checkAll)) MoveTo(self, cx, cy);
        if (within) {
            path->AddPoint(xGoal, yGoal, 100);
            return true;
        }
        if (self->x == bx && self->y == by) return false;
        path->AddPoint(self->x, self->y, 100);
    }
}

bool MP_PotentialStep(CInstance* self, float x, float y, float step, int32_t target, bool checkAll) {
    KV_ASSERT(Thread_IsMain());
    if (self->x == x && self->y == y) return true;
    if (DistanceTo(self, x, y) <= step) {
        if (FreeAt(self, x, y, target, checkAll)) MoveTo(self, x, y);
        return true;
    }
    PotentialFan(self, x, y, step, target, checkAll);
    return false;
}

bool MP_PotentialPath(CInstance* self, CPath* path, float xGoal, float yGoal, float step, float factor, int32_t target,
                      bool checkAll) {
    KV_ASSERT(Thread_IsMain());
    // A NaN factor or step would let the loop run without a bound.
    if (!path || !(factor >= 1) || !(step > 0)) return false;
    const double maxLength = factor * DistanceTo(self, xGoal, yGoal);
    SavedPlace saved(self);
    StartRoute(self, path);
    float previous = path->GetLength();
    int32_t still = 0;
    for (;;) {
        if (self->x == xGoal && self->y == yGoal) {
            path->AddPoint(xGoal, yGoal, 100);
            return true;
        }
        if (DistanceTo(self, xGoal, yGoal) <= step) {
            if (FreeAt(self, xGoal, yGoal, target, checkAll)) MoveTo(self, xGoal, yGoal);
            path->AddPoint(xGoal, yGoal, 100);
            return true;
        }
        PotentialFan(self, xGoal, yGoal, step, target, checkAll);
        path->AddPoint(self->x, self->y, 100);
        const float length = path->GetLength();
        if (length > maxLength) return false;
        if (length != previous) {
            still = 0;
        } else if (++still > 100) {
            return false;
        }
        previous = length;
    }
}
