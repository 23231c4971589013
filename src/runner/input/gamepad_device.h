// Gamepads as scripts address them: the device record of one slot, how its
// values read back (dead zone, threshold, pressed and released edges), the
// gamepad table of slots, the engine's gamepad constants and the
// "gamepad discovered"/"gamepad lost" system events. Main thread only.
//
// Button and axis codes: a negative code reads nothing; up to 32767 a code is
// raw: bits 0-11 the button (or axis) number, bit 12 reads that axis as a
// button, bit 13 with it the axis's negative half, bit 15 (only in codes
// Gamepad_MapAxisConstant makes) negates the axis. Codes above 32767 are the
// engine's constants and go through the two Map functions first.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runner/core/value.h"

struct GamepadMapping;

struct GamepadOption {
    std::string name;
    RValue value{};
    bool changed = false;
};

class GamepadDevice {
public:
    GamepadDevice(int32_t buttons, int32_t axes);
    ~GamepadDevice();
    GamepadDevice(const GamepadDevice&) = delete;
    GamepadDevice& operator=(const GamepadDevice&) = delete;

    bool connected = false;
    int32_t buttonCount = 0, axisCount = 0, hatCount = 0;
    std::vector<float> previousButtons, buttons, axes, previousAxes;
    std::vector<int32_t> hats, previousHats;
    GamepadMapping* mapping = nullptr;  // owned unless it is in the database
    std::string guid;                   // empty: none
    float buttonThreshold = 0.5f;
    float axisDeadZone = 0.0f;
    float vibrationLeft = 0.0f, vibrationRight = 0.0f;
    char description[512] = {};
    std::vector<GamepadOption> options;

    // 0 while disconnected.
    int32_t GetButtonCount() const { return connected ? buttonCount : 0; }
    int32_t GetAxisCount() const { return connected ? axisCount : 0; }
    int32_t GetHatCount() const { return connected ? hatCount : 0; }
    int32_t GetHatValue(int32_t i) const { return i >= 0 && i < hatCount ? hats[size_t(i)] : 0; }

    float GetAxisValue(int32_t code) const;
    bool IsButtonDown(int32_t code) const;
    bool IsButtonPressed(int32_t code) const;
    bool IsButtonReleased(int32_t code) const;
    float GetButtonValue(int32_t code) const;

    // Posts the discovered or lost event on a change; disconnected, every
    // value and option is cleared (also when it already was).
    void SetConnected(bool state);
    void SetDescription(const char* text);
    // Stores the GUID as 32 lower-case hex digits and looks its mapping up.
    void SetGUID(const uint8_t bytes[16]);
    const char* GetGUID() const { return guid.empty() ? nullptr : guid.c_str(); }
    void SetTestMapping(const char* line);
    void RemoveMapping();
    // The mapping's text, or empty when there is none.
    std::string GetMappingString() const;
    GamepadOption* FindOption(const char* name);
    bool SetOption(const char* name, const RValue* value);
    void SetVibration(float left, float right);
    void SetColour(int32_t, uint32_t) {}
    // The current values become the previous ones; null arrays stay.
    void UpdateState(const float* newButtons, const float* newAxes);
    void UpdateStateWithHats(const float* newButtons, const float* newAxes, const int32_t* newHats);
    void Resize(int32_t newButtons, int32_t newAxes);
    void ResizeWithHats(int32_t newButtons, int32_t newAxes, int32_t newHats);

private:
    float HalfValue(const std::vector<float>& from, int32_t code) const;
    float EdgeValue(int32_t code, bool previous) const;
    void ReleaseMapping();
};

// ---- the table ------------------------------------------------------------------------------

int32_t Gamepad_DeviceCount();
// The device in the slot, or null.
GamepadDevice* Gamepad_Device(int32_t slot);
// Logs the request; a new count gives n slots, new ones empty.
void Gamepad_SetDeviceCount(int32_t n);
void Gamepad_SetDevice(int32_t slot, GamepadDevice* device);
int32_t Gamepad_SlotOf(const GamepadDevice* device);
// Posts "gamepad discovered" for every connected device, in slot order.
void Gamepad_PostDiscoveredForAll();

// Engine constants to codes: slots 0-3 use the Xbox pad layout, other slots
// the standard layout of mapped pads.
int32_t Gamepad_MapButtonConstant(int32_t slot, int32_t code);
int32_t Gamepad_MapAxisConstant(int32_t slot, int32_t code);
