// "-roomshots DIR STEP": what a run looked like and what it had saved a fixed
// number of frames into each room, so that a long scripted run can be checked
// room by room afterwards. Main thread only.
#pragma once

// After each frame of the main loop: STEP frames after a room start the frame
// presented is saved as DIR/NN_ROOM.png and the files at the top of the save
// area are copied into the folder DIR/NN_ROOM/ (NN counts the run's room
// starts from 01, a restart included; a room left sooner keeps nothing).
// Nothing without the option.
void RoomShots_AfterFrame();
// At the end of each room start: the start logged as "Room start NN: ROOM
// in frame F" (F counts the main loop's frames from 0: the frame whose end
// carried the room change out, 0 for the rooms started before the first).
void RoomShots_RoomStarted();
