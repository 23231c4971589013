// Time sources: timers in a tree under built-in roots. Elapsed time flows
// down the tree each frame; an active source whose elapsed time reaches its
// period fires its callback. A source destroyed while its own callback (or a
// descendant's) runs is only marked, and removed once the callback returns.
#pragma once
#include <cstdint>
#include <vector>

class CConfigurableTimeSource;

// What a source calls when it fires.
using TimeSourceCallback = void (*)(CConfigurableTimeSource* source, void* user);

enum : uint32_t { TIME_SOURCE_STATELESS_ROOT = 0, TIME_SOURCE_STATEFUL_ROOT = 1, TIME_SOURCE_CONFIGURABLE = 2 };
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
    // The first node, depth-first, inside its callback; null when none.
    virtual CTimeSource* FindInCallback();
    virtual void MarkForDestruction(bool recursive);
    virtual bool DestroyPending() const { return false; }

    // Hands the pending time to every child, then clears it.
    void Propagate();
    // Fires the due children depth-first in creation order, then removes
    // those marked for destruction.
    void Update();

    // A configurable child (state initial); null when the values are refused.
    CConfigurableTimeSource* AddConfigurableChild(int32_t newId, double period, uint32_t units,
                                                  TimeSourceCallback callback, void* user, int64_t repetitions,
                                                  uint32_t expiryType);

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
                                                                 parent(parent_) {}

    void RemoveChild(CTimeSource* source) override;
    CTimeSource* GetParent() override { return parent; }
    void AddTime(int64_t t) override;
    CTimeSource* FindInCallback() override;
    void MarkForDestruction(bool recursive) override;
    bool DestroyPending() const override { return destroyPending; }
    void Start() override;
    virtual void Fire();

    // Checks every value before storing any (a runtime error names the first
    // bad one and the source is left as it was); then the source and its
    // subtree return to the initial state.
    bool Configure(double period, uint32_t units, TimeSourceCallback callback, void* user, int64_t repetitions,
                   uint32_t expiryType);

    int64_t elapsed = 0;  // microseconds, or frames
    int64_t period = 1;
    bool destroyPending = false;
    CTimeSource* parent;
    TimeSourceCallback callback = nullptr;
    void* user = nullptr;
    uint32_t units = TIME_SOURCE_SECONDS;
    int64_t repetitions = 1;  // -1: for ever
    int64_t remaining = 0;
    int64_t timesFired = 0;
    uint32_t expiryType = 1;
    bool insideCallback = false;
};
