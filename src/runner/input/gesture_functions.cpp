// Setters take times in seconds (kept as whole microseconds, truncated),
// distances in inches, speed in inches per second and angles in degrees, and
// store what they are given: a script may well want a threshold of 0.
#include "runner/input/gesture_functions.h"

#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/value_convert.h"
#include "runner/input/gesture.h"

namespace {

GestureSettings& S() { return g_GestureSettings; }

int64_t Micros(RValue* args) { return Double_TruncToInt64(ZZGR(args, 0) * 1000000.0); }
double Seconds(int64_t micros) { return double(micros) / 1000000.0; }

#define KVL_GESTURE_SETTER(name) void name(RValue&, CInstance*, CInstance*, int, RValue* args)
#define KVL_GESTURE_GETTER(name) void name(RValue& result, CInstance*, CInstance*, int, RValue*)

KVL_GESTURE_SETTER(gesture_drag_time) { S().dragTime = Micros(args); }
KVL_GESTURE_SETTER(gesture_drag_distance) { S().dragDistance = ZZGF(args, 0); }
KVL_GESTURE_SETTER(gesture_flick_speed) { S().flickSpeed = ZZGF(args, 0); }
KVL_GESTURE_SETTER(gesture_double_tap_time) { S().doubleTapTime = Micros(args); }
KVL_GESTURE_SETTER(gesture_double_tap_distance) { S().doubleTapDistance = ZZGF(args, 0); }
KVL_GESTURE_SETTER(gesture_pinch_distance) { S().pinchDistance = ZZGF(args, 0); }
KVL_GESTURE_SETTER(gesture_pinch_angle_towards) { S().pinchAngleTowards = ZZGF(args, 0); }
KVL_GESTURE_SETTER(gesture_pinch_angle_away) { S().pinchAngleAway = ZZGF(args, 0); }
KVL_GESTURE_SETTER(gesture_rotate_time) { S().rotateTime = Micros(args); }
KVL_GESTURE_SETTER(gesture_rotate_angle) { S().rotateAngle = ZZGF(args, 0); }
KVL_GESTURE_SETTER(gesture_tap_count) { S().tapCount = ZZGB(args, 0); }

KVL_GESTURE_GETTER(gesture_get_drag_time) { Builtin_SetReal(result, Seconds(S().dragTime)); }
KVL_GESTURE_GETTER(gesture_get_drag_distance) { Builtin_SetReal(result, S().dragDistance); }
KVL_GESTURE_GETTER(gesture_get_flick_speed) { Builtin_SetReal(result, S().flickSpeed); }
KVL_GESTURE_GETTER(gesture_get_double_tap_time) { Builtin_SetReal(result, Seconds(S().doubleTapTime)); }
KVL_GESTURE_GETTER(gesture_get_double_tap_distance) { Builtin_SetReal(result, S().doubleTapDistance); }
KVL_GESTURE_GETTER(gesture_get_pinch_distance) { Builtin_SetReal(result, S().pinchDistance); }
KVL_GESTURE_GETTER(gesture_get_pinch_angle_towards) { Builtin_SetReal(result, S().pinchAngleTowards); }
KVL_GESTURE_GETTER(gesture_get_pinch_angle_away) { Builtin_SetReal(result, S().pinchAngleAway); }
KVL_GESTURE_GETTER(gesture_get_rotate_time) { Builtin_SetReal(result, Seconds(S().rotateTime)); }
KVL_GESTURE_GETTER(gesture_get_rotate_angle) { Builtin_SetReal(result, S().rotateAngle); }
KVL_GESTURE_GETTER(gesture_get_tap_count) { Builtin_SetReal(result, S().tapCount ? 1.0 : 0.0); }

#undef KVL_GESTURE_SETTER
#undef KVL_GESTURE_GETTER

}  // namespace

void Gesture_Register() {
    static const BuiltinFunctionEntry kEntries[] = {
        {"gesture_drag_time", gesture_drag_time, 1},
        {"gesture_drag_distance", gesture_drag_distance, 1},
        {"gesture_flick_speed", gesture_flick_speed, 1},
        {"gesture_double_tap_time", gesture_double_tap_time, 1},
        {"gesture_double_tap_distance", gesture_double_tap_distance, 1},
        {"gesture_pinch_distance", gesture_pinch_distance, 1},
        {"gesture_pinch_angle_towards", gesture_pinch_angle_towards, 1},
        {"gesture_pinch_angle_away", gesture_pinch_angle_away, 1},
        {"gesture_rotate_time", gesture_rotate_time, 1},
        {"gesture_rotate_angle", gesture_rotate_angle, 1},
        {"gesture_tap_count", gesture_tap_count, 1},
        {"gesture_get_drag_time", gesture_get_drag_time, 0},
        {"gesture_get_drag_distance", gesture_get_drag_distance, 0},
        {"gesture_get_flick_speed", gesture_get_flick_speed, 0},
        {"gesture_get_double_tap_time", gesture_get_double_tap_time, 0},
        {"gesture_get_double_tap_distance", gesture_get_double_tap_distance, 0},
        {"gesture_get_pinch_distance", gesture_get_pinch_distance, 0},
        {"gesture_get_pinch_angle_towards", gesture_get_pinch_angle_towards, 0},
        {"gesture_get_pinch_angle_away", gesture_get_pinch_angle_away, 0},
        {"gesture_get_rotate_time", gesture_get_rotate_time, 0},
        {"gesture_get_rotate_angle", gesture_get_rotate_angle, 0},
        {"gesture_get_tap_count", gesture_get_tap_count, 0},
    };
    for (const BuiltinFunctionEntry& e : kEntries) Function_Add(e.name, e.function, e.argCount, 1);
}
