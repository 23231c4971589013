#include "runner/ext/builtin_library.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/builtins.h"
#include "runner/core/value.h"
#include "runner/core/value_convert.h"

namespace {

// One window-frame library: its handle is this record's address.
struct StandIn {
    const char* base;  // the file's name without its extension
};
const StandIn kWindowFrame{"window_frame"};

// The window's size through the builtins scripts call, so a headless run
// answers as they do.
double WindowSize(const char* builtin) {
    int32_t id = -1;
    if (!Function_Find(builtin, &id) || id < 0) return 0;
    RValue result{};
    result.kind = KIND_UNDEFINED;
    Function_CallByIndex(nullptr, nullptr, result, 0, id, nullptr);
    const double size = RValue_ToReal(&result);
    RValue_Release(&result);
    return size;
}

double SetCaption(const char*) { return 0; }
double GetWidth() { return WindowSize("window_get_width"); }
double GetHeight() { return WindowSize("window_get_height"); }

struct Export {
    const char* name;
    void* address;
};
const Export kWindowFrameExports[] = {
    {"window_frame_set_caption", reinterpret_cast<void*>(&SetCaption)},
    {"window_frame_get_width", reinterpret_cast<void*>(&GetWidth)},
    {"window_frame_get_height", reinterpret_cast<void*>(&GetHeight)},
};

}  // namespace

void* BuiltinLibrary_Open(const char* fileName) {
    KV_ASSERT(Thread_IsMain());
    if (!fileName) return nullptr;
    std::string name = fileName;
    for (const char* suffix : {".dll", ".so", "_x64"}) {
        const size_t n = std::strlen(suffix);
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) name.resize(name.size() - n);
    }
    if (name.rfind("lib", 0) == 0) name.erase(0, 3);
    if (name == kWindowFrame.base) return const_cast<StandIn*>(&kWindowFrame);
    return nullptr;
}

bool BuiltinLibrary_Is(const void* module) {
    KV_ASSERT(Thread_IsMain());
    return module == &kWindowFrame;
}

void* Library_Symbol(void* module, const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!module || !name) return nullptr;
    if (!BuiltinLibrary_Is(module)) return dlsym(module, name);
    for (const Export& e : kWindowFrameExports)
        if (std::strcmp(e.name, name) == 0) return e.address;
    return nullptr;
}

void Library_Close(void* module) {
    KV_ASSERT(Thread_IsMain());
    if (module && !BuiltinLibrary_Is(module)) dlclose(module);
}
