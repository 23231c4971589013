// The KVL literal reader's scan, for the fuzz target and the benchmark.
#pragma once
#include "runner/core/buffer.h"
#include "runner/core/value.h"

namespace plume {

// The statements from the buffer's position while it is below `end` (an
// end position; NaN reads nothing) into a new struct in `root`, which holds
// nothing counted on entry. Raises a Failure for text the grammar refuses,
// leaving the position where the scan stopped.
void ReadKvlLiteral(IBuffer* b, double end, RValue* root);

}  // namespace plume
