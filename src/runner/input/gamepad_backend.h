// The gamepad table's backends over the platform's game-controller layer.
// Slots 0-3 serve the Xbox-style pads (read in that pad's layout, the sticks'
// y positive upwards, rumble sent every frame); slots 4-11 every other
// controller through a pool of eight devices, mapped into the standard layout
// when the mapping database knows the controller's GUID, else raw. With
// "-nodirectinput" there are only slots 0-3. Main thread only.
#pragma once
#include <cstdint>

// Start-up (game preparation): the controller layer, the table with its
// slots, the first connection check.
void Gamepad_Start();
// Once per frame (not while input is played back from a recording).
void Gamepad_Update();
// The window's device-change message: the legacy joysticks, the Xbox-style
// slots and the other controllers are looked at again.
void Gamepad_OnDeviceChange();
// Every device deleted, the table emptied, the layer stopped.
void Gamepad_Shutdown();
// The controller layer started (what gamepad_is_supported answers).
bool Gamepad_IsSupported();
// Logs "!!!!! xinput1_3.dll not found. Gamepad support disabled" once a run
// when the layer did not start.
void Gamepad_WarnMissing();
