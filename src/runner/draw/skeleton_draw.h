// Drawing posed skeletons: slot by slot in draw order, region and mesh
// attachments as textured triangles into the vertex batch, turned by the draw
// angle and placed at the draw position; blend modes and premultiplied pages,
// the tint-black colour handed to shaders ("kv_SpineTintBlackColour"),
// clipping attachments, and outlines of skeleton bounds. Main thread only.
#pragma once
#include <cstdint>

#include "platform/skeleton/skeleton.h"

class CInstance;
class CSprite;
class CSkeletonSprite;
class CSkeletonInstance;

// Draws a posed skeleton; colour is 24-bit (red in the low byte), angle in degrees.
void SkeletonDraw_Render(CSkeletonSprite* owner, skel::Skeleton* skeleton, float x, float y, uint32_t colour,
                         float alpha, float angle);
// The named (null: first) animation and skin (null: default) at a frame.
void SkeletonDraw_Draw(CSkeletonSprite* owner, const char* animation, const char* skin, float frame, float x, float y,
                       float xscale, float yscale, float angle, uint32_t colour, float alpha, CInstance* instance,
                       const CSprite* sprite);
// Sprite drawing of a skeletal sprite: the event target's own skeleton when it has one.
void SkeletonDraw_ForInstance(CSkeletonSprite* owner, float frame, float x, float y, float xscale, float yscale,
                              float angle, uint32_t colour, float alpha, const CSprite* sprite);
// draw_skeleton_instance: a temporary copy of another instance's skeleton.
void SkeletonDraw_InstanceCopy(CSkeletonSprite* owner, const CSkeletonInstance& source, const char* animation,
                               const char* skin, float frame, float x, float y, float xscale, float yscale,
                               float angle, uint32_t colour, float alpha);
// draw_skeleton_time: posed at a time in seconds.
void SkeletonDraw_AtTime(CSkeletonSprite* owner, const char* animation, const char* skin, float seconds, float x,
                         float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
// draw_skeleton_collision: the bounds of the posed skeleton.
void SkeletonDraw_Collision(CSkeletonSprite* owner, const char* animation, float frame, float x, float y,
                            float xscale, float yscale, float angle, const CSprite* sprite);
// The bounds' box and every polygon's outline, offset by (x, y).
void SkeletonDraw_Bounds(const skel::SkeletonBounds* bounds, float x, float y);
// Settings and caches back to their start (tests).
void SkeletonDraw_Reset();
