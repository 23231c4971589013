#include "runner/base/file_write.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool WriteFully(int fd, const void* data, size_t size) {
    const auto* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

constexpr char kTemporaryMark[] = ".kvwrite-";
constexpr size_t kTemporaryMarkLength = sizeof kTemporaryMark - 1;
constexpr size_t kTemporaryDigits = 8;

// A new temporary file beside `name` in `folder`, locked for as long as the
// write holds it open; -1 when none could be made.
int NewTemporary(int folder, const char* name, std::string* temporary) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint32_t random = 0;
        if (getrandom(&random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
            random = uint32_t(getpid()) * 2654435761u + uint32_t(attempt);
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%s%08x", kTemporaryMark, random);
        *temporary = std::string(".") + name + suffix;
        const int fd = ::openat(folder, temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd >= 0) ::flock(fd, LOCK_EX);
        return fd;
    }
    return -1;
}

}  // namespace

bool File_IsWriteTemporaryName(const char* leaf) {
    if (!leaf || leaf[0] != '.') return false;
    const size_t n = std::strlen(leaf);
    // "." + at least one character of the name + the mark + the digits.
    if (n < 2 + kTemporaryMarkLength + kTemporaryDigits) return false;
    const char* mark = leaf + n - kTemporaryDigits - kTemporaryMarkLength;
    if (std::memcmp(mark, kTemporaryMark, kTemporaryMarkLength) != 0) return false;
    for (const char* d = mark + kTemporaryMarkLength; *d; ++d)
        if (!((*d >= '0' && *d <= '9') || (*d >= 'a' && *d <= 'f'))) return false;
    return true;
}

bool File_WriteWholeAt(int folder, const char* name, const void* data, size_t size) {
    FileReplacement file;
    if (!file.Begin(folder, name)) return false;
    if (!file.Write(data, size)) {
        const int why = errno;
        file.Abandon();
        errno = why;
        return false;
    }
    return file.Commit();
}

bool File_WriteWhole(const char* path, const void* data, size_t size) {
    if (!path || !*path) {
        errno = EINVAL;
        return false;
    }
    const std::string text = path;
    const size_t slash = text.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = File_WriteWholeAt(fd, text.c_str() + (slash == std::string::npos ? 0 : slash + 1), data, size);
    const int why = errno;
    ::close(fd);
    errno = why;
    return ok;
}

bool FileReplacement::Begin(int folder, const char* name) {
    Abandon();
    if (!name || !*name || std::strchr(name, '/')) {
        errno = EINVAL;
        return false;
    }
    folder_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (folder_ < 0) return false;
    file_ = NewTemporary(folder_, name, &temporary_);
    if (file_ < 0) {
        const int why = errno;
        ::close(folder_);
        folder_ = -1;
        errno = why;
        return false;
    }
    name_ = name;
    return true;
}

bool FileReplacement::Write(const void* data, size_t size) {
    if (file_ < 0) {
        errno = EBADF;
        return false;
    }
    return WriteFully(file_, data, size);
}

bool FileReplacement::Commit() {
    if (file_ < 0) {
        errno = EBADF;
        return false;
    }
    // Renamed while still open and locked: a sweep of leftovers never takes a
    // temporary that a live write holds. The bytes reached the disk at fsync,
    // so closing afterwards cannot lose them.
    const bool ok = ::fsync(file_) == 0 &&
                    ::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) == 0;
    const int why = ok ? 0 : errno;
    if (ok) temporary_.clear();
    Abandon();
    errno = why;
    return ok;
}

void FileReplacement::Abandon() {
    if (file_ >= 0) ::close(file_);
    file_ = -1;
    if (folder_ >= 0) {
        if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
        ::close(folder_);
    }
    folder_ = -1;
    temporary_.clear();
    name_.clear();
}
