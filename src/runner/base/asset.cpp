#include "runner/base/asset.h"

const char* Asset_GetName(int32_t, int32_t) {
    return nullptr;
}
