// A kvl::Value copied bitwise into the caller's result slot would hand the
// caller a string the function then frees: the result is written through
// f.Return only, and a Value does not convert to a raw RValue.
#include "kvl/kvl.h"

KVL_SCRIPT(kvl_Script_name) {
    kvl::Frame f(self, other, result);
    kvl::Value s = kvl::String("text");
#ifdef KVL_MISTAKE
    *result = s;
    return result;
#else
    return f.Return(s);
#endif
}
