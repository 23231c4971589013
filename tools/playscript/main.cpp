// playscript SCRIPT OUTPUT: compiles a play script (playscript.h) into the
// frames "driftglass -playback OUTPUT" replays. Exit code 0 on success, 1
// with the bad line's number on a bad script, 2 on wrong arguments.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "playscript.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: playscript SCRIPT OUTPUT\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "playscript: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PlayScript script;
    std::string error;
    if (!PlayScript_Compile(text, script, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Written beside the output and renamed over it: a failed write leaves no half file.
    const std::string temporary = std::string(argv[2]) + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    bool ok = out != nullptr;
    if (ok) PlayScript_Frames(script, [&](const uint8_t* frame) { ok = ok && std::fwrite(frame, kPlayFrameSize, 1, out) == 1; });
    if (out && std::fclose(out) != 0) ok = false;
    if (!ok || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "playscript: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("playscript: wrote %s (%lld frames)\n", argv[2], static_cast<long long>(script.frameCount));
    return 0;
}
