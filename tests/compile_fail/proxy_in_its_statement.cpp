// A variable, element or function written as a value lives for the statement
// that names it. Kept under a name with auto it was a live link: it read the
// variable's later value, and inside a with statement it still wrote the
// object it was made for. A name does not take one (auto needs a copy it does
// not have), and one bound to a reference does nothing; kvl::Value x = ...
// is the copy.
#include "kvl/kvl.h"

CodeLinkVarRef v_hp{"hp", 100000};
CodeLinkVarRef v_lines{"lines", 100001};

KVL_SCRIPT(kvl_Script_grow) {
    kvl::Frame f(self, other, result);
    return f.Return();
}

KVL_SCRIPT(kvl_Script_hurt) {
    kvl::Frame f(self, other, result);
#if KVL_MISTAKE == 1
    auto x = f.Self(v_hp);
#elif KVL_MISTAKE == 2
    auto x = f.Other(v_hp);
#elif KVL_MISTAKE == 3
    auto x = f.Of(3, v_hp);
#elif KVL_MISTAKE == 4
    auto x = kvl::Global(v_hp);
#elif KVL_MISTAKE == 5
    auto x = kvl::Field(self, v_hp);
#elif KVL_MISTAKE == 6
    auto x = f.SelfAt(v_lines, 0);
#elif KVL_MISTAKE == 7
    auto x = f.Method(kvl_Script_grow);
#else
    kvl::Value x = f.Self(v_hp);
    kvl::Value y = f.Other(v_hp) + f.Of(3, v_hp) + kvl::Global(v_hp) + kvl::Field(self, v_hp);
    kvl::Value z = f.SelfAt(v_lines, 0);
    kvl::Value m = f.Method(kvl_Script_grow);
#endif
    // A proxy bound to a reference is neither read nor written.
#if KVL_MISTAKE == 8
    const auto& h = f.Self(v_hp);
    kvl::Value copy = h;
#elif KVL_MISTAKE == 9
    auto&& h = f.Self(v_hp);
    h += 1;
#elif KVL_MISTAKE == 10
    auto&& h = f.Self(v_hp);
    if (h) f.Self(v_hp) = 0;
#elif KVL_MISTAKE == 11
    auto&& h = f.Self(v_hp);
    f.Self(v_hp) = h;
#elif KVL_MISTAKE == 12
    auto&& h = f.Self(v_hp);
    return f.Return(h + 1);
#else
    f.Self(v_hp) += 1;
    if (f.Self(v_hp)) f.Self(v_hp) = 0;
#endif
    return f.Return(x);
}
