#include "runner/code/args.h"

#include <cmath>
#include <cstring>

#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/code/js_convert.h"
#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_text.h"

namespace {

BuiltinFunction g_methodBuiltin = nullptr;

const char* BuiltinName() { return Function_GetRecordName(g_CurrentBuiltin); }

// The number readers' refusal: "%s argument %d incorrect type (%s) expecting a <what>".
void TypeError(const RValue* v, int32_t index, const char* expecting) {
    Error_Raise("%s argument %d incorrect type (%s) expecting a %s", BuiltinName(), index + 1, RValue_KindName(v),
                expecting);
}

bool IsInstance(const RValue* v) {
    return RValue_GetKind(v) == KIND_OBJECT && v->obj && v->obj->objectKind == OBJECT_KIND_INSTANCE;
}
int32_t InstanceId(const RValue* v) { return Instance_IdOf(v->obj); }
int32_t Low32(const RValue* v) { return static_cast<int32_t>(static_cast<uint32_t>(v->i64)); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Text that the number readers hand to the object runtime's conversion.
bool StartsWithDigit(const RValue* v) { return v->str && v->str->text && IsDigit(v->str->text[0]); }
bool StartsWithNumber(const RValue* v) {
    if (!v->str || !v->str->text) return false;
    const char* t = v->str->text;
    return IsDigit(t[0]) || (t[0] == '-' && IsDigit(t[1]));
}

// The number a text converts to, read again by the same reader. Text that is
// not a number as a whole is refused: the conversion's failure mark (the int64
// maximum) is no value the script gave.
template <class Read>
auto ReadConvertedText(const RValue* v, int32_t index, const char* expecting, bool forceInt64, Read read)
    -> decltype(read(v)) {
    RValue number;
    if (JS_ToNumber(&number, v, forceInt64) != JS_CONVERT_OK) {
        TypeError(v, index, expecting);
        return 0;
    }
    return read(&number);
}

float ReadF(const RValue* v, int32_t index) {
    switch (RValue_GetKind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return static_cast<float>(v->real);
    case KIND_STRING:
        if (!StartsWithNumber(v)) break;
        return ReadConvertedText(v, index, "Number (ZZGF)", false, [index](const RValue* n) { return ReadF(n, index); });
    case KIND_OBJECT:
        if (!IsInstance(v)) break;
        return static_cast<float>(InstanceId(v));
    case KIND_INT32:
    case KIND_REF:
        return static_cast<float>(Low32(v));
    case KIND_INT64:
        return static_cast<float>(v->i64);
    default:
        break;
    }
    TypeError(v, index, "Number (ZZGF)");
    return 0;
}

double ReadR(const RValue* v, int32_t index) {
    switch (RValue_GetKind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return v->real;
    case KIND_STRING:
        if (!StartsWithDigit(v)) break;
        return ReadConvertedText(v, index, "Number (ZZGR)", false, [index](const RValue* n) { return ReadR(n, index); });
    case KIND_INT32:
    case KIND_REF:
        return Low32(v);
    case KIND_INT64:
        return static_cast<double>(v->i64);
    default:
        break;
    }
    TypeError(v, index, "Number (ZZGR)");
    return 0;
}

int32_t ReadI32(const RValue* v, int32_t index) {
    switch (RValue_GetKind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Double_TruncToInt64(v->real))));
    case KIND_STRING:
        if (!StartsWithDigit(v)) break;
        return ReadConvertedText(v, index, "Number (ZZGI32)", false,
                                 [index](const RValue* n) { return ReadI32(n, index); });
    case KIND_OBJECT:
        if (!IsInstance(v)) break;
        return InstanceId(v);
    case KIND_INT32:
    case KIND_INT64:
    case KIND_REF:
        return Low32(v);
    default:
        break;
    }
    TypeError(v, index, "Number (ZZGI32)");
    return 0;
}

uint32_t ReadU32(const RValue* v, int32_t index) {
    switch (RValue_GetKind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        if (v->real < 0) return static_cast<uint32_t>(Double_TruncToInt32(v->real));
        return static_cast<uint32_t>(static_cast<uint64_t>(Double_TruncToInt64(v->real)));
    case KIND_STRING:
        if (!StartsWithDigit(v)) break;
        return ReadConvertedText(v, index, "Number (ZZGU32)", false,
                                 [index](const RValue* n) { return ReadU32(n, index); });
    case KIND_OBJECT:
        if (!IsInstance(v)) break;
        return static_cast<uint32_t>(InstanceId(v));
    case KIND_INT32:
    case KIND_INT64:
    case KIND_REF:
        return static_cast<uint32_t>(v->i64);
    default:
        break;
    }
    TypeError(v, index, "Number (ZZGU32)");
    return 0;
}

