#include "runner/io/debug_callbacks.h"

#include <cstdlib>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/gc.h"
#include "runner/core/gc_root_proxy.h"
#include "runner/core/object.h"
#include "runner/core/value_helpers.h"
#include "runner/io/json.h"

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

// Keeps what the queue holds alive while anything is queued: the proxy sits
// in the object container from the first queued call until the queue empties.
GCRootProxy* g_proxy = nullptr;

void MarkQueue(GCRootProxy* proxy) {
    for (const DebugCallback* r = g_head; r; r = r->next) {
        GC_MarkValue(&r->callable, proxy);
        GC_MarkValue(&r->argument, proxy);
    }
}

void Hold(const RValue* value) {
    GCRootProxy* proxy = GCRootProxy_Ensure(&g_proxy, MarkQueue);
    if (RValue_GetKind(value) == KIND_OBJECT && value->obj) GC_WriteBarrier(proxy, value->obj);
}

void LetGo() { GCRootProxy_LetGo(&g_proxy); }

DebugCallback* PopFront() {
    DebugCallback* r = g_head;
    if (!r) return nullptr;
    g_head = r->next;
    if (!g_head) g_tail = nullptr;
    return r;
}

}  // namespace

bool DebugButtonCallback_Queue(const RValue* callable, char* text) {
    KV_ASSERT(Thread_IsMain());
    auto* record = new DebugCallback();
    if (text) {
        const bool parsed = Json_ParseText(&record->argument, text, nullptr);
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
    KV_ASSERT(Thread_IsMain());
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
        const RValueReleaser release{&result};
        RValue* args[1] = {&record->argument};
        Method_CallValue(global, global, result, 1, record->callable, args);
    }
}

int32_t DebugCallbacks_Count() {
    KV_ASSERT(Thread_IsMain());
    int32_t n = 0;
    for (const DebugCallback* r = g_head; r; r = r->next) ++n;
    return n;
}

const RValue* DebugCallbacks_Argument(int32_t index) {
    KV_ASSERT(Thread_IsMain());
    const DebugCallback* r = g_head;
    for (; r && index > 0; --index) r = r->next;
    return r && index == 0 ? &r->argument : nullptr;
}

void DebugCallbacks_Clear() {
    KV_ASSERT(Thread_IsMain());
    while (DebugCallback* record = PopFront()) delete record;
    LetGo();
}
