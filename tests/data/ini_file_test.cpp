#include "runner/data/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "runner/base/memory.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

std::string WriteText(IniFile& ini) {
    uint32_t length = 0;
    char* text = ini.Write(&length);
    std::string s(text, length);
    KV_FREE(text);
    return s;
}

std::string ParseAndWrite(const std::string& text) {
    IniFile ini;
    ini.LoadFromBytes(text.data(), text.size());
    return WriteText(ini);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/ini_test_XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    size_t EntryCount() const { return size_t(std::distance(fs::directory_iterator(path_), fs::directory_iterator())); }

private:
    fs::path path_;
};

struct ParseCase {
    const char* what;
    std::string text;
    std::string written;  // the document as Write gives it back
};

TEST(IniFileTest, ParsesByTheForgivingRules) {
    const ParseCase cases[] = {
        {"spaces around '=' and a quoted value with a comment after it",
         "[a]\nx = 1\ny=\"  two ; three \" ; note",
         "[a]\r\nx=\"1\"\r\ny=\"  two ; three \"\r\n"},
        {"a value on the next line drops the key", "[a]\nk=\nm=2", "[a]\r\nm=\"2\"\r\n"},
        {"a value that starts a comment drops the key", "[a]\nk=#red", "[a]\r\n"},
        {"a quoted comment character is a value", "[a]\nk=\"#red\"", "[a]\r\nk=\"#red\"\r\n"},
        {"a comment line goes with its line end", "; comment\n[s]\na=1", "[s]\r\na=\"1\"\r\n"},
        {"the first of a repeated key wins", "[s]\na=1\na=2", "[s]\r\na=\"1\"\r\n"},
        {"keys under a repeated header are lost", "[s]\na=1\n[s]\nb=2", "[s]\r\na=\"1\"\r\n"},
        {"a key runs across lines to its '='", "[s]\ngarbage\nk=v", "[s]\r\ngarbage\nk=\"v\"\r\n"},
        {"a byte-order mark is passed over", "\xEF\xBB\xBF[s]\na=1", "[s]\r\na=\"1\"\r\n"},
        {"keys before the first header are ignored", "x=1\ny=2\n[s]\na=1", "[s]\r\na=\"1\"\r\n"},
        {"CR LF ends, trailing blanks trimmed", "[s]\r\na=1\r\nb = two words \t\r\n",
         "[s]\r\na=\"1\"\r\nb=\"two words\"\r\n"},
        {"single quotes hold a double quote", "[s]\na='it\"s' junk", "[s]\r\na='it\"s'\r\n"},
        {"an unclosed quote ends at the line end", "[s]\na=\"abc\nb=2", "[s]\r\na=\"abc\"\r\nb=\"2\"\r\n"},
        {"comments after plain values", "[s]\na=1 ; c\nb=2 # d\n", "[s]\r\na=\"1\"\r\nb=\"2\"\r\n"},
        {"an empty value at the end of the data", "[s]\na=", "[s]\r\na=\"\"\r\n"},
        {"blanks and ';' before '=' are not part of the key", "[s]\nkey ;=v", "[s]\r\nkey=\"v\"\r\n"},
        {"a lone CR is a line end too", "[s]\ra=\rb=2", "[s]\r\nb=\"2\"\r\n"},
        {"an empty key", "[s]\n=v", "[s]\r\n=\"v\"\r\n"},
        {"a section name may span lines", "[a\nb]\nk=v", "[a\nb]\r\nk=\"v\"\r\n"},
        {"sections keep file order, not name order", "[z]\n[b]\nk=1\n[a]", "[z]\r\n[b]\r\nk=\"1\"\r\n[a]\r\n"},
        {"a header without ']' ends the document", "[a]\nx=1\n[b\ny=2", "[a]\r\nx=\"1\"\r\n"},
        {"no closing bracket at all", "[s\na=1", ""},
        {"no header at all", "a=1\nb=2", ""},
        {"a key without '=' ends the document", "[s]\nlonely words\n", "[s]\r\n"},
        {"empty", "", ""},
        {"zero bytes are ordinary characters", std::string("[s]\na=x\0y\n", 10), std::string("[s]\r\na=\"x\0y\"\r\n", 14)},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(ParseAndWrite(c.text), c.written) << c.what;
}

TEST(IniFileTest, LookupIsExactAndCaseSensitive) {
    IniFile ini;
    ini.LoadFromString("[Main]\nKey=Value\nother = 2\n");
    ASSERT_NE(ini.FindSection("Main"), nullptr);
    EXPECT_EQ(ini.FindSection("main"), nullptr);
    EXPECT_EQ(ini.FindSection(nullptr), nullptr);
    ASSERT_NE(ini.FindKey("Main", "Key"), nullptr);
    EXPECT_EQ(ini.FindKey("Main", "Key")->value, "Value");
    EXPECT_EQ(ini.FindKey("Main", "key"), nullptr);
    EXPECT_EQ(ini.FindKey("Main", "Ke"), nullptr);
    EXPECT_EQ(ini.FindKey("Main", nullptr), nullptr);
    EXPECT_EQ(ini.FindKey("Other", "Key"), nullptr);
    EXPECT_EQ(ini.FindKey("Main", "other")->value, "2");
}

TEST(IniFileTest, SetValueAppendsInCreationOrder) {
    IniFile ini;
    ini.LoadFromString("[b]\ny=2\n[a]\nx=1");
    EXPECT_FALSE(ini.IsDirty());
    EXPECT_TRUE(ini.SetValue("a", "z", "3"));
    EXPECT_TRUE(ini.IsDirty());
    EXPECT_TRUE(ini.SetValue("b", "y", "changed"));  // keeps its place
    EXPECT_TRUE(ini.SetValue("new", "k", nullptr));   // null value stores empty text
    EXPECT_FALSE(ini.SetValue(nullptr, "k", "v"));
    EXPECT_FALSE(ini.SetValue("a", nullptr, "v"));
    EXPECT_EQ(WriteText(ini), "[b]\r\ny=\"changed\"\r\n[a]\r\nx=\"1\"\r\nz=\"3\"\r\n[new]\r\nk=\"\"\r\n");
}

// Values with quotes come back as they were stored after a write and a
// parse of the written text.
TEST(IniFileTest, ValuesWithQuotesSurviveASaveAndReload) {
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"plain", "k=\"plain\""},
        {"say \"hi\"", "k='say \"hi\"'"},
        {"\"", "k='\"'"},
        {"it's", "k=\"it's\""},
        {"it's \"both\"", "k=it's \"both\""},
        {"", "k=\"\""},
    };
    for (const auto& c : cases) {
        IniFile ini;
        ASSERT_TRUE(ini.SetValue("s", "k", c.value));
        const std::string text = WriteText(ini);
        EXPECT_EQ(text, std::string("[s]\r\n") + c.written + "\r\n") << c.value;
        IniFile again;
        again.LoadFromString(text.c_str());
        const IniKey* k = again.FindKey("s", "k");
        ASSERT_NE(k, nullptr) << c.value;
        EXPECT_EQ(k->value, c.value);
    }
}