int64_t ReadI64(const RValue* v, int32_t index) {
    switch (RValue_GetKind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        return Double_TruncToInt64(v->real);
    case KIND_STRING:
        if (!StartsWithDigit(v)) break;
        return ReadConvertedText(v, index, "Number", true, [index](const RValue* n) { return ReadI64(n, index); });
    case KIND_OBJECT:
        if (!IsInstance(v)) break;
        return InstanceId(v);
    case KIND_INT32:
    case KIND_REF:
        return Low32(v);
    case KIND_INT64:
        return v->i64;
    default:
        break;
    }
    TypeError(v, index, "Number");
    return 0;
}

}  // namespace

bool ZZGB(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case KIND_REAL:
        return v->real > 0.5;
    case KIND_PTR:
    case KIND_OBJECT:
        return v->ptr != nullptr;
    case KIND_INT32:
    case KIND_REF:
        return Low32(v) > 0;
    case KIND_INT64:
        return v->i64 > 0;
    case KIND_BOOL:
        return v->real != 0;
    case KIND_UNDEFINED:
        return false;
    default:
        break;
    }
    TypeError(v, index, "Boolean (ZZGB)");
    return false;
}

float ZZGF_Slow(const RValue* args, int32_t index) { return ReadF(&args[index], index); }
double ZZGR_Slow(const RValue* args, int32_t index) { return ReadR(&args[index], index); }
double ZZGR_At(const RValue* value, int32_t index) { return ReadR(value, index); }
int32_t ZZGI32_Slow(const RValue* args, int32_t index) { return ReadI32(&args[index], index); }
uint32_t ZZGU32(const RValue* args, int32_t index) { return ReadU32(&args[index], index); }
int64_t ZZGI64(const RValue* args, int32_t index) { return ReadI64(&args[index], index); }

void* ZZGPtr(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    if (RValue_GetKind(v) == KIND_PTR) return v->ptr;
    TypeError(v, index, "Pointer");
    return nullptr;
}

intptr_t ZZGPtrOrReal(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case KIND_REAL:
        return static_cast<intptr_t>(Double_TruncToInt64(v->real));
    case KIND_PTR:
    case KIND_INT64:
        return static_cast<intptr_t>(v->i64);
    case KIND_INT32:
    case KIND_REF:
        return Low32(v);
    default:
        break;
    }
    TypeError(v, index, "Number or Pointer");
    return -1;
}

bool ZZGSize(const RValue* args, int32_t index, int64_t minimum, int64_t maximum, int64_t* value) {
    const RValue* v = &args[index];
    double number;
    switch (RValue_GetKind(v)) {
    case KIND_REAL:
    case KIND_BOOL:
        number = std::trunc(v->real);
        break;
    case KIND_INT64:
        if (v->i64 < minimum || v->i64 > maximum) return false;
        *value = v->i64;
        return true;
    case KIND_STRING:
        if (StartsWithDigit(v))
            return ReadConvertedText(v, index, "Number (ZZGI32)", false,
                                     [&](const RValue* n) { return ZZGSize(n, 0, minimum, maximum, value); });
        number = ZZGI32(args, index);  // refused with the reader's own message
        break;
    default:
        // Instance ids, int32 and refs hold 32 bits already.
        number = ZZGI32(args, index);
        break;
    }
    if (!(number >= double(minimum) && number <= double(maximum))) return false;
    *value = int64_t(number);
    return true;
}

const char* ZZGNumberText(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    if (RValue_GetKind(v) != KIND_REAL) return ZZGS(args, index);
    char text[64];
    const char* end = Number_ToShortestText(text, v->real, 0, sizeof text);
    if (!end) return "";
    auto* copy = static_cast<char*>(Nursery_Alloc(uint32_t(end - text) + 1));
    if (!copy) return "";
    std::memcpy(copy, text, size_t(end - text) + 1);
    return copy;
}

