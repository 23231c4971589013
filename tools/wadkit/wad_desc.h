// The description files of the wadkit CLI (format in README.md): one
// directive per line, turned into a game writer, an optional side-file writer
// and the faults to apply after building.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wadkit.h"

struct WadDescription {
    CWadWriter game;
    CWadWriter side;
    bool hasSide = false;
    std::vector<std::pair<EWadFault, std::string>> faults;
};

// Relative file names of raw chunks resolve against baseDir. On failure the
// error names the line.
bool WadDesc_Parse(std::string_view text, const std::string& baseDir, WadDescription& out, std::string& error);

// Builds both images and applies the faults; false with a message on misuse.
bool WadDesc_Build(const WadDescription& desc, WadImage& game, WadImage& side, std::string& error);
