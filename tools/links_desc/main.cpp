// links_desc OUTPUT: writes the program's code entries as lines of a data
// description, one `code NAME` per compiled function of game/lists.def (each
// library's list of links, then the game's) in code-index order (compiled only: no bytecode), for the default data file's
// description to include. OUTPUT is rewritten only when its text changes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kvl/link_names.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: links_desc OUTPUT\n");
        return 2;
    }
    std::string text =
        "# Generated from the lists of links (src/lib/*/links.def, then src/game/links.def):\n"
        "# the program's code entries in code-index order.\n"
        "# Do not edit; add a code entry to a links.def instead.\n";
#define LINK_GLOBAL_SCRIPT(asset) text += "code " LINK_NAME(LINK_FN_GLOBAL_SCRIPT(asset)) "\n";
#define LINK_SCRIPT(name) text += "code " LINK_NAME(LINK_FN_SCRIPT(name)) "\n";
#define LINK_EVENT(object, event) text += "code " LINK_NAME(LINK_FN_EVENT(object, event)) "\n";
#define LINK_ROOM_CODE(code) text += "code " LINK_NAME(LINK_FN_ROOM_CODE(code)) "\n";
#include "game/lists.def"

    const std::string path = argv[1];
    std::ifstream old(path, std::ios::binary);
    if (old && std::string(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()) == text) return 0;
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::fprintf(stderr, "links_desc: cannot write %s\n", temp.c_str());
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::fprintf(stderr, "links_desc: cannot write %s: %s\n", path.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}
