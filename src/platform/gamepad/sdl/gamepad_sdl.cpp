// The game-controller layer over SDL2's joystick and game-controller API.
#include "platform/gamepad/gamepad.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Handle {
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
};

struct VirtualRumble {
    uint16_t low = 0, high = 0;
};

int g_Started = -1;  // -1 not tried, 0 failed, 1 running
std::map<int32_t, Handle> g_Handles;
std::map<int32_t, std::unique_ptr<VirtualRumble>> g_VirtualRumble;

// A background start under way (PlatformPad_StartInBackground), and the
// mapping lines it read once the subsystem ran; the thread alone touches
// g_Started and SDL until it is joined. The audio device may be opened from
// the audio library's thread: the wait takes a lock. SDL's own thread, so
// that what SDL keeps for the thread goes with it.
std::mutex g_StartLock;
std::atomic<SDL_Thread*> g_Starting{nullptr};
std::vector<std::string> g_StartMappings;
bool g_HaveStartMappings = false;

// The subsystem's state once no background start is under way.
int Started() {
    PlatformPad_WaitForStart();
    return g_Started;
}

bool StartNow() {
    if (g_Started >= 0) return g_Started == 1;
    // Pads are read whether or not the window has the focus; the runner
    // decides what a frame without focus reads.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Pads are updated here, once a frame and on a device change
    // (PlatformPad_Update), not by every pump of the window's events: each of
    // those would poll the device monitors (two system calls), and the
    // interpreter pumps the events every 4 096 branches of a long loop.
    // Arrivals and removals still reach the event queue from the update.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    // The mapping list this layer hands out is the system's own: the runner
    // enters SDL_GAMECONTROLLERCONFIG itself, after the list and the mapping
    // file. Read by SDL as well, the line came twice.
    SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLERCONFIG, "", SDL_HINT_OVERRIDE);
    g_Started = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0 ? 1 : 0;
    return g_Started == 1;
}

std::vector<std::string> ReadMappings();

int SDLCALL StartInBackground(void*) {
    StartNow();
    g_StartMappings = ReadMappings();
    g_HaveStartMappings = true;
    return 0;
}

std::vector<std::string> ReadMappings() {
    std::vector<std::string> lines;
    if (g_Started != 1) return lines;
    const int n = SDL_GameControllerNumMappings();
    lines.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        char* m = SDL_GameControllerMappingForIndex(i);
        lines.emplace_back(m ? m : "");
        SDL_free(m);
    }
    return lines;
}

int DeviceIndexOf(int32_t id) {
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

Handle* Open(int32_t id, bool wantController) {
    if (Started() != 1) return nullptr;
    auto it = g_Handles.find(id);
    if (it != g_Handles.end()) {
        Handle& h = it->second;
        if (h.joystick && !SDL_JoystickGetAttached(h.joystick)) return nullptr;
        if (wantController && !h.controller) {
            const int index = DeviceIndexOf(id);
            if (index >= 0 && SDL_IsGameController(index)) h.controller = SDL_GameControllerOpen(index);
        }
        return &h;
    }
    const int index = DeviceIndexOf(id);
    if (index < 0) return nullptr;
    Handle h;
    h.joystick = SDL_JoystickOpen(index);
    if (!h.joystick) return nullptr;
    if (wantController && SDL_IsGameController(index)) h.controller = SDL_GameControllerOpen(index);
    return &g_Handles.emplace(id, h).first->second;
}

void CloseHandle(Handle& h) {
    if (h.controller) SDL_GameControllerClose(h.controller);
    if (h.joystick) SDL_JoystickClose(h.joystick);
    h = Handle{};
}

bool IsXboxType(SDL_GameControllerType t) {
    return t == SDL_CONTROLLER_TYPE_XBOX360 || t == SDL_CONTROLLER_TYPE_XBOXONE;
}

int SDLCALL RumbleCallback(void* userdata, Uint16 low, Uint16 high) {
    auto* r = static_cast<VirtualRumble*>(userdata);
    r->low = low;
    r->high = high;
    return 0;
}

int16_t Negate(int16_t v) { return int16_t(std::clamp(-int32_t(v), -32768, 32767)); }

}  // namespace

