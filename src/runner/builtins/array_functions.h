// The array builtins: creation and length, element access and store in builtin
// form (with the internal forms compiled code uses for chained and
// two-dimensional indexing), push, pop, shift, insert, delete, resize, copy,
// concatenation and deep equality.
//
// They change the record their argument holds, in place, whatever the
// copy-on-write option says; storage never shrinks, and what a shortening
// leaves in the vacated slots (undefined, unset or 0) shows again when the
// array is lengthened within its capacity. Argument 0 of the get and set forms
// may be an element reference; it is followed only while it names a live
// element (ElementRef_Follow).
#pragma once
#include <span>

#include "runner/code/builtins.h"

// This family's builtins with their registered argument counts, in no
// particular order (ValueFunctions_Register puts them in theirs).
std::span<const BuiltinFunctionEntry> ArrayFunctions_Builtins();

// A size or length argument read whole (negative ones stay negative, for the
// caller's "0 or less"); a number no int holds (2^40, NaN) raises "<builtin>
// :: invalid size <value as given>" and answers false.
bool Array_SizeArg(const char* builtin, const RValue* args, int32_t index, int32_t* size);

// The body of array_set without its count test, for compiled code: target
// holds an array or an element reference; a negative index raises.
void Array_SetChecked(RValue* target, int32_t index, RValue* value);
