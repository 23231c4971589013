#include "runner/base/file_read.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "runner/base/memory.h"

namespace {

// Opens a regular file of at most maxSize bytes without waiting on it; -1
// with errno set otherwise. `folder` and `flags` as openat takes them.
int OpenRegular(int folder, const char* path, int flags, uint32_t maxSize, size_t* size) {
    const int fd = ::openat(folder, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
    if (fd < 0) return -1;
    struct stat st;
    int why = 0;
    if (::fstat(fd, &st) != 0) why = errno;
    else if (!S_ISREG(st.st_mode)) why = EINVAL;
    else if (uint64_t(st.st_size) > maxSize) why = EFBIG;
    if (why) {
        ::close(fd);
        errno = why;
        return -1;
    }
    *size = size_t(st.st_size);
    return fd;
}

size_t ReadFully(int fd, char* block, size_t want) {
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, block + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    return got;
}

size_t PageSize() { return size_t(::sysconf(_SC_PAGESIZE)); }

// Whole pages for size bytes and the zero after them.
size_t DataLength(uint32_t size) {
    const size_t page = PageSize();
    return (size_t(size) + 1 + page - 1) / page * page;
}

constexpr size_t kLargePage = size_t(2) << 20;

// Anonymous zero pages for size + 1 bytes, then one page nothing may touch,
// so that reading past the block faults instead of reading a neighbour. The
// start lies on a large-page boundary.
char* ReserveArea(uint32_t size) {
    const size_t data = DataLength(size);
    const size_t whole = data + PageSize();
    void* area = ::mmap(nullptr, whole + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    char* raw = static_cast<char*>(area);
    char* base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kLargePage - 1) & ~uintptr_t(kLargePage - 1));
    if (base > raw) ::munmap(raw, size_t(base - raw));
    if (raw + whole + kLargePage > base + whole) ::munmap(base + whole, size_t(raw + whole + kLargePage - (base + whole)));
    ::mprotect(base + data, PageSize(), PROT_NONE);
    return base;
}

// Reads the open file whole (closed here).
char* ReadOpen(int fd, size_t want, bool wholeOnly, uint32_t* size) {
    char* block = static_cast<char*>(KV_ALLOC(uint64_t(want) + 1, false));
    const size_t got = ReadFully(fd, block, want);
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

}  // namespace

char* File_ReadWhole(const char* path, uint32_t maxSize, bool wholeOnly, uint32_t* size) {
    size_t want = 0;
    const int fd = OpenRegular(AT_FDCWD, path, 0, maxSize, &want);
    return fd < 0 ? nullptr : ReadOpen(fd, want, wholeOnly, size);
}

char* File_ReadWholeAt(int folder, const char* name, uint32_t maxSize, uint32_t* size) {
    size_t want = 0;
    const int fd = OpenRegular(folder, name, O_NOFOLLOW, maxSize, &want);
    return fd < 0 ? nullptr : ReadOpen(fd, want, true, size);
}

char* File_MapWhole(const char* path, uint32_t maxSize, uint32_t* size) {
    size_t want = 0;
    const int fd = OpenRegular(AT_FDCWD, path, 0, maxSize, &want);
    if (fd < 0) return nullptr;
    // Anonymous pages first, the file over them: the zero byte past the end
    // then lies in the file's last page (the kernel zeroes past the end of a
    // file) or in an anonymous page, never in a page beyond the file.
    char* block = ReserveArea(uint32_t(want));
    if (!block) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return nullptr;
    }
    bool whole = true;
    if (want) {
        void* file = ::mmap(block, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0);
        if (file == MAP_FAILED) {
            // A file system that cannot map: read into the anonymous pages.
            whole = ReadFully(fd, block, want) == want;
        } else {
            // Pages come in as they are first touched, and only those: most
            // of a data file is kept for later or never read. Populating it
            // all up front would also make every patched page a copy of a
            // mapped page, which flushes it from every processor's TLB.
            struct stat st;
            if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) < want) whole = false;
        }
    }
    ::close(fd);
    if (!whole) {
        File_FreeMapped(block, uint32_t(want));
        errno = EIO;
        return nullptr;
    }
    // block[want] is zero already: past the end of the file in its last page,
    // or in an anonymous page.
    *size = uint32_t(want);
    return block;
}

char* File_MapCopy(const void* bytes, uint32_t size) {
    char* base = ReserveArea(size);
    if (!base) return nullptr;
    // The block ends within 16 bytes of the guard page (its start stays
    // aligned as an allocation's is), so a read past it faults.
    char* block = base + ((DataLength(size) - (size_t(size) + 1)) & ~size_t(15));
    if (size) std::memcpy(block, bytes, size);
    return block;
}

namespace {

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// The whole pages holding [at, at + length).
void PageRange(char* at, uint64_t length, char** first, size_t* bytes) {
    const uintptr_t page = PageSize();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(at) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(at) + length + page - 1) & ~(page - 1);
    *first = reinterpret_cast<char*>(begin);
    *bytes = size_t(end - begin);
}

}  // namespace

void File_PrepareWrites(char* block, uint64_t offset, uint64_t length) {
    if (!block || length == 0) return;
    char* first;
    size_t bytes;
    PageRange(block + offset, length, &first, &bytes);
    if (::madvise(first, bytes, MADV_POPULATE_WRITE) == 0) return;
    // An older kernel: one write per page, as a single instruction (a load
    // before the store would map the page for reading first).
    for (size_t at = 0; at < bytes; at += PageSize())
        __atomic_fetch_or(reinterpret_cast<uint8_t*>(first + at), uint8_t(0), __ATOMIC_RELAXED);
}

void File_MapAllPages(char* block, uint32_t size) {
    if (!block || size == 0) return;
    char* first;
    size_t bytes;
    PageRange(block, size, &first, &bytes);
    ::madvise(first, bytes, MADV_POPULATE_READ);  // an older kernel maps them as they are read
}

void File_FreeMapped(char* block, uint32_t size) {
    if (!block) return;
    char* base = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t(PageSize() - 1));
    ::munmap(base, DataLength(size) + PageSize());
}
