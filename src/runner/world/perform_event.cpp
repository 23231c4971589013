#include "runner/world/perform_event.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/code_runner.h"
#include "runner/code/error.h"
#include "runner/code/scripts.h"
#include "runner/core/object.h"
#include "runner/core/value.h"
#include "runner/data/command_line.h"
#include "runner/data/wad.h"
#include "runner/room/room.h"
#include "runner/room/room_change_code.h"
#include "runner/world/event.h"
#include "runner/world/event_passes.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/timeline.h"

namespace {

// Event types that may still run on a persistent instance or in a persistent
// room while a room change is pending: Create, Destroy, Alarm, Other, PreCreate.
constexpr uint32_t kTypesDuringRoomChange = 0x4087;

// The error context's event type and subtype as one word, as it keeps them.
static_assert(offsetof(ErrorContext, eventSubtype) == offsetof(ErrorContext, eventType) + 4 &&
              offsetof(ErrorContext, objectIndex) == offsetof(ErrorContext, eventType) + 8);

uint64_t EventTypeSubtype(int32_t type, int32_t subtype) {
    const int32_t pair[2] = {type, subtype};
    uint64_t word;
    std::memcpy(&word, pair, sizeof word);
    return word;
}

inline void SetEventFields(uint64_t typeSubtype, int32_t objectIndex) {
    std::memcpy(reinterpret_cast<char*>(&g_ErrorContext) + offsetof(ErrorContext, eventType), &typeSubtype,
                sizeof typeSubtype);
    g_ErrorContext.objectIndex = objectIndex;
}

// The current event (type, subtype, defining object) for the handler's
// duration. Restored on every way out, a script exception included, so that
// an exception caught further out leaves the caller's event in place.
class CurrentEventScope {
  public:
    CurrentEventScope(int32_t type, int32_t subtype, int32_t object)
        : type_(g_ErrorContext.eventType),
          subtype_(g_ErrorContext.eventSubtype),
          object_(g_ErrorContext.objectIndex) {
        g_ErrorContext.eventType = type;
        g_ErrorContext.eventSubtype = subtype;
        g_ErrorContext.objectIndex = object;
    }
    ~CurrentEventScope() {
        g_ErrorContext.eventType = type_;
        g_ErrorContext.eventSubtype = subtype_;
        g_ErrorContext.objectIndex = object_;
    }
    CurrentEventScope(const CurrentEventScope&) = delete;
    CurrentEventScope& operator=(const CurrentEventScope&) = delete;