TEST(IniFileTest, SystemCommandStoresNothing) {
    IniFile ini;
    EXPECT_TRUE(ini.SetValue("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_TRUE(ini.SetValue("SYSTEM_COMMAND", "other", "x"));
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
    EXPECT_EQ(WriteText(ini), "");
}

TEST(IniFileTest, DeletionsRemoveAndLaterKeysGoLast) {
    IniFile ini;
    ini.LoadFromString("[s]\na=1\nb=2\n[t]\nc=3\n");
    EXPECT_TRUE(ini.DeleteKey("s", "a"));
    EXPECT_FALSE(ini.DeleteKey("s", "a"));
    EXPECT_FALSE(ini.DeleteKey("missing", "a"));
    EXPECT_TRUE(ini.IsDirty());
    ini.SetValue("s", "a", "again");  // a new key: after b
    EXPECT_TRUE(ini.DeleteSection("t"));
    EXPECT_FALSE(ini.DeleteSection("t"));
    EXPECT_FALSE(ini.DeleteSection(nullptr));
    ini.SetValue("t", "d", "4");  // a new section: last
    EXPECT_EQ(WriteText(ini), "[s]\r\nb=\"2\"\r\na=\"again\"\r\n[t]\r\nd=\"4\"\r\n");
}

TEST(IniFileTest, NamedDocumentSavesOnlyWhenDirty) {
    TempDir dir;
    const fs::path file = dir.path() / "save.ini";
    WriteFile(file, "[s]\na = 1\n");

    IniFile ini(file.c_str(), true, false);
    ASSERT_NE(ini.FindKey("s", "a"), nullptr);
    KV_FREE(ini.Write());  // nothing changed: the file is left as it was
    EXPECT_EQ(ReadFile(file), "[s]\na = 1\n");

    ini.SetValue("s", "b", "two words");
    EXPECT_EQ(WriteText(ini), "[s]\r\na=\"1\"\r\nb=\"two words\"\r\n");
    EXPECT_EQ(ReadFile(file), "[s]\r\na=\"1\"\r\nb=\"two words\"\r\n");
    EXPECT_FALSE(ini.IsDirty());
    EXPECT_EQ(dir.EntryCount(), 1u);  // no temporary file left behind

    // The document reads back as it was written.
    IniFile again(file.c_str(), true, true);
    EXPECT_EQ(again.FindKey("s", "b")->value, "two words");

    // A flush command writes at once.
    ini.SetValue("s", "c", "3");
    ini.SetValue("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW");
    EXPECT_NE(ReadFile(file).find("c=\"3\""), std::string::npos);
}

TEST(IniFileTest, FailedSaveLeavesNoTrace) {
    TempDir dir;
    const fs::path file = dir.path() / "no_such_folder" / "save.ini";
    IniFile ini(file.c_str(), false, false);
    ini.SetValue("s", "k", "v");
    EXPECT_EQ(WriteText(ini), "[s]\r\nk=\"v\"\r\n");  // the text is still returned
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(ini.IsDirty());  // a later write may still succeed
    EXPECT_EQ(dir.EntryCount(), 0u);
}

TEST(IniFileTest, UnnamedDocumentIsNeverSaved) {
    TempDir dir;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    IniFile ini;
    ini.LoadFromString("[s]\na=1");
    ini.SetValue("s", "b", "2");
    KV_FREE(ini.Write());
    fs::current_path(cwd);
    EXPECT_EQ(dir.EntryCount(), 0u);
    EXPECT_EQ(ini.Name(), nullptr);
}

TEST(IniFileTest, UnreadableFilesGiveEmptyDocuments) {
    TempDir dir;
    WriteFile(dir.path() / "empty.ini", "");
    ::mkfifo((dir.path() / "fifo.ini").c_str(), 0600);  // must not block the reader
    fs::create_directory(dir.path() / "folder.ini");
    for (const char* name : {"missing.ini", "empty.ini", "fifo.ini", "folder.ini"}) {
        const std::string path = (dir.path() / name).string();
        IniFile loaded(path.c_str(), true, true);
        EXPECT_EQ(WriteText(loaded), "") << name;
        IniFile later(path.c_str(), false, true);
        EXPECT_FALSE(later.Parse()) << name;
    }
    IniFile unnamed;
    EXPECT_FALSE(unnamed.Parse());
}

// Whatever the bytes, parsing finishes and every read stays inside the data
// (the sanitizer build checks the second half).
TEST(IniFileTest, MalformedInputNeverBreaksTheParser) {
    std::mt19937 rng(12345);
    const char alphabet[] = "[]=;#\"'\r\n \tab\0\xEF\xBB\xBF\xFF";
    for (int round = 0; round < 2000; ++round) {
        std::string text(rng() % 200, '\0');
        for (char& c : text) c = (round & 1) ? char(rng()) : alphabet[rng() % (sizeof alphabet - 1)];
        IniFile ini;
        ini.LoadFromBytes(text.data(), text.size());
        KV_FREE(ini.Write());
    }

    const std::string longKey(4 << 20, 'k');
    const std::string huge = "[s]\n" + longKey + "=" + std::string(4 << 20, 'v') + "\n" + "b=2\n" +
                             std::string(1 << 20, '=') + "\n" + std::string(1 << 20, '[');
    IniFile ini;
    ini.LoadFromBytes(huge.data(), huge.size());
    ASSERT_NE(ini.FindKey("s", longKey.c_str()), nullptr);
    EXPECT_EQ(ini.FindKey("s", longKey.c_str())->value.size(), size_t(4 << 20));
    EXPECT_EQ(ini.FindKey("s", "b")->value, "2");

    // The same garbage from a file.
    TempDir dir;
    std::string garbage(65536, '\0');
    for (char& c : garbage) c = char(rng());
    WriteFile(dir.path() / "garbage.ini", garbage);
    IniFile fromFile((dir.path() / "garbage.ini").c_str(), true, true);
    KV_FREE(fromFile.Write());
}

}  // namespace
