#include "runner/run/frame.h"

int64_t g_TotalFrameCount = 0;