  private:
    int32_t type_, subtype_, object_;
};

// One level of g_EventDepth, given back however the level ends: otherwise
// every exception caught outside a handler would leak a level until no event
// could run at all.
class EventDepthScope {
  public:
    EventDepthScope() { ++g_EventDepth; }
    ~EventDepthScope() { --g_EventDepth; }
    EventDepthScope(const EventDepthScope&) = delete;
    EventDepthScope& operator=(const EventDepthScope&) = delete;
};

[[gnu::cold, gnu::noinline]] void RaiseDepthFailure() {
    Error_Raise("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
}

// What a dispatcher changes of the error context for a handler: the event
// fields, the depth and the running entry, the record at its start.
constexpr size_t kEventRecordBytes = offsetof(ErrorContext, room);
static_assert(offsetof(ErrorContext, eventDepth) == 12 && offsetof(ErrorContext, running) == 16 &&
              kEventRecordBytes == 40);

// The caller's event record, given back however the handler ends.
class EventRecordScope {
  public:
    EventRecordScope() { std::memcpy(saved_, &g_ErrorContext, kEventRecordBytes); }
    ~EventRecordScope() { std::memcpy(static_cast<void*>(&g_ErrorContext), saved_, kEventRecordBytes); }
    EventRecordScope(const EventRecordScope&) = delete;
    EventRecordScope& operator=(const EventRecordScope&) = delete;
    int32_t Depth() const {
        int32_t depth;
        std::memcpy(&depth, saved_ + offsetof(ErrorContext, eventDepth), sizeof depth);
        return depth;
    }

  private:
    alignas(16) char saved_[kEventRecordBytes];
};

// A compiled handler run as the current event, in a frame of its own that
// keeps the caller's record. Out of line, so that the dispatcher's common
// path ends in a jump here. Always true.
[[gnu::always_inline]] inline bool RunCompiled(KVLEventFunction function, CInstance* self, CInstance* other, CCode* code,
                                   uint64_t typeSubtype, int32_t definer) {
    KV_ASSERT(Thread_IsMain());
    const EventRecordScope record;
    const int32_t depth = record.Depth() + 1;
    g_EventDepth = depth;
    if (depth > EVENT_MAX_DEPTH) [[unlikely]] {
        RaiseDepthFailure();
        return true;
    }
    SetEventFields(typeSubtype, definer);
    Error_ClearPendingFlag();
    g_CodeRunning = {code, self, false};
    function(self, other);
    return true;
}

// Any other handler (bytecode, a constant, code switched off).
[[gnu::noinline]] bool RunOther(CEvent* handler, CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
    EventDepthScope depth;
    if (g_EventDepth > EVENT_MAX_DEPTH) [[unlikely]] {
        RaiseDepthFailure();
        return true;
    }
    CurrentEventScope current(type, subtype, handler->objectIndex);
    if (handler->Code()) Code_ExecuteEventOther(self, other, handler->Code());
    return true;
}

// Runs the handler found for the event; true also when there is none.
// Inlined: every frame pass comes through here once per instance.
[[gnu::always_inline]] inline bool RunFound(CEvent* handler, CInstance* self, CInstance* other, int32_t type,
                                            int32_t subtype) {
    if (!handler) return true;
    // The compiled function bound when the handler got its code: no entry read.
    const KVLEventFunction function = handler->Function();
    if (function && g_RunSettings.codeRunnerOn) [[likely]]
        return RunCompiled(function, self, other, handler->Code(), EventTypeSubtype(type, subtype),
                           handler->objectIndex);
    return RunOther(handler, self, other, type, subtype);
}

// Finds and runs the object's handler; true also when there is none.
[[gnu::always_inline]] inline bool RunHandler(const CObject* object, CInstance* self, CInstance* other, int32_t type,
                                              int32_t subtype) {
    return object ? RunFound(object->FindEvent(type, subtype), self, other, type, subtype) : true;
}

// The instance's own object when the index names it (the common case, no
// table walk), else the object table's.
const CObject* ObjectFor(const CInstance* self, int32_t objectIndex) {
    const CObject* own = self->object;
    return own && own->index == objectIndex ? own : Object_FindByIndex(objectIndex);
}

bool IsInstance(const CInstance* self) {
    return self && reinterpret_cast<const ZZObjectBase*>(self)->objectKind == OBJECT_KIND_INSTANCE;
}

[[gnu::cold, gnu::noinline]] bool RefuseNonInstance() {
    Error_Raise("Attempt to dispatch event on non-instance object");
    // Reported without throwing: nothing of an instance can be read from
    // what is not one.
    return false;
}

// The rules for a CleanUp event and for any event while a room change is
// pending; false when the event is refused.
[[gnu::noinline]] bool AdmitSpecial(const CInstance* self, const CRoom* room, int32_t type, bool force) {
    const uint32_t flags = self->flags;
    if (type == EVENT_CLEANUP) return !Error_Pending() && (flags & INSTANCE_FLAG_CREATED);
    if (force || (flags & INSTANCE_FLAG_COLLISION_SPACE)) return true;
    const bool kept = (flags & INSTANCE_FLAG_PERSISTENT) || room->persistent;
    const bool allowed = type >= 0 && type < 32 && (kTypesDuringRoomChange >> type) & 1u;
    return kept && allowed;
}

// The rules an object event passes before its handler is looked up and run
// (`run`); false when it is refused.
template <class Run>
[[gnu::always_inline]] inline bool Admit(CInstance* self, int32_t type, bool force, Run&& run) {
    if (!IsInstance(self)) [[unlikely]]
        return RefuseNonInstance();
    const CRoom* room = Room_Current();
    if (!room) return false;
    if ((type == EVENT_CLEANUP || RoomChangeCode != kRoomChange_None) && !AdmitSpecial(self, room, type, force))
        return false;
    return run();
}

}  // namespace

namespace {

[[gnu::noinline]] bool PerformEventGeneral(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                                           int32_t subtype, bool force) {
    return Admit(self, type, force,
                 [&] { return RunHandler(ObjectFor(self, objectIndex), self, other, type, subtype); });
}

}  // namespace

namespace {

// PerformEvent's common case once the gates are passed: self is an instance of
// its own object `own` in a room with no change pending. The handler in the
// slot of the object's last lookup is run; any other goes the general way.
// The event travels as its map key, so that all this keeps in registers.
[[gnu::always_inline]] inline bool PerformOwn(const CObject* own, CInstance* self, CInstance* other, int64_t key) {
    if (const auto* entry = own->LastEventEntry(key)) [[likely]] {
        CEvent* const handler = entry->value;
        if (!handler) return true;
        const KVLEventFunction function = handler->Function();
        if (function && g_RunSettings.codeRunnerOn) [[likely]]
            // The event fields keep type, then subtype: the key's halves swapped.
            return RunCompiled(function, self, other, handler->Code(), std::rotr(uint64_t(key), 32),
                               handler->objectIndex);
        return RunOther(handler, self, other, Event_KeyType(key), Event_KeySubtype(key));
    }
    // With no room change pending, `force` changes nothing.
    return PerformEventGeneral(self, other, own->index, Event_KeyType(key), Event_KeySubtype(key), false);
}

}  // namespace

bool PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype, bool force) {
    // The common case: an instance of the named object in a room with no
    // change pending. Anything else takes the general way, which decides it
    // all afresh. The gates are tested one by one, each leaving by a jump,
    // so that no flag of theirs is kept across the handler.
    if (!IsInstance(self)) [[unlikely]]
        return PerformEventGeneral(self, other, objectIndex, type, subtype, force);
    const CObject* own = self->object;
    if (!own || own->index != objectIndex) [[unlikely]]
        return PerformEventGeneral(self, other, objectIndex, type, subtype, force);
    if (type == EVENT_CLEANUP || RoomChangeCode != kRoomChange_None || !Room_Current()) [[unlikely]]
        return PerformEventGeneral(self, other, objectIndex, type, subtype, force);
    return PerformOwn(own, self, other, Event_Key(type, subtype));
}

