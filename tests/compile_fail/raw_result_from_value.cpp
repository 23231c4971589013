// A raw RValue taken from a kvl::Value without a count (what a bitwise copy
// into an argument or a variable cell did) does not compile; the counted
// forms (here the runtime's, through kvl/raw.h) do.
#include "kvl/kvl.h"
#include "kvl/raw.h"

void Store(RValue* cell, const kvl::Value& v) {
#ifdef KVL_MISTAKE
    RValue copy = v;
    *cell = copy;
#else
    RValue_Assign(cell, &kvl::raw::Get(v));
#endif
}
