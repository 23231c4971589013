#include "runner/world/time_source.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/hashmap.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/builtins.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"

// Every walk over a subtree below keeps its own stack: scripts parent sources
// under sources, so a chain may be as deep as a script makes it.

namespace {
// Calls visit(node) on the subtree's nodes depth-first, each before its
// children, children in creation order; stops at the first node for which
// visit answers true and returns it (null when none does).
template <typename Visit>
CTimeSource* FirstInSubtree(CTimeSource* root, Visit&& visit) {
    std::vector<CTimeSource*> pending{root};
    while (!pending.empty()) {
        CTimeSource* node = pending.back();
        pending.pop_back();
        if (visit(node)) return node;
        pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
    }
    return nullptr;
}

// Calls visit(node) on every node of the subtree in the order above.
template <typename Visit>
void EachInSubtree(CTimeSource* root, Visit&& visit) {
    FirstInSubtree(root, [&](CTimeSource* node) {
        visit(node);
        return false;
    });
}

bool IsInsideCallback(const CTimeSource* s) {
    return s->kind >= TIME_SOURCE_CONFIGURABLE && static_cast<const CConfigurableTimeSource*>(s)->insideCallback;
}
}  // namespace

CTimeSource::~CTimeSource() {
    // Each descendant leaves with its children list already emptied, so no
    // destructor below this one deletes anything.
    std::vector<CTimeSource*> doomed;
    doomed.swap(children);
    while (!doomed.empty()) {
        CTimeSource* s = doomed.back();
        doomed.pop_back();
        doomed.insert(doomed.end(), s->children.begin(), s->children.end());
        s->children.clear();
        delete s;
    }
}

bool CTimeSource::HasChild(const CTimeSource* source) const {
    return std::find(children.begin(), children.end(), source) != children.end();
}

void CTimeSource::RemoveChild(CTimeSource* source) {
    if (source == this) {
        // Taken out first: a child's destructor must not see a half-emptied list.
        std::vector<CTimeSource*> gone;
        gone.swap(children);
        for (CTimeSource* child : gone) delete child;
        return;
    }
    const auto at = std::find(children.begin(), children.end(), source);
    if (at == children.end()) return;
    children.erase(at);
    delete source;
}

void CConfigurableTimeSource::RemoveChild(CTimeSource* source) {
    const auto at = std::find(children.begin(), children.end(), source);
    if (at == children.end()) return;
    children.erase(at);
    delete source;
}

CTimeSource* CTimeSource::FindInCallback() { return FirstInSubtree(this, IsInsideCallback); }

void CTimeSource::MarkForDestruction(bool recursive) {
    if (!recursive) return;
    EachInSubtree(this, [](CTimeSource* s) {
        if (s->kind >= TIME_SOURCE_CONFIGURABLE) static_cast<CConfigurableTimeSource*>(s)->destroyPending = true;
    });
}

void CConfigurableTimeSource::MarkForDestruction(bool recursive) {
    destroyPending = true;
    CTimeSource::MarkForDestruction(recursive);
}

void CTimeSource::Propagate() {
    for (CTimeSource* child : children) child->AddTime(pending);
    pending = 0;
}

void CConfigurableTimeSource::AddTime(int64_t t) {
    // Each node counts for itself by its own state and units (only
    // configurable sources are made below one).
    EachInSubtree(this, [t](CTimeSource* s) {
        auto* c = static_cast<CConfigurableTimeSource*>(s);
        if (c->state == TIME_SOURCE_ACTIVE) c->elapsed += c->units == TIME_SOURCE_SECONDS ? t : 1;
        c->pending = 0;
    });
}

void CTimeSource::Update() {
    // Callbacks may add or remove children: each level walks a copy, skips
    // what left the live list, and leaves what was added for the next frame.
    // A level stays alive while it is walked: a source with a descendant
    // inside its callback is only marked when destroyed.
    struct Level {
        CTimeSource* node;
        std::vector<CTimeSource*> copy;
        size_t next;
    };
    std::vector<Level> levels;
    levels.push_back({this, children, 0});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.copy.size()) {
            CTimeSource* done = level.node;
            levels.pop_back();
            if (levels.empty()) break;
            CTimeSource* parent = levels.back().node;
            if (done->DestroyPending() && parent->HasChild(done)) parent->RemoveChild(done);
            continue;
        }
        CTimeSource* node = level.node;
        CTimeSource* child = level.copy[level.next++];
        if (!node->HasChild(child)) continue;
        if (child->DestroyPending()) {
            node->RemoveChild(child);
            continue;
        }
        if (child->kind >= TIME_SOURCE_CONFIGURABLE) {
            auto* c = static_cast<CConfigurableTimeSource*>(child);
            if (c->state == TIME_SOURCE_ACTIVE && c->elapsed >= c->period) c->Fire();
        }
        // The callback may have removed it (through its parent's list).
        if (!node->HasChild(child)) continue;
        levels.push_back({child, child->children, 0});
    }
}