bool PerformEventProtected(CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
    if (!self) return false;
    const int32_t objectIndex = IsInstance(self) ? self->object_index : -1;
    try {
        return PerformEvent(self, other, objectIndex, type, subtype, false);
    } catch (const ZZKVLException& e) {
        Exception_ReportUnhandled(e);
    }
}

bool PerformEventFound(CInstance* self, const CObject* object, CEvent* handler, int32_t type, int32_t subtype) {
    if (!self) return false;
    const int32_t objectIndex = IsInstance(self) ? self->object_index : -1;
    try {
        // The handler found for self's object stands for the lookup while
        // self's object is that one.
        if (objectIndex >= 0 && self->object == object && object && object->index == objectIndex)
            return Admit(self, type, false, [&] { return RunFound(handler, self, self, type, subtype); });
        return PerformEvent(self, self, objectIndex, type, subtype, false);
    } catch (const ZZKVLException& e) {
        Exception_ReportUnhandled(e);
    }
}

EventRun::EventRun(int32_t type, int32_t subtype) : type_(type), subtype_(subtype) {}

void EventRun::Look(const CObject* object) {
    object_ = object;
    const auto* entry = object && object->events.entries ? object->events.FindEntry(Event_Key(type_, subtype_)) : nullptr;
    has_ = entry != nullptr;
    handler_ = entry ? entry->value : nullptr;
    index_ = object ? object->index : -1;
    // An open record takes the new handler's fields, or is given back
    // before a handler that does not run as compiled code.
    if (open_) {
        ready_ = handler_ && handler_->Function() && g_RunSettings.codeRunnerOn && type_ != EVENT_CLEANUP;
        if (ready_) {
            event_[2] = handler_->objectIndex;
            code_ = handler_->Code();
            function_ = handler_->Function();
            g_CodeRunning = {code_, nullptr, false};
        }
    }
}

void EventRun::Restore() {
    std::memcpy(static_cast<void*>(&g_ErrorContext), saved_, kEventRecordBytes);
    open_ = ready_ = false;
}

