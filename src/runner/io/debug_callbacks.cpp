#include "runner/io/debug_callbacks.h"

#include <cstdlib>

#include "runner/base/console.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/value_helpers.h"

namespace {

struct DebugCallback {
    DebugCallback* next = nullptr;
    RValue callable;
    RValue argument;
    DebugCallback() {
        RValue_InitUnset(&callable);
        RValue_InitUnset(&argument);
    }
    ~DebugCallback() {
        RValue_Release(&callable);
        RValue_Release(&argument);
    }
    DebugCallback(const DebugCallback&) = delete;
    DebugCallback& operator=(const DebugCallback&) = delete;
};

DebugCallback* g_head = nullptr;
DebugCallback* g_tail = nullptr;
DebugJsonParser g_parser = nullptr;

// Keeps what the queue holds alive while anything is queued: it sits in the
// object container from the first queued call until the queue empties.
class DebugCallbacks_GCProxy final : public ZZObjectBase {
  public:
    DebugCallbacks_GCProxy() : ZZObjectBase(0, KIND_UNSET) {
        objectKind = OBJECT_KIND_CONTAINER;
        GC_RegisterObject(this);
    }
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override {
        ZZObjectBase::FreeVars(keepSmallMap, nullptr);
        delete this;
    }
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override {
        ZZObjectBase::FreeVars(keepSmallMap, deferral);
        delete this;
    }
};
DebugCallbacks_GCProxy* g_proxy = nullptr;

bool DebugCallbacks_GCProxy::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    // A proxy let go of earlier marks nothing: the queue is no longer its.
    if (this != g_proxy) return true;
    for (const DebugCallback* r = g_head; r; r = r->next) {
        GC_MarkValue(&r->callable, this);
        GC_MarkValue(&r->argument, this);
    }
    return true;
}

void Hold(const RValue* value) {
    if (!g_proxy) {
        g_proxy = new DebugCallbacks_GCProxy();
        ObjectContainer_Add(g_proxy);
    }
    if (RValue_GetKind(value) == KIND_OBJECT && value->obj) GC_WriteBarrier(g_proxy, value->obj);
}

void LetGo() {
    if (!g_proxy) return;
    DebugCallbacks_GCProxy* proxy = g_proxy;
    g_proxy = nullptr;
    ObjectContainer_Remove(proxy);
}

DebugCallback* PopFront() {
    DebugCallback* r = g_head;
    if (!r) return nullptr;
    g_head = r->next;
    if (!g_head) g_tail = nullptr;
    return r;
}

}  // namespace

void DebugCallbacks_SetJsonParser(DebugJsonParser parser) { g_parser = parser; }

bool DebugButtonCallback_Queue(const RValue* callable, char* text) {
    auto* record = new DebugCallback();
    if (text) {
        const bool parsed = g_parser && g_parser(text, &record->argument);
        std::free(text);
        if (!parsed) {
            SystemConsole.Output("Debug button callback not queued: its argument is not JSON\n");
            delete record;
            return false;
        }
    } else {
        RValue_InitReal(&record->argument, 0);
    }
    RValue_Copy(&record->callable, callable);
    Hold(&record->callable);
    Hold(&record->argument);
    if (g_tail) g_tail->next = record;
    else g_head = record;
    g_tail = record;
    return true;
}

void DebugCallbacks_Run() {
    ZZObjectBase* global = GC_GetGlobalObject();
    while (DebugCallback* record = PopFront()) {
        struct Done {
            DebugCallback* record;
            ~Done() {
                delete record;
                if (!g_head) LetGo();
            }
        } done{record};
        RValue result;
        RValue_InitUnset(&result);
        struct Release {
            RValue* v;
            ~Release() { RValue_Release(v); }
        } release{&result};
        RValue* args[1] = {&record->argument};
        Method_CallValue(global, global, result, 1, record->callable, args);
    }
}

int32_t DebugCallbacks_Count() {
    int32_t n = 0;
    for (const DebugCallback* r = g_head; r; r = r->next) ++n;
    return n;
}

void DebugCallbacks_Clear() {
    while (DebugCallback* record = PopFront()) delete record;
    LetGo();
}
