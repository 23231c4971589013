// The game's texts as the build ships them: the tables under content/scripts/
// and content/tutorial/ and the string literals of the game's code.
//   - Every character the game can show is held by a font of the game's data
//     file: a character no font holds draws as nothing. The fonts' CJK
//     characters are those content/fonts/cjk.txt lists, so a CJK character
//     of a text that the list lacks fails here; each font that shows CJK text
//     holds the whole list and no other CJK character.
//   - The console's and the dialogue box's tables (content/scripts/) are
//     UTF-8 with a byte order mark and CR LF line ends, as the game's CSV
//     reader expects them (without the mark it logs a caution); the tutorial
//     pages (content/tutorial/) have no mark, since their reader does not skip
//     one and the first cell would begin with it.
//   - The dialogue tables have exactly four cells a row and the console's
//     three: an unquoted comma in a line's text makes one cell more, and the
//     console prints the text only up to the comma.
//   - Every table the code or another table names is there: a missing one
//     ends the game with "CSV NOT EXISTS:" the first time it is asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kContent = KORVANE_SOURCE_CONTENT_DIR;
const std::string kBuildContent = KORVANE_BUILD_CONTENT_DIR;
const std::string kGameSource = std::string(KORVANE_SOURCE_CONTENT_DIR) + "/../src/game";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string kBom = "\xEF\xBB\xBF";

// The code points of a UTF-8 text; a byte that starts no valid sequence is
// returned as 0xFFFD.
std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + size_t(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += size_t(extra) + 1;
    }
    return out;
}

// The string literals of a C++ source, comments left out (their text is
// never shown).
std::vector<std::string> StringLiterals(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i);
            if (i == std::string::npos) break;
            i += 2;
        } else if (text[i] == '\'' || text[i] == '"') {
            const char quote = text[i];
            size_t j = i + 1;
            while (j < text.size() && text[j] != quote) j += text[j] == '\\' ? 2 : 1;
            if (quote == '"') out.push_back(text.substr(i + 1, j - i - 1));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The game's code with its comments taken out, file by file.
std::map<std::string, std::string> GameCode() {
    std::map<std::string, std::string> code;
    for (const auto& e : fs::recursive_directory_iterator(kGameSource)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".def")) continue;
        std::string text = ReadFile(e.path().string()), kept;
        for (size_t i = 0; i < text.size();) {
            if (text.compare(i, 2, "//") == 0) {
                i = text.find('\n', i);
                if (i == std::string::npos) break;
                continue;
            }
            if (text[i] == '"') {
                size_t j = i + 1;
                while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
                kept += text.substr(i, j + 1 - i);
                i = j + 1;
                continue;
            }
            kept += text[i++];
        }
        code[fs::relative(e.path(), kGameSource).string()] = kept;
    }
    return code;
}

// Every glyph of every font the default data file includes: the font lines
// of the descriptions reachable from content/driftglass.wadkit.
std::set<char32_t> GlyphsOfTheGame() {
    std::set<char32_t> glyphs;
    std::set<std::string> seen;
    std::vector<std::string> files = {"driftglass.wadkit"};
    while (!files.empty()) {
        const std::string name = files.back();
        files.pop_back();
        if (!seen.insert(name).second) continue;
        std::string text = ReadFile(kContent + "/" + name);
        if (text.empty()) text = ReadFile(kBuildContent + "/" + name);
        EXPECT_FALSE(text.empty()) << "the description " << name << " is not in content/ or the build's content/";
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("include ", 0) == 0) files.push_back(line.substr(8));
            unsigned code = 0;
            if (std::sscanf(line.c_str(), "glyph %u", &code) == 1) glyphs.insert(char32_t(code));
        }
    }
    return glyphs;
}

struct Table {
    std::string folder, name;  // "scripts" or "tutorial"; the file's name without ".csv"
    std::string bytes;
};

std::vector<Table> Tables() {
    std::vector<Table> tables;
    for (const char* folder : {"scripts", "tutorial"})
        for (const auto& e : fs::directory_iterator(kContent + "/" + folder))
            if (e.path().extension() == ".csv")
                tables.push_back({folder, e.path().stem().string(), ReadFile(e.path().string())});
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.name < b.name; });
    return tables;
}

// The rows of a table as the game reads them: cells split at commas outside
// double quotes ("" inside them one quote), rows at line ends outside them.
std::vector<std::vector<std::string>> Rows(std::string text) {
    if (text.rfind(kBom, 0) == 0) text.erase(0, kBom.size());
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                rows.back().back() += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            rows.back().emplace_back();
        } else if ((c == '\n' || c == '\r') && !quoted) {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            rows.emplace_back(1);
        } else {
            rows.back().back() += c;
        }
    }
    if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();  // the last line end
    return rows;
}

