#include "runner/world/time_source.h"

#include <algorithm>
#include <cmath>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"

CTimeSource::~CTimeSource() {
    for (CTimeSource* child : children) delete child;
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

CTimeSource* CTimeSource::FindInCallback() {
    for (CTimeSource* child : children)
        if (CTimeSource* found = child->FindInCallback()) return found;
    return nullptr;
}

CTimeSource* CConfigurableTimeSource::FindInCallback() {
    return insideCallback ? this : CTimeSource::FindInCallback();
}

void CTimeSource::MarkForDestruction(bool recursive) {
    if (!recursive) return;
    for (CTimeSource* child : children) child->MarkForDestruction(true);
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
    pending = t;
    if (state == TIME_SOURCE_ACTIVE) elapsed += units == TIME_SOURCE_SECONDS ? t : 1;
    for (CTimeSource* child : children) child->AddTime(t);
    pending = 0;
}

void CTimeSource::Update() {
    // Callbacks may add or remove children: walk a copy, skip what left the
    // live list, and leave what was added for the next frame.
    const std::vector<CTimeSource*> copy = children;
    for (CTimeSource* child : copy) {
        if (!HasChild(child)) continue;
        if (child->DestroyPending()) {
            RemoveChild(child);
            continue;
        }
        if (child->kind >= TIME_SOURCE_CONFIGURABLE) {
            auto* c = static_cast<CConfigurableTimeSource*>(child);
            if (c->state == TIME_SOURCE_ACTIVE && c->elapsed >= c->period) c->Fire();
        }
        // The callback may have removed it (through its parent's list).
        if (!HasChild(child)) continue;
        child->Update();
        if (child->DestroyPending() && HasChild(child)) RemoveChild(child);
    }
}

void TimeSource_ForEachStateful(CTimeSource* node, void (*visit)(CStatefulTimeSource* s, void* user), void* user) {
    if (node->kind != TIME_SOURCE_STATELESS_ROOT) visit(static_cast<CStatefulTimeSource*>(node), user);
    for (CTimeSource* child : node->children) TimeSource_ForEachStateful(child, visit, user);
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

void CConfigurableTimeSource::Fire() {
    ++timesFired;
    if (remaining > 0) --remaining;
    if (remaining == 0) {
        elapsed = period;
        state = TIME_SOURCE_STOPPED;
    } else {
        elapsed = elapsed >= period ? elapsed % period : elapsed - period;
    }
    insideCallback = true;
    if (callback) callback(this, user);
    insideCallback = false;
}

bool CConfigurableTimeSource::Configure(double period_, uint32_t units_, TimeSourceCallback callback_, void* user_,
                                        int64_t repetitions_, uint32_t expiryType_) {
    if (units_ > TIME_SOURCE_FRAMES) {
        Error_Raise("Illegal time source unit type: %d", static_cast<int32_t>(units_));
        return false;
    }
    const bool tooLow = units_ == TIME_SOURCE_SECONDS ? !(period_ >= 1e-6) : !(period_ >= 1);
    if (tooLow && units_ == TIME_SOURCE_SECONDS)
        GameConsole.Output("Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
    else if (tooLow)
        GameConsole.Output("Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
    else if (units_ == TIME_SOURCE_FRAMES && period_ != std::trunc(period_))
        GameConsole.Output("Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
    if (!callback_) {
        Error_Raise("Time source callback must be a method or function");
        return false;
    }
    if (repetitions_ == 0 || repetitions_ < -1) {
        Error_Raise("Illegal time source repetition value: %d", static_cast<int32_t>(repetitions_));
        return false;
    }
    if (expiryType_ > 1) {
        Error_Raise("Illegal time source expiry type: %d", static_cast<int32_t>(expiryType_));
        return false;
    }
    // NaN is clipped like a value too low; anything past 2^63 is held just below it.
    double stored = units_ == TIME_SOURCE_SECONDS ? (tooLow ? 1e-6 : period_) * 1000000.0 : (tooLow ? 1 : period_);
    period = stored >= 9223372036854775808.0 ? INT64_C(9223372036854774784) : static_cast<int64_t>(stored);
    if (period < 1) period = 1;
    units = units_;
    repetitions = repetitions_;
    expiryType = expiryType_;
    callback = callback_;
    user = user_;
    TimeSource_ForEachStateful(this, [](CStatefulTimeSource* s, void*) { s->state = TIME_SOURCE_INITIAL; }, nullptr);
    elapsed = 0;
    timesFired = 0;
    remaining = repetitions;
    return true;
}

CConfigurableTimeSource* CTimeSource::AddConfigurableChild(int32_t newId, double period, uint32_t units,
                                                            TimeSourceCallback callback, void* user,
                                                            int64_t repetitions, uint32_t expiryType) {
    auto* source = new CConfigurableTimeSource(this, newId);
    if (!source->Configure(period, units, callback, user, repetitions, expiryType)) {
        delete source;
        return nullptr;
    }
    children.push_back(source);
    return source;
}
