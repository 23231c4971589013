#include "runner/world/instance_collision.h"

#include <algorithm>
#include <cmath>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/data/game_header.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/sprite/sprite.h"
#include "runner/world/collision_tree.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"


bool Collision_RoundedMode() {
    KV_ASSERT(Thread_IsMain());
    return (g_GameOptions.flags & OPTION_COLLISION_BOX_PLUS_ONE) != 0;
}

namespace {

const CSprite* MaskSprite(const CInstance* instance) {
    return Sprite_Get(instance->mask_index >= 0 ? instance->mask_index : instance->sprite_index);
}

// The mask sprite when it can collide at all: it exists and has frames.
const CSprite* CollidingSprite(const CInstance* instance) {
    const CSprite* sprite = MaskSprite(instance);
    return sprite && sprite->numFrames > 0 ? sprite : nullptr;
}

// Nearest whole number, halves to even (the rounding mode in force), clamped
// to what an int holds.
int32_t RoundToInt(float v) {
    const float r = std::nearbyint(v);
    if (!(r > -2147483520.0f)) return INT32_MIN + 128;
    if (!(r < 2147483520.0f)) return INT32_MAX - 128;
    return int32_t(r);
}

int32_t FrameOf(const CInstance* instance, const CSprite* sprite) {
    return sprite->WrapFrameTruncated(instance->image_index);
}

void BoxOf(const CInstance* i, float out[4]) {
    out[0] = i->bbox_left, out[1] = i->bbox_top, out[2] = i->bbox_right, out[3] = i->bbox_bottom;
}

// Refresh, then the checks every single-instance test starts with.
const CSprite* PrepareSingle(CInstance* instance) {
    instance->RefreshBoundingBox(true);
    if (instance->flags & INSTANCE_FLAGS_GONE) return nullptr;
    return CollidingSprite(instance);
}

void RaiseInvalidBound(const CInstance* i) {
    const CObject* object = i->object;
    if (object)
        Error_Raise(
            "Attempting to set Instance id %d with Object Index %d (%s) with invalid bound top %f bottom %f left %f "
            "right %f\n",
            i->id, i->object_index, object->name ? object->name : "", double(i->bbox_top), double(i->bbox_bottom),
            double(i->bbox_left), double(i->bbox_right));
    else
        Error_Raise("Attempting to set Instance id %d with Object Index %d with invalid bound top %f bottom %f left %f "
                    "right %f\n",
                    i->id, i->object_index, double(i->bbox_top), double(i->bbox_bottom), double(i->bbox_left),
                    double(i->bbox_right));
}

// The frame a collision skeleton is posed at: the image index and the carry
// (which is used up).
float SkeletonFrame(CInstance* i) {
    const float frame = i->GetImageIndex() + i->skeleton_frame_carry;
    i->skeleton_frame_carry = 0;
    return frame;
}

// The skeleton the instance collides through, and the frame it is posed at
// (a mask_index's skeleton at 0).
CSkeletonInstance* CollisionSkeleton(CInstance* i, float* frame) {
    bool throughMask = false;
    CSkeletonInstance* k = Instance_GetCollisionSkeleton(i, &throughMask);
    if (k) *frame = throughMask ? 0 : SkeletonFrame(i);
    return k;
}

// A pair of which one or both collide through their skeleton's bounding
// polygons, their boxes overlapping: polygons against polygons, against a
// precise mask's pixels, or (any other mask) the boxes alone.
bool SkeletalPair(CInstance* a, bool skelA, CInstance* b, bool skelB) {
    if (!skelA) return SkeletalPair(b, true, a, false);
    float fa = 0, fb = 0;
    CSkeletonInstance* ka = CollisionSkeleton(a, &fa);
    if (!ka) return false;
    if (skelB) {
        CSkeletonInstance* kb = CollisionSkeleton(b, &fb);
        if (!kb) return false;
        return ka->CollideSkeleton(fa, a->x, a->y, a->image_xscale, a->image_yscale, a->image_angle, kb, fb, b->x,
                                   b->y, b->image_xscale, b->image_yscale, b->image_angle);
    }
    const CSprite* sb = CollidingSprite(b);
    if (!sb) return false;
    if (sb->collisionKind != SPRITE_COLLISION_PRECISE) return true;
    float box[4];
    BoxOf(b, box);
    return ka->CollideSprite(fa, a->x, a->y, a->image_xscale, a->image_yscale, a->image_angle, sb, box,
                             FrameOf(b, sb), b->x, b->y, b->image_xscale, b->image_yscale, b->image_angle);
}

}  // namespace

