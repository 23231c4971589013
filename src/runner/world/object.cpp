#include "runner/world/object.h"

#include <cstring>

#include "runner/core/memory.h"

void CObject::SetName(const char* text) {
    if (name) KV_FREE(name);
    name = nullptr;
    if (!text || !*text) return;
    const size_t n = std::strlen(text) + 1;
    name = static_cast<char*>(KV_ALLOC(n, false));
    std::memcpy(name, text, n);
}

void CObject::Free() {
    if (name) KV_FREE(name);
    name = nullptr;
}
