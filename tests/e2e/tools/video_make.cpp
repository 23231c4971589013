// Writes a test video (support/video_maker.h) for the end-to-end programs:
//   e2e_video_make OUT.mkv [audio]   32x16, 10 frames at 10 a second
//   e2e_video_make OUT.mkv cut BYTES SOURCE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/video_maker.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: e2e_video_make OUT.mkv [audio | cut BYTES SOURCE]\n");
        return 2;
    }
    if (argc == 5 && std::strcmp(argv[2], "cut") == 0)
        return TestVideo_Cut(argv[4], argv[1], std::atol(argv[3])) ? 0 : 1;
    TestVideo video;
    video.audio = argc > 2 && std::strcmp(argv[2], "audio") == 0;
    std::string error;
    if (!TestVideo_Write(argv[1], video, &error)) {
        std::fprintf(stderr, "e2e_video_make: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
