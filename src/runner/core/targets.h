// Target numbers: what a variable access, a with-statement or a method context
// names by a 32-bit number. 0 .. TARGET_FIRST_INSTANCE_ID - 1 is an object
// index (its instances and those of its descendants), TARGET_FIRST_INSTANCE_ID
// and above an instance id; the numbers below 0 are the special targets that
// every user of the numbering shares, and the scopes of the interpreter's
// variable references (the same field of the instruction) that only it reads.
// A negative number not named here selects nothing.
#pragma once
#include <cstdint>

enum : int32_t {
    TARGET_SELF = -1,             // the running self
    TARGET_OTHER = -2,            // the running other
    TARGET_ALL = -3,              // every instance of the current room
    TARGET_NOONE = -4,            // no instance
    TARGET_GLOBAL = -5,           // the global variables object
    TARGET_BUILTIN = -6,          // scope: a builtin variable, else self or, by the variable's flag, global
    TARGET_LOCAL = -7,            // scope: the running function's locals
    TARGET_LOCAL_OR_SELF = -8,    // scope: a local when there is one, else self or, by the variable's flag, global
    TARGET_STACKTOP = -9,         // scope: a value taken from the stack names the target
    TARGET_ARRAY_STYLE = -10,     // scope: a target value and a key taken from the stack
    TARGET_ARGUMENT_SCOPE = -13,  // scope: an argument of this or an enclosing function (the id: slot, levels)
    TARGET_NOTHING = -14,         // scope: reads nothing (reported as not set)
    TARGET_ARGUMENTS = -15,       // scope: the running function's arguments
    TARGET_STATIC = -16,          // scope: the running code entry's statics
    TARGET_FIRST_INSTANCE_ID = 100000,  // instance ids start here; below are object indexes
};

// Below 0: one of the special numbers above, or a number that selects nothing.
constexpr bool Target_IsSpecial(int32_t n) { return n < 0; }
// 0 .. TARGET_FIRST_INSTANCE_ID - 1: an object index.
constexpr bool Target_IsObjectIndex(int32_t n) { return n >= 0 && n < TARGET_FIRST_INSTANCE_ID; }
// TARGET_FIRST_INSTANCE_ID and above: an instance id.
constexpr bool Target_IsInstanceId(int32_t n) { return n >= TARGET_FIRST_INSTANCE_ID; }
