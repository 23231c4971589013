// wadkit [-I DIR]... [--assets HEADER] DESCRIPTION OUTPUT: builds a game data
// file (and its ".zzdebug" side file when the description has debug
// directives) from a description file, and with --assets a C++ header of the
// description's named assets.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "wad_desc.h"

namespace {

constexpr const char* kUsage = "usage: wadkit [-I DIR]... [--assets HEADER] DESCRIPTION OUTPUT\n";

bool ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    WadDescOptions options;
    std::string headerPath;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "-I" || arg == "--assets") && i + 1 < argc) {
            (arg == "-I" ? options.includeDirs.emplace_back() : headerPath) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string descPath = files[0], outPath = files[1];
    std::string text;
    if (!ReadText(descPath, text)) {
        std::fprintf(stderr, "wadkit: cannot read %s\n", descPath.c_str());
        return 1;
    }
    const size_t slash = descPath.rfind('/');
    const std::string baseDir = slash == std::string::npos ? "." : descPath.substr(0, slash);

    WadDescription desc;
    std::string error;
    if (!WadDesc_Parse(text, baseDir, desc, error, options)) {
        std::fprintf(stderr, "%s: %s\n", descPath.c_str(), error.c_str());
        return 1;
    }
    WadImage game, side;
    if (!WadDesc_Build(desc, game, side, error)) {
        std::fprintf(stderr, "%s: %s\n", descPath.c_str(), error.c_str());
        return 1;
    }
    // The header is made before anything is written, so a bad name leaves no
    // data file behind either.
    std::string header;
    if (!headerPath.empty() &&
        !WadDesc_AssetHeader(desc, slash == std::string::npos ? descPath : descPath.substr(slash + 1), header, error)) {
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
    // Audio-group files go beside the data file, where the runner reads them.
    const size_t outSlash = outPath.rfind('/');
    const std::string outDir = outSlash == std::string::npos ? std::string() : outPath.substr(0, outSlash + 1);
    for (const auto& [name, bytes] : desc.besideFiles) {
        // Page files and included files may lie in folders of their own.
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            mkdir((outDir + name.substr(0, slash)).c_str(), 0777);
        if (!Wad_WriteFile(outDir + name, bytes, error)) {
            std::fprintf(stderr, "wadkit: %s\n", error.c_str());
            return 1;
        }
        std::printf("wadkit: wrote %s%s (%zu bytes)\n", outDir.c_str(), name.c_str(), bytes.size());
    }
    if (!headerPath.empty()) {
        // Left alone when unchanged, so what includes it is not rebuilt.
        std::string old;
        if (ReadText(headerPath, old) && old == header) return 0;
        if (!Wad_WriteFile(headerPath, std::vector<uint8_t>(header.begin(), header.end()), error)) {
            std::fprintf(stderr, "wadkit: %s\n", error.c_str());
            return 1;
        }
        std::printf("wadkit: wrote %s (%zu assets)\n", headerPath.c_str(), desc.assets.size());
    }
    return 0;
}
