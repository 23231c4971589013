// The system builtins: URLs handed to the browser as one argument (and the
// ones refused), Base64, the string and file digests in the save area and
// the game's folder, the information map, network attempts and the cloud
// entries' argument checks.
#include "runner/run/system_functions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/shell/shell.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/reftype.h"
#include "runner/data/game_header.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "runner/io/ds_secure.h"
#include "runner/io/file_sandbox.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::vector<std::string>> g_launched;
bool g_launchWorks = true;
bool RecordLaunch(const char* const* argv) {
    std::vector<std::string> call;
    for (const char* const* a = argv; *a; ++a) call.push_back(*a);
    g_launched.push_back(call);
    return g_launchWorks;
}

class SystemBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        for (const BuiltinFunctionEntry& b : SystemFunctions_Builtins())
            Function_Add(b.name, b.function, b.argCount, 0);
        char pattern[] = "/tmp/korvane-system-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        Folders() = {root_ + "/save/", root_ + "/game/"};
        fs::create_directories(Folders()[0]);
        fs::create_directories(Folders()[1]);
        LoadSave_SetFolderSources({[] { return Folders()[0].c_str(); }, [] { return Folders()[1].c_str(); },
                                   [] { return false; }});
        PlatformShell_SetLauncher(RecordLaunch);
        g_launched.clear();
        g_launchWorks = true;
        unsetenv("BROWSER");
    }
    void TearDown() override {
        PlatformShell_SetLauncher(nullptr);
        LoadSave_SetFolderSources({});
        DsSecure_SetMachineId(nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
        RuntimeState_Reset();
    }
    static std::vector<std::string>& Folders() {
        static std::vector<std::string> f(2);
        return f;
    }
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Releases the values it is handed: the callers make them for the call.
    static HeldValue Call(const char* name, std::vector<RValue> args, std::string* error = nullptr) {
        HeldValue r = CallBuiltinReportingValues(name, args, error);
        for (RValue& a : args) RValue_Release(&a);
        return r;
    }
    static std::string Text(const char* name, std::vector<RValue> args) {
        HeldValue r = Call(name, std::move(args));
        return StringText(&r);
    }
    std::string root_;
};

TEST_F(SystemBuiltins, UrlsReachTheBrowserAsOneArgument) {
    std::string error;
    EXPECT_EQ(RealOf(Call("url_open", {Str("https://example.org/a b;$(rm -rf x)")}, &error)), 0);
    EXPECT_EQ(error, "");
    ASSERT_EQ(g_launched.size(), 1u);
    EXPECT_EQ(g_launched[0], (std::vector<std::string>{"xdg-open", "https://example.org/a b;$(rm -rf x)"}));

    setenv("BROWSER", "/opt/web/browser:/usr/bin/other", 1);
    Call("url_open_ext", {Str("mailto:someone@example.org"), Str("_blank")}, &error);
    EXPECT_EQ(error, "") << "url_open_ext opens its first argument";
    EXPECT_EQ(g_launched.back(), (std::vector<std::string>{"/opt/web/browser", "mailto:someone@example.org"}));
    unsetenv("BROWSER");

    g_launchWorks = false;
    EXPECT_EQ(RealOf(Call("url_open_full", {Str("http://x.org"), Str("_self"), Str("")})), 1) << "start failed";
}

