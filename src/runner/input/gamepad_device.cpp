#include "runner/input/gamepad_device.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/input/gamepad_mapping.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_map.h"

namespace {

std::vector<GamepadDevice*> g_Table;

constexpr int32_t kAxisAsButton = 4096;
constexpr int32_t kNegativeHalf = 8192;
constexpr int32_t kNegateAxis = 32768;

void PostPadEvent(const GamepadDevice* d, bool discovered) {
    const DsMapPair pairs[] = {
        {"event_type", 0.0, discovered ? "gamepad discovered" : "gamepad lost"},
        {"pad_index", double(Gamepad_SlotOf(d)), nullptr},
    };
    AsyncEvent_Post(CreateDsMap(2, pairs), ASYNC_EVENT_SYSTEM);
}

}  // namespace

GamepadDevice::GamepadDevice(int32_t b, int32_t a)
    : buttonCount(b), axisCount(a), previousButtons(size_t(b)), buttons(size_t(b)), axes(size_t(a)),
      previousAxes(size_t(a)) {}

GamepadDevice::~GamepadDevice() {
    ReleaseMapping();
    for (GamepadOption& o : options) RValue_Release(&o.value);
}

void GamepadDevice::ReleaseMapping() {
    if (mapping && !mapping->inDatabase) delete mapping;
    mapping = nullptr;
}

float GamepadDevice::GetAxisValue(int32_t code) const {
    if (code < 0) return 0.0f;
    if (code & kAxisAsButton) {
        const int32_t i = code & ~kAxisAsButton;
        return i < buttonCount ? buttons[size_t(i)] : 0.0f;
    }
    const float sign = (code & kNegateAxis) ? -1.0f : 1.0f;
    const int32_t i = code & ~kNegateAxis;
    if (i >= axisCount) return 0.0f;
    const float v = axes[size_t(i)], d = axisDeadZone;
    if (d <= 0.0f) return v * sign;
    if (std::fabs(v) < d) return 0.0f;
    const float s = v < 0.0f ? -1.0f : 1.0f;
    if (d >= 1.0f) return s * sign;
    return (std::fabs(v) - d) / (1.0f - d) * s * sign;
}

// The value of a button code from one of the two button arrays (or, for an
// axis read as a button, the matching axis array).
float GamepadDevice::HalfValue(const std::vector<float>& from, int32_t code) const {
    int32_t i = code & ~(kAxisAsButton | 16384);
    if (i & kNegativeHalf) {
        i &= ~kNegativeHalf;
        if (i >= axisCount) return 0.0f;
        const float v = from[size_t(i)];
        return v < -axisDeadZone ? std::fabs(v) : 0.0f;
    }
    if (i >= axisCount) return 0.0f;
    const float v = from[size_t(i)];
    return v > -axisDeadZone ? v : 0.0f;
}

float GamepadDevice::EdgeValue(int32_t code, bool previous) const {
    if (code & kAxisAsButton) return HalfValue(previous ? previousAxes : axes, code);
    if (code >= buttonCount) return 0.0f;
    return (previous ? previousButtons : buttons)[size_t(code)];
}

bool GamepadDevice::IsButtonDown(int32_t code) const {
    if (code < 0) return false;
    return EdgeValue(code, false) >= buttonThreshold && (code & kAxisAsButton || code < buttonCount);
}

bool GamepadDevice::IsButtonPressed(int32_t code) const {
    if (code < 0) return false;
    if (!(code & kAxisAsButton) && code >= buttonCount) return false;
    return EdgeValue(code, false) >= buttonThreshold && EdgeValue(code, true) < buttonThreshold;
}

bool GamepadDevice::IsButtonReleased(int32_t code) const {
    if (code < 0) return false;
    if (!(code & kAxisAsButton) && code >= buttonCount) return false;
    return EdgeValue(code, false) < buttonThreshold && EdgeValue(code, true) >= buttonThreshold;
}

float GamepadDevice::GetButtonValue(int32_t code) const {
    if (code < 0) return 0.0f;
    return EdgeValue(code, false);
}

void GamepadDevice::SetConnected(bool state) {
    if (state != connected) {
        connected = state;
        PostPadEvent(this, state);
    }
    if (connected) return;
    std::fill(buttons.begin(), buttons.end(), 0.0f);
    std::fill(previousButtons.begin(), previousButtons.end(), 0.0f);
    std::fill(axes.begin(), axes.end(), 0.0f);
    std::fill(previousAxes.begin(), previousAxes.end(), 0.0f);
    std::fill(hats.begin(), hats.end(), 0);
    std::fill(previousHats.begin(), previousHats.end(), 0);
    for (GamepadOption& o : options) {
        o.name.clear();
        RValue_Release(&o.value);
        RValue_InitUnset(&o.value);
        o.value.kind = KIND_UNDEFINED;
        o.changed = false;
    }
}

void GamepadDevice::SetDescription(const char* text) {
    if (!text) return;
    std::snprintf(description, sizeof description, "%s", text);
}

