// Environment variables for the runner, in UTF-8.
#pragma once

// A copy of the variable's value in a new zero-filled memory-manager block
// (free it with KV_FREE), or null when the variable is not set. Bytes of the
// environment that are not UTF-8 come back as U+FFFD, so the result is always
// valid UTF-8.
char* Platform_GetEnv(const char* name);
