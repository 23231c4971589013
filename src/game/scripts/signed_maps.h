// What the signed map files offer outside their file.
#pragma once
#include "kvl/kvl.h"

// The key of the buffer cipher that the signed map files go through, made
// with string_build as the save and the load make it.
kvl::Value SignedMap_CipherKey(kvl::Frame& f);