// The tables the dialogue box plays (four cells a row): the names the
// dialogue's code chooses from by the room's count and the one the farewell
// words set.
std::set<std::string> DialogueTables(const std::map<std::string, std::string>& code) {
    std::set<std::string> names;
    const std::regex choice(R"re(\{-?\d+,\s*"(\w+)"\})re"), fallback(R"re(const char\* table = "(\w+)")re"),
        farewell(R"re(v_csv_name\)\s*=\s*"(\w+)"_k)re");
    for (const auto& [file, text] : code)
        for (const std::regex* r : {&choice, &fallback, &farewell}) {
            if (r != &farewell && file != "story/dialogue.cpp") continue;
            for (std::sregex_iterator m(text.begin(), text.end(), *r), end; m != end; ++m) names.insert((*m)[1]);
        }
    names.erase("null");  // the box's own "no table yet"
    return names;
}

// The tables the code names: the names it hands the table getter, the
// console's player and its file list; the level table's console dialogues;
// the dialogue tables; every literal of the game's table families (the
// console's "con_", the anti route's "anti_", the endings' "nend_" and the
// fleeing door's "n004_"); and the tutorial pages by file name.
std::map<std::string, std::string> TablesTheCodeNames(const std::map<std::string, std::string>& code) {
    std::map<std::string, std::string> named;  // table (folder/name) -> where
    const std::regex call(R"re(kvl_Script_(?:get_csv_grid|console_play_dialogue)\s*,\s*"(\w+)"_k)re"),
        file(R"re(kvl_Script_console_add_file\s*,\s*"[^"]*"_k\s*,\s*"(\w+)"_k)re"),
        row(R"re("(\w*)"\},?[ \t]*\n)re"), family(R"re("((?:con|anti|nend|n004)_\w+)")re"),
        page(R"re("(\w+)\.csv")re");
    for (const auto& [where, text] : code) {
        for (const std::regex* r : {&call, &file, &family})
            for (std::sregex_iterator m(text.begin(), text.end(), *r), end; m != end; ++m)
                named.emplace("scripts/" + (*m)[1].str(), where);
        if (where == "scripts/level_table.cpp")
            for (std::sregex_iterator m(text.begin(), text.end(), row), end; m != end; ++m)
                if ((*m)[1].length() > 0) named.emplace("scripts/" + (*m)[1].str(), where);
        if (where == "scripts/tutorial.cpp")
            for (std::sregex_iterator m(text.begin(), text.end(), page), end; m != end; ++m)
                named.emplace("tutorial/" + (*m)[1].str(), where);
    }
    for (const std::string& d : DialogueTables(code)) named.emplace("scripts/" + d, "story/dialogue.cpp");
    return named;
}

// The characters of a text that no glyph of `glyphs` holds (controls aside).
std::set<char32_t> Unheld(const std::string& text, const std::set<char32_t>& glyphs) {
    std::set<char32_t> missing;
    for (char32_t c : CodePoints(text))
        if (c >= 32 && !glyphs.count(c)) missing.insert(c);
    return missing;
}

// The characters content/fonts/cjk.txt lists: comment lines ("#") and
// blanks are none.
std::set<char32_t> CjkList() {
    std::set<char32_t> codes;
    std::istringstream in(ReadFile(kContent + "/fonts/cjk.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#", 0) == 0) continue;
        for (char32_t c : CodePoints(line))
            if (c > ' ') codes.insert(c);
    }
    return codes;
}

TEST(ContentTexts, EveryCharacterTheGameShowsIsInAFontOfTheGame) {
    const std::set<char32_t> glyphs = GlyphsOfTheGame();
    ASSERT_FALSE(glyphs.empty());
    auto check = [&](const std::string& text, const std::string& where) {
        for (char32_t c : Unheld(text, glyphs))
            ADD_FAILURE() << where << ": U+" << std::hex << std::uppercase << unsigned(c)
                          << " is in no font of the game (add it to content/fonts/cjk.txt, or for a "
                             "character that is not CJK to a font's characters in "
                             "tools/content_art/platform_art.cpp)";
    };
    for (const auto& e : fs::recursive_directory_iterator(kGameSource)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".def")) continue;
        for (const std::string& s : StringLiterals(ReadFile(e.path().string()))) check(s, e.path().string());
    }
    for (const auto& e : fs::recursive_directory_iterator(kContent)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file()) continue;
        std::string text = ReadFile(e.path().string());
        if (ext == ".csv") {
            if (text.rfind(kBom, 0) == 0) text.erase(0, kBom.size());
            check(text, e.path().string());
        } else if (ext == ".wadkit") {
            // Comments are no content; room texts and names are.
            std::istringstream in(text);
            std::string kept;
            for (std::string line; std::getline(in, line);)
                if (line.rfind("#", 0) != 0) kept += line + "\n";
            check(kept, e.path().string());
        }
    }
}

