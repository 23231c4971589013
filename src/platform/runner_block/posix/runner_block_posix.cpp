// Runner blocks on memfd_create and mmap; processes by posix_spawn.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/runner_block/runner_block.h"

extern char** environ;

bool RunnerBlock_Create(size_t size, RunnerBlockMapping* out, int* error, bool* mappingFailed) {
    *mappingFailed = false;
    const int fd = memfd_create("korvane-runner-block", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0) {
        *error = errno;
        if (fd >= 0) close(fd);
        return false;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        *error = errno;
        *mappingFailed = true;
        close(fd);
        return false;
    }
    *out = {data, size, fd};
    return true;
}

bool RunnerBlock_MapInherited(int fd, size_t size, RunnerBlockMapping* out, int* error) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = fd < 0 ? EBADF : errno;
        return false;
    }
    if (size_t(st.st_size) < size) {
        *error = EINVAL;  // not a block of ours
        return false;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        *error = errno;
        return false;
    }
    // The block's file is not handed on by accident to programs this one starts.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    *out = {data, size, fd};
    return true;
}

int64_t RunnerBlock_Spawn(const char* path, const std::vector<std::string>& argv, const char* folder,
                          const RunnerBlockMapping& block, int childFd, int* error) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the new descriptor open across exec; every other file of
    // this process is close-on-exec or closed here.
    posix_spawn_file_actions_adddup2(&actions, block.fd, childFd);
    if (folder && *folder) posix_spawn_file_actions_addchdir_np(&actions, folder);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *error = rc;
        return -1;
    }
    return pid;
}

bool RunnerBlock_ChildEnded(int64_t pid, int* exitCode) {
    int status = 0;
    const pid_t r = waitpid(pid_t(pid), &status, WNOHANG);
    if (r == 0) return false;
    if (r < 0) {
        *exitCode = -1;
        return true;
    }
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

std::string RunnerBlock_ExecutablePath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0 || size_t(n) >= sizeof path - 1) return {};
    return std::string(path, size_t(n));
}
