// Performing events: the one dispatcher every object event goes through.
//
// It finds the handler in the object's event map, refuses more than 32 nested
// handlers, keeps the current event type, subtype and object (read by
// event_type, event_number and event_object) for the handler's duration and
// runs the handler's code for a self and an other.
#pragma once
#include <cstdint>

#include "runner/code/code_runner.h"
#include "runner/code/error.h"

class CInstance;
class CEvent;
class CObject;

enum : int32_t { EVENT_MAX_DEPTH = 32 };

// Handlers now running (PerformEvent and PerformEventObject); 0 outside any.
// Kept with the event fields in the error context.
inline constexpr int32_t& g_EventDepth = g_ErrorContext.eventDepth;

// Performs the event of the object `objectIndex` (normally self's own) on
// self. `force` lets an event through while a room change is pending (the
// creation of instances on UI layers). False when the event was refused
// (no room, a room change pending, CleanUp before the create stage); true
// otherwise, also when the object has no such handler.
bool PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype,
                  bool force = false);
// PerformEvent with self's object; a script exception that leaves the handler
// goes to the unhandled-exception reporter. False for a null self.
bool PerformEventProtected(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
// PerformEventProtected(self, self, ...) for a pass that looked the handler
// up once for the object whose instances it walks: `handler` is
// object->FindEvent(type, subtype) (null: none) and stands for the lookup
// while self's object is `object`.
bool PerformEventFound(CInstance* self, const CObject* object, CEvent* handler, int32_t type, int32_t subtype);
// PerformEventFound on each of the object's own instances in list order that
// the pass stamped `stamp` handles (EventPass_Handles), the next one read
// before each runs. A compiled handler runs on one instance after another
// under one set of event scopes; an instance whose object changed, or any
// while a room change is pending, takes PerformEventFound.
void PerformEventEach(const CObject* object, CEvent* handler, int32_t type, int32_t subtype, uint64_t stamp);
// Frees the copies of instance lists PerformEventEach keeps (a new game, shutdown).
void PerformEventEach_FreeKept();
// PerformEventProtected(i, i, type, subtype) for instances one after another
// as a walk that is no object's list meets them (the instance elements of
// the room's layers in a draw pass): the event map is read once for a run of
// instances of one object, for Has and for Perform alike, and compiled
// handlers run one after another under one record of the caller's event
// context (as PerformEventEach runs them), given back by Close or when the
// run ends. The walk calls Close before it does anything between two
// Performs that could read that record or run code. A handler may change
// nothing of the object's event map. Main thread only.
class EventRun {
public:
    EventRun(int32_t type, int32_t subtype);
    ~EventRun() { Close(); }
    EventRun(const EventRun&) = delete;
    EventRun& operator=(const EventRun&) = delete;
    // Whether the object has an entry for the event (CObject::HasEvent).
    bool Has(const CObject* object) {
        if (object != object_) Look(object);
        return has_;
    }
    // PerformEventProtected(self, self, type, subtype); self's object is the
    // one Has answered for last. Inline while the record is open for a
    // compiled handler: the gates PerformEvent's common case passes, then
    // the handler.
    bool Perform(CInstance* self);
    // Has(object) and, when it answers true, Perform(self), for a walk of
    // `object`'s own instances (`object` is self's object as far as the walk
    // knows); false when the object has no entry for the event.
    bool HasPerform(CInstance* self, const CObject* object);
    // HasPerform(self, self->object) for a walk whose every self is an
    // instance for certain (a layer's instance elements bind nothing else):
    // the common path does not read self's kind.
    bool HasPerformInstance(CInstance* self);
    // Gives the caller's record back.
    void Close() {
        if (open_) Restore();
    }

private:
    void Look(const CObject* object);
    void Restore();
    bool PerformFirst(CInstance* self);
    // Whether self runs under the open record: the handler taken runs as
    // compiled code and self is an instance of the object looked at.
    // kInstance: self is an instance for certain.
    template <bool kInstance = false>
    [[gnu::always_inline]] bool Takes(const CInstance* self) const;
    // The taken handler on self, under the open record.
    [[gnu::always_inline]] void RunTaken(CInstance* self);
    alignas(16) char saved_[40];
    // What the record holds while a compiled handler of the run runs: the
    // event fields and the depth (the record's first 16 bytes), the code.
    alignas(16) int32_t event_[4];
    CCode* code_ = nullptr;
    KVLEventFunction function_ = nullptr;
    int32_t type_, subtype_;
    const CObject* object_ = nullptr;
    CEvent* handler_ = nullptr;
    int32_t index_ = -1;  // object_'s index
    bool has_ = false;
    bool open_ = false;
    // The record is open and handler_ runs as compiled code.
    bool ready_ = false;
};
// Performs the event on every live instance of the current room, in list
// order; nothing while a room change is pending or without a room.
// Main thread only.
void PerformEventAll(int32_t type, int32_t subtype);
// The object's handler run on self without the instance and room rules (asynchronous events).
bool PerformEventObject(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// Runs one moment of a timeline for self and other.
void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);

// Timeline moments' handlers (timeline.h): a handler of no object
// read from an event record {subtype, action count, action offset} of the
// data file, null after a Wad_Fail; and its deletion.
CEvent* Event_LoadMomentHandler(uint32_t recordOffset);
void Event_FreeMomentHandler(CEvent* handler);

// ---- inline part ---------------------------------------------------------------------------
#include <cstring>

#include "runner/room/room.h"
#include "runner/room/room_change_code.h"
#include "runner/world/instance.h"

template <bool kInstance>
inline bool EventRun::Takes(const CInstance* self) const {
    return ready_ && (kInstance || reinterpret_cast<const ZZObjectBase*>(self)->objectKind == OBJECT_KIND_INSTANCE) &&
           self->object == object_ && self->object_index == index_ && RoomChangeCode == kRoomChange_None &&
           Room_Current();
}

inline void EventRun::RunTaken(CInstance* self) {
    std::memcpy(static_cast<void*>(&g_ErrorContext), event_, sizeof event_);
    Error_ClearPendingFlag();
    // The running entry's code was set when the record took this handler
    // (its writers all give it back): only self changes.
    g_CodeRunning.self = self;
    try {
        function_(self, self);
    } catch (const ZZKVLException& e) {
        Restore();
        Exception_ReportUnhandled(e);
    }
}

inline bool EventRun::HasPerform(CInstance* self, const CObject* object) {
    if (object != object_) [[unlikely]]
        Look(object);
    if (Takes(self)) [[likely]] {
        RunTaken(self);
        return true;
    }
    if (!has_) return false;
    PerformFirst(self);
    return true;
}

inline bool EventRun::HasPerformInstance(CInstance* self) {
    const CObject* const object = self->object;
    if (object != object_) [[unlikely]]
        Look(object);
    if (Takes<true>(self)) [[likely]] {
        RunTaken(self);
        return true;
    }
    if (!has_) return false;
    PerformFirst(self);
    return true;
}

inline bool EventRun::Perform(CInstance* self) {
    if (Takes(self)) [[likely]] {
        RunTaken(self);
        return true;
    }
    return PerformFirst(self);
}
