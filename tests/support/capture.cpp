#include "support/capture.h"

#include "runner/base/console.h"

namespace {
ConsoleCapture* g_active = nullptr;
}

ConsoleCapture::ConsoleCapture() : previous_(g_ConsoleSettings.outputHook) {
    g_active = this;
    g_ConsoleSettings.outputHook = &ConsoleCapture::Hook;
}

ConsoleCapture::~ConsoleCapture() {
    g_ConsoleSettings.outputHook = previous_;
    g_active = nullptr;
}

void ConsoleCapture::Hook(const char* line) {
    if (g_active) g_active->lines_.emplace_back(line);
}

std::string ConsoleCapture::all() const {
    std::string s;
    for (const auto& l : lines_) s += l;
    return s;
}

StartupConsoleLive::StartupConsoleLive() { Console_SetStartupLive(true); }
StartupConsoleLive::~StartupConsoleLive() { Console_SetStartupLive(false); }
