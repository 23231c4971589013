// Makers of the value layer's support objects: accessor objects, function
// objects and the plain struct prototype. They stand on the object model's
// pools, the collector's object container, the struct runtime and the
// variable-name table.
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/value_objects.h"
#include "runner/core/variables.h"

namespace {

ZZObjectBase* g_plainStructPrototype = nullptr;

void SetAccessorPart(ZZObjectBase* accessor, int32_t id, void* p) {
    RValue* cell = accessor->GetVarRefForWrite(id);
    RValue_Release(cell);
    cell->ptr = p;
    cell->flags = 0;
    cell->kind = KIND_PTR;
}

}  // namespace

ZZObjectBase* Accessor_Create(ZZObjectBase* store, KVLScriptFunction getter, KVLScriptFunction setter) {
    ZZObjectBase* accessor = Struct_AllocPooled(3, KIND_UNSET, OBJECT_KIND_ACCESSOR);
    accessor->prototype = nullptr;
    GC_WriteBarrier(accessor, JS_GetFunctionPrototype());
    accessor->flags |= 1;
    accessor->className = "Property";
    JS_SetDefaultPropertyHooks(accessor);
    SetAccessorPart(accessor, 0, store);
    SetAccessorPart(accessor, 1, reinterpret_cast<void*>(getter));
    SetAccessorPart(accessor, 2, reinterpret_cast<void*>(setter));
    return accessor;
}

ZZObjectBase* Method_NewFunctionObject() {
    ZZObjectBase* prototype = JS_GetFunctionPrototype();
    ZZObjectBase* object = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    object->flags |= 1;
    object->className = "[[Method]]";
    object->prototype = prototype;
    GC_WriteBarrier(object, prototype);
    object->getOwnPropertyHook = JS_DefaultGetOwnProperty;
    ObjectContainer_Add(object);
    return object;
}

void Struct_InitObjectPrototype(ZZObjectBase* object) {
    object->flags |= 1;
    object->className = "Object";
    JS_SetDefaultPropertyHooks(object);
    if (!g_plainStructPrototype) {
        ZZObjectBase* p = Struct_AllocPooled(1, KIND_UNSET, OBJECT_KIND_STRUCT);
        p->flags |= 1;
        p->prototype = nullptr;
        p->className = "___struct___";
        p->objectKind = kObjectKindSharedPrototype;
        RValue method;
        Struct_NewTextMethod(&method);
        GC_PushRoot(p);
        RValue* cell = p->GetVarRefForWrite(Variable_FindOrAddId("toString"));
        RValue_Assign(cell, &method);
        cell->flags = 6;  // configurable and writable, not enumerable
        GC_PopRoots(1);
        RValue_Release(&method);
        p->getOwnPropertyHook = JS_DefaultGetOwnProperty;
        ObjectContainer_Add(p);
        g_plainStructPrototype = p;
    }
    object->prototype = g_plainStructPrototype;
    GC_WriteBarrier(object, g_plainStructPrototype);
}

void Struct_ForgetObjectPrototype() { g_plainStructPrototype = nullptr; }

ZZObjectBase* Struct_ObjectPrototype() { return g_plainStructPrototype; }
