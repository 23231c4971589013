// The bits of a value are not the game's to copy: `*result = s.Get()` handed
// the caller a string this function then freed. A value has no Get() or
// Raw(), and the runtime's way to its bits (kvl/raw.h) does not compile in
// the game's code.
#include "kvl/kvl.h"

#if KVL_MISTAKE == 3
#define KORVANE_GAME_CODE  // as the game's library is built
#include "kvl/raw.h"
#endif

KVL_SCRIPT(kvl_Script_name) {
    kvl::Frame f(self, other, result);
    kvl::Value s = kvl::String("text");
#if KVL_MISTAKE == 1
    *result = s.Get();
    return result;
#elif KVL_MISTAKE == 2
    *result = *s.Raw();
    return result;
#else
    return f.Return(s);
#endif
}
