// What the file tests share: three folders of their own standing for the
// save area, the game's folder and the current folder (the process changes
// into the last one), the sandbox fed with them, and the builtins of the
// buffer and file families registered, with raised errors caught as script
// exceptions.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/code/error.h"
#include "runner/data/game_header.h"
#include "runner/io/async_requests.h"
#include "runner/io/buffer_async.h"
#include "runner/io/buffer_functions.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_functions.h"
#include "runner/io/file_sandbox.h"
#include "support/builtin_call.h"
#include "support/files.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace fs = std::filesystem;

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvane-sandbox-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        area_ = root_ + "/save/";
        game_ = root_ + "/game/";
        work_ = root_ + "/work/";
        for (const std::string* d : {&area_, &game_, &work_}) fs::create_directories(*d);
        char cwd[4096];
        oldCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(chdir(work_.c_str()), 0);
        Sources() = {area_, game_};
        LoadSave_SetFolderSources({[] { return Sources()[0].c_str(); }, [] { return Sources()[1].c_str(); },
                                   [] { return g_GameOptions.sandboxOff; }});
        LoadSave_ClearAllowLists();
        g_GameOptions.sandboxOff = false;
    }
    void TearDown() override {
        g_GameOptions.sandboxOff = false;
        LoadSave_ClearAllowLists();
        LoadSave_SetFolderSources({});
        ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    static std::vector<std::string>& Sources() {
        static std::vector<std::string> s(2);
        return s;
    }
    static void Put(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string root_, area_, game_, work_, oldCwd_;
};

// The sandbox and the builtins of the buffer and file families.
class FileBuiltinsTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        RuntimeState_Reset();
        Buffer_ReleaseTable();
        Buffer_InstallValueReaders();
        BufferFunctions_Register();
        FileFunctions_Init();
        Error_SetThrowing(true);
    }
    void TearDown() override {
        FileFunctions_Shutdown();
        BufferAsyncGroup_Reset();
        AsyncRequests_Shutdown();
        Error_ClearPending();
        Buffer_ReleaseTable();
        RuntimeState_Reset();
        SandboxTest::TearDown();
    }

    HeldValue Call(const char* name, std::vector<RValue> args) {
        HeldValue result = CallBuiltinCatching(name, args, &error_);
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }
    double Number(const char* name, std::vector<RValue> args) {
        HeldValue r = Call(name, std::move(args));
        EXPECT_EQ(error_, "") << name;
        EXPECT_TRUE(RValue_GetKind(&r) == KIND_REAL || RValue_GetKind(&r) == KIND_BOOL) << name;
        return r.real;
    }
    std::string Text(const char* name, std::vector<RValue> args) {
        HeldValue r = Call(name, std::move(args));
        EXPECT_EQ(error_, "") << name;
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_STRING)) << name;
        return StringText(&r);
    }
    std::string Error(const char* name, std::vector<RValue> args) {
        Call(name, std::move(args));
        return error_;
    }

    std::string error_;
};

// The same, with the asynchronous events recorded: their number and the
// "id", "status" and "error" of their map (-100 when missing).
class AsyncEventsTest : public FileBuiltinsTest {
protected:
    struct Event {
        int32_t number;
        double id, status, error;
    };
    void SetUp() override {
        FileBuiltinsTest::SetUp();
        Ds_ResetTables();
        events().clear();
        AsyncEvent_SetDispatcher(Record);
    }
    void TearDown() override {
        AsyncEvent_SetDispatcher(nullptr);
        FileBuiltinsTest::TearDown();
        Ds_DestroyAll();
        Ds_ResetTables();
    }
    static std::vector<Event>& events() {
        static std::vector<Event> e;
        return e;
    }
    static double Field(const char* name) {
        DsMutexScope lock;
        CDS_Map* m = DsMap_Get(g_AsyncLoadMap);
        if (!m) return -100;
        RValue key = Str(name);
        const DsMapEntry* e = m->Find(&key);
        RValue_Release(&key);
        return e ? e->value.real : -100;
    }
    static void Record(int32_t number) { events().push_back({number, Field("id"), Field("status"), Field("error")}); }
};
