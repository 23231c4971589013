// Controller mappings: text lines "guid,name,input:binding,..." telling how
// one model's raw buttons, axes and hats make up the standard pad, and the
// database of them, filled at start-up from the system's own list, a
// "gamecontrollerdb.txt" file and SDL_GAMECONTROLLERCONFIG, and at run time by
// scripts. Lookups walk from the newest mapping, so later ones win. Main
// thread only.
//
// Platform codes: 0 Windows, 1 Mac OS X, 4 android, 6 linux. A line without a
// platform field belongs to the running platform; lookups find only lines of
// the running platform, which is linux here (whatever os_type answers).
#pragma once
#include <cstdint>
#include <string>

constexpr int32_t kGamepadMappingInputs = 40;  // input number 40: no input
constexpr int32_t kGamepadRunningPlatform = 6;

enum GamepadBindingType : int32_t { kBindNone = 0, kBindAxis = 1, kBindButton = 2, kBindHat = 3 };

struct GamepadMappingEntry {
    int32_t type = kBindNone;
    int32_t index = -1;
    int32_t hatMask = -1;
    int32_t flags = 0;  // 1 '+' half, 2 '-' half, 4 '~' inverted
};

struct GamepadMapping {
    GamepadMapping(const char* guid, const char* name);
    GamepadMapping* next = nullptr;
    std::string guid, name;
    int32_t platform = kGamepadRunningPlatform;
    bool inDatabase = false;
    GamepadMappingEntry entries[kGamepadMappingInputs];

    std::string ToString() const;
};

// The input's number (names ignore case), or -1.
int32_t GamepadMapping_InputNumber(const char* name, size_t length);
const char* GamepadMapping_InputName(int32_t input);

// One line parsed, not entered; null when it does not parse.
GamepadMapping* GamepadMapping_ParseOne(const char* line);
// Enters each line (no comments), logging lines that do not parse.
int32_t GamepadDB_AddFromList(const char* const* lines, int32_t count);
// Enters each line of a text ('#' lines and blank lines skipped).
int32_t GamepadDB_AddFromText(const char* bytes, size_t length);
// The file from the save area, else the game's folder; 0 when in neither.
int32_t GamepadDB_AddFromFile(const char* name);
// Enters one parsed mapping at the front.
void GamepadDB_Enter(GamepadMapping* mapping);
GamepadMapping* GamepadDB_Head();
// The newest mapping of the running platform with the GUID's digits; SDL's
// GUIDs carry a checksum of the name in bytes 2-3, so a miss is retried with
// them zeroed.
GamepadMapping* GamepadDB_FindByGUID(const uint8_t bytes[16]);
// Frees every mapping (shutdown of a pass, tests).
void GamepadDB_Clear();
// The start-up sources in order: the system's list, the file, the variable.
void GamepadDB_LoadStartup();
// The same, the file and the variable read now and all entered at the
// database's first use (the system's list may still be read by the pad
// layer's background start meanwhile).
void GamepadDB_BeginStartup();

// Raw inputs bound by the mapping: flags[i] = 1 for each bound index below length.
void GamepadMapping_MarkUsedAxes(const GamepadMapping* m, uint8_t* flags, int32_t length);
void GamepadMapping_MarkUsedButtons(const GamepadMapping* m, uint8_t* flags, int32_t length);
// One standard input's value from raw values.
float Gamepad_MappedValue(const GamepadMapping* m, int32_t input, const float* axes, int32_t axisCount,
                          const float* buttons, int32_t buttonCount, const int32_t* hats, int32_t hatCount);

std::string Gamepad_GuidText(const uint8_t bytes[16]);
