// The room builtins: room definitions made, copied and edited, and
// room_get_info's description of a room.
#pragma once
#include <span>

#include "runner/code/builtins.h"

std::span<const BuiltinFunctionEntry> RoomFunctions_Builtins();
