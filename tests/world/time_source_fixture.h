// Time sources with script callbacks: the runtime with its global objects
// and method builtins, the three built-in roots, and a builtin that records
// its calls (and, told so by its arguments, acts on a source).
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "code/struct_support.h"
#include "runner/world/time_source.h"

// What one call of the recording builtin saw: the frame pass it ran in and
// its arguments (numbers; anything else as -999).
struct TimeSourceCall {
    int pass;
    std::vector<double> args;
};

class TimeSourceTest : public StructRuntimeTest {
protected:
    void SetUp() override {
        StructRuntimeTest::SetUp();
        Error_SetThrowing(false);
        calls.clear();
        pass = 0;
        TimeSource_Init();
        Function_Add("ts_record", Record, 0, 1);
        Function_Find("ts_record", &recordId);
    }
    void TearDown() override {
        TimeSource_Shutdown();
        StructRuntimeTest::TearDown();
    }

    // The recorder as a callback value (a function id).
    RValue Recorder() const { return Real(recordId); }
    // A source under parent calling the recorder; its id or -1.
    int32_t Make(int32_t parent, double period, int32_t units, int64_t reps = 1, const RValue* args = nullptr) {
        const RValue cb = Recorder();
        return TimeSource_Create(parent, period, units, &cb, args, reps, 1);
    }
    // One frame: real time at its start, then the time-source pass.
    void Frame(int64_t realMicros = 16667, int64_t gameMicros = 16667) {
        ++pass;
        TimeSource_AddRealTime(realMicros);
        TimeSource_FramePass(gameMicros);
    }
    std::vector<int> Passes() const {
        std::vector<int> p;
        for (const TimeSourceCall& c : calls) p.push_back(c.pass);
        return p;
    }

    // args[0], when given, says what to do: 1 destroy args[1], 2 destroy the
    // tree of args[1], 3 reconfigure args[1] (4 frames, once), 4 cancel the
    // timer args[1].
    static void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
        TimeSourceCall c{pass, {}};
        for (int i = 0; i < argc; ++i) c.args.push_back(RValue_GetKind(&args[i]) == KIND_REAL ? args[i].real : -999);
        calls.push_back(c);
        RValue_InitReal(&result, argc);
        if (argc < 2) return;
        const auto id = static_cast<int32_t>(args[1].real);
        switch (static_cast<int>(args[0].real)) {
            case 1: TimeSource_Destroy(id); break;
            case 2: TimeSource_DestroyTree(id); break;
            case 3: {
                const RValue cb = Real(recordId);
                TimeSource_Reconfigure(id, 4, TIME_SOURCE_FRAMES, &cb, nullptr, 1, 1);
                break;
            }
            case 4: TimeSource_CallCancel(id); break;
            default: break;
        }
    }

public:
    static inline std::vector<TimeSourceCall> calls;
    static inline int pass = 0;
    static inline int32_t recordId = -1;
};
