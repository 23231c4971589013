// Whole-file reading for the readers of the data file, INI and CSV files.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads a regular file whole into a new memory-manager block of *size + 1
// bytes, the last one zero, so text readers may stop at it; the caller frees
// the block with KV_FREE. Null when the file cannot be opened, is not a
// regular file or is larger than maxSize. With wholeOnly, null as well when
// fewer bytes than the file's size could be read; without it, a file that
// shrank meanwhile gives what was there. The open never waits: a FIFO or a
// device is refused, not waited on. On failure errno says why: EINVAL for
// something that is not a regular file, EFBIG for one above maxSize, EIO for
// a short read, else the open's own error.
char* File_ReadWhole(const char* path, uint32_t maxSize, bool wholeOnly, uint32_t* size);
// The same for the file `name` in the open folder `folder`, with wholeOnly;
// a name that is a symbolic link is refused (ELOOP), never followed.
char* File_ReadWholeAt(int folder, const char* name, uint32_t maxSize, uint32_t* size);

// The same with wholeOnly, for large files read once and kept: the block is a
// private writable mapping of the file (writes never reach it): pages come in
// from the file's cache as they are first read, and only written ones are
// copied, so reading it costs no copy and no fresh memory; *size + 1 bytes,
// the last one zero. Free it with File_FreeMapped only. A file found shorter
// than its size once mapped is refused with EIO. The bytes are the file's
// until written: a file rewritten in place while mapped shows through, and one
// truncated below the mapped bytes makes reading them fault, so this is for
// files nothing rewrites while the program runs (the game's data file).
char* File_MapWhole(const char* path, uint32_t maxSize, uint32_t* size);
// Gives the bytes [offset, offset + length) of a File_MapWhole block pages of
// their own, as writes would, in one call before anything reads them: a page
// read first and written later is copied with every processor's TLB flushed,
// one fault at a time. For the parts of the data file the loaders patch.
void File_PrepareWrites(char* block, uint64_t offset, uint64_t length);
// Maps every page of a File_MapWhole block that is not mapped yet, as reads,
// in one call: the loaders' reads then take no faults, one page at a time.
void File_MapAllPages(char* block, uint32_t size);
// A block like File_MapWhole's holding a copy of size bytes (then a zero):
// null when no memory could be mapped.
char* File_MapCopy(const void* bytes, uint32_t size);
// Unmaps a block of File_MapWhole or File_MapCopy (nothing for null).
void File_FreeMapped(char* block, uint32_t size);
