// Native libraries built by the test build (tests/ext/libs), bound from a
// game folder the test makes: loading by the name variants, the diagnosis of
// files that do not load, every typed call form, the number forms, the value
// convention, argument counts, "-ext", external_define and RegisterCallbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runner/builtins/extension_functions.h"
#include "runner/code/builtins.h"
#include "runner/data/command_line.h"
#include "runner/ext/dll_call.h"
#include "runner/ext/dll_load.h"
#include "runner/io/file_sandbox.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace fs = std::filesystem;

namespace {

std::string& GameDir() {
    static std::string dir;
    return dir;
}

class NativeLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        char pattern[] = "/tmp/ext_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        GameDir() = dir_ + "/";
        LoadSave_SetFolderSources({nullptr, [] { return GameDir().c_str(); }, nullptr});
        // The typed forms under a Windows name, the probe under its own.
        fs::copy_file(fs::path(EXT_TEST_LIBRARY_DIR) / "libext_typed.so", dir_ + "/libtyped_x64.so");
        fs::copy_file(fs::path(EXT_TEST_LIBRARY_DIR) / "libext_probe.so", dir_ + "/probe.so");
        DLL_ResetDiagnosis();
    }
    void TearDown() override {
        DLL_Reset();
        g_RunSettings.extensionCallsOn = true;
        LoadSave_SetFolderSources({});
        fs::remove_all(dir_);
        RuntimeState_Reset();
    }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    }
    int32_t Define(const char* file, const char* name, std::vector<int32_t> kinds, bool textResult) {
        return DLL_Define(file, name, false, int32_t(kinds.size()), kinds.data(), textResult);
    }
    static HeldValue Call(int32_t index, std::vector<RValue> args) {
        HeldValue r;
        r.kind = KIND_REAL;
        r.real = -1;
        DLL_Call(nullptr, nullptr, index, int32_t(args.size()), args.data(), &r);
        for (RValue& a : args) RValue_Release(&a);
        return r;
    }
    static std::string Text(const HeldValue& r) { return RValue_StringText(&r); }
    std::string dir_;
};

TEST_F(NativeLibraries, EveryTypedFormPassesItsArguments) {
    // The code's digits from the units up: result, then each argument (1
    // number, 2 text); the numbers 1.5, 2.5, ... and the texts "a", "bb", ...
    int forms = 0;
    for (int n = 0; n <= 4; ++n)
        for (unsigned mask = 0; mask < (1u << n); ++mask)
            for (int textResult = 0; textResult < 2; ++textResult) {
                long code = textResult ? 2 : 1, place = 10;
                std::vector<int32_t> kinds;
                std::vector<RValue> args;
                std::string text = "";
                double number = 0;
                for (int i = 0; i < n; ++i, place *= 10) {
                    const bool isText = (mask >> i) & 1;
                    code += place * (isText ? 2 : 1);
                    kinds.push_back(isText ? 1 : 0);
                    const std::string word(size_t(i + 1), char('a' + i));
                    const double x = 1.5 + i;
                    args.push_back(isText ? Str(word.c_str()) : Real(x));
                    char piece[32];
                    std::snprintf(piece, sizeof piece, "%s%g", i ? "," : "", x);
                    text += isText ? (i ? "," : "") + word : std::string(piece);
                    number += (i + 1) * (isText ? double(word.size()) : x);
                }
                const std::string name = "ext_typed_" + std::to_string(code);
                const int32_t index = Define("typed.dll", name.c_str(), kinds, textResult);
                ASSERT_GE(index, 0) << name;
                HeldValue r = Call(index, std::move(args));
                if (textResult) {
                    ASSERT_EQ(RValue_GetKind(&r), KIND_STRING) << name;
                    EXPECT_EQ(RValue_StringText(&r), std::to_string(code) + "|" + text) << name;
                } else {
                    ASSERT_EQ(RValue_GetKind(&r), KIND_REAL) << name;
                    EXPECT_EQ(r.real, code * 1000.0 + number) << name;
                }
                ++forms;
            }
    EXPECT_EQ(forms, 62);
    // All 62 from the one library, found under one of its name variants.
    EXPECT_EQ(DLL_GetFunction(0)->path, dir_ + "/typed.dll");
}

