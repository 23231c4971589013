// The table of runner entry points, handed to the probe library when a
// package naming it is bound, exercised by family from inside the library:
// printing, memory, argument readers and values, arrays, structs, ds maps
// under the ds lock, buffers from a second thread, the sandbox, options and
// the header flag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/thread/thread.h"
#include "runner/base/support.h"
#include "runner/builtins/extension_functions.h"
#include "runner/core/array.h"
#include "runner/core/buffer.h"
#include "runner/core/object.h"
#include "runner/data/game_header.h"
#include "runner/ext/dll_call.h"
#include "runner/ext/dll_load.h"
#include "runner/ext/runner_interface.h"
#include "runner/ext/runner_table.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_sandbox.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/values.h"
#include "wadkit.h"

namespace fs = std::filesystem;

namespace {

std::string& GameDir() {
    static std::string dir;
    return dir;
}
const char* SavePrefix() { return "prefix/"; }

class RunnerTable : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        char pattern[] = "/tmp/ext_table_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        GameDir() = dir_ + "/";
        LoadSave_SetFolderSources({nullptr, [] { return GameDir().c_str(); }, nullptr});
        fs::copy_file(fs::path(EXT_TEST_LIBRARY_DIR) / "libext_probe.so", dir_ + "/probe.so");
        Mutex_Create(&bufferLock_, "g_pBufferMutex");
        RunnerTable_SetServices({SavePrefix, &bufferLock_});
        // Two files name the library: it is handed the table twice.
        CExtensionFile a, b;
        a.fileName = b.fileName = "probe.so";
        CExtensionOption rate{"rate", 1, Wad_Base64("2.5")};
        CExtensionOption title{"title", 2, Wad_Base64("Drift")};
        ExtensionPackages_Set({{"Frame", "3.1", {rate, title}, "temp1", "", {a, b}}});
        Extension_BindAll();
    }
    void TearDown() override {
        DLL_Reset();
        ExtensionPackages_Clear();
        RunnerTable_SetServices({});
        Mutex_Destroy(&bufferLock_);
        g_GameHeader.windowFlags = 0;
        LoadSave_SetFolderSources({});
        LoadSave_ClearAllowLists();
        fs::remove_all(dir_);
        RuntimeState_Reset();
    }
    HeldValue Call(const char* name, std::vector<int32_t> kinds, bool text, std::vector<RValue> args) {
        const int32_t index = DLL_Define("probe.so", name, false, int32_t(kinds.size()), kinds.data(), text);
        HeldValue r;
        r.kind = KIND_UNDEFINED;
        if (index >= 0) DLL_Call(nullptr, nullptr, index, int32_t(args.size()), args.data(), &r);
        for (RValue& a : args) RValue_Release(&a);
        EXPECT_GE(index, 0) << name;
        return r;
    }
    double Real(const char* name, std::vector<int32_t> kinds = {}, std::vector<RValue> args = {}) {
        return Call(name, std::move(kinds), false, std::move(args)).real;
    }
    std::string Text(const char* name, std::vector<int32_t> kinds, std::vector<RValue> args) {
        HeldValue r = Call(name, std::move(kinds), true, std::move(args));
        return RValue_StringText(&r);
    }
    std::string dir_;
    MutexHolder bufferLock_{};
};

TEST_F(RunnerTable, HandedOverOncePerBoundFile) {
    EXPECT_EQ(sizeof(ZZRunnerInterface), 800u);
    EXPECT_EQ(Real("ext_iface_size"), 800);
    EXPECT_EQ(Real("ext_iface_handovers"), 2);
}

