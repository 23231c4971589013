// A rollback session's input: which labels exist and which control each
// reads, this machine's controls packed into a few bytes once per frame, the
// inputs of every player that each simulated frame sees, and the struct
// rollback_get_input answers.
//
// The packed input holds one field per definition, in ascending code order,
// from bit 0 without gaps: bit p is bit p mod 8 (least significant first) of
// byte p div 8, and a field wider than one bit is stored most significant bit
// first. Field widths: 1 bit for keys, mouse buttons, gamepad buttons and the
// wheel; 8 for the gamepad's analogue buttons (value x 250); 9 for its axes
// ((value + 1) x 250); 14 for the pointer in window coordinates (the low 14
// bits); 32 for the pointer in room coordinates. A player's input is at most
// 30 bytes: a definition that needs more is refused.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ZZObjectBase;

namespace Rollback {

struct InputDefinition {
    std::string label;
    int32_t code;
};

// The controls a definition reads, by its code; the input devices unless a
// test gives its own.
struct InputControls {
    bool (*keyHeld)(int32_t key);
    bool (*keyPressed)(int32_t key);
    bool (*keyReleased)(int32_t key);
    bool (*mouseHeld)(int32_t button);
    bool (*mousePressed)(int32_t button);
    bool (*mouseReleased)(int32_t button);
    bool (*wheelUp)();
    bool (*wheelDown)();
    bool (*gamepadConnected)();
    // Gamepad 0, by the engine's constants.
    bool (*padHeld)(int32_t code);
    bool (*padPressed)(int32_t code);
    bool (*padReleased)(int32_t code);
    float (*padButtonValue)(int32_t code);
    float (*padAxis)(int32_t code);
    void (*pointerWindow)(int32_t* x, int32_t* y);
    void (*pointerRoom)(int32_t* x, int32_t* y);
};
// Null puts the devices back.
void Input_SetControls(const InputControls* controls);

// The field width of a code, in bits.
int32_t Input_FieldWidth(int32_t code);

struct InputState {
    int32_t inputSize = 0;
    int32_t playerCount = 0;
    std::vector<uint8_t> local, synced, current;
    std::vector<std::vector<uint8_t>> playerCurrent, playerPrevious;
    std::vector<InputDefinition> definitions;  // sorted by code
    std::map<int32_t, std::vector<InputDefinition>> mocks;
};
extern InputState g_Input;

// The largest input of one player, in bytes.
constexpr int32_t kMaxInputBytes = 30;

}  // namespace Rollback

// Replaces the definitions from a struct's variables: each a code or an
// array of codes. A definition past 30 bytes is refused whole.
void Rollback_DefineInput(ZZObjectBase* definition);
void Rollback_DefineMockInput(int32_t player, ZZObjectBase* definition);
// The default keys when nothing is defined.
void Rollback_SetDefaultInput();
// This machine's controls packed into the local block.
const std::vector<uint8_t>& Rollback_CaptureLocalInput();
void Rollback_AllocateInputs(int32_t players);
void Rollback_ApplySyncedInputs();
// rollback_get_input's struct of player n; mocks are read in a sync test.
ZZObjectBase* Rollback_GetInputStruct(int32_t player, bool mockAllowed);
// The field of a code at *position (advanced by its width); a field that
// would end past `size` bytes reads 0.
uint32_t Rollback_ReadInputBits(const uint8_t* packed, int32_t size, int32_t code, int32_t* position);
// Writes a field at *position (advanced by its width); nothing past `size` bytes.
void Rollback_WriteInputBits(uint8_t* packed, int32_t size, int32_t width, uint32_t value, int32_t* position);
// The mocks and the per-player inputs dropped, the player count 0.
void Rollback_FreeInputs();
// Everything back to the start of the process (tests).
void Rollback_ResetInputs();