TEST_F(NativeLibraries, ArgumentsOfTheWrongKindAndCount) {
    const int32_t two = Define("typed.dll", "ext_typed_211", {0, 1}, false);
    ASSERT_GE(two, 0);
    // A string where a number is declared arrives as 0; a number where a text
    // is declared as a null text.
    EXPECT_EQ(Call(two, {Str("x"), Real(4)}).real, 211000.0 + 0 - 2);
    const int32_t text = Define("typed.dll", "ext_typed_22", {1}, true);
    EXPECT_EQ(Text(Call(text, {Real(3)})), "22|(null)");
    struct Case {
        const char* what;
        std::vector<RValue> args;
    };
    Case wrong[] = {{"one too many", {Real(1), Str("a"), Real(2)}}, {"one too few", {Real(1)}}, {"none", {}}};
    for (Case& c : wrong) {
        HeldValue r = Call(two, std::move(c.args));
        EXPECT_EQ(RValue_GetKind(&r), KIND_REAL) << c.what;
        EXPECT_EQ(r.real, 0) << c.what << ": nothing is called";
    }
    EXPECT_EQ(Call(-1, {}).real, 0);
    EXPECT_EQ(Call(9999, {}).real, 0);
}

TEST_F(NativeLibraries, NumberFormsAndValueConvention) {
    // Refused at binding, before any record of the name exists.
    ConsoleCapture capture;
    EXPECT_EQ(Define("probe.so", "ext_reals16", std::vector<int32_t>(17, 0), false), -1);
    EXPECT_TRUE(capture.contains("has too many parameters (limit 16) - has 17")) << capture.all();
    EXPECT_EQ(Define("probe.so", "ext_reals5_text", {0, 0, 1, 0, 0}, true), -1);
    EXPECT_TRUE(capture.contains("has more than 4 parameters and they are not all numbers")) << capture.all();
    EXPECT_EQ(Define("probe.so", "no_such_export", {0, 1}, false), -1);
    EXPECT_TRUE(capture.contains("Could not find function \"no_such_export\" in \"" + dir_ +
                                 "/probe.so\" with argument types [0, 1].")) << capture.all();

    std::vector<int32_t> sixteen(16, 0);
    const int32_t sum = Define("probe.so", "ext_reals16", sixteen, false);
    ASSERT_GE(sum, 0);
    std::vector<RValue> args;
    double want = 0;
    for (int i = 0; i < 16; ++i) {
        args.push_back(Real(i * 0.5));
        want += (i + 1) * i * 0.5;
    }
    EXPECT_EQ(Call(sum, std::move(args)).real, want);
    const int32_t five = Define("probe.so", "ext_reals5_text", std::vector<int32_t>(5, 0), true);
    EXPECT_EQ(Text(Call(five, {Real(1), Real(2), Real(3), Real(4), Real(5)})), "1,2,3,4,5");

    // Found under its Itanium name, called with the values themselves.
    const int32_t values = Define("probe.so", "ext_values", {}, false);
    ASSERT_GE(values, 0);
    EXPECT_EQ(DLL_GetFunction(values)->convention, DLL_VALUES);
    EXPECT_EQ(Call(values, {Real(7), Str("x")}).real, 207);

    // "-ext" stops both conventions.
    g_RunSettings.extensionCallsOn = false;
    EXPECT_EQ(Call(values, {Real(7)}).real, 0);
    EXPECT_EQ(Call(sum, std::vector<RValue>(16, Real(1))).real, 0);
}

TEST_F(NativeLibraries, RegisterCallbacksOnlyUnderItsOwnName) {
    const int32_t calls = Define("probe.so", "ext_probe_register_calls", {}, false);
    const int32_t contains = Define("probe.so", "ext_probe_contains_calls", {}, false);
    EXPECT_EQ(Call(calls, {}).real, 0);
    EXPECT_GE(Define("probe.so", "MyRegisterCallbacksToo", {0}, false), 0);
    EXPECT_EQ(Call(contains, {}).real, 0) << "a name that only contains it is not called at binding";
    EXPECT_GE(Define("probe.so", "RegisterCallbacks", {}, false), 0);
    EXPECT_GE(Define("probe.so", "RegisterCallbacks", {}, false), 0);
    EXPECT_EQ(Call(calls, {}).real, 2) << "once per binding";
    EXPECT_EQ(Call(Define("probe.so", "ext_probe_register_pointers", {}, false), {}).real, 1);
}

TEST_F(NativeLibraries, FreeLeavesRecordsInert) {
    const int32_t twice = Define("probe.so", "ext_twice", {0}, false);
    EXPECT_EQ(Call(twice, {Real(4)}).real, 8);
    DLL_Free("probe.so");
    EXPECT_EQ(DLL_GetFunction(twice)->library, nullptr);
    EXPECT_EQ(Call(twice, {Real(4)}).real, 0);
    // Loaded again on the next define.
    const int32_t again = Define("probe.so", "ext_twice", {0}, false);
    EXPECT_EQ(Call(again, {Real(5)}).real, 10);
}

