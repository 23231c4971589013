// A trial move of an instance for a placement test, undone exactly.
// Main thread only.
#pragma once
#include "runner/world/collision_tree.h"
#include "runner/world/instance.h"

// Self moved to a place for a test and put back afterwards, exactly as it
// was: position, box, stale bit and list memberships (the move is not a
// change of the instance, so its tree entry stays and it is no candidate).
class TrialPlacement {
public:
    TrialPlacement(CInstance* self, float x, float y, bool refreshTree)
        : self_(self),
          x_(self->x),
          y_(self->y),
          wasDirty_(self->dirty_link.IsListed()),
          wasCandidate_(self->collision_link.IsListed()) {
        if (self->flags & INSTANCE_FLAG_BBOX_DIRTY) {
            if (refreshTree)
                Instance_ComputeBBoxWithTree(self);
            else
                Compute_BoundingBox(self);
        }
        box_[0] = self->bbox_left, box_[1] = self->bbox_top, box_[2] = self->bbox_right, box_[3] = self->bbox_bottom;
        flags_ = self->flags;
        self->SetPosition(x, y);
        if (self->flags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(self);
    }
    ~TrialPlacement() {
        self_->x = x_;
        self_->y = y_;
        self_->bbox_left = box_[0], self_->bbox_top = box_[1], self_->bbox_right = box_[2], self_->bbox_bottom = box_[3];
        self_->flags = (self_->flags & ~uint32_t(INSTANCE_FLAG_BBOX_DIRTY)) | (flags_ & INSTANCE_FLAG_BBOX_DIRTY);
        if (!wasDirty_ && self_->dirty_link.list) self_->dirty_link.list->Remove(&self_->dirty_link);
        if (!wasCandidate_ && self_->collision_link.list) self_->collision_link.list->Remove(&self_->collision_link);
    }
    TrialPlacement(const TrialPlacement&) = delete;
    TrialPlacement& operator=(const TrialPlacement&) = delete;

private:
    CInstance* self_;
    float x_, y_;
    float box_[4];
    uint32_t flags_ = 0;
    bool wasDirty_, wasCandidate_;
};
