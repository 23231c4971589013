// game_change's launch parameters as arguments and the folder the new runner
// starts in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/run/game_change.h"

namespace {

TEST(GameChange, ParametersSplitAtBlanksWithQuotesGrouping) {
    const struct {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {nullptr, {}},
        {"-game data.win", {"-game", "data.win"}},
        {"  -a\t-b  ", {"-a", "-b"}},
        {"-game \"My Game/data.win\" -x", {"-game", "My Game/data.win", "-x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"x; rm -rf / | cat $(id)", {"x;", "rm", "-rf", "/", "|", "cat", "$(id)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(GameChange_SplitParameters(c.text), c.words) << (c.text ? c.text : "null");
}

TEST(GameChange, TheWorkingFolderStaysInsideTheCurrentOne) {
    const struct {
        const char* current;
        const char* given;
        const char* folder;  // "" refused
    } cases[] = {
        {"/games/a", "", "/games/a/"},
        {"/games/a", "/second", "/games/a/second"},
        {"/games/a", "second/../third", "/games/a/third"},
        {"/games/a", "/..", ""},
        {"/games/a", "/../ab", ""},
        {"/games/a", "/../a", "/games/a"},
        {"/", "/x", "/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(GameChange_WorkingFolder(c.current, c.given), c.folder) << c.given;
}

}  // namespace
