// Time sources: timers in a tree under built-in roots. Elapsed time flows
// down the tree each frame; an active source whose elapsed time reaches its
// period fires its callback. A source destroyed while its own callback (or a
// descendant's) runs is only marked, and removed once the callback returns.
//
// Three built-in roots: 0 takes real time, 1 game time (the frame's delta;
// pausing it pauses everything under it), 2 holds the call_later timers and
// is not addressable by id. Scripts name sources by id: one counter, never
// reused; the index table holds 0, 1 and every source TimeSource_Create made.
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "runner/core/object.h"
#include "runner/core/value.h"

class CConfigurableTimeSource;
struct ArrayRecord;

// What a source calls when it fires.
using TimeSourceCallback = void (*)(CConfigurableTimeSource* source, void* user);

enum : uint32_t {
    TIME_SOURCE_STATELESS_ROOT = 0,
    TIME_SOURCE_STATEFUL_ROOT = 1,
    TIME_SOURCE_CONFIGURABLE = 2,
    TIME_SOURCE_SELF_DESTRUCTING = 3,
};
// The built-in roots' ids.
enum : int32_t { TIME_SOURCE_REAL = 0, TIME_SOURCE_GAME = 1, TIME_SOURCE_CALL_LATER = 2 };

// What a configurable source is set up with. The callback is a script value
// (a method, or a function id) or, for the runner's own timers, a native
// function; `arguments` is null when none were given.
struct TimeSourceSettings {
    double period = 1;
    uint32_t units = 0;
    const RValue* callback = nullptr;
    const RValue* arguments = nullptr;
    TimeSourceCallback native = nullptr;
    void* user = nullptr;
    int64_t repetitions = 1;
    uint32_t expiryType = 1;
};

// Keeps a method callback reachable for the collector while a source holds
// it; the global object container keeps the holder.
class TSCallback_GCProxy : public ZZObjectBase {
  public:
    explicit TSCallback_GCProxy(ZZObjectBase* heldObject);
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;
    ZZObjectBase* held;
};
enum : int32_t { TIME_SOURCE_INITIAL = 0, TIME_SOURCE_ACTIVE = 1, TIME_SOURCE_PAUSED = 2, TIME_SOURCE_STOPPED = 3 };
enum : uint32_t { TIME_SOURCE_SECONDS = 0, TIME_SOURCE_FRAMES = 1 };

class CTimeSource {
  public:
    explicit CTimeSource(uint32_t kind_ = TIME_SOURCE_STATELESS_ROOT, int32_t id_ = 0) : kind(kind_), id(id_) {}
    CTimeSource(const CTimeSource&) = delete;
    CTimeSource& operator=(const CTimeSource&) = delete;
    // Deletes the children first.
    virtual ~CTimeSource();

    // Removes and deletes that child; a root given itself deletes every child.
    virtual void RemoveChild(CTimeSource* source);
    // A root answers itself.
    virtual CTimeSource* GetParent() { return this; }
    virtual void AddTime(int64_t t) { pending += t; }
    // The first node of the subtree, depth-first (this node first), inside its
    // callback; null when none.
    CTimeSource* FindInCallback();
    virtual void MarkForDestruction(bool recursive);
    virtual bool DestroyPending() const { return false; }

    // Hands the pending time to every child, then clears it.
    void Propagate();
    // Fires the due children depth-first in creation order, then removes
    // those marked for destruction.
    void Update();

    // A configurable child (state initial); null when the values are refused.
    CConfigurableTimeSource* AddConfigurableChild(int32_t newId, const TimeSourceSettings& settings);
    CConfigurableTimeSource* AddConfigurableChild(int32_t newId, double period, uint32_t units,
                                                  TimeSourceCallback callback, void* user, int64_t repetitions,
                                                  uint32_t expiryType);
    // A call_later timer (active at once, removed after its last firing);
    // null when the values are refused.
    CConfigurableTimeSource* AddSelfDestructingChild(int32_t newId, double period, uint32_t units,
                                                     const RValue* callback, bool repeat);
    // This node or the first descendant, depth-first, with that id.
    CTimeSource* FindById(int32_t wanted);

    int64_t pending = 0;  // microseconds
    std::vector<CTimeSource*> children;
    uint32_t kind;
    int32_t id;

  protected:
    bool HasChild(const CTimeSource* source) const;
};

class CStatefulTimeSource : public CTimeSource {
  public:
    using CTimeSource::CTimeSource;
    // Activates this node and every descendant.
    virtual void Start();
    int32_t state = TIME_SOURCE_INITIAL;
};

// Every node of the subtree (the node included) that is stateful.
void TimeSource_ForEachStateful(CTimeSource* node, void (*visit)(CStatefulTimeSource* s, void* user), void* user);