TEST_F(NativeLibraries, FilesThatDoNotLoadAreDiagnosed) {
    fs::create_directory(dir_ + "/folder.so");
    Write("empty.so", "");
    Write("small.so", "\x7f" "ELF");
    Write("text.so", std::string("hello, this is only text and not a library at all\n") + std::string(40, 'x'));
    auto elf = [](uint8_t cls, uint16_t machine) {
        std::string b(128, '\0');
        b.replace(0, 4, "\x7f" "ELF");
        b[4] = char(cls);
        b[5] = 1;
        b[6] = 1;
        b[16] = 3;  // a shared object
        b[18] = char(machine & 0xFF);
        b[19] = char(machine >> 8);
        return b;
    };
    Write("x86.so", elf(1, 3));
    Write("arm.so", elf(2, 183));
    Write("odd.so", elf(2, 4242));
    std::string pe(128, '\0');
    pe.replace(0, 2, "MZ");
    Write("windows.so", pe);
    struct Case {
        const char* file;
        const char* says;
    } const cases[] = {
        {"missing.so", "File doesn't exist."},
        {"folder.so", "Path points to a directory, not a file."},
        {"empty.so", "The file is empty."},
        {"small.so", "The file is too small to be a valid library."},
        {"text.so", "The file is not a valid library (expected a 0x7f454c46 signature, got 0x68656c6c)."},
        {"x86.so", "Machine type mismatch - library is type 3 (x86/I386, 32-bit), game is type 62 (x64/AMD64, 64-bit)."},
        {"arm.so", "Machine type mismatch - library is type 183 (ARM64, 64-bit), game is type 62 (x64/AMD64, 64-bit)."},
        {"odd.so", "Possible machine type mismatch - library is type 4242 (Unknown, 64-bit)"},
        {"windows.so", "Looks like a Windows binary (PE)."},
        {"../outside.so", "The name leaves the game's folder."},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        char path[1024];
        EXPECT_EQ(DLL_Load(c.file, path, sizeof path), nullptr) << c.file;
        EXPECT_TRUE(capture.contains("dlopen(")) << c.file << ": " << capture.all();
        EXPECT_TRUE(capture.contains(c.says)) << c.file << ": " << capture.all();
    }
    // A text file says nothing of other platforms.
    EXPECT_EQ(DLL_CheckFile((dir_ + "/text.so").c_str()).find("Looks like"), std::string::npos);
}

TEST_F(NativeLibraries, LibrariesOutsideTheGameFolderAreNotSearched) {
    // A name the game's folder lacks is not handed to the system's search
    // order, even when the system has a library of that name.
    ConsoleCapture capture;
    char path[1024];
    EXPECT_EQ(DLL_Load("libc.so.6", path, sizeof path), nullptr);
    EXPECT_EQ(std::string(path), dir_ + "/libc.so.6");
    EXPECT_EQ(DLL_Load("/usr/lib/x86_64-linux-gnu/libc.so.6", path, sizeof path), nullptr);
    EXPECT_EQ(std::string(path), "");
}

}  // namespace

namespace {

// Binding a package: a file of kind 5 makes its functions known but not
// callable; a library that does not load leaves its functions callable and
// inert; the "ZuzoGames" origin is never bound.
TEST_F(NativeLibraries, BindingByFileKindAndOrigin) {
    auto fn = [](const char* name, int32_t id, int32_t args) {
        CExtensionFunction f;
        f.name = f.externalName = name;
        f.id = id;
        f.argCount = args;
        return f;
    };
    CExtensionFile known, callable, missing;
    known.fileName = callable.fileName = "probe.so";
    known.kind = 5;
    callable.kind = 1;
    missing.fileName = "absent.dll";
    known.functions = {fn("ext_twice", 0, 1)};
    callable.functions = {fn("ext_twice", 1, 1)};
    missing.functions = {fn("gone", 2, 0)};
    CExtensionPackage pkg{"Pkg", "1", {}, "temp2", "", {known, callable, missing}};
    CExtensionFile other;
    other.fileName = "probe.so";
    other.functions = {fn("ext_twice", 7, 1)};
    CExtensionPackage skipped{"Skipped", "1", {}, "ZuzoGames", "", {other}};
    ExtensionPackages_Set({pkg, skipped});
    Extension_BindAll();
    struct Case {
        int32_t id;
        bool called;
        double answer;
    } const cases[] = {{0, false, -1}, {1, true, 8}, {2, true, 0}, {3, false, -1}, {-1, false, -1}};
    for (const Case& c : cases) {
        RValue arg = Real(4);
        HeldValue r;
        r.kind = KIND_REAL;
        r.real = -1;
        EXPECT_EQ(Extension_Call(nullptr, nullptr, c.id, c.id == 2 ? 0 : 1, &arg, &r), c.called) << c.id;
        EXPECT_EQ(r.real, c.answer) << c.id;
    }
    EXPECT_TRUE(Function_ExtensionExists(2));
    EXPECT_FALSE(Function_ExtensionExists(7)) << "a ZuzoGames package is never bound";
    ExtensionPackages_Clear();
}

}  // namespace