void GamepadDevice::SetGUID(const uint8_t bytes[16]) {
    ReleaseMapping();
    guid = Gamepad_GuidText(bytes);
    mapping = GamepadDB_FindByGUID(bytes);
    if (!mapping) SystemConsole.Output("No gamepad mapping found for GUID %s\n", guid.c_str());
}

void GamepadDevice::SetTestMapping(const char* line) {
    ReleaseMapping();
    mapping = line ? GamepadMapping_ParseOne(line) : nullptr;
}

void GamepadDevice::RemoveMapping() { ReleaseMapping(); }

std::string GamepadDevice::GetMappingString() const { return mapping ? mapping->ToString() : std::string(); }

GamepadOption* GamepadDevice::FindOption(const char* name) {
    if (!name) return nullptr;
    for (GamepadOption& o : options)
        if (strcasecmp(o.name.c_str(), name) == 0) return &o;
    return nullptr;
}

bool GamepadDevice::SetOption(const char* name, const RValue* value) {
    GamepadOption* o = FindOption(name);
    if (!o) return false;
    RValue_Assign(&o->value, value);
    o->changed = true;
    return true;
}

void GamepadDevice::SetVibration(float left, float right) {
    vibrationLeft = std::clamp(left, 0.0f, 1.0f);
    vibrationRight = std::clamp(right, 0.0f, 1.0f);
}

void GamepadDevice::UpdateState(const float* newButtons, const float* newAxes) {
    previousButtons = buttons;
    if (axisCount > 0) previousAxes = axes;
    if (newButtons) std::copy(newButtons, newButtons + buttonCount, buttons.begin());
    if (newAxes) std::copy(newAxes, newAxes + axisCount, axes.begin());
}

void GamepadDevice::UpdateStateWithHats(const float* newButtons, const float* newAxes, const int32_t* newHats) {
    UpdateState(newButtons, newAxes);
    previousHats = hats;
    if (newHats) std::copy(newHats, newHats + hatCount, hats.begin());
}

void GamepadDevice::Resize(int32_t b, int32_t a) {
    if (b != buttonCount) {
        buttonCount = b;
        buttons.assign(size_t(b), 0.0f);
        previousButtons.assign(size_t(b), 0.0f);
    }
    if (a != axisCount) {
        axisCount = a;
        axes.assign(size_t(a), 0.0f);
        previousAxes.assign(size_t(a), 0.0f);
    }
}

void GamepadDevice::ResizeWithHats(int32_t b, int32_t a, int32_t h) {
    Resize(b, a);
    if (h != hatCount) {
        hatCount = h;
        hats.assign(size_t(h), 0);
        previousHats.assign(size_t(h), 0);
    }
}

// ---- the table ------------------------------------------------------------------------------

int32_t Gamepad_DeviceCount() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_Table.size());
}

GamepadDevice* Gamepad_Device(int32_t slot) {
    KV_ASSERT(Thread_IsMain());
    return slot >= 0 && slot < int32_t(g_Table.size()) ? g_Table[size_t(slot)] : nullptr;
}

void Gamepad_SetDeviceCount(int32_t n) {
    KV_ASSERT(Thread_IsMain());
    SystemConsole.Output("Attempting to set gamepadcount to %d\n", n);
    if (n != int32_t(g_Table.size())) g_Table.resize(size_t(std::max(n, 0)), nullptr);
}

void Gamepad_SetDevice(int32_t slot, GamepadDevice* device) {
    KV_ASSERT(Thread_IsMain());
    if (slot >= 0 && slot < int32_t(g_Table.size())) g_Table[size_t(slot)] = device;
}

int32_t Gamepad_SlotOf(const GamepadDevice* device) {
    KV_ASSERT(Thread_IsMain());
    for (size_t i = 0; i < g_Table.size(); ++i)
        if (g_Table[i] == device) return int32_t(i);
    return -1;
}

void Gamepad_PostDiscoveredForAll() {
    KV_ASSERT(Thread_IsMain());
    for (GamepadDevice* d : g_Table)
        if (d && d->connected) PostPadEvent(d, true);
}

int32_t Gamepad_MapButtonConstant(int32_t slot, int32_t code) {
    KV_ASSERT(Thread_IsMain());
    if (code <= 32767) return code;
    const bool xpad = slot >= 0 && slot < 4;
    static const int32_t kXPad[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    if (code >= 32769 && code <= 32784) return xpad ? kXPad[code - 32769] : code - 32769;
    if (code >= 32799 && code <= 32810) return xpad ? -1 : code - 32799 + 16;
    return xpad ? -1 : code;
}

int32_t Gamepad_MapAxisConstant(int32_t slot, int32_t code) {
    KV_ASSERT(Thread_IsMain());
    if (code <= 32767) return code;
    const bool xpad = slot >= 0 && slot < 4;
    switch (code) {
    case 32785: return 0;
    case 32786: return xpad ? (1 | kNegateAxis) : 1;
    case 32787: return 2;
    case 32788: return xpad ? (3 | kNegateAxis) : 3;
    default: return xpad ? 0 : code;
    }
}
