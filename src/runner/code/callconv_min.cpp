// Least implementation of the calling convention pieces construction needs.
#include "runner/code/callconv_min.h"

#include "runner/code/error.h"
#include "runner/code/scripts.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value_helpers.h"
#include "runner/core/value_objects.h"

int32_t g_PendingNewCounter = 0;

void Script_ConstructorPrologue(ZZObjectBase* newStruct, ZZObjectBase* statics) {
    if (--g_PendingNewCounter < 0)
        Error_Raise("calling a constructor directly - constructors should only be called using new\n");
    if (!newStruct) return;
    newStruct->prototype = statics;
    if (statics) GC_WriteBarrier(newStruct, statics);
}

void Method_Create(RValue* out, KVLScriptFunction fn, ZZObjectBase* boundSelf) {
    auto* m = new CScriptRef(0, KIND_UNSET);
    RValue_InitObject(out, m);
    if (boundSelf) {
        RValue_InitObject(&m->boundSelf, boundSelf);
        GC_WriteBarrier(m, boundSelf);
    }
    m->function = fn;
    CScript* script = Script_FindByFunction(reinterpret_cast<const void*>(fn));
    if (!script) return;
    if (static_cast<uint32_t>(script->codeIndex) & 0x80000000u) m->flags |= OBJECT_FLAG_METHOD_RUNTIME;
    if (!script->statics) {
        script->statics = Method_NewFunctionObject();
        script->statics->className = script->name;
    }
    m->statics = script->statics;
    GC_WriteBarrier(m, script->statics);
}
