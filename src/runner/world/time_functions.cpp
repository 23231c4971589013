// Each builtin reads its arguments, calls one time-source routine and turns
// its answer into a script value. Sources are named by references of type
// time_source (a number serves as an id too). The builtins that take a
// variable number of arguments check the count before they read any.
#include "runner/world/time_functions.h"

#include <algorithm>

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/core/value_helpers.h"
#include "runner/world/time_source.h"

namespace {

// A getter's answer: -1 means none, which scripts see as undefined.
void SetRealOrUndefined(RValue& result, double x) {
    if (x == -1) {
        RValue_Release(&result);
        result.i64 = 0;
        result.flags = 0;
        result.kind = KIND_UNDEFINED;
        return;
    }
    Builtin_SetReal(result, x);
}

void SetSourceRef(RValue& result, int32_t id) {
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_TIME_SOURCE, id);
}

int32_t Source(const RValue* args, int32_t index) {
    return ZZGRefChecked(args, index, REFTYPE_TIME_SOURCE, nullptr, true, false);
}

// Raises the count error unless argc is within [low, high]; -1 as a real
// is the result then.
bool CountIs(RValue& result, int argc, int low, int high, const char* message) {
    if (argc >= low && argc <= high) return true;
    Error_Raise("%s", message);
    Builtin_SetReal(result, -1);
    return false;
}

// time_source_create(parent, period, units, callback, [args], [reps], [expiry])
void F_TimeSourceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CountIs(result, argc, 4, 7, "time_source_create: 4-7 arguments are required")) return;
    const int32_t parent = Source(args, 0);
    const double period = ZZGR(args, 1);
    const int32_t units = ZZGI32(args, 2);
    const int64_t reps = argc > 5 ? ZZGI64(args, 5) : 1;
    const int32_t expiry = argc > 6 ? ZZGI32(args, 6) : 1;
    SetSourceRef(result,
                 TimeSource_Create(parent, period, units, &args[3], argc > 4 ? &args[4] : nullptr, reps, expiry));
}

// time_source_reconfigure(source, period, units, callback, [args], [reps], [expiry])
void F_TimeSourceReconfigure(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 4 || argc > 7) {
        Error_Raise("time_source_reconfigure: 4-7 arguments are required");
        return;
    }
    const int32_t id = Source(args, 0);
    const double period = ZZGR(args, 1);
    const int32_t units = ZZGI32(args, 2);
    const int64_t reps = argc > 5 ? ZZGI64(args, 5) : 1;
    const int32_t expiry = argc > 6 ? ZZGI32(args, 6) : 1;
    TimeSource_Reconfigure(id, period, units, &args[3], argc > 4 ? &args[4] : nullptr, reps, expiry);
}

// time_source_destroy(source, [destroy tree]): a missing source reads as
// undefined, which the reference reader refuses.
void F_TimeSourceDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    RValue missing;
    missing.i64 = 0;
    missing.flags = 0;
    missing.kind = KIND_UNDEFINED;
    const int32_t id = Source(argc > 0 ? args : &missing, 0);
    if (argc > 1 && ZZGB(args, 1)) TimeSource_DestroyTree(id);
    else TimeSource_Destroy(id);
}

void F_TimeSourceStart(RValue&, CInstance*, CInstance*, int, RValue* args) { TimeSource_Start(Source(args, 0)); }
void F_TimeSourceStop(RValue&, CInstance*, CInstance*, int, RValue* args) { TimeSource_Stop(Source(args, 0)); }
void F_TimeSourcePause(RValue&, CInstance*, CInstance*, int, RValue* args) { TimeSource_Pause(Source(args, 0)); }
void F_TimeSourceResume(RValue&, CInstance*, CInstance*, int, RValue* args) { TimeSource_Resume(Source(args, 0)); }
void F_TimeSourceReset(RValue&, CInstance*, CInstance*, int, RValue* args) { TimeSource_Reset(Source(args, 0)); }

