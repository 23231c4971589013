// Bounding boxes and collision tests of one instance.
//
// Every collision question of the world ends here: the instance's bounding
// box, recomputed lazily from its mask sprite (mask_index, else
// sprite_index), scales and angle; the test of one instance against another;
// and the tests of one instance against a point, a rectangle, an ellipse and
// a line segment (the CInstance::Collision* methods, instance.h). Each test
// compares bounding boxes first, then an oriented box where the mask turns
// with the instance, and last the precise per-pixel masks.
//
// Two modes: with the collision compatibility option of the game options set
// ("rounded mode"), positions and box edges are rounded to whole pixels and
// the boxes take a margin of one pixel; otherwise they stay fractional and
// pixel centres decide.
//
// An instance whose mask sprite is missing or has no frames never collides;
// its box is the point at its position. Instances marked for removal (bit 0)
// or held back by a rollback (bit 20) never collide.
//
// Main thread only.
#pragma once
#include <cstdint>

class CInstance;

// The collision compatibility option is on.
bool Collision_RoundedMode();

// Recomputes bbox_left .. bbox_bottom from the mask sprite, clears the stale
// bit (3) and sets the precise bit (9) for a precise mask. Without a mask
// sprite the box is the point (x, y, x, y). A NaN or infinite edge raises the
// "invalid bound" error naming the instance and answers false; the box keeps
// the bad values and the spatial index is not told. Otherwise, with
// updateTree, the spatial index moves the instance's entry from its old box.
// (Declared in instance.h as well, where its older callers find it.)
bool Compute_BoundingBox(CInstance* instance, bool updateTree);

// Whether a and b collide: false for the same instance or either one gone;
// with refreshBoxes, stale boxes are recomputed first (b's first). Then the
// boxes, the oriented boxes when a mask turns, the precise masks when either
// mask is precise; two plain boxes collide when their overlap covers a pixel
// centre (rounded mode: when they overlap at all).
bool Collision_Instance(CInstance* a, CInstance* b, bool refreshBoxes);

