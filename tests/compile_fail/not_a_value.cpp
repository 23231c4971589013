// Nothing C++ converts on its own becomes a value: a pointer (an argument
// vector's element, a function) made the bool true, a character a number.
#include "kvl/kvl.h"

CodeLinkVarRef v_hp{"hp", 100000};
CodeLinkBuiltinRef b_show_debug_message{"show_debug_message", 0};

KVL_SCRIPT(kvl_Script_first) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
#if KVL_MISTAKE == 1
    kvl::Value a = argv[0];
#elif KVL_MISTAKE == 2
    f.Self(v_hp) = argv[0];
#elif KVL_MISTAKE == 3
    f.Call(b_show_debug_message, argv[0]);
#elif KVL_MISTAKE == 4
    kvl::Value a = nullptr;
#elif KVL_MISTAKE == 5
    kvl::Value a = kvl_Script_first;
#elif KVL_MISTAKE == 6
    kvl::Value a = 'a';
#elif KVL_MISTAKE == 7
    kvl::Value a = args[0] + self;
#else
    kvl::Value a = args[0];
    f.Self(v_hp) = args[0];
    f.Call(b_show_debug_message, args[0]);
#endif
    return f.Return(a);
}
