#include "runner/sprite/skeleton_skin.h"

#include "runner/core/gc.h"

CSkeletonSkin::CSkeletonSkin(skel::Skin* s, bool owns) : ZZObjectBase(0, KIND_UNSET), skin(s), ownsSkin(owns) {
    objectKind = OBJECT_KIND_SKELETON_SKIN;
    className = "SkeletonSkin";
    GC_RegisterObject(this);
}

CSkeletonSkin::~CSkeletonSkin() {
    if (ownsSkin) skel::Skin_Dispose(skin);
    skin = nullptr;
}

void CSkeletonSkin::PreFree() {
    ZZObjectBase::PreFree();
    if (ownsSkin) skel::Skin_Dispose(skin);
    skin = nullptr;
    ownsSkin = false;
}

void CSkeletonSkin::Free(bool keepSmallMap) {
    ZZObjectBase::Free(keepSmallMap);
    delete this;
}

void CSkeletonSkin::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

void CSkeletonSkin::AddUser() {
    if (users++ == 0) ObjectContainer_Add(this);
}

void CSkeletonSkin::ReleaseUser() {
    if (users > 0 && --users == 0) ObjectContainer_Remove(this);
}