bool EventRun::PerformFirst(CInstance* self) {
    static_assert(sizeof saved_ == kEventRecordBytes && sizeof event_ == 16);
    static_assert(offsetof(ErrorContext, eventType) == 0);
    KV_ASSERT(Thread_IsMain());
    // PerformEvent's common case, the handler the last look found standing
    // for its lookup, opens the record; anything else goes the general way.
    if (IsInstance(self) && self->object == object_ && object_ && object_->index == self->object_index &&
        type_ != EVENT_CLEANUP && RoomChangeCode == kRoomChange_None && Room_Current()) [[likely]] {
        CEvent* const handler = handler_;
        if (!handler) return true;
        const KVLEventFunction function = handler->Function();
        int32_t depth;
        std::memcpy(&depth, (open_ ? saved_ : reinterpret_cast<const char*>(&g_ErrorContext)) + offsetof(ErrorContext, eventDepth),
                    sizeof depth);
        if (function && g_RunSettings.codeRunnerOn && depth < EVENT_MAX_DEPTH) [[likely]] {
            if (!open_) {
                std::memcpy(saved_, &g_ErrorContext, kEventRecordBytes);
                open_ = true;
            }
            // The event fields and the depth as one 16-byte block, the
            // running entry whole: what RunCompiled sets, with the caller's
            // record left to Close.
            event_[0] = type_;
            event_[1] = subtype_;
            event_[2] = handler->objectIndex;
            event_[3] = depth + 1;
            code_ = handler->Code();
            function_ = function;
            ready_ = true;
            g_CodeRunning = {code_, nullptr, false};
            return Perform(self);
        }
    }
    Close();
    return PerformEventProtected(self, self, type_, subtype_);
}

namespace {

// PerformEventEach's run of a handler on one instance after another from
// `node`, under one record of the caller's event context: its compiled
// function (`kBytecode` false) or its entry's bytecode, run as Code_Execute
// runs it. From the list's head the instances are read from a copy of the
// list while the list keeps the stamp it had (the next node is the one that
// followed when the copy was made, as a walk reads it before the handler
// runs), then node by node. The node where it stopped (an instance the
// general way must decide), null at the list's end. Out of line, so that
// what the walk keeps stays in registers.
template <bool kBytecode>
[[gnu::noinline]] const CObjectInstanceNode* RunEach(const CObjectInstanceNode* node, const CObject* object,
                                                     const CEvent* handler, KVLEventFunction function,
                                                     int32_t type, int32_t subtype, uint64_t stamp) {
    KV_ASSERT(Thread_IsMain());
    const int32_t index = object->index;
    CCode* const code = handler->Code();
    // What Admit and the handler's own lookup would decide otherwise is left
    // to them.
    const auto general = [&](const CInstance* i) {
        return i->object != object || i->object_index != index || RoomChangeCode != kRoomChange_None || !Room_Current();
    };
    try {
        const EventRecordScope record;
        // The event fields and the depth as one 16-byte block, stored whole
        // before every instance: a handler that left the event's context
        // changed finds it set again for the next instance. (The running
        // entry's writers all restore it.)
        alignas(16) const int32_t event[4] = {type, subtype, handler->objectIndex, record.Depth() + 1};
        static_assert(offsetof(ErrorContext, eventType) == 0);
        const auto run = [&](CInstance* i) {
            std::memcpy(static_cast<void*>(&g_ErrorContext), event, sizeof event);
            Error_ClearPendingFlag();
            g_CodeRunning.self = i;
            if constexpr (kBytecode) {
                RValue result;
                RValue_InitUnset(&result);
                const RValueReleaser release{&result};
                Code_RunBytecode(code, i, i, &result, 0);
            } else {
                function(i, i);
            }
        };
        g_CodeRunning = {code, nullptr, kBytecode};
        const CObjectInstanceList& list = object->ownInstances;
        CObjectInstanceListCopy* copy = node && node == list.head ? Object_OwnListCopy(object) : nullptr;
        if (copy) {
            const CObjectInstanceListHold hold{*copy};
            const uint64_t taken = copy->stamp;
            // 0: on to the next; 1: the handler changed the list (`node`:
            // the node that followed); 2: the general way decides (`node`:
            // this instance's).
            node = nullptr;
            const int stop = EventPass_StepCopy(*copy, [&](CInstance* const* at) {
                CInstance* i = *at;
                if (!i || !EventPass_Handles(i, stamp)) return 0;
                if (general(i)) {
                    node = copy->nodes[at - copy->instances];
                    return 2;
                }
                run(i);
                if (list.stamp == taken) [[likely]]
                    return 0;
                node = copy->nodes[at - copy->instances + 1];
                return 1;
            });
            if (stop == 2) return node;
            if (!node) return nullptr;
        }
        while (node) {
            CInstance* i = node->instance;
            const CObjectInstanceNode* next = node->next;
            // (A node of an object's list always holds an instance.)
            if (i && EventPass_Handles(i, stamp)) {
                if (general(i)) return node;
                node = next;
                run(i);
                continue;
            }
            node = next;
        }
    } catch (const ZZKVLException& e) {
        Exception_ReportUnhandled(e);
    }
    return node;
}

// The entry's bytecode is what Code_Execute would run for it.
bool RunsBytecode(const CCode* code) {
    return code && (code->kind == 1 || code->kind == 2) && !(code->linkEntry && code->linkEntry->function) &&
           code->bytecode && code->bytecode->size > 0;
}

}  // namespace

