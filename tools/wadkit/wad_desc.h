// The description files of the wadkit CLI (format in README.md): one
// directive per line, turned into a game writer, an optional side-file writer
// and the faults to apply after building.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wadkit.h"

// A named asset of the description: its kind ("room", "script"), name, index
// in its chunk's list and the line that names it.
struct WadAssetName {
    std::string kind;
    std::string name;
    int32_t index;
    std::string where;
};

struct WadDescription {
    CWadWriter game;
    CWadWriter side;
    bool hasSide = false;
    std::vector<std::pair<EWadFault, std::string>> faults;
    std::vector<WadAssetName> assets;  // in the order the description names them
    // Files written beside the output (audio-group files): a plain file name and its bytes.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> besideFiles;
};

struct WadDescOptions {
    // Where an include's relative path is looked for after the including
    // file's own folder, in order.
    std::vector<std::string> includeDirs;
};

// Relative file names (raw chunks, includes) resolve against the folder of
// the file that names them, baseDir for the description itself. On failure
// the error names the line (and the file, for an included one).
bool WadDesc_Parse(std::string_view text, const std::string& baseDir, WadDescription& out, std::string& error,
                   const WadDescOptions& options = {});

// The C++ header of the description's named assets: one constant per asset,
// `constexpr int32_t NAME = INDEX;`, grouped by kind. `source` names the
// description in the header's first comment. False with a message naming the
// line when a name is not an identifier or two assets share one.
bool WadDesc_AssetHeader(const WadDescription& desc, const std::string& source, std::string& text, std::string& error);

// Builds both images and applies the faults; false with a message on misuse.
bool WadDesc_Build(const WadDescription& desc, WadImage& game, WadImage& side, std::string& error);
