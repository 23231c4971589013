// Files by handle and without one, file names, and INI documents, as scripts
// reach them through the builtins; every name through the sandbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/sandbox_fixture.h"
#include "runner/core/refstring.h"
#include "runner/io/file_names.h"
#include "runner/io/loadsave_file.h"
#include "support/capture.h"

namespace {

class FileObjects : public SandboxTest {};

TEST_F(FileObjects, ModesReadAppendAndWriteOnlyAtTheClose) {
    Put(area_ + "bom.txt", "\xEF\xBB\xBFhi");
    LoadSaveFile* text = LoadSave_FOpen("bom.txt", "rt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(LoadSave_FGetC(text), 'h') << "the mark is skipped in text mode";
    EXPECT_FALSE(LoadSave_FClose(text)) << "nothing to write for a read";
    LoadSaveFile* binary = LoadSave_FOpen("bom.txt", "rb");
    EXPECT_EQ(LoadSave_FGetC(binary), 0xEF);
    LoadSave_FSeek(binary, 0, 2);
    EXPECT_EQ(LoadSave_FGetC(binary), 0xFF) << "the end";
    EXPECT_EQ(LoadSave_FTell(binary), 6u) << "one past the size";
    EXPECT_TRUE(LoadSave_FEof(binary));
    LoadSave_FSeek(binary, 4000000000LL, 0);
    EXPECT_TRUE(LoadSave_FEof(binary)) << "far past the end is still past it";
    EXPECT_TRUE(LoadSave_FEoln(binary));
    LoadSave_FClose(binary);
    EXPECT_EQ(LoadSave_FOpen("missing.txt", "r"), nullptr);

    Put(area_ + "ten.bin", "0123456789");
    LoadSaveFile* seek = LoadSave_FOpen("ten.bin", "rb");
    EXPECT_EQ(LoadSave_FSeek(seek, 3, 2), 7u);
    EXPECT_EQ(LoadSave_FSeek(seek, 20, 2), 0u);
    LoadSave_FClose(seek);

    LoadSaveFile* append = LoadSave_FOpen("ten.bin", "a+");
    EXPECT_EQ(LoadSave_FTell(append), 10u);
    LoadSave_FWrite("abcde", 1, 5, append);
    EXPECT_EQ(ReadFile(area_ + "ten.bin"), "0123456789") << "nothing before the close";
    EXPECT_TRUE(LoadSave_FClose(append));
    EXPECT_EQ(ReadFile(area_ + "ten.bin"), "0123456789abcde");

    LoadSaveFile* empty = LoadSave_FOpen("new/empty.txt", "w");
    EXPECT_TRUE(LoadSave_FClose(empty));
    EXPECT_TRUE(fs::exists(area_ + "new/empty.txt"));
    EXPECT_EQ(fs::file_size(area_ + "new/empty.txt"), 0u);

    LoadSaveFile* lines = LoadSave_FOpen("lines.txt", "w");
    EXPECT_EQ(LoadSave_FPuts(lines, "a\nb\r\nc\n"), 9);
    LoadSave_FClose(lines);
    EXPECT_EQ(ReadFile(area_ + "lines.txt"), "a\r\nb\r\nc\r\n");

    LoadSaveFile* number = LoadSave_FOpenBytes("  -1.5e2x", 9);
    double value = 0;
    EXPECT_EQ(LoadSave_FScanReal(number, &value), 6);
    EXPECT_EQ(value, -150);
    EXPECT_EQ(LoadSave_FGetC(number), 'x');
    EXPECT_EQ(LoadSave_FScanReal(number, &value), 0);
    EXPECT_EQ(value, 0);
    LoadSave_FClose(number);
}

class FileBuiltins : public FileBuiltinsTest {};

TEST_F(FileBuiltins, ThirtyOneHandlesOfEachKind) {
    for (int32_t h = 1; h <= 31; ++h)
        ASSERT_EQ(Number("file_bin_open", {Str(("b" + std::to_string(h)).c_str()), Real(1)}), h);
    EXPECT_EQ(Error("file_bin_open", {Str("b32"), Real(1)}), "Cannot open another file (maximum exceeded).");
    // Text handles are counted apart.
    EXPECT_EQ(Number("file_text_open_write", {Str("t1")}), 1);
    EXPECT_EQ(Number("file_bin_close", {Real(5)}), 1);
    EXPECT_EQ(Number("file_bin_open", {Str("again"), Real(1)}), 5);
    EXPECT_EQ(Error("file_bin_close", {Real(0)}), "Trying to close unopened file.");
    EXPECT_EQ(Error("file_bin_close", {Real(32)}), "Trying to close unopened file.");
    EXPECT_EQ(Number("file_text_close", {Real(3)}), 0) << "a free text handle closes quietly";
    EXPECT_EQ(Error("file_text_close", {Real(32)}), "Trying to close text file that has not been opened.");
    EXPECT_EQ(Error("file_text_readln", {Real(1)}), "File is not opened for reading.");
    EXPECT_EQ(Error("file_text_write_string", {Real(2), Str("x")}), "File not opened for writing.");
}

TEST_F(FileBuiltins, BinaryFilesByteByByte) {
    const double h = Number("file_bin_open", {Str("one.bin"), Real(1)});
    Call("file_bin_write_byte", {Real(h), Real(321)});
    EXPECT_EQ(Number("file_bin_size", {Real(h)}), 1);
    EXPECT_EQ(Error("file_bin_read_byte", {Real(h)}), "Error reading byte.") << "mode 1 is write only";
    EXPECT_EQ(Number("file_bin_close", {Real(h)}), 1);
    EXPECT_EQ(ReadFile(area_ + "one.bin"), "A");

    const double r = Number("file_bin_open", {Str("one.bin"), Real(0)});
    EXPECT_EQ(Number("file_bin_read_byte", {Real(r)}), 'A');
    EXPECT_EQ(Error("file_bin_read_byte", {Real(r)}), "Error reading byte.") << "at the end";
    Call("file_bin_write_byte", {Real(r), Real(66)});
    EXPECT_EQ(Number("file_bin_close", {Real(r)}), 0);
    EXPECT_EQ(ReadFile(area_ + "one.bin"), "A") << "mode 0 never writes";

    const double rw = Number("file_bin_open", {Str("one.bin"), Real(2)});
    Call("file_bin_seek", {Real(rw), Real(1)});
    Call("file_bin_write_byte", {Real(rw), Real(66)});
    EXPECT_EQ(Number("file_bin_position", {Real(rw)}), 2);
    Call("file_bin_rewrite", {Real(rw)});
    EXPECT_EQ(ReadFile(area_ + "one.bin"), "AB") << "the rewrite wrote what came before";
    Call("file_bin_write_byte", {Real(rw), Real(67)});
    Number("file_bin_close", {Real(rw)});
    EXPECT_EQ(ReadFile(area_ + "one.bin"), "C");

    ConsoleCapture capture;
    EXPECT_EQ(Number("file_bin_open", {Str("nothere.bin"), Real(0)}), -1);
    EXPECT_TRUE(capture.contains("Error opening binary file nothere.bin"));
}

TEST_F(FileBuiltins, TextLinesWithEitherLineEnd) {
    Put(area_ + "lines.txt", std::string("ab\r\nc"));
    const double h = Number("file_text_open_read", {Str("lines.txt")});
    EXPECT_EQ(Text("file_text_read_string", {Real(h)}), "ab");
    EXPECT_EQ(Number("file_text_eoln", {Real(h)}), 1);
    EXPECT_EQ(Text("file_text_readln", {Real(h)}), "\r\n");
    EXPECT_EQ(Text("file_text_read_string", {Real(h)}), "c");
    EXPECT_EQ(Number("file_text_eof", {Real(h)}), 1);
    EXPECT_EQ(Text("file_text_readln", {Real(h)}), "");
    EXPECT_EQ(Number("file_text_close", {Real(h)}), 0);

    Put(area_ + "lf.txt", "one\ntwo 2.5\n\rlast");
    const double lf = Number("file_text_open_read", {Str("lf.txt")});
    EXPECT_EQ(Text("file_text_readln", {Real(lf)}), "one\n");
    EXPECT_EQ(Text("file_text_read_string", {Real(lf)}), "two 2.5");
    EXPECT_EQ(Text("file_text_readln", {Real(lf)}), "\n");
    EXPECT_EQ(Text("file_text_readln", {Real(lf)}), "\rlast") << "a lone CR ends no line";
    Number("file_text_close", {Real(lf)});

    const double w = Number("file_text_open_write", {Str("out.txt")});
    Call("file_text_write_string", {Real(w), Str("x\ny")});
    Call("file_text_writeln", {Real(w)});
    Call("file_text_write_real", {Real(w), Real(1000000)});
    Call("file_text_write_real", {Real(w), Real(0.1)});
    Call("file_text_write_real", {Real(w), Real(3.5)});
    EXPECT_EQ(Number("file_text_close", {Real(w)}), 1);
    EXPECT_EQ(ReadFile(area_ + "out.txt"), "x\r\ny\r\n1e+06 0.1 3.5 ");
}

TEST_F(FileBuiltins, OpensFromStringsAppendsAndShutdown) {
    ConsoleCapture capture;
    EXPECT_EQ(Number("file_text_open_from_string", {Real(3)}), -1);
    EXPECT_TRUE(capture.contains("ERROR!!! :: wrong type for filename"));
    const double s = Number("file_text_open_from_string", {Str("1 2\nsecond")});
    EXPECT_EQ(Number("file_text_read_real", {Real(s)}), 1);
    EXPECT_EQ(Number("file_text_read_real", {Real(s)}), 2);
    EXPECT_EQ(Text("file_text_readln", {Real(s)}), "\n");
    EXPECT_EQ(Text("file_text_readln", {Real(s)}), "second");
    EXPECT_EQ(Number("file_text_close", {Real(s)}), 0);

    // Appending to a file of the game's folder starts from its content, in the save area.
    Put(game_ + "log.txt", "shipped\r\n");
    const double a = Number("file_text_open_append", {Str("log.txt")});
    Call("file_text_write_string", {Real(a), Str("more")});
    EXPECT_EQ(Number("file_text_close", {Real(a)}), 1);
    EXPECT_EQ(ReadFile(area_ + "log.txt"), "shipped\r\nmore");
    EXPECT_EQ(ReadFile(game_ + "log.txt"), "shipped\r\n");

    EXPECT_EQ(Number("file_text_open_read", {Str("nowhere.txt")}), -1);
    EXPECT_TRUE(capture.contains("ERROR!!! :: Failed to open file: nowhere.txt"));
    // A refused name still gets a write handle; its close writes nothing.
    const double refused = Number("file_text_open_write", {Str("../../x.txt")});
    EXPECT_GE(refused, 1);
    EXPECT_EQ(Number("file_text_close", {Real(refused)}), 0);

    // Files still open when the run ends are written, text ones too.
    const double t = Number("file_text_open_write", {Str("unclosed.txt")});
    Call("file_text_write_string", {Real(t), Str("kept")});
    const double b = Number("file_bin_open", {Str("unclosed.bin"), Real(1)});
    Call("file_bin_write_byte", {Real(b), Real(90)});
    FileFunctions_Shutdown();
    EXPECT_EQ(ReadFile(area_ + "unclosed.txt"), "kept");
    EXPECT_EQ(ReadFile(area_ + "unclosed.bin"), "Z");
}

TEST_F(FileBuiltins, NamesWithANulByteAreRefused) {
    RValue name;
    name.kind = KIND_STRING;
    name.flags = 0;
    name.str = new RefString{};
    RefString_NewBuffer(name.str, 12);
    std::memcpy(const_cast<char*>(name.str->text), "ok.txt\0../..", 12);
    ConsoleCapture capture;
    EXPECT_EQ(Number("file_exists", {name}), 0);
    EXPECT_TRUE(capture.contains("Error! not allowing file operation with filename 'ok.txt'."));
}

TEST_F(FileBuiltins, FilesAndFoldersWithoutAHandle) {
    Put(game_ + "shipped.txt", "g");
    fs::create_directories(area_ + "folder");
    EXPECT_EQ(Number("file_exists", {Str("shipped.txt")}), 1);
    EXPECT_EQ(Number("file_exists", {Str("folder")}), 0) << "a folder is no file";
    EXPECT_EQ(Number("file_delete", {Str("shipped.txt")}), 0);
    EXPECT_EQ(Number("file_rename", {Str("shipped.txt"), Str("moved.txt")}), 0);
    EXPECT_TRUE(fs::exists(game_ + "shipped.txt")) << "the game's files are never changed";

    EXPECT_EQ(Number("file_copy", {Str("shipped.txt"), Str("copy.txt")}), 0);
    EXPECT_EQ(ReadFile(area_ + "copy.txt"), "g");
    Put(area_ + "other.txt", "o");
    EXPECT_EQ(Number("file_copy", {Str("other.txt"), Str("copy.txt")}), 0);
    EXPECT_EQ(ReadFile(area_ + "copy.txt"), "o") << "a copy replaces its target";
    ConsoleCapture capture;
    EXPECT_EQ(Number("file_copy", {Str("none.txt"), Str("x.txt")}), -1);
    EXPECT_TRUE(capture.contains("Unable to open source file none.txt"));

    EXPECT_EQ(Number("file_rename", {Str("copy.txt"), Str("other.txt")}), 0) << "an existing target stays";
    EXPECT_EQ(Number("file_rename", {Str("copy.txt"), Str("renamed.txt")}), 1);
    EXPECT_EQ(Number("file_delete", {Str("renamed.txt")}), 1);
    EXPECT_FALSE(fs::exists(area_ + "renamed.txt"));

    EXPECT_EQ(Number("directory_create", {Str("d/e/f")}), 1);
    EXPECT_EQ(Number("directory_exists", {Str("d/e")}), 1);
    Put(area_ + "d/e/f/x.txt", "x");
    Call("directory_destroy", {Str("d")});
    EXPECT_FALSE(fs::exists(area_ + "d"));
    fs::create_directories(game_ + "shipfolder");
    EXPECT_EQ(Number("directory_exists", {Str("shipfolder")}), 1);
    EXPECT_EQ(Number("file_attributes", {Str("folder"), Real(255)}), 16);
    EXPECT_EQ(Number("file_attributes", {Str("other.txt"), Real(255)}), 32);
    EXPECT_EQ(Number("file_attributes", {Str("missing"), Real(255)}), 0);
}

TEST_F(FileBuiltins, FindFirstListsEachNameOnce) {
    Put(area_ + "a.txt", "");
    Put(area_ + "b.TXT", "");
    Put(area_ + "c.dat", "");
    Put(area_ + ".hidden.txt", "");
    Put(game_ + "a.txt", "");
    Put(game_ + "g.txt", "");
    fs::create_directories(area_ + "sub.txt");
    auto all = [&](const char* mask, double attributes) {
        std::vector<std::string> names;
        for (std::string n = Text("file_find_first", {Str(mask), Real(attributes)}); !n.empty();
             n = Text("file_find_next", {}))
            names.push_back(n);
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(all("*.txt", 0), (std::vector<std::string>{".hidden.txt", "a.txt", "b.TXT", "g.txt"}));
    EXPECT_EQ(all("*.txt", 16), (std::vector<std::string>{".hidden.txt", "a.txt", "b.TXT", "g.txt", "sub.txt"}));
    EXPECT_EQ(all("*.txt", 2), (std::vector<std::string>{".hidden.txt"})) << "hidden only";
    EXPECT_EQ(all("?.dat", 0), (std::vector<std::string>{"c.dat"}));
    EXPECT_EQ(all("*.*", 0).size(), 5u);
    EXPECT_EQ(all("none*", 0).size(), 0u);
    EXPECT_EQ(Text("file_find_next", {}), "") << "and it stays empty";
    Call("file_find_close", {});
    EXPECT_EQ(Text("file_find_next", {}), "");
}

TEST(FileNames, PiecesOfNames) {
    struct Case {
        const char* path;
        const char* name;
        const char* ext;
        const char* drive;
        const char* directory;
    } cases[] = {
        {"c:\\a.b\\file", "file", ".b\\file", "c:", "c:\\a.b\\"},
        {"dir/sub\\x.tar.gz", "x.tar.gz", ".gz", "", "dir/sub\\"},
        {"docs.old/readme", "readme", ".old/readme", "", "docs.old/"},
        {"plain", "plain", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(File_GetName(c.path), c.name) << c.path;
        EXPECT_EQ(File_GetExtension(c.path), c.ext) << c.path;
        EXPECT_EQ(File_GetDrive(c.path), c.drive) << c.path;
        EXPECT_EQ(File_GetDirectory(c.path, true), c.directory) << c.path;
    }
    struct Change {
        const char* path;
        const char* ext;
        const char* result;
    } changes[] = {
        {"c:\\a.b\\file", ".txt", "c:\\a.txt"},
        {"readme", "txt", "readme.txt"},
        {"readme", "", "readme"},
        {"readme", ".md", "readme.md"},
        {"image.png", "jpg", "imagejpg"},
    };
    for (const Change& c : changes) EXPECT_EQ(File_ChangeExtension(c.path, c.ext), c.result) << c.path;
    EXPECT_TRUE(FileFind_Match("*.*", "noext"));
    EXPECT_TRUE(FileFind_Match("A*b?", "aXXbc"));
    EXPECT_FALSE(FileFind_Match("a*b", "aXXbc"));
}

TEST_F(FileBuiltins, FilenameBuiltinsFindBareNames) {
    Put(area_ + "here.txt", "");
    EXPECT_EQ(Text("filename_path", {Str("here.txt")}), area_);
    EXPECT_EQ(Text("filename_dir", {Str("here.txt")}), area_.substr(0, area_.size() - 1));
    EXPECT_EQ(Text("filename_dir", {Str("nowhere.txt")}), "");
    EXPECT_EQ(Text("filename_path", {Str("a/b.txt")}), "a/");
    EXPECT_EQ(Text("filename_dir", {Str("a/b.txt")}), "a");
    EXPECT_EQ(Text("filename_path", {Str("")}), "");
    EXPECT_EQ(Text("filename_name", {Str("a\\b/c.d")}), "c.d");
    EXPECT_EQ(Text("filename_change_ext", {Str("a.b"), Str(".c")}), "a.c");
    EXPECT_EQ(Text("parameter_string", {Real(Number("parameter_count", {}))}), "");
    setenv("KORVANE_FILE_TEST", "value", 1);
    EXPECT_EQ(Text("environment_get_variable", {Str("KORVANE_FILE_TEST")}), "value");
    unsetenv("KORVANE_FILE_TEST");
    EXPECT_EQ(Text("environment_get_variable", {Str("KORVANE_FILE_TEST")}), "");
}

TEST_F(FileBuiltins, IniDocumentsThroughTheSandbox) {
    Call("ini_open_from_string", {Str("[b]\ny=2\n[a]\nx=1\n")});
    Call("ini_write_string", {Str("a"), Str("z"), Real(3)});
    EXPECT_EQ(Text("ini_close", {}), "[b]\r\ny=\"2\"\r\n[a]\r\nx=\"1\"\r\nz=\"3\"\r\n");
    EXPECT_EQ(Text("ini_close", {}), "");

    Call("ini_open", {Str("cfg/game.ini")});
    Call("ini_write_real", {Str("s"), Str("k"), Real(0.5)});
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("k"), Str("")}), "0.500000");
    EXPECT_EQ(Number("ini_read_real", {Str("s"), Str("k"), Real(9)}), 0.5);
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("missing"), Real(7)}), "7");
    EXPECT_EQ(Number("ini_key_exists", {Str("s"), Str("k")}), 1);
    EXPECT_EQ(Number("ini_section_exists", {Str("t")}), 0);
    EXPECT_FALSE(fs::exists(area_ + "cfg/game.ini")) << "nothing before a write";
    Call("ini_write_string", {Str("SYSTEM_COMMAND"), Str("INI_FILE_FLUSH"), Str("NOW")});
    EXPECT_EQ(ReadFile(area_ + "cfg/game.ini"), "[s]\r\nk=\"0.500000\"\r\n") << "flushed, no key stored";

    // A value with a line end would bring keys of its own: refused.
    ConsoleCapture capture;
    Call("ini_write_string", {Str("s"), Str("evil"), Str("x\n[admin]\nrights=all")});
    Call("ini_write_string", {Str("s"), Str("q"), Str("say \"hi\"")});
    Call("ini_key_delete", {Str("s"), Str("k")});
    Call("ini_close", {});
    EXPECT_TRUE(capture.contains("ini: not writing [s] evil"));
    EXPECT_EQ(ReadFile(area_ + "cfg/game.ini"), "[s]\r\nq='say \"hi\"'\r\n");
    Call("ini_open", {Str("cfg/game.ini")});
    EXPECT_EQ(Number("ini_section_exists", {Str("admin")}), 0);
    EXPECT_EQ(Text("ini_read_string", {Str("s"), Str("q"), Str("")}), "say \"hi\"");
    Call("ini_section_delete", {Str("s")});
    Call("ini_close", {});
    EXPECT_EQ(ReadFile(area_ + "cfg/game.ini"), "");

    // A shipped document is read from the game's folder and saved to the save area.
    Put(game_ + "shipped.ini", "[v]\nn=1\n");
    Call("ini_open", {Str("shipped.ini")});
    EXPECT_EQ(Number("ini_read_real", {Str("v"), Str("n"), Real(0)}), 1);
    Call("ini_write_real", {Str("v"), Str("n"), Real(2)});
    Call("ini_close", {});
    EXPECT_EQ(ReadFile(game_ + "shipped.ini"), "[v]\nn=1\n");
    EXPECT_EQ(ReadFile(area_ + "shipped.ini"), "[v]\r\nn=\"2.000000\"\r\n");

    EXPECT_EQ(Error("ini_read_string", {Str("a"), Str("b"), Str("c")}), "Trying to read from undefined INI file");
    HeldValue kept = Call("ini_read_real", {Str("a"), Str("b"), Real(4)});
    EXPECT_EQ(kept.real, 4) << "the default stays the result";
    EXPECT_EQ(Error("ini_write_real", {Str("a"), Str("b"), Real(1)}), "Trying to write to undefined INI file");
    EXPECT_EQ(Error("ini_section_delete", {Str("a")}), "Trying to change undefined INI file");
}

}  // namespace
