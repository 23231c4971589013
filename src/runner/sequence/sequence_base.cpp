#include "runner/sequence/sequence_base.h"

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/core/gc.h"
#include "runner/core/value.h"

int32_t g_SequenceChangeCounter = 1;

CSequenceBaseClass::CSequenceBaseClass() : ZZObjectBase(0, KIND_UNSET) {
    GC_RegisterObject(this);
    changeStamp = checkedStamp = g_SequenceChangeCounter++;
    objectKind = 0;
}

bool CSequenceBaseClass::IsChangedSince(int32_t stamp) {
    if (checkedStamp < g_SequenceChangeCounter) {
        RefreshChangeStamp();
        checkedStamp = g_SequenceChangeCounter;
    }
    return stamp < changeStamp;
}

void CSequenceBaseClass::MarkChanged() { changeStamp = g_SequenceChangeCounter++; }

void CSequenceBaseClass::Free(bool keepSmallMap) {
    ZZObjectBase::Free(keepSmallMap);
    delete this;
}

void CSequenceBaseClass::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

char* Sequence_CopyText(const char* text) {
    KV_ASSERT(Thread_IsMain());
    return text ? MemoryManager_StrDup(text) : nullptr;
}

void Sequence_FreeText(char** text) {
    KV_ASSERT(Thread_IsMain());
    if (*text) KV_FREE(*text);
    *text = nullptr;
}
