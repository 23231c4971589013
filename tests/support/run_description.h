// Runs the runner's own entry on a wadkit description: the description is
// built into a data file in a fresh temporary folder, the game runs on it
// (SDL's offscreen driver when there is no display, no audio device) and the
// folder goes when the run ends. For benchmarks that time the game's compiled
// code in the real program.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "runner/run/main_entry.h"
#include "wad_desc.h"

inline int RunDescription(const char* program, const std::string& text, const std::string& baseDir,
                          const std::vector<std::string>& includeDirs) {
    WadDescOptions options;
    options.includeDirs = includeDirs;
    WadDescription desc;
    WadImage game, side;
    std::string error;
    if (!WadDesc_Parse(text, baseDir, desc, error, options) || !WadDesc_Build(desc, game, side, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    char folder[] = "/tmp/bench_game_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string path = std::string(folder) + "/game.win";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(game.bytes.data()), std::streamsize(game.bytes.size()));
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "none", 0);
    std::string name = program, gameArg = "-game", pathArg = path;
    char* args[] = {name.data(), gameArg.data(), pathArg.data(), nullptr};
    const int code = Runner_Main(3, args);
    std::remove(path.c_str());
    rmdir(folder);
    return code;
}
