// A literal made on every call leaked a string record each time: texts of the
// code are "text"_k (one record per distinct text); a Value is never made
// from a bare C string.
#include "kvl/kvl.h"

KVL_SCRIPT(kvl_Script_greet) {
    kvl::Frame f(self, other, result);
#ifdef KVL_MISTAKE
    kvl::Value greeting = "hello";
#else
    kvl::Value greeting = "hello"_k;
#endif
    return f.Return(greeting);
}
