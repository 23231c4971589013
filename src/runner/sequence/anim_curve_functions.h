// The animcurve_* builtins: make, find, test and destroy animation curves,
// reach their channels and evaluate them. Registered in the resource
// builtins' order. Main thread only.
#pragma once
#include <span>

#include "runner/code/builtins.h"

class CAnimCurve;

std::span<const BuiltinFunctionEntry> AnimCurveFunctions_Builtins();

// A curve argument: a struct answers its curve when it is one (null for any
// other struct); anything else is an index (a curve reference or a number),
// which raises the invalid-reference error outside the table's capacity; an
// empty slot answers null.
CAnimCurve* AnimCurve_FromArgument(const RValue* args, int32_t index);
