// KV_INVARIANT(cond): a check of a module's own invariant (what the collector
// marked is not freed, its counts add up), where KV_ASSERT checks a caller's
// promise. It is on in debug builds and in every sanitizer build (which is
// built with NDEBUG, and is where the stress tests run under the sanitizers),
// or with KORVANE_INVARIANT_CHECKS defined. A failed check prints the file,
// the line and the condition on stderr and aborts. Off, it compiles to nothing
// and the condition is not evaluated; it is still compiled, so it cannot rot.
// kInvariantChecks says whether the checks are on: a check that walks memory
// runs under `if constexpr (kInvariantChecks)`, at the end of a step.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KV_INVARIANT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KV_INVARIANT_SANITIZED 1
#endif
#endif

#if !defined(NDEBUG) || defined(KV_INVARIANT_SANITIZED) || defined(KORVANE_INVARIANT_CHECKS)

#include <cstdio>
#include <cstdlib>

constexpr bool kInvariantChecks = true;

[[noreturn]] inline void KV_InvariantFailed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: KV_INVARIANT(%s) failed\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

#define KV_INVARIANT(cond) ((cond) ? static_cast<void>(0) : KV_InvariantFailed(__FILE__, __LINE__, #cond))

#else

constexpr bool kInvariantChecks = false;
#define KV_INVARIANT(cond) static_cast<void>(sizeof(!(cond)))

#endif