bool Compute_BoundingBox(CInstance* instance, bool updateTree) {
    KV_ASSERT(Thread_IsMain());
    CInstance& i = *instance;
    const float oldBox[4] = {i.bbox_left, i.bbox_top, i.bbox_right, i.bbox_bottom};
    const CSprite* sprite = MaskSprite(instance);
    if (!sprite) {
        // No mask: the point, and nothing for the index (it never collides).
        i.bbox_left = i.bbox_right = i.x;
        i.bbox_top = i.bbox_bottom = i.y;
        i.flags &= ~uint32_t(INSTANCE_FLAG_PRECISE | INSTANCE_FLAG_BBOX_DIRTY);
        return true;
    }
    bool throughMask = false;
    if (CSkeletonInstance* k = Instance_GetCollisionSkeleton(instance, &throughMask)) {
        // The posed skeleton's bounding polygons give the box; a mask_index's
        // skeleton stands at frame 0 and sends the instance no events.
        float box[4];
        SkeletonEventTargetScope target(throughMask ? nullptr : instance);
        if (k->ComputeBoundingBox(box, throughMask ? 0 : i.GetImageIndex(), i.x, i.y, i.image_xscale,
                                  i.image_yscale, i.image_angle)) {
            i.bbox_left = box[0], i.bbox_top = box[1], i.bbox_right = box[2], i.bbox_bottom = box[3];
            i.flags &= ~uint32_t(INSTANCE_FLAG_PRECISE | INSTANCE_FLAG_BBOX_DIRTY);
            if (updateTree) Instance_UpdateTreeEntryFromBox(instance, oldBox);
            return true;
        }
    }
    const bool rounded = Collision_RoundedMode();
    const float sx = i.image_xscale, sy = i.image_yscale;
    float left, top, right, bottom;
    if (i.image_angle == 0) {
        if (sprite->NineSliceEnabled()) {
            float box[4];
            sprite->GetScaledBBox(box, sx, sy);
            left = i.x + box[0], top = i.y + box[1], right = i.x + box[2], bottom = i.y + box[3];
        } else {
            const float L = sprite->bboxLeft, T = sprite->bboxTop, R = sprite->bboxRight, B = sprite->bboxBottom;
            left = (L - float(sprite->originX)) * sx + i.x;
            right = sx * (R - L + 1) + left;
            top = (T - float(sprite->originY)) * sy + i.y;
            bottom = sy * (B - T + 1) + top;
            if (rounded) {
                left = std::nearbyint(left), right = std::nearbyint(right);
                top = std::nearbyint(top), bottom = std::nearbyint(bottom);
            }
            if (left > right) std::swap(left, right);
            if (top > bottom) std::swap(top, bottom);
            if (rounded) right -= 1, bottom -= 1;
        }
    } else {
        float x0, y0, x1, y1;
        if (sprite->NineSliceEnabled()) {
            float box[4];
            sprite->GetScaledBBox(box, sx, sy);
            x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
            if (rounded) x1 += 1, y1 += 1;
        } else {
            const float L = sprite->bboxLeft, T = sprite->bboxTop, R = sprite->bboxRight, B = sprite->bboxBottom;
            const float ox = float(sprite->originX), oy = float(sprite->originY);
            x0 = sx * (std::min(L, R) - ox), x1 = sx * (std::max(L, R) - ox + 1);
            y0 = sy * (std::min(T, B) - oy), y1 = sy * (std::max(T, B) - oy + 1);
        }
        const float a = i.image_angle * 3.1415927f / 180.0f;
        const float c = std::cos(a), s = std::sin(a);
        left = i.x + std::min(c * x0, c * x1) + std::min(s * y0, s * y1);
        right = i.x + std::max(c * x0, c * x1) + std::max(s * y0, s * y1);
        top = i.y + std::min(c * y0, c * y1) - std::max(s * x0, s * x1);
        bottom = i.y + std::max(c * y0, c * y1) - std::min(s * x0, s * x1);
        if (rounded) {
            left = std::nearbyint(left), top = std::nearbyint(top);
            right = std::nearbyint(right) - 1, bottom = std::nearbyint(bottom) - 1;
        }
    }
    i.bbox_left = left, i.bbox_top = top, i.bbox_right = right, i.bbox_bottom = bottom;
    if (sprite->collisionKind == SPRITE_COLLISION_PRECISE)
        i.flags |= INSTANCE_FLAG_PRECISE;
    else
        i.flags &= ~uint32_t(INSTANCE_FLAG_PRECISE);
    i.flags &= ~uint32_t(INSTANCE_FLAG_BBOX_DIRTY);
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) {
        RaiseInvalidBound(instance);
        return false;
    }
    if (updateTree) Instance_UpdateTreeEntryFromBox(instance, oldBox);
    return true;
}

