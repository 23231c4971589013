#include "runner/rollback/rollback_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/console.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "runner/input/gamepad_device.h"
#include "runner/input/input_state.h"
#include "runner/window/view_mapping.h"

namespace Rollback {

InputState g_Input;

namespace {

// The widths of the analogue fields: the bits 250, 500 and 16000 need
// (halvings down to 1, plus one).
int32_t BitsFor(int32_t n) {
    int32_t bits = 1;
    while (n > 1) {
        n /= 2;
        ++bits;
    }
    return bits;
}
const int32_t kButtonBits = BitsFor(250);
const int32_t kAxisBits = BitsFor(500);
const int32_t kWindowBits = BitsFor(16000);

bool IsPadButton(int32_t code) { return (code >= 0x8001 && code <= 0x8006) || (code >= 0x8009 && code <= 0x8010); }
bool IsPadValue(int32_t code) { return code == 0x8007 || code == 0x8008; }
bool IsPadAxis(int32_t code) { return code >= 0x8011 && code <= 0x8014; }
bool IsMouse(int32_t code) { return code >= 1 && code <= 5; }

// ---- the devices ----

GamepadDevice* Pad() {
    GamepadDevice* d = Gamepad_Device(0);
    return d && d->connected ? d : nullptr;
}
bool DevKeyHeld(int32_t k) { return k >= 0 && k <= 255 && IO_KeyIsDown(k); }
bool DevKeyPressed(int32_t k) { return k >= 0 && k <= 255 && IO_KeyPressed(k); }
bool DevKeyReleased(int32_t k) { return k >= 0 && k <= 255 && IO_KeyReleased(k); }
bool DevMouseHeld(int32_t b) { return IO_MouseButtonDown(b, 0); }
bool DevMousePressed(int32_t b) { return IO_MouseButtonPressed(b, 0); }
bool DevMouseReleased(int32_t b) { return IO_MouseButtonReleased(b, 0); }
bool DevWheelUp() { return IO_WheelUp(0); }
bool DevWheelDown() { return IO_WheelDown(0); }
bool DevPadConnected() {
    for (int32_t i = 0; i < Gamepad_DeviceCount(); ++i)
        if (GamepadDevice* d = Gamepad_Device(i); d && d->connected) return true;
    return false;
}
bool DevPadHeld(int32_t c) { return Pad() && Pad()->IsButtonDown(Gamepad_MapButtonConstant(0, c)); }
bool DevPadPressed(int32_t c) { return Pad() && Pad()->IsButtonPressed(Gamepad_MapButtonConstant(0, c)); }
bool DevPadReleased(int32_t c) { return Pad() && Pad()->IsButtonReleased(Gamepad_MapButtonConstant(0, c)); }
float DevPadValue(int32_t c) { return Pad() ? Pad()->GetButtonValue(Gamepad_MapButtonConstant(0, c)) : 0.0f; }
float DevPadAxis(int32_t c) { return Pad() ? Pad()->GetAxisValue(Gamepad_MapAxisConstant(0, c)) : 0.0f; }
void DevPointerWindow(int32_t* x, int32_t* y) { IO_GetDevicePosition(0, x, y); }
void DevPointerRoom(int32_t* x, int32_t* y) {
    int32_t wx = 0, wy = 0;
    IO_GetDevicePosition(0, &wx, &wy);
    View_WindowToRoom(wx, wy, x, y, true);
}

const InputControls kDevices = {DevKeyHeld,  DevKeyPressed, DevKeyReleased,  DevMouseHeld, DevMousePressed,
                                DevMouseReleased, DevWheelUp, DevWheelDown, DevPadConnected, DevPadHeld,
                                DevPadPressed, DevPadReleased, DevPadValue, DevPadAxis, DevPointerWindow,
                                DevPointerRoom};
const InputControls* g_controls = &kDevices;

// The packed value of one control.
uint32_t ReadControl(int32_t code, bool padConnected) {
    const InputControls& c = *g_controls;
    if (IsMouse(code)) return c.mouseHeld(code) ? 1 : 0;
    if (IsPadButton(code)) return padConnected && c.padHeld(code) ? 1 : 0;
    if (IsPadValue(code)) return padConnected ? uint32_t(int32_t(c.padButtonValue(code) * 250.0f)) : 0;
    if (IsPadAxis(code)) return padConnected ? uint32_t(int32_t((c.padAxis(code) + 1.0f) * 500.0f * 0.5f)) : 0;
    int32_t x = 0, y = 0;
    switch (code) {
    case 0xA000: c.pointerRoom(&x, &y); return uint32_t(x);
    case 0xA001: c.pointerRoom(&x, &y); return uint32_t(y);
    case 0xA002: c.pointerWindow(&x, &y); return uint32_t(x) & ((1u << kWindowBits) - 1);
    case 0xA003: c.pointerWindow(&x, &y); return uint32_t(y) & ((1u << kWindowBits) - 1);
    case 0xA004: return c.wheelUp() ? 1 : 0;
    case 0xA005: return c.wheelDown() ? 1 : 0;
    default: return c.keyHeld(code) ? 1 : 0;
    }
}

// Each variable of a struct with its name, in the order of its map.
template <typename F>
void EachVariable(ZZObjectBase* object, F&& visit) {
    const VarMap* map = object->varMap;
    for (int32_t i = 0; i < map->capacity; ++i) {
        const VarMapEntry& e = map->entries[i];
        if (int32_t(e.hash) > 0 && RValue_GetKind(e.cell) != KIND_UNSET) visit(Variable_GetName(e.id), e.cell);
    }
}

ZZObjectBase* NewStruct() {
    ZZObjectBase* object = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObjectPrototype(object);
    return object;
}

void Resize(std::vector<uint8_t>* block, size_t size) {
    // A block of the right size keeps its bytes; another is made afresh.
    if (block->size() != size) block->assign(size, 0);
}

}  // namespace

void Input_SetControls(const InputControls* controls) {
    KV_ASSERT(Thread_IsMain());
    g_controls = controls ? controls : &kDevices;
}

int32_t Input_FieldWidth(int32_t code) {
    KV_ASSERT(Thread_IsMain());
    if (IsPadValue(code)) return kButtonBits;
    if (IsPadAxis(code)) return kAxisBits;
    if (code == 0xA000 || code == 0xA001) return 32;
    if (code == 0xA002 || code == 0xA003) return kWindowBits;
    return 1;
}

}  // namespace Rollback

