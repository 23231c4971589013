// The script-visible skin object (skeleton_skin_create): a struct-like
// collector object that wraps one runtime skin. While skeleton instances show
// it (users above 0) the global object container holds it, so the collector
// keeps it alive.
#pragma once
#include <cstdint>

#include "platform/skeleton/skeleton.h"
#include "runner/core/object.h"

class CSkeletonSkin : public ZZObjectBase {
public:
    // Registered with the collector, no users.
    CSkeletonSkin(skel::Skin* skin, bool ownsSkin);
    ~CSkeletonSkin() override;
    CSkeletonSkin(const CSkeletonSkin&) = delete;
    CSkeletonSkin& operator=(const CSkeletonSkin&) = delete;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;
    void PreFree() override;

    void AddUser();
    void ReleaseUser();

    skel::Skin* skin;
    bool ownsSkin;
    int32_t users = 0;
};
