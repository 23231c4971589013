// What the sound-checking launchers share: the file SDL's disk driver writes
// is removed, the program runs with the launcher's environment, and its exit
// code comes back; the launcher then reads the file.
#pragma once
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

// Runs argv[0] with argv; the program's exit code (127 when it could not start).
inline int RunSoundProgram(char** argv) {
    if (const char* file = std::getenv("SDL_DISKAUDIOFILE")) std::remove(file);
    pid_t child = 0;
    int status = 0;
    int code = 127;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) == 0 && waitpid(child, &status, 0) == child)
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fflush(stdout);
    return code;
}

// The samples' file: SDL_DISKAUDIOFILE, or SDL's own default name.
inline const char* SoundFile() {
    const char* file = std::getenv("SDL_DISKAUDIOFILE");
    return file ? file : "sdlaudio.raw";
}

// A number the test gives in the environment, or the fallback.
inline double SoundEnv(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v ? std::atof(v) : fallback;
}
