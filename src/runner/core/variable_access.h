// Variable access by target: reads of a variable of whatever a target number
// selects (-3 every instance of the room, an object index below 100000, an
// instance id from 100000; other numbers select nothing).
//
// The instance lists and rooms do not exist yet, so every target selects
// nothing: a read misses and sets the no-instance flag, as it does in a room
// without instances. The instances work fills the lookups in.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

// Set by a read whose target selected no instance; cleared at the start of each.
extern bool g_NoInstanceFlag;

// Clears the no-instance flag and reads variable id (array index, or
// 0x80000000 for the whole variable) of the first instance the target selects.
// False on a miss.
bool Variable_GetFromTargetId(int32_t target, int32_t id, int32_t index, RValue* result, bool byReference,
                              bool create);
