#include "runner/core/gc_root_proxy.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/core/gc.h"

GCRootProxy::GCRootProxy(GCRootProxy** current, GCRootMarker marker)
    : ZZObjectBase(0, KIND_UNSET), current_(current), marker_(marker) {
    objectKind = OBJECT_KIND_CONTAINER;
    GC_RegisterObject(this);
}

bool GCRootProxy::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    if (*current_ == this) marker_(this);
    return true;
}

void GCRootProxy::Free(bool keepSmallMap) {
    ZZObjectBase::FreeVars(keepSmallMap, nullptr);
    delete this;
}

void GCRootProxy::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

GCRootProxy* GCRootProxy_Ensure(GCRootProxy** slot, GCRootMarker marker) {
    KV_ASSERT(Thread_IsMain());
    if (!*slot) {
        *slot = new GCRootProxy(slot, marker);
        ObjectContainer_Add(*slot);
    }
    return *slot;
}

void GCRootProxy_LetGo(GCRootProxy** slot) {
    KV_ASSERT(Thread_IsMain());
    if (!*slot) return;
    GCRootProxy* proxy = *slot;
    *slot = nullptr;
    ObjectContainer_Remove(proxy);
}
