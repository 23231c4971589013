// The maths, string, type and array builtins, registered by one routine in a
// fixed order: their ids (indexes in the builtin table) follow that order.
#pragma once
#include <span>

#include "runner/code/builtins.h"

// Registers every builtin of the families below that exists, in the order of
// ValueFunctions_Order(); a family's builtin missing from the order is
// registered after the ordered ones, so nothing is lost.
void ValueFunctions_Register();

// The 180 names in registration order.
std::span<const char* const> ValueFunctions_Order();

// Every family the routine draws from, for the order's check.
std::span<const std::span<const BuiltinFunctionEntry>> ValueFunctions_Families();
