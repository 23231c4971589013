#include "runner/core/variable_access.h"

bool g_NoInstanceFlag = false;

bool Variable_GetFromTargetId(int32_t /*target*/, int32_t /*id*/, int32_t /*index*/, RValue* /*result*/,
                              bool /*byReference*/, bool /*create*/) {
    // No target selects an instance yet: a miss.
    g_NoInstanceFlag = true;
    return false;
}
