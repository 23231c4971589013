// What the ds builtin families share: finding the container an id argument
// names (through the id reader, which raises the incorrect-type and
// invalid-reference errors) and setting results. Internal to io.
#pragma once
#include <cstdint>

#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_ids.h"

// The container of `kind` in argument `index`, null after the reader raised.
template <class T>
T* Ds_Arg(const RValue* args, int32_t index, int32_t kind) {
    const int32_t id = Ds_ReadId(args, index, kind, true);
    return id < 0 ? nullptr : static_cast<T*>(Ds_Table(kind)->slots[id]);
}

// The result becomes a string of the text, which is freed (null: the empty string).
inline void Ds_SetTextTaken(RValue& result, char* text) {
    RValue_SetStringCopy(&result, text ? text : "");
    if (text) KV_FREE(text);
}

// A new container's id as a reference of its kind.
inline void Ds_SetId(RValue& result, int32_t kind, int32_t id) {
    RValue_Release(&result);
    RValue_InitRef(&result, Ds_RefType(kind), id);
}
