// Runs a program beside a loopback HTTP server: e2e_http_serve PROGRAM ARGS...
// The server's address ("http://127.0.0.1:PORT") is in KORVANE_TEST_HTTP for
// the program; its slow answers come 300 ms after their first bytes.
// Exits with the program's exit code.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "support/loopback_http.h"

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: e2e_http_serve PROGRAM ARGS...\n");
        return 2;
    }
    LoopbackHttpServer server;
    setenv("KORVANE_TEST_HTTP", server.Url("").c_str(), 1);
    server.SetHoldTime(300);
    pid_t child = 0;
    int status = 0;
    int code = 127;
    if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) == 0 && waitpid(child, &status, 0) == child)
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code;
}
