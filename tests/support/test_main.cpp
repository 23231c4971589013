// Test entry shared by every test executable: the runner's process-wide
// services are started as the program starts them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/gfx/camera.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture_page.h"
#include "runner/run/main_entry.h"

int main(int argc, char** argv) {
    // No test reaches a real sound card: SDL's audio, where a test opens it
    // without naming a driver, is its dummy driver.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    Runner_InstallHooks();
    // A death test's child starts afresh from the executable rather than as a
    // fork of a process earlier tests have changed: what those tests left is
    // freed at the end of main, which a child that exits never reaches.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A test that loaded a data file leaves the cameras the load made; the
    // program frees them at shutdown, which a test does not reach.
    g_CameraManager.Reset();
    // A test that drew a frame leaves the application surface and its pages.
    Surface_FreeAll();
    Texture_FreeAll();
    return result;
}