class CConfigurableTimeSource : public CStatefulTimeSource {
  public:
    CConfigurableTimeSource(CTimeSource* parent_, int32_t id_) : CStatefulTimeSource(TIME_SOURCE_CONFIGURABLE, id_),
                                                                 parent(parent_) {
        RValue_InitUnset(&scriptCallback);
    }
    // Lets the callback and the argument copy go.
    ~CConfigurableTimeSource() override;

    void RemoveChild(CTimeSource* source) override;
    CTimeSource* GetParent() override { return parent; }
    void AddTime(int64_t t) override;
    void MarkForDestruction(bool recursive) override;
    bool DestroyPending() const override { return destroyPending; }
    void Start() override;
    virtual void Fire();

    // Checks every value before storing any (a runtime error names the first
    // bad one and the source is left as it was); then the source and its
    // subtree return to the initial state.
    bool Configure(const TimeSourceSettings& settings);
    bool Configure(double period, uint32_t units, TimeSourceCallback callback, void* user, int64_t repetitions,
                   uint32_t expiryType);

    int64_t elapsed = 0;  // microseconds, or frames
    int64_t period = 1;
    bool destroyPending = false;
    CTimeSource* parent;
    TimeSourceCallback callback = nullptr;
    void* user = nullptr;
    TSCallback_GCProxy* callbackHolder = nullptr;  // while scriptCallback is a method
    RValue scriptCallback;                          // unset when the callback is native
    ArrayRecord* arguments = nullptr;               // the source's own copy of the argument array
    std::vector<RValue*> argumentPointers;          // its elements, in order
    uint32_t units = TIME_SOURCE_SECONDS;
    int64_t repetitions = 1;  // -1: for ever
    int64_t remaining = 0;
    int64_t timesFired = 0;
    uint32_t expiryType = 1;
    bool insideCallback = false;

  protected:
    // Runs the callback with inside-callback set for its duration.
    void CallBack();

  private:
    void SetCallback(const RValue* value);
    void SetArguments(const RValue* value);
    void ReleaseArguments();
};

class CSelfDestructingTimeSource : public CConfigurableTimeSource {
  public:
    using CConfigurableTimeSource::CConfigurableTimeSource;
    // As a configurable source's, except that the last firing marks it for
    // removal instead of stopping it.
    void Fire() override;
};

// ---- the sources by id ----------------------------------------------------------------------

// Makes the built-ins and the index table when absent.
void TimeSource_Init();
// Deletes the built-ins with their trees and the index table.
void TimeSource_Shutdown();
// Null when the table is absent or the id is not in it.
CTimeSource* TimeSource_Find(int32_t id);
bool TimeSource_Exists(int32_t id);
// The new source's id, or -1 (after a message or a runtime error).
int32_t TimeSource_Create(int32_t parentId, double period, int32_t units, const RValue* callback,
                          const RValue* arguments, int64_t repetitions, int32_t expiryType);
void TimeSource_Destroy(int32_t id);
void TimeSource_DestroyTree(int32_t id);
void TimeSource_Start(int32_t id);
void TimeSource_Stop(int32_t id);
void TimeSource_Pause(int32_t id);
void TimeSource_Resume(int32_t id);
void TimeSource_Reset(int32_t id);
void TimeSource_Reconfigure(int32_t id, double period, int32_t units, const RValue* callback, const RValue* arguments,
                            int64_t repetitions, int32_t expiryType);
// The getters answer -1 for an id they do not serve.
double TimeSource_GetPeriod(int32_t id);
int64_t TimeSource_GetRepsCompleted(int32_t id);
int64_t TimeSource_GetRepsRemaining(int32_t id);
int32_t TimeSource_GetUnits(int32_t id);
double TimeSource_GetTimeRemaining(int32_t id);
int32_t TimeSource_GetState(int32_t id);
int32_t TimeSource_GetParent(int32_t id);
// The children in creation order; null after the message for an unknown id.
const std::vector<CTimeSource*>* TimeSource_GetChildren(int32_t id);
int32_t TimeSource_CallLater(double period, int32_t units, const RValue* callback, bool repeat);
void TimeSource_CallCancel(int32_t id);
// User sources and call_later timers alive.
int32_t TimeSource_Count();
// 60 / x for x > 0, else infinity (each is the other's inverse).
double Time_BpmToSeconds(double x);
double Time_SecondsToBpm(double x);

// The frame's flow of time: the real time since the previous frame goes to
// built-ins 0 and 2 at the frame's start; the time-source pass of the update
// hands it down, adds the frame's delta time to built-in 1 and fires what is
// due (0, then 2, then 1).
// Main thread only.
void TimeSource_AddRealTime(int64_t micros);
// Main thread only.
void TimeSource_FramePass(int64_t gameDeltaMicros);
