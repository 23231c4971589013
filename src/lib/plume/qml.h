// The QML-like reader's scan, for the fuzz target and the tests.
#pragma once
#include "kvl/kvl.h"
#include "runner/core/value.h"

namespace plume {

// The root value from the buffer's position up to its size into `root`,
// which holds nothing counted on entry; the buffer's position ends where the
// root's reading stopped, an error's included. Class names are looked up in
// `table` (a struct: name to constructor) and, with `assetFallback`, among the
// script assets the game marked as constructors; structs are made with `new`
// in the frame `f`. Raises a Failure for text the notation refuses.
void ReadQml(const kvl::Frame& f, int32_t bufferId, const kvl::Value& table, bool assetFallback, RValue* root);

}  // namespace plume
