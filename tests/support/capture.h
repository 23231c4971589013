// Captures the lines written through the consoles' output hook.
#pragma once
#include <string>
#include <vector>

class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    const std::vector<std::string>& lines() const { return lines_; }
    std::string all() const;
    bool contains(const std::string& text) const { return all().find(text) != std::string::npos; }

private:
    static void Hook(const char* line);
    std::vector<std::string> lines_;
    void (*previous_)(const char*);
};

// While it lives the start-up console's lines (dropped unless "-debugoutput")
// reach the consoles' output hook, so a capture sees them.
struct StartupConsoleLive {
    StartupConsoleLive();
    ~StartupConsoleLive();
    StartupConsoleLive(const StartupConsoleLive&) = delete;
    StartupConsoleLive& operator=(const StartupConsoleLive&) = delete;
};
