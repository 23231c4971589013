// Sprite frames as the graphics floor holds them: a frame read back from its
// texture page into a bitmap, textures made from frame bitmaps, the page
// entries a sprite owns, and the boxes and masks computed from bitmaps.
//
// The CSprite members that need bitmaps or textures (CreateTextures,
// CreateOwnPageEntries, FreeTextures, GenerateBitmapDataAllFrames,
// ComputeBoundingBox, BuildDefaultMasks, SetCollisionMask, SetBBoxMode,
// SetBBox, GetFrameBounds) are defined here.
//
// Main thread only.
#pragma once
#include <vector>

#include "runner/sprite/convex_hull.h"
#include <cstdint>

class CBitmap32;
class CSprite;

// Installs the step through which a cleared sprite releases its bitmaps and
// textures (start-up).
void SpriteFrames_Install();

// A frame read back from its texture page at the frame's untrimmed size (a
// page stored at another scale keeps that scale); null for sprites that are
// not bitmaps, frames outside the sprite, pages without a device texture or
// a read that fails. A page that is not 8-bit RGBA raises an error.
CBitmap32* GenerateBitmapDataForFrame(const CSprite* sprite, int32_t frame);

// The convex outline of the opaque pixels of a frame inside the sprite's
// bounding box (frame pixels read back first when the sprite has none),
// reduced to maxPoints when above 0; empty for a missing sprite, a frame
// outside it or a frame without pixels.
std::vector<HullPoint> Sprite_GetConvexHull(int32_t sprite, int32_t maxPoints, int32_t frame);

// Every existing sprite that owns its frames gets its textures and page
// entries made from its bitmaps (once the device exists).
void Sprite_InitTextures();
