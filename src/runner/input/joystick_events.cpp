#include "runner/input/joystick_events.h"

#include <cstdint>

#include "platform/gamepad/gamepad.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/data/command_line.h"
#include "runner/input/input_events.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"

namespace {

constexpr uint32_t kTestAgain = 0x10000;
uint32_t g_Flags = kTestAgain;
bool g_Wanted = false, g_Decided = false;
PlatformPadInfo g_Attached[2];

struct Position {
    uint32_t x, y, buttons;
};

bool HasHandler(int32_t subtype) {
    const ObjectEventList* l = Object_EventList(EVENT_MOUSE, subtype);
    return l && l->count > 0;
}

bool DecideWanted() {
    for (int32_t base : {16, 31}) {
        for (int32_t s = base; s < base + 4; ++s)
            if (HasHandler(s)) return true;
        for (int32_t s = base + 5; s < base + 13; ++s)
            if (HasHandler(s)) return true;
    }
    return false;
}

// Joystick n (0 or 1) as the system's position call gives it: x and y
// 0..65535 with the centre at 32768, bit k of the mask for button k + 1.
bool ReadPosition(int32_t n, Position* pos) {
    if (!PlatformPad_Started()) return false;
    const int32_t count = PlatformPad_Enumerate(g_Attached, 2);
    if (n >= count) return false;
    int16_t axes[2];
    uint8_t buttons[8], hat;
    if (!PlatformPad_ReadRaw(g_Attached[n].id, axes, 2, buttons, 8, &hat, 0)) return false;
    pos->x = uint32_t(int32_t(axes[0]) + 32768);
    pos->y = uint32_t(int32_t(axes[1]) + 32768);
    pos->buttons = 0;
    for (int32_t b = 0; b < 8; ++b)
        if (buttons[b]) pos->buttons |= 1u << b;
    return true;
}

void TestJoysticks() {
    Position p;
    for (int32_t n = 0; n < 2; ++n) {
        if (ReadPosition(n, &p)) g_Flags |= 1u << n;
        else g_Flags &= ~(1u << n);
    }
}

}  // namespace

void Joystick_SendEvents() {
    KV_ASSERT(Thread_IsMain());
    if (g_RunSettings.noDirectInput) return;
    if (!g_Decided) {
        g_Wanted = DecideWanted();
        g_Decided = true;
    }
    if (!g_Wanted) return;
    if (g_Flags & kTestAgain) {
        g_Flags &= ~kTestAgain;
        TestJoysticks();
    }
    PlatformPad_Update();
    for (int32_t n = 0; n < 2; ++n) {
        if (!(g_Flags & (1u << n))) continue;
        Position p;
        if (!ReadPosition(n, &p)) continue;
        const int32_t base = n == 0 ? 16 : 31;
        if (p.x < 20000) Input_PerformEvent(EVENT_MOUSE, base);
        if (p.x > 44000) Input_PerformEvent(EVENT_MOUSE, base + 1);
        if (p.y < 20000) Input_PerformEvent(EVENT_MOUSE, base + 2);
        if (p.y > 44000) Input_PerformEvent(EVENT_MOUSE, base + 3);
        for (int32_t b = 1; b <= 8; ++b)
            if (p.buttons & (1u << (b - 1))) Input_PerformEvent(EVENT_MOUSE, base + 4 + b);
    }
}

void Joystick_CheckConnected() {
    KV_ASSERT(Thread_IsMain());
    if (g_Wanted) TestJoysticks();
}

void Joystick_Reset() {
    KV_ASSERT(Thread_IsMain());
    g_Flags = kTestAgain;
    g_Wanted = g_Decided = false;
}
