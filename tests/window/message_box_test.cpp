// Message boxes while the game is asked to stop: a box open when SIGTERM (or
// Ctrl+C) arrives goes away, answered as closed, and the window's close
// follows, other processes left alone; one asked for after the stop is not
// shown. The box here is shown
// the way the system's is: from a child process it waits for through every
// signal, without a display.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "support/capture.h"
#include "window_fixture.h"

namespace {

std::atomic<pid_t> g_boxChild{0};
std::atomic<bool> g_answered{false}, g_rescued{false};
int g_shown = 0;
int g_childStatus = 0;

int32_t ChildBox(const char*, const char*, const char* const*, int32_t) {
    ++g_shown;
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
        for (;;) pause();
    }
    g_boxChild = child;
    pid_t ended;
    do {
        ended = waitpid(child, &g_childStatus, 0);
    } while (ended < 0 && errno == EINTR);
    return WIFEXITED(g_childStatus) ? 0 : -1;
}

TEST_F(WindowTest, AStopClosesAnOpenBoxAndTheWindowsCloseFollows) {
    static const char* const kButtons[] = {"Abort", "Copy", "Clear"};
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stop before the box" : "stop while it is open");
        SetUp();
        Create();
        PlatformMessageBox_SetPresenter(ChildBox);
        g_boxChild = 0;
        g_shown = 0;
        g_childStatus = 0;
        g_answered = g_rescued = false;
        std::thread stopper;
        if (stopFirst) {
            kill(getpid(), SIGTERM);
        } else {
            stopper = std::thread([] {
                while (g_boxChild == 0) usleep(1000);
                kill(getpid(), SIGTERM);
                // A box the stop leaves open fails the test rather than hanging it.
                for (int i = 0; i < 3000 && !g_answered; ++i) usleep(10000);
                if (!g_answered) {
                    g_rescued = true;
                    kill(g_boxChild, SIGKILL);
                }
            });
        }
        // A process started before the box (a browser the game opened) is not the box's.
        const pid_t earlier = fork();
        if (earlier == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) pause();
        }
        EXPECT_EQ(PlatformMessageBox_Choose("Code Error", "text", kButtons, 3), -1);
        g_answered = true;
        int earlierStatus = 0;
        EXPECT_EQ(waitpid(earlier, &earlierStatus, WNOHANG), 0) << "the earlier process goes on";
        kill(earlier, SIGKILL);
        waitpid(earlier, &earlierStatus, 0);
        if (stopper.joinable()) stopper.join();
        EXPECT_FALSE(g_rescued) << "the stop left the box open";
        EXPECT_EQ(g_shown, stopFirst ? 0 : 1);
        if (!stopFirst) {
            EXPECT_TRUE(WIFSIGNALED(g_childStatus)) << "the box's process was ended";
        }
        ConsoleCapture capture;
        Run_ProcessMessages();
        EXPECT_TRUE(capture.contains("###game_end###254\n")) << capture.all();
        EXPECT_EQ(RunningFlag, 0);
        PlatformMessageBox_SetPresenter(nullptr);
        TearDown();
    }
}

TEST(MessageBoxText, FitsTheDisplay) {
    // 30 characters a line and 5 lines on this display.
    const int32_t width = 60 + 9 * 30, height = 120 + 18 * 5;
    const std::string a30(30, 'a'), e30 = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "\xC3\xA9";
        return s;
    }();
    const struct {
        std::string text, shown;
    } cases[] = {
        {"one\r\ntwo", "one\ntwo"},
        {a30 + "bbbbb", a30 + "\nbbbbb"},
        {e30 + "\xC3\xA9", e30 + "\n\xC3\xA9"},
        {"1\n2\n3\n4\n5", "1\n2\n3\n4\n5"},
        {"1\n2\n3\n4\n5\n6\n7", "1\n2\n3\n4\n[3 more lines]"},
    };
    for (const auto& c : cases) EXPECT_EQ(PlatformMessageBox_FitText(c.text.c_str(), width, height), c.shown) << c.text;
}

}  // namespace
