// The collector's context stack where callers can reach it inline: every
// builtin called from bytecode pushes a null root and restores the count.
#pragma once
#include <cstdint>

class ZZObjectBase;

struct GCContextStack {
    ZZObjectBase** entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    bool open = false;  // the collector is enabled: pushes are kept
};
extern GCContextStack g_GCContextStack;

void GC_PushRoot(ZZObjectBase* object);

// GC_PushRoot without a call while the stack has room.
inline void GCContextStack_PushInline(ZZObjectBase* object) {
    GCContextStack& s = g_GCContextStack;
    if (s.open && s.count < s.capacity) [[likely]]
        s.entries[s.count++] = object;
    else
        GC_PushRoot(object);
}
// GCContextStack_Count and GCContextStack_Restore, inline.
inline int32_t GCContextStack_CountInline() { return g_GCContextStack.count; }
inline void GCContextStack_RestoreInline(int32_t n) {
    if (n >= 0 && n < g_GCContextStack.count) g_GCContextStack.count = n;
}