using namespace Rollback;

void Rollback_DefineInput(ZZObjectBase* definition) {
    KV_ASSERT(Thread_IsMain());
    if (!definition || !definition->varMap) {
        Error_Raise("Empty input definition.");
        return;
    }
    std::vector<InputDefinition> list;
    std::set<int32_t> codes;
    int32_t bits = 0;
    auto push = [&](const char* label, double number) {
        const int32_t code = int32_t(Double_TruncToInt64(number));
        if (codes.count(code)) Error_Raise("Input definition contains constant %d twice which is not allowed.", code);
        codes.insert(code);
        bits += Input_FieldWidth(code);
        SystemConsole.Output("Pushing '%s' with keycode '%d' to input definition, size %d bits.\n", label, code,
                               bits);
        list.push_back({label, code});
    };
    EachVariable(definition, [&](const char* label, const RValue* value) {
        if (RValue_GetKind(value) == KIND_REAL) {
            push(label, value->real);
        } else if (RValue_GetKind(value) == KIND_ARRAY && value->arr) {
            for (int32_t k = 0; k < value->arr->length; ++k) {
                const RValue* element = &value->arr->elements[k];
                if (RValue_GetKind(element) == KIND_REAL) push(label, element->real);
                else Error_Raise("Input definition with label %s is not a real value or array of reals.", label);
            }
        } else {
            Error_Raise("Input definition with label %s is not a real value or array of reals.", label);
        }
    });
    // The backends hold 30 bytes of one player's input: more would be cut
    // off (or overrun them), so such a definition is refused whole.
    if (bits > kMaxInputBytes * 8) {
        Error_Raise("Input definition takes %d bits, more than the %d bits of one player's input.", bits,
                    kMaxInputBytes * 8);
        return;
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const InputDefinition& a, const InputDefinition& b) { return a.code < b.code; });
    g_Input.definitions = std::move(list);
    g_Input.inputSize = (bits + 7) / 8;
}

