// The two legacy joysticks: once per frame their direction and button Mouse
// events (subtypes 16-19 and 21-28 for joystick 1, 31-34 and 36-43 for
// joystick 2), read from the first two attached controllers. Whether any
// object wants them is decided in the first frame; without one nothing is
// ever read. Nothing at all with "-nodirectinput". Main thread only.
#pragma once

// The frame's joystick stage.
// Main thread only.
void Joystick_SendEvents();
// The device-change message: which joysticks answer is tested again.
void Joystick_CheckConnected();
// Back to the state before the first frame (a new pass).
void Joystick_Reset();
