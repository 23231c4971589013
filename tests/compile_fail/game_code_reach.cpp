// compiled as the game's code (KORVANE_GAME_CODE), as the game's library is.
// A bitwise copy of a value into the result slot or out of an argument left
// a count wrong (`*result = *argv[0]`), and kvl's inner parts handed out a
// value's bits (`kvl::detail::Access::Bits(s)`): in the game's code the
// result slot and argument vector are handles, and kvl::detail cannot be
// named.
#include "kvl/kvl.h"

KVL_SCRIPT(kvl_Script_first) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value s = kvl::String("text");
#if KVL_MISTAKE == 1
    *result = *argv[0];
    return f.Return();
#elif KVL_MISTAKE == 2
    RValue copy = kvl::detail::Access::Bits(s);
    return f.Return(copy);
#elif KVL_MISTAKE == 3
    using namespace kvl;
    RValue copy = detail::Access::Bits(s);
    return f.Return(copy);
#elif KVL_MISTAKE == 4
    RValue copy = *argv[0];
    return f.Return(copy);
#elif KVL_MISTAKE == 5
    RValue** raw = argv;
    return f.Return(*raw[0]);
#else
    return f.Return(args[0]);
#endif
}