void F_TimeSourceGetPeriod(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetRealOrUndefined(result, TimeSource_GetPeriod(Source(args, 0)));
}
void F_TimeSourceGetRepsCompleted(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetRealOrUndefined(result, static_cast<double>(TimeSource_GetRepsCompleted(Source(args, 0))));
}
void F_TimeSourceGetRepsRemaining(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetRealOrUndefined(result, static_cast<double>(TimeSource_GetRepsRemaining(Source(args, 0))));
}
void F_TimeSourceGetUnits(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetRealOrUndefined(result, TimeSource_GetUnits(Source(args, 0)));
}
void F_TimeSourceGetTimeRemaining(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetRealOrUndefined(result, TimeSource_GetTimeRemaining(Source(args, 0)));
}
void F_TimeSourceGetState(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetRealOrUndefined(result, TimeSource_GetState(Source(args, 0)));
}
void F_TimeSourceGetParent(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetRealOrUndefined(result, TimeSource_GetParent(Source(args, 0)));
}

// A new array of the children's ids as numbers, in creation order.
void F_TimeSourceGetChildren(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::vector<CTimeSource*>* children = TimeSource_GetChildren(Source(args, 0));
    if (!children) return;
    ArrayRecord* a = RValue_NewOwnedArray(&result);
    const auto n = static_cast<int32_t>(std::min<size_t>(children->size(), kArrayMaxLength));
    if (n == 0 || !Array_Resize(a, n)) return;
    for (int32_t i = 0; i < n; ++i) {
        RValue_InitReal(&a->elements[i], (*children)[static_cast<size_t>(i)]->id);
        a->elements[i].flags = 0;
    }
}

// Anything that names no source (undefined, a struct, another reference
// type) is simply not one.
void F_TimeSourceExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const bool exists = TimeSource_Exists(ZZGRefChecked(args, 0, REFTYPE_TIME_SOURCE, nullptr, true, true));
    RValue_Release(&result);
    RValue_InitBool(&result, exists);
    result.flags = 0;
}

void F_TimeSecondsToBpm(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, Time_SecondsToBpm(ZZGR(args, 0)));
}
void F_TimeBpmToSeconds(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, Time_BpmToSeconds(ZZGR(args, 0)));
}

// call_later(period, units, callback, [repeat])
void F_CallLater(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CountIs(result, argc, 3, 4, "call_later: 3-4 arguments are required")) return;
    const double period = ZZGR(args, 0);
    const int32_t units = ZZGI32(args, 1);
    const bool repeat = argc > 3 && ZZGB(args, 3);
    SetSourceRef(result, TimeSource_CallLater(period, units, &args[2], repeat));
}

void F_CallCancel(RValue&, CInstance*, CInstance*, int, RValue* args) { TimeSource_CallCancel(Source(args, 0)); }

}  // namespace

void TimeFunctions_Register() {
    Function_Add("time_source_create", F_TimeSourceCreate, -1, 1);
    Function_Add("time_source_destroy", F_TimeSourceDestroy, -1, 1);
    Function_Add("time_source_start", F_TimeSourceStart, 1, 1);
    Function_Add("time_source_stop", F_TimeSourceStop, 1, 1);
    Function_Add("time_source_pause", F_TimeSourcePause, 1, 1);
    Function_Add("time_source_resume", F_TimeSourceResume, 1, 1);
    Function_Add("time_source_reset", F_TimeSourceReset, 1, 1);
    Function_Add("time_source_reconfigure", F_TimeSourceReconfigure, -1, 1);
    Function_Add("time_source_get_period", F_TimeSourceGetPeriod, 1, 1);
    Function_Add("time_source_get_reps_completed", F_TimeSourceGetRepsCompleted, 1, 1);
    Function_Add("time_source_get_reps_remaining", F_TimeSourceGetRepsRemaining, 1, 1);
    Function_Add("time_source_get_units", F_TimeSourceGetUnits, 1, 1);
    Function_Add("time_source_get_time_remaining", F_TimeSourceGetTimeRemaining, 1, 1);
    Function_Add("time_source_get_state", F_TimeSourceGetState, 1, 1);
    Function_Add("time_source_get_parent", F_TimeSourceGetParent, 1, 1);
    Function_Add("time_source_get_children", F_TimeSourceGetChildren, 1, 1);
    Function_Add("time_source_exists", F_TimeSourceExists, 1, 1);
    Function_Add("time_seconds_to_bpm", F_TimeSecondsToBpm, 1, 1);
    Function_Add("time_bpm_to_seconds", F_TimeBpmToSeconds, 1, 1);
    Function_Add("call_later", F_CallLater, -1, 1);
    Function_Add("call_cancel", F_CallCancel, 1, 1);
}
