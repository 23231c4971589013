// Point queries against instance masks (the tests themselves are the
// instance's, instance_collision.h).
// Main thread only; unasserted: the exact tests run per pair of instances.
#pragma once
#include <cstdint>

class CInstance;

// Whether the instance's mask contains the point, down to the precise mask
// (CInstance::CollisionPoint with the precise stage).
bool Instance_MaskContainsPoint(CInstance* instance, float x, float y);

// The first live instance of the target (-3 every instance of the current
// room, 0 .. 99999 an object index with its descendants, 100000 and above an
// instance id) whose mask contains the point, or null; any other target
// selects nothing.
CInstance* Command_InstancePosition(float x, float y, int32_t target);

// position_empty's point test: whether an instance of the target (as
// Command_InstancePosition selects them) has a mask containing the point.
bool Command_PositionOccupied(float x, float y, int32_t target);
