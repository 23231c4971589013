// What input recording and gestures reach of the run: the game's folder and
// the save area for recordings, `event_data` for gesture events, and their
// steps in the input update. Installed by Runner_InstallServices.
#pragma once

void InputReplayWiring_Install();
