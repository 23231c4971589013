// The frame update's event passes, put into the run's stage hooks at start-up.
//
// Installed here: begin step, timelines, alarms, step and end step. The other
// stages are their owners' to fill: outside-room, boundary and view events
// (kUpdateOther), the collision pass (kUpdateCollision), the input passes
// (kUpdateKeyboard, kUpdateJoystick, kUpdateMouse); the time sources and the
// asynchronous pass are installed beside the rest of start-up.
#pragma once

void UpdateStages_Install();
void UpdateStages_Uninstall();
