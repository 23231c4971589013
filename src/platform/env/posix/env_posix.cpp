#include "platform/env/env.h"

#include <cstdlib>

const char* PlatformEnv_Get(const char* name) {
    if (!name) return nullptr;
    return std::getenv(name);
}
