#include "runner/input/gamepad_backend.h"

#include <cstring>
#include <vector>

#include "platform/gamepad/gamepad.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/input/gamepad_device.h"
#include "runner/input/gamepad_mapping.h"
#include "runner/input/joystick_events.h"
#include "runner/window/window.h"

namespace {

constexpr int32_t kXPadSlots = 4;
constexpr int32_t kPoolSize = 8;
constexpr int32_t kPoolButtons = 128;
constexpr int32_t kPoolAxes = 40;
constexpr int32_t kMaxRaw = 64;
constexpr int32_t kMaxAttached = 32;

bool g_Warned = false;
bool g_Started = false;

// Which attached pad each Xbox-style slot holds (-1: none).
int32_t g_XPadId[kXPadSlots] = {-1, -1, -1, -1};

// One controller served by the pool.
struct PoolPad {
    int32_t id = -1;
    uint8_t mappingGuid[16] = {};
    char productName[128] = {};
    GamepadDevice* slotDevice = nullptr;
    int32_t buttonCount = 0, axisCount = 0, hatCount = 0;
};
std::vector<PoolPad> g_Pads;
GamepadDevice* g_Pool[kPoolSize] = {};
std::vector<GamepadDevice*> g_FreeStack;

// Scratch of the per-frame read, kept so a frame allocates nothing.
struct Scratch {
    int16_t rawAxes[kMaxRaw];
    uint8_t rawButtons[kMaxRaw];
    uint8_t rawHats[kMaxRaw];
    float axes[kMaxRaw], buttons[kMaxRaw];
    int32_t hats[kMaxRaw];
    float outButtons[28 + kMaxRaw], outAxes[4 + kMaxRaw];
    uint8_t used[kMaxRaw];
    PlatformPadInfo attached[kMaxAttached];
};
Scratch g_S;

bool DirectOff() { return g_RunSettings.noDirectInput; }
bool HeaderAllowsPads() { return (g_GameHeader.value112 & 4) != 0; }

bool IsXPadAssigned(int32_t id) {
    for (int32_t s : g_XPadId)
        if (s == id) return true;
    return false;
}

// Controllers the pool leaves out, as the Xbox-style ones: a vendor that
// presents its pads twice and two Nintendo adapters.
bool PoolSkips(const PlatformPadInfo& p) {
    if (p.xboxStyle || p.vendor == 0x0531) return true;
    if (p.vendor == 0x057E && p.product == 0x200E) return true;
    if (p.vendor == 0x057E && p.product == 0x2009 && p.buttons > 21) return true;
    return false;
}

void ConnectXPad(int32_t slot, int32_t id) {
    g_XPadId[slot] = id;
    GamepadDevice* d = Gamepad_Device(slot);
    if (!d) return;
    d->SetConnected(true);
    d->SetDescription("XInput STANDARD GAMEPAD");
}

void DropXPad(int32_t slot) {
    GamepadDevice* d = Gamepad_Device(slot);
    if (g_XPadId[slot] >= 0) PlatformPad_Close(g_XPadId[slot]);
    g_XPadId[slot] = -1;
    if (!d) return;
    if (d->connected) d->SetDescription("");
    d->SetConnected(false);
}

// The connection check of the Xbox-style slots.
void CheckXPads() {
    if (!g_Started || !HeaderAllowsPads()) return;
    const int32_t n = std::min(PlatformPad_Enumerate(g_S.attached, kMaxAttached), kMaxAttached);
    for (int32_t slot = 0; slot < kXPadSlots; ++slot) {
        if (g_XPadId[slot] < 0) continue;
        bool present = false;
        for (int32_t i = 0; i < n; ++i) present |= g_S.attached[i].id == g_XPadId[slot];
        if (!present) DropXPad(slot);
    }
    for (int32_t i = 0; i < n; ++i) {
        const PlatformPadInfo& p = g_S.attached[i];
        if (!p.xboxStyle || IsXPadAssigned(p.id)) continue;
        for (int32_t slot = 0; slot < kXPadSlots; ++slot) {
            if (g_XPadId[slot] >= 0) continue;
            ConnectXPad(slot, p.id);
            break;
        }
    }
}

void GivePoolDevice(PoolPad& pad) {
    if (g_FreeStack.empty()) return;
    pad.slotDevice = g_FreeStack.back();
    g_FreeStack.pop_back();
    pad.slotDevice->SetGUID(pad.mappingGuid);
    pad.slotDevice->SetDescription(pad.slotDevice->mapping ? pad.slotDevice->mapping->name.c_str() : pad.productName);
}

void ReleasePad(PoolPad& pad) {
    if (GamepadDevice* d = pad.slotDevice) {
        d->SetConnected(false);
        d->SetDescription("");
        g_FreeStack.push_back(d);
        pad.slotDevice = nullptr;
    }
    PlatformPad_Close(pad.id);
}

PoolPad MakePad(const PlatformPadInfo& p) {
    PoolPad pad;
    pad.id = p.id;
    std::memcpy(pad.mappingGuid, p.guid, 16);
    std::memcpy(pad.productName, p.name, sizeof pad.productName);
    pad.buttonCount = std::min(p.buttons, kMaxRaw);
    pad.axisCount = std::min(p.axes, kMaxRaw);
    pad.hatCount = std::min(p.hats, kMaxRaw);
    return pad;
}

// The pool's controllers now attached; those still there keep their slots,
// new ones take the next free pool device, gone ones give theirs back.
void RescanPool() {
    if (!g_Started || DirectOff()) return;
    const int32_t n = std::min(PlatformPad_Enumerate(g_S.attached, kMaxAttached), kMaxAttached);
    std::vector<PoolPad> old;
    old.swap(g_Pads);
    for (int32_t i = 0; i < n; ++i) {
        const PlatformPadInfo& p = g_S.attached[i];
        if (PoolSkips(p)) continue;
        bool kept = false;
        for (PoolPad& o : old) {
            if (o.id != p.id) continue;
            g_Pads.push_back(o);
            o.id = -2;
            kept = true;
            break;
        }
        if (kept) continue;
        g_Pads.push_back(MakePad(p));
        GivePoolDevice(g_Pads.back());
    }
    for (PoolPad& o : old)
        if (o.id != -2) ReleasePad(o);
}

void StoreMapped(GamepadDevice* d, const PoolPad& pad) {
    const GamepadMapping* m = d->mapping;
    // The standard buttons: the inputs a..righttrigger, back, start..dpright,
    // guide, misc1..misc6 with the paddles and the touchpad between.
    static const int32_t kButtonInputs[28] = {0,  1,  2,  3,  4,  5,  6,  7,  28, 9,  10, 11, 12, 13,
                                              14, 15, 8,  29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
    static const int32_t kAxisInputs[4] = {16, 19, 22, 25};
    for (int32_t b = 0; b < 28; ++b)
        g_S.outButtons[b] = Gamepad_MappedValue(m, kButtonInputs[b], g_S.axes, pad.axisCount, g_S.buttons,
                                                pad.buttonCount, g_S.hats, pad.hatCount);
    for (int32_t a = 0; a < 4; ++a)
        g_S.outAxes[a] = Gamepad_MappedValue(m, kAxisInputs[a], g_S.axes, pad.axisCount, g_S.buttons,
                                             pad.buttonCount, g_S.hats, pad.hatCount);
    int32_t nb = 28, na = 4;
    GamepadMapping_MarkUsedButtons(m, g_S.used, pad.buttonCount);
    for (int32_t i = 0; i < pad.buttonCount; ++i)
        if (!g_S.used[i]) g_S.outButtons[nb++] = g_S.buttons[i];
    GamepadMapping_MarkUsedAxes(m, g_S.used, pad.axisCount);
    for (int32_t i = 0; i < pad.axisCount; ++i)
        if (!g_S.used[i]) g_S.outAxes[na++] = g_S.axes[i];
    d->Resize(nb, na);
    d->UpdateState(g_S.outButtons, g_S.outAxes);
}

void PollPool() {
    for (PoolPad& pad : g_Pads) {
        GamepadDevice* d = pad.slotDevice;
        if (!d) continue;
        if (!PlatformPad_ReadRaw(pad.id, g_S.rawAxes, pad.axisCount, g_S.rawButtons, pad.buttonCount, g_S.rawHats,
                                 pad.hatCount)) {
            d->SetConnected(false);
            SystemConsole.Output("Lost device -> %s - %08x\n", pad.productName, 0x8007001Eu);
            continue;
        }
        for (int32_t i = 0; i < pad.axisCount; ++i) {
            const float v = float(g_S.rawAxes[i]) / 32767.0f;
            g_S.axes[i] = v < -1.0f ? -1.0f : v;
        }
        for (int32_t i = 0; i < pad.buttonCount; ++i) g_S.buttons[i] = g_S.rawButtons[i] ? 1.0f : 0.0f;
        for (int32_t i = 0; i < pad.hatCount; ++i) g_S.hats[i] = g_S.rawHats[i] & 15;
        if (d->mapping) {
            StoreMapped(d, pad);
        } else {
            d->ResizeWithHats(pad.buttonCount, pad.axisCount, pad.hatCount);
            d->UpdateStateWithHats(g_S.buttons, g_S.axes, g_S.hats);
        }
        d->SetConnected(true);
    }
}

float StickValue(int16_t v) { return float(((double(v) + 32768.0) / 65535.0 - 0.5) * 2.0); }

void PollXPads() {
    if (!HeaderAllowsPads() || !Window_HasFocus()) return;
    for (int32_t slot = 0; slot < kXPadSlots; ++slot) {
        GamepadDevice* d = Gamepad_Device(slot);
        if (!d || !d->connected) continue;
        PlatformXPadState s;
        if (g_XPadId[slot] < 0 || !PlatformPad_ReadXPad(g_XPadId[slot], &s)) {
            DropXPad(slot);
            continue;
        }
        float b[16];
        for (int32_t i = 0; i < 16; ++i) b[i] = (s.buttons >> i) & 1 ? 1.0f : 0.0f;
        b[10] = float(s.leftTrigger) / 255.0f;
        b[11] = float(s.rightTrigger) / 255.0f;
        const float a[4] = {StickValue(s.leftX), StickValue(s.leftY), StickValue(s.rightX), StickValue(s.rightY)};
        d->UpdateState(b, a);
        PlatformPad_Rumble(g_XPadId[slot], uint16_t(d->vibrationLeft * 65535.0f),
                           uint16_t(d->vibrationRight * 65535.0f));
    }
}

}  // namespace

bool Gamepad_IsSupported() {
    KV_ASSERT(Thread_IsMain());
    return g_Started;
}

void Gamepad_WarnMissing() {
    KV_ASSERT(Thread_IsMain());
    if (g_Started || g_Warned) return;
    g_Warned = true;
    SystemConsole.Output("!!!!! %s not found. Gamepad support disabled\n", "xinput1_3.dll");
}

void Gamepad_Start() {
    KV_ASSERT(Thread_IsMain());
    g_Started = PlatformPad_Init();
    // The start-up mappings are in before the first frame (and say now what
    // they could not read).
    GamepadDB_Head();
    const int32_t pool = DirectOff() ? 0 : kPoolSize;
    Gamepad_SetDeviceCount(kXPadSlots + pool);
    for (int32_t s = 0; s < kXPadSlots; ++s) Gamepad_SetDevice(s, new GamepadDevice(16, 4));
    g_FreeStack.clear();
    for (int32_t k = 0; k < pool; ++k) {
        g_Pool[k] = new GamepadDevice(kPoolButtons, kPoolAxes);
        Gamepad_SetDevice(kXPadSlots + k, g_Pool[k]);
    }
    // Pool device 0 is taken first.
    for (int32_t k = pool - 1; k >= 0; --k) g_FreeStack.push_back(g_Pool[k]);
    if (!g_Started) return;
    PlatformPad_Update();
    RescanPool();
    CheckXPads();
}

void Gamepad_Update() {
    KV_ASSERT(Thread_IsMain());
    if (!g_Started) return;
    PlatformPad_Update();
    if (!DirectOff()) PollPool();
    PollXPads();
}

void Gamepad_OnDeviceChange() {
    KV_ASSERT(Thread_IsMain());
    Joystick_CheckConnected();
    if (!g_Started) return;
    PlatformPad_Update();
    CheckXPads();
    if (!DirectOff()) RescanPool();
}

void Gamepad_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    for (PoolPad& pad : g_Pads) PlatformPad_Close(pad.id);
    g_Pads.clear();
    g_FreeStack.clear();
    for (GamepadDevice*& p : g_Pool) p = nullptr;
    for (int32_t& id : g_XPadId) id = -1;
    for (int32_t s = 0; s < Gamepad_DeviceCount(); ++s) delete Gamepad_Device(s);
    Gamepad_SetDeviceCount(0);
    Joystick_Reset();
    PlatformPad_Quit();
    g_Started = false;
    g_Warned = false;
}
