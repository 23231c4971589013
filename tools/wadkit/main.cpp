// wadkit DESCRIPTION OUTPUT: builds a game data file (and its ".zzdebug" side
// file when the description has debug directives) from a description file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "wad_desc.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wadkit DESCRIPTION OUTPUT\n");
        return 2;
    }
    const std::string descPath = argv[1], outPath = argv[2];
    std::ifstream in(descPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "wadkit: cannot read %s\n", descPath.c_str());
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t slash = descPath.rfind('/');
    const std::string baseDir = slash == std::string::npos ? "." : descPath.substr(0, slash);

    WadDescription desc;
    std::string error;
    if (!WadDesc_Parse(text, baseDir, desc, error)) {
        std::fprintf(stderr, "%s: %s\n", descPath.c_str(), error.c_str());
        return 1;
    }
    WadImage game, side;
    if (!WadDesc_Build(desc, game, side, error)) {
        std::fprintf(stderr, "%s: %s\n", descPath.c_str(), error.c_str());
        return 1;
    }
    std::string sidePath;
    if (desc.hasSide) {
        sidePath = Wad_SideFilePath(outPath);
        if (sidePath.empty()) {
            std::fprintf(stderr, "wadkit: %s has no extension to replace for the side file\n", outPath.c_str());
            return 1;
        }
    }
    if (!Wad_WriteFile(outPath, game.bytes, error) || (desc.hasSide && !Wad_WriteFile(sidePath, side.bytes, error))) {
        std::fprintf(stderr, "wadkit: %s\n", error.c_str());
        return 1;
    }
    std::printf("wadkit: wrote %s (%zu bytes, %zu chunks)\n", outPath.c_str(), game.bytes.size(), game.chunks.size());
    if (desc.hasSide) std::printf("wadkit: wrote %s (%zu bytes)\n", sidePath.c_str(), side.bytes.size());
    return 0;
}
