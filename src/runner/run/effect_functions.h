// The fx_* builtins and the layer effect builtins (layer_set_fx and its
// family), registered in the resource builtins' order. Main thread only.
#pragma once
#include <span>

#include "runner/code/builtins.h"

std::span<const BuiltinFunctionEntry> EffectFunctions_Builtins();
