// Event numbering and event handlers.
//
// Every handler is addressed by an event type and a subtype; an object's event
// map is keyed by both in one 64-bit word (type high, subtype low). A handler
// is a CEvent: the code entry it runs and the index of the object that
// defined it. The defining object owns it; descendants that inherit it point
// at the same record.
#pragma once
#include <cstdint>

#include "runner/core/function_types.h"
#include "runner/world/event_key.h"

class CInstance;
class CCode;

enum : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_TRIGGER = 11,  // never used
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRECREATE = 14,
    EVENT_TYPE_COUNT = 15,
    EVENT_TIMELINE = 100000,  // the current event type while a timeline moment runs
};

// Subtypes of EVENT_STEP.
enum : int32_t { EVENT_STEP_NORMAL = 0, EVENT_STEP_BEGIN = 1, EVENT_STEP_END = 2 };

// Subtypes of EVENT_OTHER that the runner itself raises.
enum : int32_t {
    EVENT_OTHER_OUTSIDE_ROOM = 0,
    EVENT_OTHER_INTERSECT_BOUNDARY = 1,
    EVENT_OTHER_GAME_START = 2,
    EVENT_OTHER_GAME_END = 3,
    EVENT_OTHER_ROOM_START = 4,
    EVENT_OTHER_ROOM_END = 5,
    EVENT_OTHER_NO_MORE_LIVES = 6,
    EVENT_OTHER_ANIMATION_END = 7,
    EVENT_OTHER_END_OF_PATH = 8,
    EVENT_OTHER_NO_MORE_HEALTH = 9,
    EVENT_OTHER_USER0 = 10,
};

// Subtypes of EVENT_DRAW.
enum : int32_t {
    EVENT_DRAW_NORMAL = 0,
    EVENT_DRAW_GUI = 64,
    EVENT_DRAW_BEGIN = 72,
    EVENT_DRAW_END = 73,
    EVENT_DRAW_GUI_BEGIN = 74,
    EVENT_DRAW_GUI_END = 75,
    EVENT_DRAW_PRE = 76,
    EVENT_DRAW_POST = 77,
};

class CEvent {
  public:
    explicit CEvent(int32_t objectIndex_ = -1) : objectIndex(objectIndex_) {}
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Reads a handler's action part at a file offset of the loaded image: a
    // u32 action count (not read) and the u32 file offset of the first action
    // record, whose i32 at byte 32 is the code index (-1: no code). A zero
    // action offset leaves the handler without code. False after a Wad_Fail
    // when a record lies outside the image or the index names no code entry.
    bool LoadFromData(uint32_t actionPartOffset);
    // Runs the code, when there is any, for self and other.
    void Execute(CInstance* self, CInstance* other);

    // The code the handler runs (null: none). Not owned: the code runner's
    // table keeps the entries.
    CCode* Code() const { return code_; }
    // Sets the code and the compiled event function it binds (kept here, so a
    // dispatch calls it without reading the entry).
    void SetCode(CCode* code);
    // The compiled event function the code binds; null when it runs another way
    // (bytecode, a script entry, a constant) or there is no code. Whether code
    // runs at all ("-oldexec") is the caller's to check.
    KVLEventFunction Function() const { return function_; }

    int32_t objectIndex;  // the defining object; unset (-1) for timeline moments

  private:
    CCode* code_ = nullptr;
    KVLEventFunction function_ = nullptr;
};

// The text error reports use to name an event, e.g. "Alarm Event for alarm 3".
// Formatted texts live in one static buffer, valid until the next call.
const char* Event_GetDisplayName(int32_t type, int32_t subtype);
// The name of a key code as event names use it, e.g. "A-key", "F2", "<Space>".
const char* Event_GetKeyName(int32_t key);
