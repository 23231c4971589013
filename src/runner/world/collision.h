// Point queries against instance masks.
//
// A mask is the collision box of the instance's sprite (of mask_index, else
// of sprite_index) placed, scaled and rotated as the instance is; a sprite
// with precise collisions then tests the point against its mask of the
// instance's frame.
// Main thread only.
#pragma once
#include <cstdint>

class CInstance;

// Whether the instance's mask contains the point: the box's axis-aligned hull
// (left and top inclusive, right and bottom exclusive, so a box of whole
// pixels covers exactly its pixels), then, for a rotated box, its own axes,
// then the precise mask (on whole pixels while the rounded-collision option
// is set). An instance without a mask sprite contains nothing.
bool Instance_MaskContainsPoint(const CInstance* instance, float x, float y);

// The first live instance of the target (-3 every instance of the current
// room, 0 .. 99999 an object index with its descendants, 100000 and above an
// instance id) whose mask contains the point, or null; any other target
// selects nothing.
CInstance* Command_InstancePosition(float x, float y, int32_t target);

// position_empty's point test: whether an instance of the target (as
// Command_InstancePosition selects them) has a mask containing the point.
bool Command_PositionOccupied(float x, float y, int32_t target);
