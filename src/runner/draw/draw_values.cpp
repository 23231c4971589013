#include "runner/draw/draw_values.h"

#include <cstdarg>

#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/value.h"
#include "runner/vm/vm_ops.h"

void RValue_CopyRefCountedAlt(RValue* destination, const RValue* source) { RValue_CopyRefCounted(destination, source); }

void RValue_CreateMixedArray(RValue* result, int32_t count, ...) {
    ArrayRecord* a = Array_New();
    result->arr = a;
    result->flags = 0;
    result->kind = KIND_ARRAY;
    if (count <= 0 || !Array_Resize(a, count)) return;
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count; ++i) {
        const double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        RValue* element = Array_ElementPtr(a, i);
        if (text) {
            RValue_SetStringCopy(element, text);
        } else {
            RValue_Release(element);
            element->real = real;
            element->flags = 0;
            element->kind = KIND_REAL;
        }
    }
    va_end(args);
}