TEST_F(RunnerTable, PrintingMemoryAndValues) {
    ConsoleCapture capture;
    EXPECT_EQ(Real("ext_iface_print", {1}, {Str("50% off %d")}), 1);
    EXPECT_TRUE(capture.contains("50% off %d")) << capture.all();
    EXPECT_TRUE(capture.contains("main: 50% off %d")) << capture.all();
    EXPECT_EQ(Real("ext_iface_memory"), 1);

    // 2.5 * 10 + 3 + 3 + 0.5 (a true bool)
    EXPECT_EQ(Call("ext_iface_args", {}, false, {::Real(2.5), ::Real(3), Str("abc")}).real, 31.5);
    const std::string hashed = std::to_string(Crc32_String("abc"));
    HeldValue text = Call("ext_iface_text", {}, false, {Str("hi"), ::Real(7), Str("abc")});
    EXPECT_EQ(std::string(RValue_StringText(&text)), "hi/number/" + hashed);
}

TEST_F(RunnerTable, ArraysAndStructs) {
    HeldValue array = Call("ext_iface_array", {}, false, {});
    ASSERT_EQ(RValue_GetKind(&array), KIND_ARRAY);
    ASSERT_EQ(RValue_ArrayLength(&array), 3);
    const double want[3] = {1, 12, 3};
    for (int i = 0; i < 3; ++i) {
        HeldValue e;
        ASSERT_TRUE(Array_GetElement(&e, &array, nullptr, i, false, false));
        EXPECT_EQ(e.real, want[i]) << i;
    }
    HeldValue s = Call("ext_iface_struct", {}, false, {});
    ASSERT_EQ(RValue_GetKind(&s), KIND_OBJECT);
    struct Member {
        const char* name;
        double value;
    } const members[] = {{"filled", 2}, {"total", 5}, {"m2_read", 2.5}, {"m3", 3}};
    for (const Member& m : members) {
        const RValue* v = s.obj->FindVarByName(m.name);
        ASSERT_NE(v, nullptr) << m.name;
        EXPECT_EQ(RValue_ToReal(v), m.value) << m.name;
    }
}

TEST_F(RunnerTable, MapsAndBuffersUnderTheirLocks) {
    const double map = Real("ext_iface_map");
    ASSERT_GE(map, 0);
    {
        DsMutexScope lock;
        ASSERT_NE(DsMap_Get(int32_t(map)), nullptr);
        EXPECT_EQ(DsMap_Get(int32_t(map))->count, 6);
    }
    Real("ext_iface_map_destroy", {0}, {::Real(map)});
    EXPECT_EQ(DsMap_Get(int32_t(map)), nullptr);

    // Written and read back from another thread while the frame's lock is free.
    const int32_t buffer = Buffer_Create(16, BUFFER_GROW, 1);
    EXPECT_EQ(Real("ext_iface_buffer_thread", {0}, {::Real(buffer)}), 4044);
    EXPECT_EQ(Buffer_Get(buffer)->data[2], 3);
    // No buffer at the index: nothing written or read.
    EXPECT_EQ(Real("ext_iface_buffer_thread", {0}, {::Real(9999)}), -1);
}

TEST_F(RunnerTable, SandboxOptionsAndHeader) {
    EXPECT_EQ(Real("ext_iface_allow", {1}, {Str("/opt/elsewhere/")}), 1);
    EXPECT_EQ(Text("ext_iface_bundle_path", {1}, {Str("notes.txt")}), dir_ + "/notes.txt");
    EXPECT_EQ(Real("ext_iface_option", {1, 1}, {Str("Frame"), Str("rate")}), 2.5);
    EXPECT_EQ(Real("ext_iface_option", {1, 1}, {Str("Nope"), Str("rate")}), 0);
    EXPECT_EQ(Text("ext_iface_option_text", {1, 1}, {Str("Frame"), Str("title")}), "Drift");
    EXPECT_EQ(Text("ext_iface_version", {1}, {Str("Frame")}), "3.1");
    EXPECT_EQ(Real("ext_iface_header_flag"), 0);
    g_GameHeader.windowFlags = 0x10000;
    EXPECT_EQ(Real("ext_iface_header_flag"), 1);
    // Three bytes need a buffer of at least eight.
    EXPECT_EQ(Real("ext_iface_base64", {0, 0}, {::Real(3), ::Real(8)}), 1);
    EXPECT_EQ(Real("ext_iface_base64", {0, 0}, {::Real(3), ::Real(7)}), 0);
}

}  // namespace