void Rollback_DefineMockInput(int32_t player, ZZObjectBase* definition) {
    KV_ASSERT(Thread_IsMain());
    if (!definition || !definition->varMap) {
        Error_Raise("Empty mock input definition for player_id %d.", player);
        return;
    }
    std::vector<InputDefinition> list;
    EachVariable(definition, [&](const char* label, const RValue* value) {
        if (RValue_GetKind(value) != KIND_REAL) Error_Raise("Mock definition contains non-real value.");
        const int32_t code = int32_t(Double_TruncToInt64(RValue_ToReal(value)));
        SystemConsole.Output("Pushing '%s' with keycode '%d' to mock input definition for player_id %d.\n", label,
                               code, player);
        list.push_back({label, code});
    });
    g_Input.mocks[player] = std::move(list);
}

void Rollback_SetDefaultInput() {
    KV_ASSERT(Thread_IsMain());
    if (!g_Input.definitions.empty()) return;
    static const InputDefinition kDefaults[] = {{"w", 87},     {"a", 65},  {"s", 83},    {"d", 68},
                                                {"z", 90},     {"x", 88},  {"c", 67},    {"space", 32},
                                                {"up", 38},    {"left", 37}, {"down", 40}, {"right", 39}};
    g_Input.definitions.assign(std::begin(kDefaults), std::end(kDefaults));
    std::stable_sort(g_Input.definitions.begin(), g_Input.definitions.end(),
                     [](const InputDefinition& a, const InputDefinition& b) { return a.code < b.code; });
    g_Input.inputSize = (int32_t(g_Input.definitions.size()) + 7) / 8;
}

void Rollback_WriteInputBits(uint8_t* packed, int32_t size, int32_t width, uint32_t value, int32_t* position) {
    KV_ASSERT(Thread_IsMain());
    for (int32_t b = width - 1; b >= 0; --b) {
        const int32_t p = (*position)++;
        if (p / 8 >= size) continue;
        const uint8_t mask = uint8_t(1u << (p % 8));
        if ((value >> b) & 1u) packed[p / 8] |= mask;
        else packed[p / 8] &= uint8_t(~mask);
    }
}

uint32_t Rollback_ReadInputBits(const uint8_t* packed, int32_t size, int32_t code, int32_t* position) {
    KV_ASSERT(Thread_IsMain());
    const int32_t width = Input_FieldWidth(code);
    uint32_t value = 0;
    for (int32_t b = 0; b < width; ++b) {
        const int32_t p = (*position)++;
        const uint32_t bit = p / 8 < size ? (packed[p / 8] >> (p % 8)) & 1u : 0;
        value = (value << 1) | bit;
    }
    return value;
}

const std::vector<uint8_t>& Rollback_CaptureLocalInput() {
    KV_ASSERT(Thread_IsMain());
    std::vector<uint8_t>& block = g_Input.local;
    Resize(&block, size_t(g_Input.inputSize));
    std::fill(block.begin(), block.end(), 0);
    const bool pad = g_controls->gamepadConnected();
    int32_t position = 0;
    for (const InputDefinition& d : g_Input.definitions)
        Rollback_WriteInputBits(block.data(), int32_t(block.size()), Input_FieldWidth(d.code), ReadControl(d.code, pad),
                                &position);
    return block;
}

void Rollback_AllocateInputs(int32_t players) {
    KV_ASSERT(Thread_IsMain());
    InputState& s = g_Input;
    s.playerCount = players < 0 ? 0 : players;
    const size_t size = size_t(s.inputSize);
    Resize(&s.local, size);
    s.playerCurrent.resize(size_t(s.playerCount));
    s.playerPrevious.resize(size_t(s.playerCount));
    for (int32_t i = 0; i < s.playerCount; ++i) {
        Resize(&s.playerCurrent[size_t(i)], size);
        Resize(&s.playerPrevious[size_t(i)], size);
    }
    Resize(&s.current, size * size_t(s.playerCount));
    Resize(&s.synced, size * size_t(s.playerCount));
}

void Rollback_ApplySyncedInputs() {
    KV_ASSERT(Thread_IsMain());
    InputState& s = g_Input;
    const size_t size = size_t(s.inputSize);
    if (s.current.size() < size * size_t(s.playerCount) || s.synced.size() < size * size_t(s.playerCount)) return;
    for (int32_t i = 0; i < s.playerCount; ++i) {
        std::memcpy(s.playerPrevious[size_t(i)].data(), s.current.data() + size * size_t(i), size);
        std::memcpy(s.playerCurrent[size_t(i)].data(), s.synced.data() + size * size_t(i), size);
    }
    s.current = s.synced;
}