TEST_F(SystemBuiltins, RefusedUrls) {
    Put(Folders()[0] + "downloaded.sh", "#!/bin/sh\n");
    Put(Folders()[1] + "manual.html", "<html>");
    const struct {
        std::vector<RValue> args;
        const char* error;
    } cases[] = {
        {{Str("nowhere.txt")},
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file."},
        {{Str("FILE:///etc/passwd")}, "Requested URI protocol is not supported."},
        {{Str("JavaScript:/alert(1)")}, "Requested URI protocol is not supported."},
        {{Str("javascript:alert(1)")}, "Requested URI protocol is not supported."},
        {{Str("file:C:/x")}, "Requested URI protocol is not supported."},
        {{Str("vbscript:run")}, "Requested URI protocol is not supported."},
        {{Str("data:text/html,hi")}, "Requested URI protocol is not supported."},
        {{Str("downloaded.sh")}, "Requested URI protocol is not supported."},  // a save-area file is never opened
        {{Real(5)}, "Illegal argument type"},
        {{Str("http://a"), Str("b")}, "Illegal argument count"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(RealOf(Call("url_open", c.args, &error)), 0);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_TRUE(g_launched.empty());
    // A file of the game's own folder opens by its full path.
    std::string error;
    Call("url_open", {Str("manual.html")}, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(g_launched.size(), 1u);
    EXPECT_EQ(g_launched[0][1], "file:" + fs::path(Folders()[1] + "manual.html").lexically_normal().string());
}

TEST_F(SystemBuiltins, SlashRulesOfTheBrowserHandOver) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://a.org//b///c", "http://a.org/b/c"},
        {"http:///a", "http://a"},
        {"https:\\\\a.org\\b", "https://a.org/b"},
        {"//x", "/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenURL_Normalise(c.in), c.out) << c.in;
}

TEST_F(SystemBuiltins, Base64) {
    EXPECT_EQ(Text("base64_encode", {Str("")}), "");
    EXPECT_EQ(Text("base64_encode", {Str("Korvane!")}), "S29ydmFuZSE=");
    EXPECT_EQ(Text("base64_decode", {Str("S29ydmFuZSE=")}), "Korvane!");
    EXPECT_EQ(Text("base64_decode", {Str("S29y=dmFu")}), "Kor") << "stops at the first '='";
    EXPECT_EQ(Text("base64_decode", {Str("S29y*dmFu")}), "Kor") << "stops outside the alphabet";
    EXPECT_EQ(Text("base64_decode", {Str("YQBi")}), "a") << "up to the first zero byte";
}

TEST_F(SystemBuiltins, StringDigests) {
    const struct {
        const char* name;
        const char* text;
        const char* hex;
    } cases[] = {
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        // Three letters as six bytes: each followed by a zero byte.
        {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
        {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.name, {Str(c.text)}), c.hex) << c.name << " " << c.text;
    // U+1F600 gives its low 16 bits (F600) and then the bits above bit 15
    // (0001): bytes 00 F6 01 00, not the surrogate pair D83D DE00.
    EXPECT_EQ(Text("md5_string_unicode", {Str("\xF0\x9F\x98\x80")}), "3a027bf5e5541e10f98dc576cc42b991");
}

TEST_F(SystemBuiltins, FileDigestsLookInTheSaveAreaThenTheGameFolder) {
    Put(Folders()[1] + "data.bin", "abc");
    EXPECT_EQ(Text("md5_file", {Str("data.bin")}), "900150983cd24fb0d6963f7d28e17f72") << "from the game folder";
    Put(Folders()[0] + "data.bin", "");
    EXPECT_EQ(Text("sha1_file", {Str("data.bin")}), "da39a3ee5e6b4b0d3255bfef95601890afd80709")
        << "the save area's copy first";
    EXPECT_EQ(Text("md5_file", {Str("missing.bin")}), "");
    EXPECT_EQ(Text("sha1_file", {Str("../outside")}), "");
}

TEST_F(SystemBuiltins, InformationMap) {
    DsSecure_SetMachineId("0123456789abcdef");
    g_GameHeader.projectName = "Driftglass";
    HeldValue ref = Call("os_get_info", {});
    ASSERT_EQ(RValue_GetKind(&ref), KIND_REF);
    ASSERT_EQ(RefValue_Type(ref.i64), REFTYPE_DS_MAP);
    CDS_Map* map = DsMap_Get(RefValue_Index(ref.i64));
    ASSERT_NE(map, nullptr);
    auto value = [&](const char* key) -> const RValue* {
        HeldValue k = Str(key);
        const DsMapEntry* e = map->Find(&k);
        return e ? &e->value : nullptr;
    };
    for (const char* key : {"video_adapter_description", "video_adapter_vendorid", "video_adapter_deviceid",
                            "video_adapter_subsysid", "video_adapter_revision", "video_adapter_dedicatedvideomemory",
                            "video_adapter_dedicatedsystemmemory", "video_adapter_sharedsystemmemory",
                            "video_d3d11_device", "video_d3d11_context", "video_d3d11_swapchain", "udid", "is64bit"})
        EXPECT_NE(value(key), nullptr) << key;
    EXPECT_EQ(RealOf(*value("is64bit")), 1);
    const std::string udid = StringText(value("udid"));
    EXPECT_EQ(udid.size(), 40u);
    EXPECT_EQ(udid.find("0123456789abcdef"), std::string::npos) << "the machine id is never handed out as it is";
    g_GameHeader.projectName = "Another";
    EXPECT_NE(OS_GetDeviceId(), udid) << "each game sees its own id";
    DsSecure_SetMachineId("NOT SUPPORTED");
    EXPECT_EQ(OS_GetDeviceId(), "NOT SUPPORTED");
    g_GameHeader.projectName = nullptr;
    DestroyDsMap(RefValue_Index(ref.i64), true);
}

TEST_F(SystemBuiltins, NetworkAttemptsAndCloudChecks) {
    std::string error;
    HeldValue connected = Call("os_is_network_connected", {}, &error);
    EXPECT_EQ(RValue_GetKind(&connected), KIND_BOOL);
    for (double attempt : {0.0, 3.0}) {
        Call("os_is_network_connected", {Real(attempt)}, &error);
        EXPECT_EQ(error, "") << attempt;
    }
    Call("os_is_network_connected", {Real(4)}, &error);
    EXPECT_NE(error.find("os_is_network_connected called with unsupported attempt_connection parameter (4)"),
              std::string::npos);

    Call("cloud_string_save", {Str("data")}, &error);
    EXPECT_NE(error.find("Illegal argument count"), std::string::npos);
    Call("cloud_string_save", {Real(1), Real(2)}, &error);
    EXPECT_NE(error.find("Illegal argument type"), std::string::npos);
    EXPECT_GE(RealOf(Call("cloud_string_save", {Str("data"), Str("save")}, &error)), 0);
    EXPECT_EQ(RealOf(Call("cloud_file_save", {Str("missing.sav"), Str("save")}, &error)), 0);
    EXPECT_EQ(Text("url_get_domain", {Str("http://x.org")}), "localhost");
}

TEST_F(SystemBuiltins, LanguageAndRegionFromTheLocale) {
    const char* saved = getenv("LC_ALL");
    const std::string keep = saved ? saved : "";
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    EXPECT_EQ(Platform_GetLanguage(), "zh");
    EXPECT_EQ(Platform_GetRegion(), "CN");
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(Platform_GetLanguage(), "en");
    EXPECT_EQ(Platform_GetRegion(), "");
    if (saved) setenv("LC_ALL", keep.c_str(), 1);
    else unsetenv("LC_ALL");
}

}  // namespace
