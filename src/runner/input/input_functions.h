// The keyboard and mouse builtins: key and button checks, the key map, the
// clears, the key presses a script makes, the input-method switches, and the
// device-mouse builtins of the general family.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"

// The high-score, keyboard and mouse builtins of the interaction family, in
// their order.
void Interaction_Register();
// virtual_key_* and device_mouse_*, registered by the general family.
void DeviceMouseFunctions_Register();
// The same builtins as a family, for the system family's ordered registration.
std::span<const BuiltinFunctionEntry> DeviceMouseFunctions_Builtins();

// keyboard_check as compiled scripts call it.
bool Keyboard_Check(int32_t key);
// Releases every key keyboard_key_press still holds (shutdown).
void IO_ReleaseScriptKeys();
