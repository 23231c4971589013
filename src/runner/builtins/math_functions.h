// The maths and random builtins, and the typed entries compiled code calls in
// place of the most used of them.
//
// Each entry behaves as its builtin: same arithmetic, same precision (the
// float entries compute in single precision as their builtins do), same
// draws from the runner's generator, so a game gives the same numbers whether
// a call went through the builtin table or straight to the entry.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"

// This family's builtins with their registered argument counts, in no
// particular order (ValueFunctions_Register puts them in theirs).
std::span<const BuiltinFunctionEntry> MathFunctions_Builtins();

double Math_Abs(double x);
double Math_Sign(double x);
double Math_Sin(double x);
double Math_Cos(double x);
double Math_DegToRad(double x);
double Math_Clamp(double x, double low, double high);
double Math_Random(double x);
double Math_RandomRange(double a, double b);
double Math_IRandom(int64_t n);
double Math_IRandomRange(int64_t a, int64_t b);
float Math_LengthDirX(float length, float direction);
float Math_LengthDirY(float length, float direction);
float Math_PointDirection(float x1, float y1, float x2, float y2);
// These overwrite result (releasing what it held) with a copy of one of the
// values. A value that does not read as a number raises the argument error
// naming the builtin that is current, "Unknown Function" when none is.
void Math_Max(RValue* result, int32_t count, RValue** args);
void Math_Min(RValue* result, int32_t count, RValue** args);
void Math_Choose(RValue* result, int32_t count, RValue** args);
