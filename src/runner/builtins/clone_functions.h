// Deep copies of values (variable_clone) in two passes.
//
// The copy pass rebuilds arrays, plain structs and methods down to a depth and
// shares everything else. It remembers each array and object it has copied in
// a memo, so that a source reached twice (shared, or a cycle) gives the same
// copy, and records source -> copy of every copied holder, struct and method
// in a clone map. The fix-up pass then walks the copy and rebinds the methods
// found there from the objects they were bound to onto those objects' copies.
//
// Depth: a value met with a depth of 0 or more is copied, its contents with
// depth - 1; below 0 it is shared. Neither pass follows arrays and structs
// nested deeper than kValueMaxNesting, whatever the depth: there each raises
// "variable_clone :: arrays and structs nested deeper than <limit>". The memo is
// one process-wide map, emptied after every copy pass: main thread only, and
// copies do not nest.
#pragma once
#include <cstdint>
#include <span>

#include "runner/base/hashmap.h"
#include "runner/code/builtins.h"
#include "runner/core/value.h"

class ZZObjectBase;

constexpr int32_t VARIABLE_CLONE_DEFAULT_DEPTH = 128;

// The copy pass: result (released first) becomes the copy of source.
// Vectors, accessors, null and iterators leave result as it was. Unset raises
// "variable_clone :: argument is unset"; a static struct "variable_clone():
// Unable to clone a static structure"; instances, ds proxies and the other
// kinds of object are shared after "variable_clone(): Trying to clone
// unsupported object type - object will only be shallow copied\n" on the game
// console.
void VariableClone_Copy(RValue* result, ZZObjectBase* self, ZZObjectBase* other, const RValue* source, int32_t depth,
                        PtrPtrMap* cloneMap);
// Empties the memo (after each copy pass, before the fix-up).
void VariableClone_ClearMemo();
// The fix-up pass over a copied value: arrays and objects with a depth above
// 0 are walked once each (visited), and every method met whose bound self is
// a struct the clone map knows is bound to that struct's copy.
void Fixup_Scriptrefs(const RValue* value, int32_t depth, PtrPtrMap* cloneMap, PtrSet* visited);

// variable_clone, in the order of the miscellaneous family.
std::span<const BuiltinFunctionEntry> CloneFunctions_Builtins();
