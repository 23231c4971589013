// Where font_add reads a file by name: the game's folder and the save area
// take only plain relative names, so a script's name never reaches a file
// outside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "runner/base/memory.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/run/font_files.h"
#include "runner/run/process.h"
#include "runner/run/save_path.h"

namespace {

TEST(FontFiles, OnlyPlainRelativeNamesInsideTheGameFolderAndTheSaveArea) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("font_files_" + std::to_string(::getpid()));
    fs::create_directories(root / "game" / "fonts");
    fs::create_directories(root / "data" / "Drift");
    std::ofstream(root / "game" / "fonts" / "a.ttf") << "game";
    std::ofstream(root / "game" / "b.ttf") << "outside";
    std::ofstream(root / "data" / "Drift" / "c.ttf") << "saved";
    const std::string game = (root / "game" / "fonts" / "game.win").string();
    RunSettings_SetString(&g_RunSettings.gameFile, game.c_str());
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    g_GameHeader.projectName = "Drift";
    Process_ResetPaths();
    SavePath_Install();

    auto read = [](char* (*reader)(const char*, uint32_t*), const char* name) {
        uint32_t size = 0;
        char* bytes = reader(name, &size);
        std::string out = bytes ? std::string(bytes, size) : "(none)";
        if (bytes) KV_FREE(bytes);
        return out;
    };
    const std::string inGame = (root / "game" / "fonts" / "a.ttf").string();
    const std::string inSaveArea = (root / "data" / "Drift" / "c.ttf").string();
    const struct {
        const char* name;
        const char* bundle;
        const char* saved;
    } cases[] = {
        {"a.ttf", "game", "(none)"},
        {"c.ttf", "(none)", "saved"},
        {"../b.ttf", "(none)", "(none)"},
        {"./a.ttf", "(none)", "(none)"},
        {"x/../a.ttf", "(none)", "(none)"},
        {inGame.c_str(), "(none)", "(none)"},
        {inSaveArea.c_str(), "(none)", "(none)"},
        {"", "(none)", "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(FontFiles_ReadBundleFile, c.name), c.bundle) << c.name;
        EXPECT_EQ(read(FontFiles_ReadSaveFile, c.name), c.saved) << c.name;
    }

    RunSettings_SetString(&g_RunSettings.gameFile, nullptr);
    unsetenv("XDG_DATA_HOME");
    g_GameHeader.projectName = nullptr;
    Process_ResetPaths();
    fs::remove_all(root);
}

}  // namespace
