// Frame statistics kept by the frame loop.
#pragma once
#include <cstdint>

// Frames started since the process began (main thread only). The job manager
// reaps one worker per frame by it.
extern int64_t g_TotalFrameCount;
