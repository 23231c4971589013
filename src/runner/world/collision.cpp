#include "runner/world/collision.h"

#include <algorithm>
#include <cmath>

#include "runner/core/targets.h"
#include "runner/data/game_header.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"

bool Instance_MaskContainsPoint(const CInstance* instance, float x, float y) {
    float box[8];
    if (!instance->GetOrientedMaskBox(box)) return false;
    const float left = std::min({box[0], box[2], box[4], box[6]});
    const float right = std::max({box[0], box[2], box[4], box[6]});
    const float top = std::min({box[1], box[3], box[5], box[7]});
    const float bottom = std::max({box[1], box[3], box[5], box[7]});
    if (!(x >= left && x < right && y >= top && y < bottom)) return false;
    // An unrotated box is its own hull.
    if (instance->image_angle != 0) {
        const float point[4] = {x, y, x, y};
        if (!OrientedBox_IntersectsRect(box, point)) return false;
    }
    const int32_t index = instance->mask_index >= 0 ? instance->mask_index : instance->sprite_index;
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite || sprite->collisionKind != SPRITE_COLLISION_PRECISE) return true;
    const int32_t frame = sprite->numFrames > 0 ? sprite->WrapFrameTruncated(instance->image_index) : 0;
    if (g_GameOptions.flags & OPTION_COLLISION_BOX_PLUS_ONE)
        return sprite->CollisionPointLegacy(frame, int32_t(std::lrint(instance->x)), int32_t(std::lrint(instance->y)),
                                            instance->image_xscale, instance->image_yscale, instance->image_angle,
                                            int32_t(std::lrint(x)), int32_t(std::lrint(y)));
    return sprite->CollisionPoint(frame, instance->x, instance->y, instance->image_xscale, instance->image_yscale,
                                  instance->image_angle, x, y);
}

CInstance* Command_InstancePosition(float x, float y, int32_t target) {
    auto hit = [x, y](CInstance* i) { return Instance_IsLive(i) && Instance_MaskContainsPoint(i, x, y); };
    if (target == TARGET_ALL) {
        for (CInstance* i = Room_ActiveInstanceList(); i; i = i->next_active)
            if (hit(i)) return i;
        return nullptr;
    }
    if (Target_IsInstanceId(target)) {
        CInstance* i = Instance_FindById(target);
        return i && hit(i) ? i : nullptr;
    }
    if (target >= 0) {
        if (CObject* o = Object_FindByIndex(target))
            for (CObjectInstanceNode* node = o->inheritedInstances.head; node; node = node->next)
                if (hit(node->instance)) return node->instance;
    }
    return nullptr;
}

bool Command_PositionOccupied(float x, float y, int32_t target) { return Command_InstancePosition(x, y, target) != nullptr; }
