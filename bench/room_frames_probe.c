/* Loaded into driftglass by bench/room_frames.sh (LD_PRELOAD): when each frame
 * is presented (SDL_GL_SwapWindow returning), the monotonic clock and the
 * process's CPU time (every thread, the software rasteriser's included), in
 * nanoseconds, a line a frame, written to the file ROOM_FRAMES_OUT names when
 * the program ends. It changes nothing else: the present is SDL's own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kMaxFrames = 1 << 16 };
static long long g_times[kMaxFrames], g_cpu[kMaxFrames];
static int g_count;

void SDL_GL_SwapWindow(void* window) {
    static void (*real)(void*);
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    struct timespec t, c;
    clock_gettime(CLOCK_MONOTONIC, &t);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c);
    if (g_count < kMaxFrames) {
        g_times[g_count] = (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
        g_cpu[g_count++] = (long long)c.tv_sec * 1000000000LL + c.tv_nsec;
    }
}

__attribute__((destructor)) static void WriteTimes(void) {
    const char* path = getenv("ROOM_FRAMES_OUT");
    FILE* out = path ? fopen(path, "w") : NULL;
    if (!out) return;
    for (int i = 0; i < g_count; ++i) fprintf(out, "%lld %lld\n", g_times[i], g_cpu[i]);
    fclose(out);
}
