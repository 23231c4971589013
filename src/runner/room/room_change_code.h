// The pending room change, carried out after the frame: a room index (0 or
// more) or one of the codes below. The run sets it; events read it to hold
// back what must not run while the game is leaving the room. Main thread only.
#pragma once
#include <cstdint>

constexpr int32_t kRoomChange_None = -1;
constexpr int32_t kRoomChange_GameEnd = -100;
constexpr int32_t kRoomChange_Restart = -200;
constexpr int32_t kRoomChange_Abort = -400;  // end of the game after an error
inline int32_t RoomChangeCode = kRoomChange_None;
