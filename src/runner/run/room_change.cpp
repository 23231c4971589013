#include "runner/run/room_change.h"

#include "runner/run/run_state.h"

namespace {
CRoom* g_currentRoom = nullptr;
int32_t g_currentRoomIndex = -1;
}  // namespace

CRoom* Run_CurrentRoom() { return g_currentRoom; }
int32_t Run_CurrentRoomIndex() { return g_currentRoomIndex; }

bool Run_HandleRoomChange() {
    const int32_t code = RoomChangeCode;
    if (code == kRoomChange_None) return false;
    if (code == kRoomChange_GameEnd || code == kRoomChange_Abort) {
        RunningFlag = 0;
        return true;
    }
    return false;
}

void UpdateActiveLists() {
    if (g_RunHooks.audioSubTick) g_RunHooks.audioSubTick();
}
