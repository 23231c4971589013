#include "window_fixture.h"

TEST_F(WindowTest, CreatesHiddenUntilTheFirstPresent) {
    Create(640, 360);
    EXPECT_FALSE(PlatformWindow_IsShown());
    Window_Uncloak();
    EXPECT_TRUE(PlatformWindow_IsShown());
    EXPECT_EQ(g_pWindowState->uncloakCount, 1);
}
