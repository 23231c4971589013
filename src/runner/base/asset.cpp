#include "runner/base/asset.h"

const char* Asset_GetName(int32_t, int32_t) {
    // The asset tables are filled by their loaders, which do not exist yet.
    return nullptr;
}
