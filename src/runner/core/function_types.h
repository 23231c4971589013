// The signatures of compiled functions, as values, objects and code entries
// hold them.
#pragma once
#include <cstdint>

struct RValue;
class ZZObjectBase;

// Object events and room creation code take self and other; scripts,
// functions, methods and constructors also take the result and their
// arguments as pointers, which they never release.
using KVLEventFunction = void (*)(ZZObjectBase* self, ZZObjectBase* other);
using KVLScriptFunction = RValue* (*)(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc,
                                      RValue** args);
