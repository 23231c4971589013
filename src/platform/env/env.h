// Environment access for the runner (UTF-8 throughout on this platform).
#pragma once

// The value of an environment variable, or null when it is not set. The
// pointer is the process environment's own: copy it before changing the
// environment.
const char* PlatformEnv_Get(const char* name);
