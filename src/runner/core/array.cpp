// Array records as far as values need them.
#include "runner/core/array.h"

#include "runner/core/memory.h"

bool g_CopyOnWrite = true;
ZZObjectBase* g_CurrentArrayOwner = nullptr;

ArrayRecord* Array_New() {
    ArrayRecord* a = new ArrayRecord{};
    if (g_CopyOnWrite) a->refCount = 1;
    return a;
}

void ArrayRecord_Free(ArrayRecord* a) {
    if (!a) return;
    for (int32_t i = 0; i < a->length; ++i) RValue_Release(&a->elements[i]);
    if (a->elements) KV_FREE(a->elements);
    delete a;
}

void ArrayRecord_FreeUnshared(ArrayRecord* a) {
    if (!a) return;
    for (int32_t i = 0; i < a->length; ++i) {
        RValue* e = &a->elements[i];
        if (RValue_GetKind(e) == KIND_ARRAY) {
            ArrayRecord_FreeUnshared(e->arr);
            e->arr = nullptr;
        }
    }
    ArrayRecord_Free(a);
}

int32_t RValue_ArrayLength(const RValue* v) {
    if (RValue_GetKind(v) != KIND_ARRAY || !v->arr) return -1;
    return v->arr->length;
}
