// The references of the game's compiled code: variables, builtins and code
// entries, bound by the runner while the data file loads.
#pragma once
#include "runner/code/link_table.h"
#include "runner/core/object.h"
#include "runner/core/value.h"

extern CodeLinkBuiltinRef b_show_debug_message;

// Code entries, by code index (the data file's GLOB and SCPT name these).
enum GameCode : int32_t {
    kCode_GlobalScript_boot = 0,
    kGameCodeCount
};

RValue* kvl_GlobalScript_boot(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc, RValue** argv);