void TimeSource_ForEachStateful(CTimeSource* node, void (*visit)(CStatefulTimeSource* s, void* user), void* user) {
    KV_ASSERT(Thread_IsMain());
    EachInSubtree(node, [&](CTimeSource* s) {
        if (s->kind != TIME_SOURCE_STATELESS_ROOT) visit(static_cast<CStatefulTimeSource*>(s), user);
    });
}

void CStatefulTimeSource::Start() {
    TimeSource_ForEachStateful(this, [](CStatefulTimeSource* s, void*) { s->state = TIME_SOURCE_ACTIVE; }, nullptr);
}

void CConfigurableTimeSource::Start() {
    if (remaining == 0) {
        remaining = repetitions;
        elapsed = 0;
    }
    CStatefulTimeSource::Start();
}

// ---- callbacks ---------------------------------------------------------------------------

TSCallback_GCProxy::TSCallback_GCProxy(ZZObjectBase* heldObject) : ZZObjectBase(0, KIND_UNSET), held(heldObject) {
    objectKind = OBJECT_KIND_CONTAINER;
    GC_RegisterObject(this);
    GC_WriteBarrier(this, held);
}

bool TSCallback_GCProxy::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    if (held) GC_GrayPush(held, false);
    return true;
}

void TSCallback_GCProxy::Free(bool keepSmallMap) {
    ZZObjectBase::PreFree();
    ReleaseVariables(keepSmallMap, nullptr);
    delete this;
}

void TSCallback_GCProxy::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

CConfigurableTimeSource::~CConfigurableTimeSource() {
    SetCallback(nullptr);
    ReleaseArguments();
}

// The holder leaves the container and the collector takes it when it likes;
// the method goes with it unless something else keeps it.
void CConfigurableTimeSource::SetCallback(const RValue* value) {
    if (callbackHolder) {
        ObjectContainer_Remove(callbackHolder);
        callbackHolder = nullptr;
    }
    RValue_Release(&scriptCallback);
    RValue_InitUnset(&scriptCallback);
    if (!value) return;
    if (RValue_GetKind(value) == KIND_OBJECT) {
        callbackHolder = new TSCallback_GCProxy(value->obj);
        ObjectContainer_Add(callbackHolder);
        scriptCallback.obj = value->obj;
        scriptCallback.flags = 0;
        scriptCallback.kind = KIND_OBJECT;
        return;
    }
    RValue_Copy(&scriptCallback, value);
}

void CConfigurableTimeSource::ReleaseArguments() {
    argumentPointers.clear();
    if (!arguments) return;
    ObjectContainer_Remove(arguments->holder);
    ArrayRecord_Release(arguments);
    arguments = nullptr;
}

void CConfigurableTimeSource::SetArguments(const RValue* value) {
    ReleaseArguments();
    if (!value) return;
    ArrayRecord* source = value->arr;
    // The copy takes a reference from its source as a value moving to it
    // would; the script's own value still holds its reference.
    if (g_CopyOnWrite) ++source->refCount;
    arguments = Array_CopyRange(source, g_CurrentArrayOwner, 0, std::numeric_limits<int32_t>::max());
    ObjectContainer_Add(arguments->holder);
    argumentPointers.reserve(static_cast<size_t>(arguments->length));
    for (int32_t i = 0; i < arguments->length; ++i) argumentPointers.push_back(&arguments->elements[i]);
}

namespace {
// Inside-callback for the duration of a call, however the call ends.
struct InsideCallback {
    explicit InsideCallback(bool& flag_) : flag(flag_) { flag = true; }
    ~InsideCallback() { flag = false; }
    InsideCallback(const InsideCallback&) = delete;
    InsideCallback& operator=(const InsideCallback&) = delete;
    bool& flag;
};
}  // namespace

