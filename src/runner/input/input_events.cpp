#include "runner/input/input_events.h"

#include "runner/base/debug_hooks.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/profiler.h"
#include "runner/gfx/matrix.h"
#include "runner/input/input_state.h"
#include "runner/world/collision.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"
#include "runner/window/view_mapping.h"

namespace {

InputFocusHooks g_Focus{};

struct MousePoints {
    float roomX, roomY;
    int32_t windowX, windowY;
};
MousePoints g_Points{};

// Calls fn on each instance of each object handling the event, the next
// instance taken before fn runs. Instances not live are skipped.
template <class Fn>
void ForEachHandler(int32_t type, int32_t subtype, Fn&& fn) {
    const ObjectEventList* list = Object_EventList(type, subtype);
    if (!list) return;
    for (int32_t n = 0; n < list->count; ++n) {
        CObject* o = Object_FindByIndex(list->objects[n]);
        if (!o) continue;
        for (CObjectInstanceNode* node = o->ownInstances.head; node;) {
            CObjectInstanceNode* next = node->next;
            CInstance* inst = node->instance;
            if (Instance_IsLive(inst)) fn(inst);
            node = next;
        }
    }
}

uint64_t AdvancePass() { return Run_EventPassCounter++; }

// The point an instance's mouse events test, by the space it lives in.
void TestPoint(const CInstance* inst, float* x, float* y) {
    const float wx = float(g_Points.windowX), wy = float(g_Points.windowY);
    if (inst->flags & kInstanceGuiSpace) {
        *x = Graphics_WindowToRoomX(wx, wy);
        *y = Graphics_WindowToRoomY(wx, wy);
    } else if (inst->flags & kInstanceViewSpace) {
        const int32_t slot = View_IndexAtWindowPoint(g_Points.windowX, g_Points.windowY);
        const ViewSlot* view = slot >= 0 ? View_GetSlot(slot) : nullptr;
        if (view && view->inUse) {
            *x = g_Points.roomX - view->viewX;
            *y = g_Points.roomY - view->viewY;
        } else {
            int32_t rx = 0, ry = 0;
            View_WindowToRoom(g_Points.windowX, g_Points.windowY, &rx, &ry, true);
            *x = float(rx);
            *y = float(ry);
        }
    } else {
        *x = g_Points.roomX;
        *y = g_Points.roomY;
    }
}

bool UnderMouse(CInstance* inst) {
    float x, y;
    TestPoint(inst, &x, &y);
    return Instance_MaskContainsPoint(inst, x, y);
}

void TakeMousePoints() {
    g_Points.roomX = float(Input_GetDeviceMouseRoomX(0));
    g_Points.roomY = float(Input_GetDeviceMouseRoomY(0));
    IO_GetDevicePosition(0, &g_Points.windowX, &g_Points.windowY);
}

}  // namespace

void Input_SetFocusHooks(const InputFocusHooks& hooks) { g_Focus = hooks; }

void Input_PerformEvent(int32_t type, int32_t subtype) {
    const uint64_t pass = AdvancePass();
    ForEachHandler(type, subtype, [&](CInstance* inst) {
        if (inst->event_stamp > pass) return;  // created during this pass
        PerformEventProtected(inst, inst, type, subtype);
    });
}

void HandleKeyboard() {
    KV_ASSERT(Thread_IsMain());
    if (DebugOverlay_WantsKeyboard()) return;
    const IOFrameState& f = g_IOFrame;
    bool anyHeld = f.anyKeyHeld || f.anyKeyPressed;
    bool anyPressed = f.anyKeyPressed != 0;
    bool anyReleased = f.anyKeyReleased != 0;
    // Keys 0 to 7 are no keys of their own: they never make events.
    for (int32_t k = 8; k < kInputKeys; ++k) {
        if (f.keyHeld[k] || f.keyPressed[k]) {
            Input_PerformEvent(EVENT_KEYBOARD, k);
            anyHeld = true;
        }
        if (f.keyPressed[k]) {
            Input_PerformEvent(EVENT_KEYPRESS, k);
            anyPressed = true;
        }
        if (f.keyReleased[k]) {
            Input_PerformEvent(EVENT_KEYRELEASE, k);
            anyReleased = true;
        }
    }
    Input_PerformEvent(EVENT_KEYBOARD, anyHeld ? 1 : 0);
    Input_PerformEvent(EVENT_KEYPRESS, anyPressed ? 1 : 0);
    Input_PerformEvent(EVENT_KEYRELEASE, anyReleased ? 1 : 0);
}

