// Sprite frames as the graphics floor holds them: a frame read back from its
// texture page into a bitmap, textures made from frame bitmaps, the page
// entries a sprite owns, and the boxes and masks computed from bitmaps.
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

// Reads every frame back from its page into a bitmap; false at the first
// frame that cannot be read.
bool Sprite_GenerateBitmapDataAllFrames(CSprite* sprite);
// Textures from the bitmaps (nothing for a sprite drawing from the data
// file's entries); the old ones are released first.
void Sprite_CreateTextures(CSprite* sprite, bool compressed, bool dds);
// One owned entry per bitmap, covering its whole texture.
void Sprite_CreateOwnPageEntries(CSprite* sprite);
void Sprite_FreeTextures(CSprite* sprite);
// {left, top, right, bottom} of a frame in the untrimmed frame; all 0
// outside the frames.
void Sprite_GetFrameBounds(const CSprite* sprite, int32_t frame, float out[4]);

// Masks and boxes from the frame bitmaps.
void Sprite_BuildDefaultMasks(CSprite* sprite);
void Sprite_SetCollisionMask(CSprite* sprite, bool separate, int32_t bboxMode, float left, float top, float right,
                             float bottom, int32_t shape, int32_t tolerance);
void Sprite_ComputeBoundingBox(CSprite* sprite);
void Sprite_SetBBoxMode(CSprite* sprite, int32_t mode);
void Sprite_SetBBox(CSprite* sprite, float left, float top, float right, float bottom);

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
