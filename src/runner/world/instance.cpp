#include "runner/world/instance.h"

#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"

ZZObjectBase* Instance_SharedPrototype() {
    if (!g_pInstancePrototype && g_ObjectServices.newFunctionObject) {
        g_pInstancePrototype = g_ObjectServices.newFunctionObject();
        if (g_pInstancePrototype) g_pInstancePrototype->className = "[[Instance]]";
    }
    return g_pInstancePrototype;
}

CInstance::CInstance(int32_t instanceId)
    : ZZObjectBase(Object_GetInstanceVariableCount(), KIND_UNSET), id(instanceId) {
    objectKind = OBJECT_KIND_INSTANCE;
    prototype = Instance_SharedPrototype();
    GC_RegisterObject(this);
}

bool CInstance::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    GC_GrayPush(initialVars, false);
    return true;
}

void CInstance::Free(bool keepSmallMap) {
    ZZObjectBase::Free(keepSmallMap);
    delete this;
}

void CInstance::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

ZZObjectBase* Instance_FindByObjectOrId(int64_t) {
    // The instance lists and the id map arrive with the instances work.
    return nullptr;
}