const char* ZZGS(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case KIND_STRING:
        return RValue_StringText(v);
    case KIND_REAL:
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_UNDEFINED:
    case KIND_OBJECT:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
    case KIND_REF: {
        TextBlock block;
        block.start = static_cast<char*>(KV_ALLOC(16, true));
        if (!block.start) return "";
        block.pos = block.start;
        block.capacity = 16;
        RValue_AppendText(&block.pos, &block.start, &block.capacity, v);
        if (block.capacity > UINT32_MAX) return "";
        auto* text = static_cast<char*>(Nursery_Alloc(static_cast<uint32_t>(block.capacity)));
        if (!text) return "";
        std::memcpy(text, block.start, block.capacity);
        return text;
    }
    default:
        break;
    }
    TypeError(v, index, "String (ZZGS)");
    return "";
}

ArrayRecord* ZZGArray(const RValue* args, int32_t index, bool refuseImmutable) {
    const RValue* v = &args[index];
    if (RValue_GetKind(v) != KIND_ARRAY) {
        Error_Raise("%s :: argument %d is not an array", BuiltinName(), index);
        return nullptr;
    }
    if (refuseImmutable && v->arr && (v->arr->flags & ARRAY_FLAG_IMMUTABLE)) {
        Error_Raise("%s :: argument %d cannot be an immutable array", BuiltinName(), index);
        return nullptr;
    }
    return v->arr;
}

ZZObjectBase* ZZGStruct(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    if (v->kind == KIND_OBJECT && v->obj) {
        if (v->obj->objectKind != OBJECT_KIND_INSTANCE) return v->obj;
        Error_Raise("%s argument %d cannot be an instance", BuiltinName(), index + 1);
        return nullptr;
    }
    Error_Raise("%s argument %d incorrect type (%s) needs to be a struct", BuiltinName(), index + 1,
                RValue_KindName(v));
    return nullptr;
}

RValue* ZZGMethod(RValue* args, int32_t index, CInstance* self, CInstance* other) {
    RValue* v = &args[index];
    if (!Value_IsCallable(v)) {
        Error_Raise("%s :: argument %d is neither a method or a function", BuiltinName(), index);
        return nullptr;
    }
    switch (RValue_GetKind(v)) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
    case KIND_REF:  // callable only as a script reference
        break;
    default:
        return v;
    }
    RValue methodArgs[2];
    methodArgs[0].i64 = 0;
    methodArgs[0].flags = 0;
    methodArgs[0].kind = KIND_UNDEFINED;
    methodArgs[1].real = RValue_ToInt32(v);
    methodArgs[1].flags = 0;
    methodArgs[1].kind = KIND_REAL;
    auto* method = static_cast<RValue*>(Nursery_Alloc(sizeof(RValue)));
    if (!method) return nullptr;
    method->i64 = 0;
    method->flags = 0;
    method->kind = KIND_UNDEFINED;
    if (g_methodBuiltin) g_methodBuiltin(*method, self, other, 2, methodArgs);
    return method;
}

void ZZGMethod_SetMethodBuiltin(BuiltinFunction method) { g_methodBuiltin = method; }

int64_t ZZGRefIndex_Slow(const RValue* args, int32_t index, int32_t type, bool quiet) {
    const RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case KIND_UNDEFINED:
    case KIND_OBJECT:
        if (!quiet) TypeError(v, index, RefType_GetName(type));
        return -1;
    case KIND_REF: {
        const int32_t found = RefValue_Type(v->i64);
        if (found == type) return v->i64;
        if (!quiet)
            Error_Raise("%s argument %d incorrect type (%s) expecting a %s", BuiltinName(), index + 1,
                        RefType_GetName(found), RefType_GetName(type));
        return -1;
    }
    default:
        return ReadI32(v, index);
    }
}

int32_t ZZGRef_Invalid(int32_t index, int32_t type, int32_t requested, int32_t maximum) {
    Error_Raise("%s argument %d invalid reference to (%s) - requested %d max is %d", BuiltinName(), index + 1,
                RefType_GetName(type), requested, maximum);
    return -1;
}

int32_t ZZGRefChecked(const RValue* args, int32_t index, int32_t type, RefValidator validator, bool skipCheck,
                      bool quiet) {
    const auto ref = static_cast<int32_t>(static_cast<uint32_t>(ZZGRefIndex(args, index, type, quiet)));
    if (skipCheck || !validator || validator(ref)) return ref;
    Error_Raise("%s argument %d invalid reference to (%s) - requested %d", BuiltinName(), index + 1,
                RefType_GetName(type), ref);
    return -1;
}

bool Instance_RequireContext(CInstance* self) {
    if (self && Object_FromInstance(self)->objectKind == OBJECT_KIND_INSTANCE) return true;
    Error_Raise("%s() must be called in an instance context", BuiltinName());
    return false;
}
