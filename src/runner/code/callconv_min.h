// The parts of the calling convention that construction needs: the
// pending-new counter, the constructor prologue and method creation for a
// compiled function. The calling-convention module defines these; this file
// holds their least implementation until it does.
#pragma once
#include <cstdint>

#include "runner/code/code.h"
#include "runner/core/value.h"

class ZZObjectBase;

// 1 while `new` is about to run its constructor; each constructor prologue
// lowers it, so a constructor called directly finds it negative.
extern int32_t g_PendingNewCounter;

// Lowers the counter and reports a direct call; the new struct's prototype
// becomes the constructor's statics struct.
void Script_ConstructorPrologue(ZZObjectBase* newStruct, ZZObjectBase* statics);
// out becomes a new method around the compiled function, bound to boundSelf
// when it is not null.
void Method_Create(RValue* out, KVLScriptFunction fn, ZZObjectBase* boundSelf);