// A hint text with a CJK character the list lacks (U+9F8D) fails the check
// above, and with the list's characters alone it passes: the CJK glyphs the
// data file holds are the list's, no more.
TEST(ContentTexts, ACjkCharacterTheListLacksIsInNoFont) {
    const std::set<char32_t> glyphs = GlyphsOfTheGame(), listed = CjkList();
    ASSERT_FALSE(listed.count(U'\u9F8D'));
    ASSERT_TRUE(listed.count(U'\u63D0') && listed.count(U'\u793A') && listed.count(U'\uFF1A'));
    const struct {
        const char* text;
        std::set<char32_t> unheld;
    } cases[] = {
        {"\xE6\x8F\x90\xE7\xA4\xBA\xEF\xBC\x9A drag", {}},                                   // "提示： drag"
        {"\xE6\x8F\x90\xE7\xA4\xBA\xEF\xBC\x9A\xE9\xBE\x8D", {U'\u9F8D'}},                 // "提示：龍"
    };
    for (const auto& c : cases) EXPECT_EQ(Unheld(c.text, glyphs), c.unheld) << c.text;
}

// Each font the build draws either holds no CJK character or every one the
// list names and no other: a text moved from one such font to another keeps
// its characters, and the list is the one place to add one.
TEST(ContentTexts, TheFontsThatShowCjkHoldTheWholeListAndNothingElse) {
    const std::set<char32_t> listed = CjkList();
    ASSERT_GT(listed.size(), 100u);
    std::map<std::string, std::set<char32_t>> cjk;  // font -> its glyphs above ASCII
    std::istringstream in(ReadFile(kBuildContent + "/content_platform_fonts.wadkit"));
    std::string font;
    for (std::string line; std::getline(in, line);) {
        char name[64];
        unsigned code = 0;
        if (std::sscanf(line.c_str(), "font %63s", name) == 1) {
            font = name;
            if (font != "-") cjk[font];
        } else if (std::sscanf(line.c_str(), "glyph %u", &code) == 1 && code >= 128) {
            cjk[font].insert(char32_t(code));
        }
    }
    int holding = 0;
    for (const auto& [name, codes] : cjk) {
        if (codes.empty()) continue;
        ++holding;
        EXPECT_EQ(codes, listed) << name;
    }
    // the hint card's, the achievement card's two, the dialogue box's, the hint texts'
    EXPECT_EQ(holding, 5);
}

// The advances of a font the build draws, by character.
std::map<char32_t, int> Advances(const std::string& font) {
    std::map<char32_t, int> advances;
    std::istringstream in(ReadFile(kBuildContent + "/content_platform_fonts.wadkit"));
    bool inFont = false;
    for (std::string line; std::getline(in, line);) {
        char name[64];
        unsigned code = 0;
        int x = 0, y = 0, w = 0, h = 0, advance = 0;
        if (std::sscanf(line.c_str(), "font %63s", name) == 1)
            inFont = font == name;
        else if (inFont && std::sscanf(line.c_str(), "glyph %u %d,%d,%d,%d %d", &code, &x, &y, &w, &h, &advance) == 6)
            advances[char32_t(code)] = advance;
    }
    return advances;
}

// The hint card of room 13 (on01hint) is a white square of 300 pixels with
// its two lines drawn from its left edge at 1.1 times the size of fonts 7
// and 2: a line wider than the card runs on over the room's black, where its
// black letters vanish.
TEST(ContentTexts, TheHintCardsLinesFitTheCard) {
    const struct {
        const char* font;
        const char* line;
    } lines[] = {
        {"fnt_secret", "<Object> should touch the door. Do not touch"},
        {"fnt_secret", "the flag."},
        {"fnt_card_cjk", "\xE8\xAF\xB7<object>\xE8\xA7\xA6\xE7\xA2\xB0\xE9\x97\xA8\xE6\xA1\x86___((("
                         "\xE4\xB8\x8D\xE8\xA6\x81\xE8\xA7\xA6\xE7\xA2\xB0\xE6\x97\x97\xE5\xB8\x9C\xE3\x80\x82"},
    };
    for (const auto& l : lines) {
        const std::map<char32_t, int> advances = Advances(l.font);
        ASSERT_FALSE(advances.empty()) << l.font;
        int width = 0;
        for (char32_t c : CodePoints(l.line)) {
            EXPECT_TRUE(advances.count(c)) << l.font << " lacks U+" << std::hex << unsigned(c);
            width += advances.count(c) ? advances.at(c) : 0;
        }
        EXPECT_LE(width * 1.1, 300.0) << l.font << ": \"" << l.line << "\"";
    }
}

