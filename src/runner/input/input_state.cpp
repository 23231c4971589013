#include "runner/input/input_state.h"

IOFrameState g_IOFrame;
IOPendingState g_IOPending;
int32_t g_IOTypedLength = 0;
uint32_t g_IOTouchWord[kInputDevices];
uint32_t g_IOTouchWordPrevious[kInputDevices];
PointerSlot g_PointerTable[kPointerSlots];
PointerSlot g_PointerSnapshot[kPointerSlots];

namespace {
IOReplayHooks g_ReplayHooks{};
}  // namespace

void IO_SetReplayHooks(const IOReplayHooks& hooks) { g_ReplayHooks = hooks; }
const IOReplayHooks& IO_GetReplayHooks() { return g_ReplayHooks; }
