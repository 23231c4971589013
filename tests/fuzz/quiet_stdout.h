// Standard output sent to /dev/null for the life of the object: the consoles
// write every line there, and thousands of fuzzed inputs would drown the test log.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

class CQuietStdout {
public:
    CQuietStdout() {
        std::fflush(stdout);
        m_saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    ~CQuietStdout() {
        std::fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, 1);
            close(m_saved);
        }
    }
    CQuietStdout(const CQuietStdout&) = delete;
    CQuietStdout& operator=(const CQuietStdout&) = delete;

private:
    int m_saved;
};