TEST(ContentTexts, TablesHaveTheEncodingAndLineEndsTheirReadersExpect) {
    const std::vector<Table> tables = Tables();
    ASSERT_FALSE(tables.empty());
    for (const Table& t : tables) {
        SCOPED_TRACE(t.folder + "/" + t.name + ".csv");
        const bool bom = t.bytes.rfind(kBom, 0) == 0;
        if (t.folder == "scripts") {
            EXPECT_TRUE(bom) << "no byte order mark";
            for (size_t i = 0; i < t.bytes.size(); ++i)
                if (t.bytes[i] == '\n' && (i == 0 || t.bytes[i - 1] != '\r')) {
                    ADD_FAILURE() << "a bare line feed at byte " << i;
                    break;
                }
            EXPECT_TRUE(t.bytes.size() < 2 || t.bytes.compare(t.bytes.size() - 2, 2, "\r\n") == 0)
                << "the last line has no CR LF";
        } else {
            EXPECT_FALSE(bom) << "a byte order mark, which the tutorial reader keeps in the first cell";
        }
        const std::vector<char32_t> points = CodePoints(t.bytes);
        EXPECT_EQ(std::count(points.begin(), points.end(), char32_t(0xFFFD)), 0) << "not UTF-8";
    }
}

TEST(ContentTexts, DialogueTablesHaveFourCellsAndConsoleTablesThree) {
    const std::set<std::string> dialogue = DialogueTables(GameCode());
    ASSERT_EQ(dialogue.size(), 9u);
    // The name lists (one name a row) and the first tutorial's lines (kind
    // and text) are read by their own code; every other table of scripts/
    // is played on the console.
    const std::map<std::string, size_t> other = {{"first_name", 1}, {"last_name", 1}, {"tutorial_I", 2}};
    for (const Table& t : Tables()) {
        if (t.folder != "scripts") continue;
        SCOPED_TRACE(t.name + ".csv");
        const size_t cells = dialogue.count(t.name) ? 4 : other.count(t.name) ? other.at(t.name) : 3;
        const auto rows = Rows(t.bytes);
        EXPECT_FALSE(rows.empty());
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].size(), cells) << "row " << i + 1 << " (an unquoted comma in its text?)";
    }
}

TEST(ContentTexts, EveryTableTheCodeOrATableNamesIsThere) {
    std::set<std::string> present;
    std::map<std::string, std::string> named = TablesTheCodeNames(GameCode());
    // The title room's test game reads these beside its data file: they are
    // no tables of the game.
    named.erase("scripts/captions");
    named.erase("scripts/drifters");
    ASSERT_GT(named.size(), 30u);
    for (const Table& t : Tables()) present.insert(t.folder + "/" + t.name);

    // A console table's "@file NAME TABLE" gives the player a file that plays
    // TABLE, its "@goto ROOM" leads to a room of the game.
    std::set<std::string> rooms;
    {
        std::istringstream in(ReadFile(kContent + "/rooms.wadkit"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("room ", 0) == 0) rooms.insert(line.substr(5, line.find(' ', 5) - 5));
    }
    for (const Table& t : Tables()) {
        if (t.folder != "scripts") continue;
        for (const auto& row : Rows(t.bytes)) {
            if (row.size() < 3) continue;
            std::istringstream words(row[2]);
            std::string command, first, second;
            words >> command >> first >> second;
            if (command == "@file") named.emplace("scripts/" + second, "scripts/" + t.name + ".csv");
            if (command == "@goto")
                EXPECT_TRUE(rooms.count(first)) << "scripts/" << t.name << ".csv goes to " << first
                                                << ", no room of the game";
        }
    }
    for (const auto& [table, where] : named)
        EXPECT_TRUE(present.count(table)) << where << " names " << table << ".csv, which content/ does not have";
}

}  // namespace
