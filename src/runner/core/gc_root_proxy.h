// A member of the global object container that keeps alive what a module
// holds outside any object (queued callbacks, debug references): while it is
// the module's current proxy, marking it marks what the module's marker
// reaches. A proxy let go of marks nothing and is freed by the collector.
//
// Main thread only.
#pragma once
#include "runner/core/object.h"

class GCRootProxy;
using GCRootMarker = void (*)(GCRootProxy* proxy);

class GCRootProxy final : public ZZObjectBase {
public:
    GCRootProxy(GCRootProxy** current, GCRootMarker marker);
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

private:
    GCRootProxy** current_;
    GCRootMarker marker_;
};

// The module's proxy in *slot, made and put in the container when there is none.
GCRootProxy* GCRootProxy_Ensure(GCRootProxy** slot, GCRootMarker marker);
// Takes the module's proxy out of the container; *slot becomes null.
void GCRootProxy_LetGo(GCRootProxy** slot);