void CConfigurableTimeSource::CallBack() {
    const InsideCallback inside(insideCallback);
    if (callback) {
        callback(this, user);
        return;
    }
    if (RValue_GetKind(&scriptCallback) == KIND_UNSET) return;
    // The callback may reconfigure this source, which replaces the callback
    // and the argument pointers: the call works on copies of both. What they
    // point to stays valid until the collector's next slice, which never runs
    // inside a callback.
    RValue callable;
    RValue_Copy(&callable, &scriptCallback);
    const RValueReleaser releaseCallable{&callable};
    const int32_t argc = static_cast<int32_t>(argumentPointers.size());
    RValue* local[8];
    std::vector<RValue*> many;
    RValue** pointers = local;
    if (argc > 8) {
        many = argumentPointers;
        pointers = many.data();
    } else {
        std::copy(argumentPointers.begin(), argumentPointers.end(), local);
    }
    ZZObjectBase* global = GC_GetGlobalObject();
    // The callback's result, released however the call ends.
    RValue result{};
    result.kind = KIND_UNDEFINED;
    const RValueReleaser releaseResult{&result};
    Method_CallValue(global, global, result, argc, callable, pointers);
}

void CConfigurableTimeSource::Fire() {
    ++timesFired;
    if (remaining > 0) --remaining;
    if (remaining == 0) {
        elapsed = period;
        state = TIME_SOURCE_STOPPED;
    } else {
        elapsed = elapsed >= period ? elapsed % period : elapsed - period;
    }
    CallBack();
}

void CSelfDestructingTimeSource::Fire() {
    ++timesFired;
    if (remaining > 0) --remaining;
    if (remaining == 0) destroyPending = true;
    else elapsed = elapsed >= period ? elapsed % period : elapsed - period;
    CallBack();
}

bool CConfigurableTimeSource::Configure(double period_, uint32_t units_, TimeSourceCallback callback_, void* user_,
                                        int64_t repetitions_, uint32_t expiryType_) {
    TimeSourceSettings s;
    s.period = period_;
    s.units = units_;
    s.native = callback_;
    s.user = user_;
    s.repetitions = repetitions_;
    s.expiryType = expiryType_;
    return Configure(s);
}

namespace {
// An argument value that is an array with storage (a record whose storage is
// missing while it claims elements counts as no array).
bool IsArgumentArray(const RValue* v) {
    if (RValue_GetKind(v) != KIND_ARRAY || !v->arr) return false;
    return v->arr->elements || v->arr->length <= 0;
}
}  // namespace

