// Runs a program beside a fake live-wallpaper companion on loopback:
// e2e_wallpaper_companion PROGRAM ARGS...
// The companion's port (picked by the system) is in KORVANE_WALLPAPER_PORT for
// the program. Its script: take the link's connection, wait for the game's
// definition, settings and subscriptions, greet it ("connected"), wait for
// the three again, send a settings update and subscription data, then wait for
// the link to close. Once the program has ended it prints what it received
// and sent, one "companion: ..." line each (pings left out: they depend on how
// long the run took). Exits with the program's exit code.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fake_companion.h"

extern char** environ;

namespace {

constexpr int kWaitMs = 60000;
constexpr const char* kPing = "{\"type\": \"ping\"}";

// The companion's side, played on the main thread while the program runs:
// every wait is cut into short slices that look whether the program has
// ended, so a program that stops early never leaves the script waiting.
class Script {
public:
    Script(FakeCompanion& companion, pid_t child) : companion_(companion), child_(child) {}

    void Run() {
        if (!Accept()) return Note("no connection from the runner");
        if (!Receive(3)) return;
        Send(R"({"type":"connected"})");
        if (!Receive(3)) return;
        Send(R"({"type":"config_update","value":{"look":{"hue":"amber"},"speed":9}})");
        Send(R"({"type":"subscription_data","value":{"weather":"rain","temperature":12}})");
        for (std::string p; Next(&p);)
            if (p != kPing) Note("received " + p);
        Note(companion_.ClosedByPeer(0) ? "the runner closed the link" : "the link stayed open");
    }
    // The program's exit code, once it has ended.
    int Finish() {
        if (!exited_ && waitpid(child_, &status_, 0) == child_) exited_ = true;
        return exited_ ? (WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_)) : 127;
    }
    const std::vector<std::string>& Log() const { return log_; }

private:
    bool Alive() {
        if (!exited_ && waitpid(child_, &status_, WNOHANG) == child_) exited_ = true;
        return !exited_;
    }
    bool Accept() {
        for (int waited = 0; waited < kWaitMs; waited += 100) {
            if (companion_.Accept(100)) return true;
            if (!Alive()) return companion_.Accept(0);
        }
        return false;
    }
    // The next packet; false once none comes (the program ended and nothing is left, or the wait ran out).
    bool Next(std::string* text) {
        for (int waited = 0; waited < kWaitMs; waited += 100) {
            const bool alive = Alive();
            std::vector<std::string> p = companion_.Packets(1, alive ? 100 : 0);
            if (!p.empty()) {
                *text = p[0];
                return true;
            }
            if (!alive) return false;
        }
        return false;
    }
    void Note(const std::string& line) { log_.push_back("companion: " + line); }
    void Send(const std::string& text) {
        Note("sent " + text);
        companion_.SendPacket(text);
    }
    // n packets that are not pings; false (noted) when they did not come.
    bool Receive(size_t n) {
        std::string p;
        for (size_t got = 0; got < n;) {
            if (!Next(&p)) {
                Note("the runner sent nothing more");
                return false;
            }
            if (p == kPing) continue;
            Note("received " + p);
            ++got;
        }
        return true;
    }

    FakeCompanion& companion_;
    pid_t child_;
    int status_ = 0;
    bool exited_ = false;
    std::vector<std::string> log_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: e2e_wallpaper_companion PROGRAM ARGS...\n");
        return 2;
    }
    FakeCompanion companion;
    setenv("KORVANE_WALLPAPER_PORT", std::to_string(companion.Port()).c_str(), 1);
    pid_t child = 0;
    if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return 127;
    Script script(companion, child);
    script.Run();
    const int code = script.Finish();
    std::fflush(stdout);
    for (const std::string& line : script.Log()) std::printf("%s\n", line.c_str());
    return code;
}
