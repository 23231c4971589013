// Forms that compiled and did nothing the script means: an element of a
// copy assigned (`kvl::At(arr, 0) = 9` changed nothing), a value assigned or
// stepped in the middle of an expression (another operand may read it first
// or after), a call's result assigned to.
#include "kvl/kvl.h"

CodeLinkBuiltinRef b_max{"max", 0};

KVL_SCRIPT(kvl_Script_fill) {
    kvl::Frame f(self, other, result);
    kvl::Value arr = f.Array(1, 2);
    kvl::Value n = 0;
#if KVL_MISTAKE == 1
    kvl::At(arr, 0) = 9;
#elif KVL_MISTAKE == 2
    f.Call(b_max, 1, 2) = 9;
#elif KVL_MISTAKE == 3
    kvl::Value m = (n = 5);
#elif KVL_MISTAKE == 4
    kvl::Value m = (n += 1);
#elif KVL_MISTAKE == 5
    kvl::Value m = n++;
#elif KVL_MISTAKE == 6
    kvl::Value m = ++n;
#else
    kvl::Value first = kvl::At(arr, 0);
    n = first;
    n += 1;
    n++;
    ++n;
#endif
    return f.Return(n);
}