bool PlatformPad_Init() {
    PlatformPad_WaitForStart();
    return StartNow();
}

void PlatformPad_StartInBackground() {
    std::lock_guard<std::mutex> hold(g_StartLock);
    if (g_Starting.load() || g_Started >= 0) return;
    // Without a thread PlatformPad_Init starts the subsystem when asked.
    SDL_Thread* thread = SDL_CreateThread(StartInBackground, "pads", nullptr);
    if (!thread) return;
    g_Starting.store(thread, std::memory_order_release);
    // A process that ends before anything waited does not end under the thread.
    static const bool waitsAtExit = std::atexit(PlatformPad_WaitForStart) == 0;
    (void)waitsAtExit;
}

void PlatformPad_WaitForStart() {
    if (!g_Starting.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(g_StartLock);
    if (SDL_Thread* t = g_Starting.load()) {
        SDL_WaitThread(t, nullptr);
        g_Starting.store(nullptr, std::memory_order_release);
    }
}

bool PlatformPad_Started() { return Started() == 1; }

void PlatformPad_Quit() {
    g_StartMappings.clear();
    g_HaveStartMappings = false;
    if (Started() != 1) {
        g_Started = -1;
        return;
    }
    for (auto& [id, h] : g_Handles) CloseHandle(h);
    g_Handles.clear();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    g_VirtualRumble.clear();
    g_Started = -1;
}

void PlatformPad_Update() {
    if (Started() == 1) SDL_JoystickUpdate();
}

int32_t PlatformPad_Enumerate(PlatformPadInfo* out, int32_t max) {
    if (Started() != 1) return 0;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n && i < max; ++i) {
        PlatformPadInfo& p = out[i];
        p = PlatformPadInfo{};
        p.id = SDL_JoystickGetDeviceInstanceID(i);
        const char* name = SDL_JoystickNameForIndex(i);
        std::snprintf(p.name, sizeof p.name, "%s", name ? name : "");
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
        std::memcpy(p.guid, guid.data, 16);
        p.vendor = SDL_JoystickGetDeviceVendor(i);
        p.product = SDL_JoystickGetDeviceProduct(i);
        p.xboxStyle = SDL_IsGameController(i) && IsXboxType(SDL_GameControllerTypeForIndex(i));
        if (Handle* h = Open(p.id, false)) {
            p.axes = SDL_JoystickNumAxes(h->joystick);
            p.buttons = SDL_JoystickNumButtons(h->joystick);
            p.hats = SDL_JoystickNumHats(h->joystick);
        }
    }
    return n;
}

bool PlatformPad_ReadRaw(int32_t id, int16_t* axes, int32_t axisCount, uint8_t* buttons, int32_t buttonCount,
                         uint8_t* hats, int32_t hatCount) {
    Handle* h = Open(id, false);
    if (!h) return false;
    SDL_Joystick* j = h->joystick;
    const int na = SDL_JoystickNumAxes(j), nb = SDL_JoystickNumButtons(j), nh = SDL_JoystickNumHats(j);
    for (int32_t i = 0; i < axisCount; ++i) axes[i] = i < na ? SDL_JoystickGetAxis(j, i) : 0;
    for (int32_t i = 0; i < buttonCount; ++i) buttons[i] = i < nb ? SDL_JoystickGetButton(j, i) : 0;
    // SDL's hat bits are the ones we use: 1 up, 2 right, 4 down, 8 left.
    for (int32_t i = 0; i < hatCount; ++i) hats[i] = i < nh ? SDL_JoystickGetHat(j, i) : 0;
    return true;
}

