// KV_ASSERT(cond): a debug build's check of a caller's promise (the main
// thread, a thread that must not be running, a count that is not negative, a
// pointer that is not null), placed at the entry points where a broken one
// would corrupt state rather than fail visibly. A failed check prints the file,
// the line and the condition on stderr and aborts. With NDEBUG (release
// builds) it compiles to nothing and the condition is not evaluated; it is
// still compiled, so it cannot rot.
#pragma once

#ifdef NDEBUG

#define KV_ASSERT(cond) static_cast<void>(sizeof(!(cond)))

#else

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void KV_AssertFailed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: KV_ASSERT(%s) failed\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

#define KV_ASSERT(cond) ((cond) ? static_cast<void>(0) : KV_AssertFailed(__FILE__, __LINE__, #cond))

#endif
