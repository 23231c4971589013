// C++ leaves the order of a function's arguments and of an overloaded
// operator's operands to the compiler; the bytecode has one order (call
// arguments and literal members last first, operators and arr[i] left to
// right). A probe printing from `f.Call(s, log("a"), log("b"))`,
// `log("c") + log("d")` and `f.Array(log("e"), log("f"))` printed badcfe built
// with g++ and abcdef with clang. An operation whose operands could give
// another result in another order does not compile: two operands that call
// something, a call beside an operand computed where it is written, a
// variable the bytecode reads before the call (kvl reads it after), a call
// added to a variable, a call hidden in a variable's or cell's maker.
#include "kvl/kvl.h"

CodeLinkVarRef v_x{"x", 100000};
CodeLinkVarRef v_a{"a", 100001};
CodeLinkVarRef v_b{"b", 100002};
CodeLinkVarRef v_list{"list", 100003};
CodeLinkVarRef r_Box{"kvl_Script_Box", 100004};
CodeLinkBuiltinRef b_max{"max", 0};

// function log(s) { global.trace += s; return s; }
KVL_SCRIPT(kvl_Script_log) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    return f.Return(args[0]);
}

KVL_SCRIPT(kvl_Script_probe) {
    kvl::Frame f(self, other, result);
#if KVL_MISTAKE == 1
    f.Call(b_max, f.Call(kvl_Script_log, "a"_k), f.Call(kvl_Script_log, "b"_k));
#elif KVL_MISTAKE == 2
    kvl::Value cd = f.Call(kvl_Script_log, "c"_k) + f.Call(kvl_Script_log, "d"_k);
#elif KVL_MISTAKE == 3
    kvl::Value ef = f.Array(f.Call(kvl_Script_log, "e"_k), f.Call(kvl_Script_log, "f"_k));
#elif KVL_MISTAKE == 4
    kvl::Value s = f.Self(v_x) + f.Call(kvl_Script_log, 1);
#elif KVL_MISTAKE == 5
    f.Call(b_max, f.Call(kvl_Script_log, 1), f.Self(v_x));
#elif KVL_MISTAKE == 6
    f.Call(b_max, f.Self(v_x) + 1, f.Call(kvl_Script_log, 1));
#elif KVL_MISTAKE == 7
    kvl::Value s = f.Struct(v_a, f.Call(kvl_Script_log, 1), v_b, f.Self(v_x));
#elif KVL_MISTAKE == 8
    kvl::Value s = f.New(r_Box, f.Call(kvl_Script_log, 1), f.Self(v_x));
#elif KVL_MISTAKE == 9
    f.CallMethod(f.Call(kvl_Script_log, 1), f.Self(v_x));
#elif KVL_MISTAKE == 10
    f.Self(v_x) += f.Call(kvl_Script_log, 1);
#elif KVL_MISTAKE == 11
    kvl::Value e = kvl::At(f.Self(v_list), f.Call(kvl_Script_log, 0));
#elif KVL_MISTAKE == 12
    if ((f.Call(kvl_Script_log, 1) < 2) == (f.Call(kvl_Script_log, 3) < 4)) f.Self(v_x) = 0;
#elif KVL_MISTAKE == 13
    f.Of(f.Call(kvl_Script_log, 1), v_x) = 0;
#elif KVL_MISTAKE == 14
    kvl::Field(f.Call(kvl_Script_log, 1).AsObject(), v_x) = 0;
#elif KVL_MISTAKE == 15
    f.SelfAt(v_list, f.Call(kvl_Script_log, 0)) = 1;
#elif KVL_MISTAKE == 16
    kvl::Value m = f.Call(kvl_Script_log, 1) - kvl::Div(f.Self(v_x), 2);
#elif KVL_MISTAKE == 17
    kvl::Value n = 0;
    f.Call(b_max, n, n += 1);
#else
    // The same, hoisted into locals in the bytecode's order, and the forms
    // whose order is kept: one call, the variables after it.
    kvl::Value b = f.Call(kvl_Script_log, "b"_k);
    kvl::Value a = f.Call(kvl_Script_log, "a"_k);
    f.Call(b_max, a, b);
    kvl::Value c = f.Call(kvl_Script_log, "c"_k);
    kvl::Value cd = c + f.Call(kvl_Script_log, "d"_k);
    kvl::Value ef = f.Array(a, f.Call(kvl_Script_log, "f"_k));
    kvl::Value s = f.Call(kvl_Script_log, 1) + f.Self(v_x);
    f.Call(b_max, f.Self(v_x), f.Call(kvl_Script_log, 1));
    kvl::Value t = f.Struct(v_a, f.Self(v_x), v_b, f.Call(kvl_Script_log, 1));
    kvl::Value u = f.New(r_Box, f.Self(v_x), f.Call(kvl_Script_log, 1));
    f.CallMethod(f.Self(v_x), f.Call(kvl_Script_log, 1));
    kvl::Value add = f.Call(kvl_Script_log, 1);
    f.Self(v_x) += add;
    kvl::Value e = kvl::At(f.Call(kvl_Script_log, 0), f.Self(v_x));
    if (f.Call(kvl_Script_log, 1) < 2 && f.Call(kvl_Script_log, 3) < 4) f.Self(v_x) = 0;
    kvl::Value o = f.Call(kvl_Script_log, 1);
    f.Of(o, v_x) = f.Call(kvl_Script_log, 2);
    kvl::Field(o.AsObject(), v_x) = 0;
    kvl::Value m = f.Self(v_x) - kvl::Div(f.Self(v_x), 2);
    kvl::Value n = 0;
    n += 1;
#endif
    return f.Return();
}