void Mouse_InstanceEvent(int32_t subtype) {
    const uint64_t pass = AdvancePass();
    ForEachHandler(EVENT_MOUSE, subtype, [&](CInstance* inst) {
        if (inst->event_stamp > pass) return;
        if (UnderMouse(inst)) PerformEventProtected(inst, inst, EVENT_MOUSE, subtype);
    });
}

void Mouse_EnterLeave() {
    const uint64_t pass = AdvancePass();
    for (const int32_t subtype : {MOUSE_EVENT_ENTER, MOUSE_EVENT_LEAVE}) {
        ForEachHandler(EVENT_MOUSE, subtype, [&](CInstance* inst) {
            // Stamped once evaluated, so an object handling both is evaluated once.
            if (inst->event_stamp >= pass) return;
            inst->event_stamp = pass;
            const int32_t s = UnderMouse(inst) ? 1 : 2;
            inst->mouse_state = int16_t((((inst->mouse_state & 3) ^ s) << 2) | s);
        });
    }
    AdvancePass();
    ForEachHandler(EVENT_MOUSE, MOUSE_EVENT_ENTER, [](CInstance* inst) {
        if ((inst->mouse_state & 5) == 5) PerformEventProtected(inst, inst, EVENT_MOUSE, MOUSE_EVENT_ENTER);
    });
    AdvancePass();
    ForEachHandler(EVENT_MOUSE, MOUSE_EVENT_LEAVE, [](CInstance* inst) {
        if ((inst->mouse_state & 10) == 10) PerformEventProtected(inst, inst, EVENT_MOUSE, MOUSE_EVENT_LEAVE);
    });
}

void HandleMouse() {
    KV_ASSERT(Thread_IsMain());
    const ProfilerScope marker(PROFILE_HANDLE_MOUSE);
    if (g_Focus.windowVisible && !g_Focus.windowVisible()) return;
    if (DebugOverlay_WantsMouse()) return;
    if (const auto step = IO_GetReplayHooks().gestureStep) step();
    TakeMousePoints();
    for (int32_t b = 1; b <= 3; ++b) {
        if (IO_MouseButtonPressed(b, 0)) {
            Mouse_InstanceEvent(b + 3);
            Input_PerformEvent(EVENT_MOUSE, b + 52);
        }
    }
    bool anyHeld = false;
    for (int32_t b = 1; b <= 3; ++b) {
        if (IO_MouseButtonDown(b, 0) || IO_MouseButtonPressed(b, 0)) {
            anyHeld = true;
            Mouse_InstanceEvent(b - 1);
            Input_PerformEvent(EVENT_MOUSE, b + 49);
        }
    }
    if (!anyHeld) Mouse_InstanceEvent(MOUSE_EVENT_NO_BUTTON);
    for (int32_t b = 1; b <= 3; ++b) {
        if (IO_MouseButtonReleased(b, 0)) {
            Mouse_InstanceEvent(b + 6);
            Input_PerformEvent(EVENT_MOUSE, b + 55);
        }
    }
    Mouse_EnterLeave();
    if (IO_WheelUp(0)) Input_PerformEvent(EVENT_MOUSE, MOUSE_EVENT_WHEEL_UP);
    if (IO_WheelDown(0)) Input_PerformEvent(EVENT_MOUSE, MOUSE_EVENT_WHEEL_DOWN);
}