bool PlatformPad_ReadXPad(int32_t id, PlatformXPadState* s) {
    Handle* h = Open(id, true);
    if (!h || !h->controller) return false;
    SDL_GameController* c = h->controller;
    static const struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } kBits[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 1 << 0},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1 << 1},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1 << 2},     {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1 << 3},
        {SDL_CONTROLLER_BUTTON_START, 1 << 4},         {SDL_CONTROLLER_BUTTON_BACK, 1 << 5},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 1 << 6},     {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 1 << 7},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1 << 8},  {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1 << 9},
        {SDL_CONTROLLER_BUTTON_A, 1 << 12},            {SDL_CONTROLLER_BUTTON_B, 1 << 13},
        {SDL_CONTROLLER_BUTTON_X, 1 << 14},            {SDL_CONTROLLER_BUTTON_Y, uint16_t(1u << 15)},
    };
    s->buttons = 0;
    for (const auto& b : kBits)
        if (SDL_GameControllerGetButton(c, b.button)) s->buttons = uint16_t(s->buttons | b.bit);
    // Triggers are 0..32767 here.
    auto trigger = [&](SDL_GameControllerAxis a) {
        const int32_t v = std::max<int32_t>(0, SDL_GameControllerGetAxis(c, a));
        return uint8_t((v * 255 + 16383) / 32767);
    };
    s->leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    s->rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    s->leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    s->rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    // SDL's y grows downwards; the pad layout's upwards.
    s->leftY = Negate(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    s->rightY = Negate(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

bool PlatformPad_Rumble(int32_t id, uint16_t low, uint16_t high) {
    Handle* h = Open(id, false);
    // Sent every frame; a little longer than a frame so it does not stutter.
    return h && SDL_JoystickRumble(h->joystick, low, high, 100) == 0;
}

void PlatformPad_Close(int32_t id) {
    auto it = g_Handles.find(id);
    if (it == g_Handles.end()) return;
    CloseHandle(it->second);
    g_Handles.erase(it);
}

std::vector<std::string> PlatformPad_TakeMappings() {
    PlatformPad_WaitForStart();
    if (!g_HaveStartMappings) return ReadMappings();
    g_HaveStartMappings = false;
    return std::move(g_StartMappings);
}

int32_t PlatformPad_AttachVirtual(const PlatformVirtualPad& pad) {
    if (!PlatformPad_Init()) return -1;
    auto rumble = std::make_unique<VirtualRumble>();
    SDL_VirtualJoystickDesc d;
    std::memset(&d, 0, sizeof d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = pad.gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    d.naxes = Uint16(pad.axes);
    d.nbuttons = Uint16(pad.buttons);
    d.nhats = Uint16(pad.hats);
    d.vendor_id = pad.vendor;
    d.product_id = pad.product;
    d.name = pad.name;
    d.userdata = rumble.get();
    d.Rumble = RumbleCallback;
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index < 0) return -1;
    const int32_t id = SDL_JoystickGetDeviceInstanceID(index);
    g_VirtualRumble[id] = std::move(rumble);
    Open(id, false);
    return id;
}

void PlatformPad_DetachVirtual(int32_t id) {
    PlatformPad_Close(id);
    const int index = DeviceIndexOf(id);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
}

void PlatformPad_SetVirtualAxis(int32_t id, int32_t axis, int16_t value) {
    if (Handle* h = Open(id, false)) SDL_JoystickSetVirtualAxis(h->joystick, axis, value);
}

void PlatformPad_SetVirtualButton(int32_t id, int32_t button, bool down) {
    if (Handle* h = Open(id, false)) SDL_JoystickSetVirtualButton(h->joystick, button, down ? 1 : 0);
}

void PlatformPad_SetVirtualHat(int32_t id, int32_t hat, uint8_t value) {
    if (Handle* h = Open(id, false)) SDL_JoystickSetVirtualHat(h->joystick, hat, value);
}

void PlatformPad_VirtualRumble(int32_t id, uint16_t* low, uint16_t* high) {
    auto it = g_VirtualRumble.find(id);
    *low = it == g_VirtualRumble.end() ? 0 : it->second->low;
    *high = it == g_VirtualRumble.end() ? 0 : it->second->high;
}