void CInstance::RefreshBoundingBox(bool updateTree) {
    if (flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(this, updateTree);
}

bool Collision_Instance(CInstance* a, CInstance* b, bool refreshBoxes) {
    KV_ASSERT(Thread_IsMain());
    if (a == b || ((a->flags | b->flags) & INSTANCE_FLAGS_GONE)) return false;
    if (refreshBoxes) {
        if (b->flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(b, true);
        if (a->flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(a, true);
    }
    const bool rounded = Collision_RoundedMode();
    const float o = rounded ? 1.0f : 0.0f;
    if (b->bbox_left >= a->bbox_right + o || a->bbox_left >= b->bbox_right + o || b->bbox_top >= a->bbox_bottom + o ||
        a->bbox_top >= b->bbox_bottom + o)
        return false;
    const CSprite* sa = CollidingSprite(a);
    const CSprite* sb = CollidingSprite(b);
    if (!sa || !sb) return false;
    const bool skelA = Instance_SkeletalMask(a) != nullptr, skelB = Instance_SkeletalMask(b) != nullptr;
    if (skelA || skelB) return SkeletalPair(a, skelA, b, skelB);
    const int32_t ka = sa->collisionKind, kb = sb->collisionKind;
    const bool precise = ka == SPRITE_COLLISION_PRECISE || kb == SPRITE_COLLISION_PRECISE;
    if (ka == SPRITE_COLLISION_ROTATED || kb == SPRITE_COLLISION_ROTATED ||
        (precise && (a->image_angle != 0 || b->image_angle != 0))) {
        float boxA[8], boxB[8];
        a->GetOrientedMaskBox(boxA);
        b->GetOrientedMaskBox(boxB);
        if (!OrientedBox_IntersectsBox(boxA, boxB)) return false;
    }
    if (precise) {
        float bboxA[4], bboxB[4];
        BoxOf(a, bboxA);
        BoxOf(b, bboxB);
        const int32_t fa = FrameOf(a, sa), fb = FrameOf(b, sb);
        if (rounded)
            return sa->CollideSpriteLegacy(fa, bboxA, a->x, a->y, a->image_xscale, a->image_yscale, a->image_angle, sb,
                                           fb, bboxB, b->x, b->y, b->image_xscale, b->image_yscale, b->image_angle);
        return sa->CollideSprite(fa, bboxA, a->x, a->y, a->image_xscale, a->image_yscale, a->image_angle, sb, fb,
                                 bboxB, b->x, b->y, b->image_xscale, b->image_yscale, b->image_angle);
    }
    if (rounded) return true;
    // The overlap must cover a pixel centre on both axes.
    const double ml = std::max(a->bbox_left, b->bbox_left), mr = std::min(a->bbox_right, b->bbox_right);
    const double mt = std::max(a->bbox_top, b->bbox_top), mb = std::min(a->bbox_bottom, b->bbox_bottom);
    return std::floor(ml + 0.49999) != std::floor(mr + 0.5) && std::floor(mt + 0.49999) != std::floor(mb + 0.5);
}

bool CInstance::CollisionPoint(float px, float py, bool precise) {
    const CSprite* sprite = PrepareSingle(this);
    if (!sprite) return false;
    const bool rounded = Collision_RoundedMode();
    const float o = rounded ? 1.0f : 0.0f;
    if (!(bbox_left <= px && px < bbox_right + o && bbox_top <= py && py < bbox_bottom + o)) return false;
    if (sprite->collisionKind == SPRITE_COLLISION_ROTATED) {
        float box[8];
        GetOrientedMaskBox(box);
        const float point[4] = {px, py, px, py};
        if (!OrientedBox_IntersectsRect(box, point)) return false;
    }
    if (!precise) return true;
    float skeletonFrame = 0;
    if (CSkeletonInstance* k = CollisionSkeleton(this, &skeletonFrame))
        return k->CollisionPoint(skeletonFrame, x, y, image_xscale, image_yscale, image_angle, px, py);
    if (sprite->collisionKind != SPRITE_COLLISION_PRECISE) return true;
    const int32_t frame = FrameOf(this, sprite);
    if (rounded)
        return sprite->CollisionPointLegacy(frame, RoundToInt(x), RoundToInt(y), image_xscale, image_yscale,
                                            image_angle, RoundToInt(px), RoundToInt(py));
    return sprite->CollisionPoint(frame, x, y, image_xscale, image_yscale, image_angle, px, py);
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise) {
    const CSprite* sprite = PrepareSingle(this);
    if (!sprite) return false;
    const bool rounded = Collision_RoundedMode();
    const float o = rounded ? 1.0f : 0.0f;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (minX >= bbox_right + o || bbox_left > maxX || minY >= bbox_bottom + o || bbox_top > maxY) return false;
    if (sprite->collisionKind == SPRITE_COLLISION_ROTATED) {
        float box[8];
        GetOrientedMaskBox(box);
        const float corners[8] = {minX, minY, maxX, minY, maxX, maxY, minX, maxY};
        if (!OrientedBox_IntersectsBox(box, corners)) return false;
    }
    float skeletonFrame = 0;
    if (precise) {
        if (CSkeletonInstance* k = CollisionSkeleton(this, &skeletonFrame))
            return k->CollisionRectangle(skeletonFrame, x, y, image_xscale, image_yscale, image_angle,
                                         rounded ? std::nearbyint(x1) : x1, rounded ? std::nearbyint(y1) : y1,
                                         rounded ? std::nearbyint(x2) : x2, rounded ? std::nearbyint(y2) : y2);
    }
    if (precise && (flags & INSTANCE_FLAG_PRECISE)) {
        float bbox[4];
        BoxOf(this, bbox);
        const int32_t frame = FrameOf(this, sprite);
        if (rounded) {
            const int32_t rect[4] = {RoundToInt(minX), RoundToInt(minY), RoundToInt(maxX), RoundToInt(maxY)};
            return sprite->CollisionRectangleLegacy(frame, bbox, RoundToInt(x), RoundToInt(y), image_xscale,
                                                    image_yscale, image_angle, rect);
        }
        const float rect[4] = {minX, minY, maxX, maxY};
        return sprite->CollisionRectangle(frame, bbox, x, y, image_xscale, image_yscale, image_angle, rect);
    }
    if (rounded) return true;
    return std::floor(std::max(minX, bbox_left) + 0.5f) != std::floor(std::min(maxX, bbox_right) + 0.5f) &&
           std::floor(std::max(minY, bbox_top) + 0.5f) != std::floor(std::min(maxY, bbox_bottom) + 0.5f);
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise) {
    const CSprite* sprite = PrepareSingle(this);
    if (!sprite) return false;
    const bool rounded = Collision_RoundedMode();
    const float o = rounded ? 1.0f : -0.00001f;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (minX >= bbox_right + o || bbox_left > maxX || minY >= bbox_bottom + o || bbox_top > maxY) return false;
    if (std::nearbyint(x1) == std::nearbyint(x2) || std::nearbyint(y1) == std::nearbyint(y2))
        return CollisionRectangle(x1, y1, x2, y2, precise);
    const int32_t X1 = RoundToInt(minX), Y1 = RoundToInt(minY), X2 = RoundToInt(maxX), Y2 = RoundToInt(maxY);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    if ((cx < bbox_left || cx > bbox_right) && (cy < bbox_top || cy > bbox_bottom)) {
        // The centre lies off both spans: only a corner of the box can be inside.
        const double ex = (double(X1) + X2) / 2, ey = (double(Y1) + Y2) / 2;
        const double rx = (double(X2) - X1) / 2, ry = (double(Y2) - Y1) / 2;
        const auto inside = [&](double px, double py) {
            const double dx = (px - ex) / rx, dy = (py - ey) / ry;
            return dx * dx + dy * dy <= 1;
        };
        if (!inside(bbox_left, bbox_top) && !inside(bbox_left, bbox_bottom) && !inside(bbox_right, bbox_top) &&
            !inside(bbox_right, bbox_bottom))
            return false;
    }
    if (sprite->collisionKind == SPRITE_COLLISION_ROTATED) {
        float box[8];
        GetOrientedMaskBox(box);
        if (!OrientedBox_IntersectsEllipse(box, cx, cy, std::fabs(x1 - x2) / 2, std::fabs(y2 - y1) / 2)) return false;
    }
    if (!precise) return true;
    float skeletonFrame = 0;
    if (CSkeletonInstance* k = CollisionSkeleton(this, &skeletonFrame))
        return k->CollisionEllipse(skeletonFrame, float(RoundToInt(x)), float(RoundToInt(y)), image_xscale,
                                   image_yscale, image_angle, float(X1), float(Y1), float(X2), float(Y2));
    if (!(flags & INSTANCE_FLAG_PRECISE)) return true;
    float bbox[4];
    BoxOf(this, bbox);
    const int32_t rect[4] = {X1, Y1, X2, Y2};
    return sprite->CollisionEllipse(FrameOf(this, sprite), bbox, RoundToInt(x), RoundToInt(y), image_xscale,
                                    image_yscale, image_angle, rect);
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise) {
    const CSprite* sprite = PrepareSingle(this);
    if (!sprite) return false;
    const bool rounded = Collision_RoundedMode();
    const float o = rounded ? 1.0f : -0.00001f;
    const float edge = rounded ? 1.0f : 0.0f;
    if (std::min(x1, x2) >= bbox_right + edge || bbox_left > std::max(x1, x2) ||
        std::min(y1, y2) >= bbox_bottom + edge || bbox_top > std::max(y1, y2))
        return false;
    if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    // Clip to the box's columns; a vertical segment has nothing to clip.
    if (x1 < bbox_left && x2 != x1) {
        y1 += (bbox_left - x1) * (y2 - y1) / (x2 - x1);
        x1 = bbox_left;
    }
    const float R = bbox_right + o;
    if (x2 > R && x2 != x1) {
        y2 += (R - x2) * (y2 - y1) / (x2 - x1);
        x2 = R;
    }
    if (bbox_top > y1 && bbox_top > y2) return false;
    if (rounded ? (y1 >= bbox_bottom + 1 && y2 >= bbox_bottom + 1) : (y1 > bbox_bottom && y2 > bbox_bottom))
        return false;
    if (sprite->collisionKind == SPRITE_COLLISION_ROTATED) {
        float box[8];
        GetOrientedMaskBox(box);
        const float segment[4] = {x1, y1, x2, y2};
        if (!OrientedBox_IntersectsSegment(box, segment)) return false;
    }
    if (!precise) return true;
    float skeletonFrame = 0;
    if (CSkeletonInstance* k = CollisionSkeleton(this, &skeletonFrame))
        return k->CollisionLine(skeletonFrame, x, y, image_xscale, image_yscale, image_angle, x1, y1, x2, y2);
    if (!(flags & INSTANCE_FLAG_PRECISE)) return true;
    float bbox[4];
    BoxOf(this, bbox);
    const int32_t frame = FrameOf(this, sprite);
    if (rounded)
        return sprite->CollisionLineLegacy(frame, bbox, RoundToInt(x), RoundToInt(y), image_xscale, image_yscale,
                                           image_angle, RoundToInt(x1), RoundToInt(y1), RoundToInt(x2),
                                           RoundToInt(y2));
    return sprite->CollisionLine(frame, bbox, x, y, image_xscale, image_yscale, image_angle, x1, y1, x2, y2);
}