void PerformEventEach(const CObject* object, CEvent* handler, int32_t type, int32_t subtype, uint64_t stamp) {
    const CObjectInstanceNode* node = object->ownInstances.head;
    // Whether code runs at all ("-oldexec") is settled at start-up, so it is
    // read once per pass.
    const bool runs = handler && type != EVENT_CLEANUP && g_RunSettings.codeRunnerOn;
    const KVLEventFunction function = runs ? handler->Function() : nullptr;
    const bool bytecode = runs && !function && RunsBytecode(handler->Code());
    while (node) {
        if ((function || bytecode) && g_EventDepth < EVENT_MAX_DEPTH) {
            node = function ? RunEach<false>(node, object, handler, function, type, subtype, stamp)
                            : RunEach<true>(node, object, handler, nullptr, type, subtype, stamp);
            if (!node) return;
        }
        const CObjectInstanceNode* next = node->next;
        CInstance* i = node->instance;
        if (i && EventPass_Handles(i, stamp)) PerformEventFound(i, object, handler, type, subtype);
        node = next;
    }
}

void PerformEventEach_FreeKept() {
    KV_ASSERT(Thread_IsMain());
    Object_FreeOwnListCopies();
}

void PerformEventAll(int32_t type, int32_t subtype) {
    KV_ASSERT(Thread_IsMain());
    if (RoomChangeCode != kRoomChange_None) return;
    const CRoom* room = Room_Current();
    if (!room) return;
    for (CInstance* i = room->activeInstances.first; i;) {
        if (!(i->flags & INSTANCE_FLAGS_NOT_LIVE)) PerformEvent(i, i, i->object_index, type, subtype, false);
        // The handler may have changed the list around i: the next one is read now.
        i = i->next_active;
    }
}

bool PerformEventObject(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
    return RunHandler(Object_FindByIndex(objectIndex), self, other, type, subtype);
}

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment) {
    if (RoomChangeCode != kRoomChange_None) return;
    const CTimeLine* t = TimeLine_Find(timeline);
    if (!t || moment < 0 || moment >= t->GetMomentCount()) return;
    const TimeLineEntry entry = t->GetMomentEvent(moment);
    if (!entry) return;
    CurrentEventScope current(EVENT_TIMELINE, t->GetMomentTime(moment), timeline);
    if (TimeLine_IsScriptEntry(entry)) {
        int32_t id = TimeLine_EntryScript(entry);
        if (id <= 99999) id += 100000;
        RValue result;
        RValue_InitUnset(&result);
        const RValueReleaser release{&result};
        Script_Perform(id, self, other, 0, &result, nullptr);
    } else {
        reinterpret_cast<CEvent*>(entry)->Execute(self, other);
    }
}

CEvent* Event_LoadMomentHandler(uint32_t recordOffset) {
    if (recordOffset > UINT32_MAX - 4) {
        Wad_Fail("a timeline moment's event record at offset %d lies outside the data file", int32_t(recordOffset));
        return nullptr;
    }
    auto* handler = new CEvent(-1);
    // The action part follows the record's subtype word.
    if (handler->LoadFromData(recordOffset + 4)) return handler;
    delete handler;
    return nullptr;
}

void Event_FreeMomentHandler(CEvent* handler) { delete handler; }
