// Reads a profiler report and checks its layout (support/profile_report.h):
// prints "frames N", then "NAME CALLS/FRAME" per row. Exit code 1 with the
// reason when the file is missing or malformed.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/profile_report.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    ProfileReport report;
    std::string why;
    if (!ProfileReport_Parse(text.str(), &report, &why)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
        return 1;
    }
    std::printf("frames %d\n", report.frameCount);
    for (const ProfileRow& r : report.rows) std::printf("%s %.3f\n", r.name.c_str(), r.callsPerFrame);
    return 0;
}