bool CConfigurableTimeSource::Configure(const TimeSourceSettings& s) {
    if (s.units > TIME_SOURCE_FRAMES) {
        Error_Raise("Illegal time source unit type: %d", static_cast<int32_t>(s.units));
        return false;
    }
    const bool tooLow = s.units == TIME_SOURCE_SECONDS ? !(s.period >= 1e-6) : !(s.period >= 1);
    if (tooLow && s.units == TIME_SOURCE_SECONDS)
        GameConsole.Output("Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
    else if (tooLow)
        GameConsole.Output("Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
    else if (s.units == TIME_SOURCE_FRAMES && s.period != std::trunc(s.period))
        GameConsole.Output("Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
    const bool callable = s.native || (s.callback && Value_IsCallable(s.callback));
    if (!callable) {
        Error_Raise("Time source callback must be a method or function");
        return false;
    }
    if (s.arguments && !IsArgumentArray(s.arguments)) {
        Error_Raise("Time source callback arguments must be an array");
        return false;
    }
    if (s.repetitions == 0 || s.repetitions < -1) {
        Error_Raise("Illegal time source repetition value: %d", static_cast<int32_t>(s.repetitions));
        return false;
    }
    if (s.expiryType > 1) {
        Error_Raise("Illegal time source expiry type: %d", static_cast<int32_t>(s.expiryType));
        return false;
    }
    // NaN is clipped like a value too low; anything past 2^63 is held just below it.
    double stored = s.units == TIME_SOURCE_SECONDS ? (tooLow ? 1e-6 : s.period) * 1000000.0 : (tooLow ? 1 : s.period);
    period = stored >= 9223372036854775808.0 ? INT64_C(9223372036854774784) : static_cast<int64_t>(stored);
    if (period < 1) period = 1;
    units = s.units;
    repetitions = s.repetitions;
    expiryType = s.expiryType;
    callback = s.native;
    user = s.user;
    SetCallback(s.native ? nullptr : s.callback);
    SetArguments(s.arguments);
    TimeSource_ForEachStateful(this, [](CStatefulTimeSource* n, void*) { n->state = TIME_SOURCE_INITIAL; }, nullptr);
    elapsed = 0;
    timesFired = 0;
    remaining = repetitions;
    return true;
}

CConfigurableTimeSource* CTimeSource::AddConfigurableChild(int32_t newId, const TimeSourceSettings& settings) {
    // Owned here until it joins the children: a refused value may throw.
    std::unique_ptr<CConfigurableTimeSource> source(new CConfigurableTimeSource(this, newId));
    if (!source->Configure(settings)) return nullptr;
    children.push_back(source.get());
    return source.release();
}

CConfigurableTimeSource* CTimeSource::AddConfigurableChild(int32_t newId, double period, uint32_t units,
                                                            TimeSourceCallback callback, void* user,
                                                            int64_t repetitions, uint32_t expiryType) {
    TimeSourceSettings s;
    s.period = period;
    s.units = units;
    s.native = callback;
    s.user = user;
    s.repetitions = repetitions;
    s.expiryType = expiryType;
    return AddConfigurableChild(newId, s);
}

CConfigurableTimeSource* CTimeSource::AddSelfDestructingChild(int32_t newId, double period, uint32_t units,
                                                               const RValue* callback, bool repeat) {
    std::unique_ptr<CConfigurableTimeSource> source(new CSelfDestructingTimeSource(this, newId));
    TimeSourceSettings s;
    s.period = period;
    s.units = units;
    s.callback = callback;
    s.repetitions = repeat ? -1 : 1;
    if (!source->Configure(s)) return nullptr;
    source->kind = TIME_SOURCE_SELF_DESTRUCTING;
    source->state = TIME_SOURCE_ACTIVE;
    children.push_back(source.get());
    return source.release();
}

CTimeSource* CTimeSource::FindById(int32_t wanted) {
    return FirstInSubtree(this, [wanted](const CTimeSource* s) { return s->id == wanted; });
}

// ---- the sources by id ----------------------------------------------------------------------

namespace {

using IndexTable = HashMap<int32_t, CTimeSource*>;

struct TimeSources {
    CTimeSource* real = nullptr;
    CStatefulTimeSource* game = nullptr;
    CTimeSource* later = nullptr;
    IndexTable* table = nullptr;
    int32_t nextId = 0;
} g;

void NoSuchSource(int32_t id) { GameConsole.Output("Error: Index %d does not correspond to an existing time source\n", id); }

// The source of an id, or null after the message.
CTimeSource* Lookup(int32_t id) {
    CTimeSource* s = TimeSource_Find(id);
    if (!s) NoSuchSource(id);
    return s;
}

bool IsConfigurable(const CTimeSource* s) {
    return s->kind == TIME_SOURCE_CONFIGURABLE || s->kind == TIME_SOURCE_SELF_DESTRUCTING;
}
bool HasState(const CTimeSource* s) { return s->kind == TIME_SOURCE_STATEFUL_ROOT || s->kind == TIME_SOURCE_CONFIGURABLE; }

// The configurable source of an id; null after the message (the index one,
// or `refusal` for a built-in).
CConfigurableTimeSource* LookupConfigurable(int32_t id, const char* refusal) {
    CTimeSource* s = Lookup(id);
    if (!s) return nullptr;
    if (!IsConfigurable(s)) {
        if (refusal) GameConsole.Output("%s", refusal);
        return nullptr;
    }
    return static_cast<CConfigurableTimeSource*>(s);
}

// The configurable source of an id for a getter: null, silently for a built-in.
CConfigurableTimeSource* ForGetter(int32_t id) { return LookupConfigurable(id, nullptr); }

CStatefulTimeSource* LookupStateful(int32_t id) {
    CTimeSource* s = Lookup(id);
    if (!s) return nullptr;
    if (!HasState(s)) {
        GameConsole.Output("Error: Cannot change the state of a stateless built-in time source\n");
        return nullptr;
    }
    return static_cast<CStatefulTimeSource*>(s);
}

// The ids of the node's descendants leave the table.
void ForgetIds(CTimeSource* node) {
    EachInSubtree(node, [node](const CTimeSource* s) {
        if (s != node) g.table->Remove(s->id);
    });
}

// Deletes a source now, or marks it when its callback is running.
void RemoveOrMark(CTimeSource* s) {
    if (s->FindInCallback() == s) s->MarkForDestruction(false);
    else s->GetParent()->RemoveChild(s);
}

double InUnits(int64_t value, uint32_t units) {
    return units == TIME_SOURCE_SECONDS ? static_cast<double>(value) / 1000000.0 : static_cast<double>(value);
}

}  // namespace

void TimeSource_Init() {
    KV_ASSERT(Thread_IsMain());
    if (!g.real) {
        g.real = new CTimeSource(TIME_SOURCE_STATELESS_ROOT, TIME_SOURCE_REAL);
        g.nextId = TIME_SOURCE_REAL + 1;
    }
    if (!g.game) {
        g.game = new CStatefulTimeSource(TIME_SOURCE_STATEFUL_ROOT, TIME_SOURCE_GAME);
        g.game->state = TIME_SOURCE_ACTIVE;
        g.nextId = TIME_SOURCE_GAME + 1;
    }
    if (!g.later) {
        g.later = new CTimeSource(TIME_SOURCE_STATELESS_ROOT, TIME_SOURCE_CALL_LATER);
        g.nextId = TIME_SOURCE_CALL_LATER + 1;
    }
    if (!g.table) {
        g.table = new IndexTable(8);
        g.table->Insert(TIME_SOURCE_REAL, g.real);
        g.table->Insert(TIME_SOURCE_GAME, g.game);
    }
}

void TimeSource_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    delete g.real;
    delete g.game;
    delete g.later;
    delete g.table;
    g = TimeSources{};
}

CTimeSource* TimeSource_Find(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (!g.table) return nullptr;
    CTimeSource** s = g.table->Find(id);
    return s ? *s : nullptr;
}

bool TimeSource_Exists(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    return TimeSource_Find(id) != nullptr;
}

int32_t TimeSource_Create(int32_t parentId, double period, int32_t units, const RValue* callback,
                          const RValue* arguments, int64_t repetitions, int32_t expiryType) {
    KV_ASSERT(Thread_IsMain());
    CTimeSource* parent = Lookup(parentId);
    if (!parent) return -1;
    TimeSourceSettings s;
    s.period = period;
    s.units = static_cast<uint32_t>(units);
    s.callback = callback;
    s.arguments = arguments;
    s.repetitions = repetitions;
    s.expiryType = static_cast<uint32_t>(expiryType);
    CConfigurableTimeSource* source = parent->AddConfigurableChild(g.nextId++, s);
    if (!source) {
        GameConsole.Output("Error: Failed to create the time source\n");
        return -1;
    }
    g.table->Insert(source->id, source);
    return source->id;
}

void TimeSource_Destroy(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    CConfigurableTimeSource* s = LookupConfigurable(id, "Error: Cannot destroy a built-in time source\n");
    if (!s) return;
    if (!s->children.empty()) {
        GameConsole.Output("Error: Cannot destroy the time source (index %d) until its children have been destroyed\n",
                           id);
        return;
    }
    g.table->Remove(id);
    RemoveOrMark(s);
}

void TimeSource_DestroyTree(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    CTimeSource* s = Lookup(id);
    if (!s) return;
    ForgetIds(s);
    if (id >= TIME_SOURCE_CALL_LATER) g.table->Remove(id);
    if (s->FindInCallback()) s->MarkForDestruction(true);
    else s->GetParent()->RemoveChild(s);
}

void TimeSource_Start(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (CStatefulTimeSource* s = LookupStateful(id)) s->Start();
}

void TimeSource_Stop(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    CConfigurableTimeSource* s = LookupConfigurable(id, "Error: Cannot stop a built-in time source\n");
    if (!s) return;
    TimeSource_ForEachStateful(
        s,
        [](CStatefulTimeSource* n, void*) {
            auto* c = static_cast<CConfigurableTimeSource*>(n);
            if (c->state == TIME_SOURCE_INITIAL || c->remaining == 0) return;
            c->state = TIME_SOURCE_STOPPED;
            c->elapsed = 0;
        },
        nullptr);
}

void TimeSource_Pause(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    CStatefulTimeSource* s = LookupStateful(id);
    if (!s) return;
    TimeSource_ForEachStateful(
        s, [](CStatefulTimeSource* n, void*) { n->state = n->state == TIME_SOURCE_ACTIVE ? TIME_SOURCE_PAUSED : n->state; },
        nullptr);
}

void TimeSource_Resume(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    CStatefulTimeSource* s = LookupStateful(id);
    if (!s) return;
    TimeSource_ForEachStateful(
        s, [](CStatefulTimeSource* n, void*) { n->state = n->state == TIME_SOURCE_PAUSED ? TIME_SOURCE_ACTIVE : n->state; },
        nullptr);
}

void TimeSource_Reset(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    CConfigurableTimeSource* s = LookupConfigurable(id, "Error: Cannot reset a built-in time source\n");
    if (!s) return;
    TimeSource_ForEachStateful(s, [](CStatefulTimeSource* n, void*) { n->state = TIME_SOURCE_INITIAL; }, nullptr);
    s->remaining = s->repetitions;
    s->elapsed = 0;
    s->timesFired = 0;
}

void TimeSource_Reconfigure(int32_t id, double period, int32_t units, const RValue* callback, const RValue* arguments,
                            int64_t repetitions, int32_t expiryType) {
    KV_ASSERT(Thread_IsMain());
    CConfigurableTimeSource* s = LookupConfigurable(id, "Error: Cannot reset a built-in time source\n");
    if (!s) return;
    TimeSourceSettings settings;
    settings.period = period;
    settings.units = static_cast<uint32_t>(units);
    settings.callback = callback;
    settings.arguments = arguments;
    settings.repetitions = repetitions;
    settings.expiryType = static_cast<uint32_t>(expiryType);
    s->Configure(settings);
}

double TimeSource_GetPeriod(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const CConfigurableTimeSource* s = ForGetter(id);
    return s ? InUnits(s->period, s->units) : -1;
}

int64_t TimeSource_GetRepsCompleted(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const CConfigurableTimeSource* s = ForGetter(id);
    return s ? s->timesFired : -1;
}

int64_t TimeSource_GetRepsRemaining(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const CConfigurableTimeSource* s = ForGetter(id);
    return s ? s->remaining : -1;
}

int32_t TimeSource_GetUnits(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const CConfigurableTimeSource* s = ForGetter(id);
    return s ? static_cast<int32_t>(s->units) : -1;
}

double TimeSource_GetTimeRemaining(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    const CConfigurableTimeSource* s = ForGetter(id);
    return s ? InUnits(std::max<int64_t>(s->period - s->elapsed, 0), s->units) : -1;
}

int32_t TimeSource_GetState(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    CTimeSource* s = Lookup(id);
    return s && HasState(s) ? static_cast<CStatefulTimeSource*>(s)->state : -1;
}

int32_t TimeSource_GetParent(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    CConfigurableTimeSource* s = ForGetter(id);
    return s ? s->parent->id : -1;
}

const std::vector<CTimeSource*>* TimeSource_GetChildren(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    CTimeSource* s = Lookup(id);
    return s ? &s->children : nullptr;
}

int32_t TimeSource_CallLater(double period, int32_t units, const RValue* callback, bool repeat) {
    KV_ASSERT(Thread_IsMain());
    if (!g.later) {
        GameConsole.Output("Error: Failed to find the self-destructing time source parent\n");
        return -1;
    }
    CConfigurableTimeSource* timer =
        g.later->AddSelfDestructingChild(g.nextId++, period, static_cast<uint32_t>(units), callback, repeat);
    if (!timer) {
        GameConsole.Output("Error: Failed to create the time source\n");
        return -1;
    }
    return timer->id;
}

void TimeSource_CallCancel(int32_t id) {
    KV_ASSERT(Thread_IsMain());
    if (!g.later) {
        GameConsole.Output("Error: Failed to find the self-destructing time source parent\n");
        return;
    }
    CTimeSource* timer = g.later->FindById(id);
    if (!timer) {
        NoSuchSource(id);
        return;
    }
    if (timer == g.later) {
        GameConsole.Output("Error: Cannot destroy a built-in time source\n");
        return;
    }
    RemoveOrMark(timer);
}

int32_t TimeSource_Count() {
    KV_ASSERT(Thread_IsMain());
    if (!g.table) return 0;
    return g.table->count - 2 + (g.later ? static_cast<int32_t>(g.later->children.size()) : 0);
}

double Time_BpmToSeconds(double x) {
    KV_ASSERT(Thread_IsMain());
    return x > 0 ? 60.0 / x : std::numeric_limits<double>::infinity();
}
double Time_SecondsToBpm(double x) {
    KV_ASSERT(Thread_IsMain());
    return Time_BpmToSeconds(x);
}

void TimeSource_AddRealTime(int64_t micros) {
    KV_ASSERT(Thread_IsMain());
    if (g.real) g.real->AddTime(micros);
    if (g.later) g.later->AddTime(micros);
}

void TimeSource_FramePass(int64_t gameDeltaMicros) {
    KV_ASSERT(Thread_IsMain());
    if (!g.real || !g.game || !g.later) return;
    g.real->Propagate();
    g.later->Propagate();
    g.game->AddTime(gameDeltaMicros);
    g.game->Propagate();
    g.real->Update();
    g.later->Update();
    g.game->Update();
}
