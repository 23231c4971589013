#include "runner/base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "runner/base/memory.h"

char* File_ReadWhole(const char* path, uint32_t maxSize, bool wholeOnly, uint32_t* size) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    int why = 0;
    if (::fstat(fd, &st) != 0) why = errno;
    else if (!S_ISREG(st.st_mode)) why = EINVAL;
    else if (uint64_t(st.st_size) > maxSize) why = EFBIG;
    if (why) {
        ::close(fd);
        errno = why;
        return nullptr;
    }
    const size_t want = size_t(st.st_size);
    char* block = static_cast<char*>(KV_ALLOC(uint64_t(want) + 1, false));
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, block + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (wholeOnly && got != want) {
        KV_FREE(block);
        errno = EIO;
        return nullptr;
    }
    block[got] = '\0';
    *size = uint32_t(got);
    return block;
}