ZZObjectBase* Rollback_GetInputStruct(int32_t player, bool mockAllowed) {
    KV_ASSERT(Thread_IsMain());
    ZZObjectBase* result = NewStruct();
    InputState& s = g_Input;
    if (player < 0 || player >= s.playerCount) {
        Error_Raise("Input player_id %d is out of range.", player);
        return result;
    }
    const std::vector<uint8_t>& now = s.playerCurrent[size_t(player)];
    const std::vector<uint8_t>& before = s.playerPrevious[size_t(player)];
    const int32_t size = int32_t(now.size());
    // A label of several codes reads the first of them that is not 0.
    std::unordered_map<std::string, double> set;
    auto put = [&](const std::string& name, double value) {
        auto it = set.find(name);
        if (it != set.end() && it->second != 0) return;
        set[name] = value;
        result->AddRealByName(name.c_str(), value);
    };
    int32_t position = 0;
    for (const InputDefinition& d : s.definitions) {
        if (d.code >= 0xA000 && d.code <= 0xA003) {
            put(d.label, double(int32_t(Rollback_ReadInputBits(now.data(), size, d.code, &position))));
        } else if (IsPadValue(d.code)) {
            put(d.label, Rollback_ReadInputBits(now.data(), size, d.code, &position) / 250.0);
        } else if (IsPadAxis(d.code)) {
            put(d.label, Rollback_ReadInputBits(now.data(), size, d.code, &position) / 500.0 * 2 - 1);
        } else {
            const int32_t p = position++;
            const bool held = p / 8 < size && ((now[size_t(p / 8)] >> (p % 8)) & 1);
            const bool was = p / 8 < int32_t(before.size()) && ((before[size_t(p / 8)] >> (p % 8)) & 1);
            put(d.label, held ? 1 : 0);
            put(d.label + "_pressed", held && !was ? 1 : 0);
            put(d.label + "_released", !held && was ? 1 : 0);
        }
    }
    auto mock = s.mocks.find(player);
    if (!mockAllowed || mock == s.mocks.end()) return result;
    const InputControls& c = *g_controls;
    const bool pad = c.gamepadConnected();
    for (const InputDefinition& d : mock->second) {
        const char* label = d.label.c_str();
        auto triple = [&](bool held, bool pressed, bool released) {
            result->AddBoolByName(label, held);
            result->AddBoolByName((d.label + "_pressed").c_str(), pressed);
            result->AddBoolByName((d.label + "_released").c_str(), released);
        };
        int32_t x = 0, y = 0;
        if (IsMouse(d.code)) {
            triple(c.mouseHeld(d.code), c.mousePressed(d.code), c.mouseReleased(d.code));
        } else if (IsPadButton(d.code)) {
            if (pad) triple(c.padHeld(d.code), c.padPressed(d.code), c.padReleased(d.code));
        } else if (IsPadValue(d.code)) {
            if (pad) result->AddRealByName(label, c.padButtonValue(d.code));
        } else if (IsPadAxis(d.code)) {
            if (pad) result->AddRealByName(label, c.padAxis(d.code));
        } else if (d.code == 0xA000 || d.code == 0xA001) {
            c.pointerRoom(&x, &y);
            result->AddRealByName(label, d.code == 0xA000 ? x : y);
        } else if (d.code == 0xA002 || d.code == 0xA003) {
            c.pointerWindow(&x, &y);
            result->AddRealByName(label, d.code == 0xA002 ? x : y);
        } else {
            triple(c.keyHeld(d.code), c.keyPressed(d.code), c.keyReleased(d.code));
        }
    }
    return result;
}

void Rollback_FreeInputs() {
    KV_ASSERT(Thread_IsMain());
    g_Input.mocks.clear();
    g_Input.playerCurrent.clear();
    g_Input.playerPrevious.clear();
    g_Input.playerCount = 0;
}

void Rollback_ResetInputs() {
    KV_ASSERT(Thread_IsMain());
    g_Input = InputState();
}
