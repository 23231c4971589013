// compiled as the game's code (optimised, as the game's library is).
// A variable of kvl lives for the statement that names it: bound with auto&&
// or decltype(auto) and cast back, or returned from a helper declared
// decltype(auto) or auto&&, it was read after the statement had ended, from
// memory that was no longer its own (only a warning, and only when
// optimising). In the game's code the compiler's sight of it is an error.
#include "kvl/kvl.h"

CodeLinkVarRef v_hp{"hp", 100000};
CodeLinkBuiltinRef b_max{"max", 0};

#if KVL_MISTAKE == 1
decltype(auto) Hp(kvl::Frame& f) { return f.Self(v_hp); }
#elif KVL_MISTAKE == 2
auto&& Hp(kvl::Frame& f) { return f.Self(v_hp); }
#else
kvl::Value Hp(kvl::Frame& f) { return f.Self(v_hp); }
#endif

KVL_SCRIPT(kvl_Script_hurt) {
    kvl::Frame f(self, other, result);
#if KVL_MISTAKE == 3
    auto&& h = f.Self(v_hp);
    f.Call(b_max, 1, 2);
    kvl::Value v = std::move(h);
#elif KVL_MISTAKE == 4
    decltype(auto) h = f.Self(v_hp);
    f.Call(b_max, 1, 2);
    kvl::Value v = std::forward<decltype(h)>(h);
#else
    kvl::Value v = Hp(f);
    f.Call(b_max, 1, 2);
#endif
    return f.Return(v);
}
