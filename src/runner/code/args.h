// Argument readers: how builtins (and native extensions) read their argument
// vector. Each reader takes the vector and a 0-based index, accepts the kinds
// that make sense for its target type, converts them, and otherwise raises a
// message naming the current builtin ("Unknown Function" when none), the
// argument and the kind found. Messages count arguments from 1, except those
// of ZZGArray and ZZGMethod, which give the 0-based index.
//
// Error_Raise throws on the main thread; where it returns (errors suppressed,
// another thread) the reader returns its failure value and the caller goes
// on. The reference readers then return -1, so that a caller that stops on a
// negative index never indexes its table with a bad one.
//
// Texts made for non-string arguments and method values made for function ids
// live in the frame arena until its next reset.
#pragma once
#include <cstdint>
#include <type_traits>

#include "runner/code/builtins.h"
#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/core/value_convert.h"

struct ArrayRecord;
class CInstance;
class ZZObjectBase;

// number above 0.5; ptr and struct not null; int32, int64 and ref above 0;
// bool not 0; undefined false. Strings are refused, even "true".
bool ZZGB(const RValue* args, int32_t index);
// Numbers read inline; every other kind through the _Slow forms.
//
// Numbers and bools; text starting with a digit or with "-" and a digit;
// instance ids; int32, int64 and ref.
float ZZGF_Slow(const RValue* args, int32_t index);
inline float ZZGF(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    return v->kind == KIND_REAL ? static_cast<float>(v->real) : ZZGF_Slow(args, index);
}
// As ZZGF, but text must start with a digit and instances are refused.
double ZZGR_Slow(const RValue* args, int32_t index);
// ZZGR of one value held elsewhere (a vector of pointers); `index` is the
// position its error text names.
double ZZGR_At(const RValue* value, int32_t index);
inline double ZZGR(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    return v->kind == KIND_REAL ? v->real : ZZGR_Slow(args, index);
}
// Numbers and bools truncated to 64 bits with the low 32 bits kept; text
// starting with a digit; instance ids; the low 32 bits of int32, int64 and ref.
int32_t ZZGI32_Slow(const RValue* args, int32_t index);
inline int32_t ZZGI32(const RValue* args, int32_t index) {
    const RValue* v = &args[index];
    return v->kind == KIND_REAL ? static_cast<int32_t>(static_cast<uint64_t>(Double_TruncToInt64(v->real)))
                                : ZZGI32_Slow(args, index);
}
// As ZZGI32, except that a negative number goes through a signed 32-bit
// truncation first (so -1 reads 0xFFFFFFFF).
uint32_t ZZGU32(const RValue* args, int32_t index);
// Numbers and bools truncated; text starting with a digit (hexadecimal text
// read as a 64-bit integer); instance ids; int32 and ref sign-extended; int64.
int64_t ZZGI64(const RValue* args, int32_t index);
// A size or count: the kinds ZZGI32 reads, truncated toward zero but never
// wrapped. True with the value when it is a finite number in minimum ..
// maximum; false for anything else (NaN, an infinity, a number out of range),
// the caller then raising its own message with ZZGNumberText.
bool ZZGSize(const RValue* args, int32_t index, int64_t minimum, int64_t maximum, int64_t* value);
// An argument as a message shows the value the script gave: a number as its
// shortest text ("1e+300", "4294967297", "NaN"), anything else as ZZGS does.
// Valid until the frame arena's next reset.
const char* ZZGNumberText(const RValue* args, int32_t index);
// A ptr value's pointer; null for anything else.
void* ZZGPtr(const RValue* args, int32_t index);
// Numbers truncated (bools refused); the payload of ptr and int64; int32 and
// ref sign-extended; -1 for anything else.
intptr_t ZZGPtrOrReal(const RValue* args, int32_t index);
// A string's text (empty for no record); the display form of numbers, arrays,
// ptr, undefined, structs, int32, int64, bool and ref, in the frame arena; the
// empty text for anything else.
const char* ZZGS(const RValue* args, int32_t index);
// The record of an array value; with refuseImmutable an immutable array is
// refused. Null when refused.
ArrayRecord* ZZGArray(const RValue* args, int32_t index, bool refuseImmutable);
// The object of a value whose whole kind word is struct, unless it is an
// instance; null when refused.
ZZObjectBase* ZZGStruct(const RValue* args, int32_t index);
// A callable argument: a method value comes back as the argument itself; a
// function id (number, int32, int64, bool, or a script reference) becomes an
// unbound method value in the frame arena. Null when not callable.
RValue* ZZGMethod(RValue* args, int32_t index, CInstance* self, CInstance* other);

// The method builtin (method(context, function)) through which ZZGMethod turns
// a function id into a method value. The method builtins install it when they
// register; until then a function id reads as an undefined value. Null
// uninstalls.
void ZZGMethod_SetMethodBuiltin(BuiltinFunction method);

// A reference argument of the given type: a reference of that type gives its
// whole payload (index in the low 32 bits); undefined, structs and references
// of another type give -1 and, unless quiet, "incorrect type ... expecting a
// <type name>"; anything else is read with ZZGI32, so numbers serve as indices.
int64_t ZZGRefIndex_Slow(const RValue* args, int32_t index, int32_t type, bool quiet);
inline int64_t ZZGRefIndex(const RValue* args, int32_t index, int32_t type, bool quiet) {
    const RValue* v = &args[index];
    return v->kind == KIND_REF && RefValue_Type(v->i64) == type ? v->i64 : ZZGRefIndex_Slow(args, index, type, quiet);
}

// Raises "%s argument %d invalid reference to (%s) - requested %d max is %d"
// and returns -1 (ZZGRef's refusal).
int32_t ZZGRef_Invalid(int32_t index, int32_t type, int32_t requested, int32_t maximum);

// The index of a reference argument, checked unless skipCheck: an index below
// 0, not below maximum, or whose entry of table is null is refused with the
// invalid-reference message, and the result is then -1. table is a pointer
// table (T* const*) or nullptr for no entry test.
template <class Table>
int32_t ZZGRef(const RValue* args, int32_t index, int32_t type, int32_t maximum, Table table, bool skipCheck,
               bool quiet) {
    const auto ref = static_cast<int32_t>(static_cast<uint32_t>(ZZGRefIndex(args, index, type, quiet)));
    if (skipCheck) return ref;
    bool valid = ref >= 0 && ref < maximum;
    if constexpr (!std::is_null_pointer_v<Table>) valid = valid && (!table || table[ref] != nullptr);
    return valid ? ref : ZZGRef_Invalid(index, type, ref, maximum);
}

// Answers whether a reference index names a live resource.
using RefValidator = bool (*)(int32_t index);
// The index of a reference argument; unless skipCheck, or with no validator,
// one the validator refuses raises "%s argument %d invalid reference to (%s) -
// requested %d" and the result is -1.
int32_t ZZGRefChecked(const RValue* args, int32_t index, int32_t type, RefValidator validator, bool skipCheck,
                      bool quiet);

// Raises "%s() must be called in an instance context" unless self is an
// instance; the answer lets the caller stop when the error returns.
bool Instance_RequireContext(CInstance* self);
