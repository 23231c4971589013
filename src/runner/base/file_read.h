// Whole-file reading for the readers of the data file, INI and CSV files.
#pragma once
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
