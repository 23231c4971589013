// Fuzz target for the interpreter: the input's bytes drive the bytecode
// generator (bytecode_gen.h) that writes several scripts; they run with errors
// throwing, as in the program, against a small game loaded once per process.
// Whatever the code, the interpreter must refuse or run it without a crash, a
// hang (loops are cut by a step limit through the message pump) or a leak: a
// run the game survives (no error that ends it) is run a second time with the
// leak checker on. A run that ends the game may leave what its stack held, so
// the first run is not checked.
//
// The game (a header, the scripts with stand-in code, three variables) is made
// with the data-file writer and loaded as the program loads it. Each input's
// scripts take the stand-ins' places and are prepared as the load prepares
// them; afterwards what the code can change is put back (the global object,
// the builtin globals, the error and interpreter state, the scripts' code and
// statics, the garbage), so an input runs as it would in a fresh process.
// Built as a libFuzzer program where the compiler has libFuzzer; the driver
// test feeds it from a seeded generator everywhere.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_LSAN 1
#endif
#endif
#if defined(KORVANE_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

#include "fuzz/bytecode_gen.h"
#include "fuzz/fuzz_entry.h"
#include "runner/base/memory.h"
#include "runner/code/global_vars.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/data/wad.h"
#include "runner/gfx/camera.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/game_load.h"
#include "runner/run/main_entry.h"
#include "runner/vm/vm_internal.h"
#include "support/runtime_state.h"
#include "wadkit.h"

namespace {

constexpr int32_t kScripts = 24;
bool g_stopped = false;  // the step limit was reached

void Nop(RValue& r, CInstance*, CInstance*, int, RValue*) { RValue_InitReal(&r, 1); }
void Raise(RValue&, CInstance*, CInstance*, int, RValue*) { Error_Raise("fuzz failure"); }
// Runs the script its argument names: a native entry into the interpreter.
void Reenter(RValue& r, CInstance* self, CInstance* other, int argc, RValue* args) {
    CScript* s = argc >= 1 && !g_stopped ? Script_GetByIndex(RValue_ToInt32(&args[0])) : nullptr;
    if (s && s->code)
        VM_Execute(s->code, reinterpret_cast<ZZObjectBase*>(self), reinterpret_cast<ZZObjectBase*>(other), &r, nullptr,
                   0, nullptr);
}

// The step limit of the loops the code makes: every frame stops, and no
// native entry starts another.
void StopFrame() {
    g_stopped = true;
    if (g_VMCurrentFrame) VM_Error(g_VMCurrentFrame, "step limit");
    for (VMFrame* f = g_VMCurrentFrame; f; f = f->caller) {
        f->pc = f->codeSize;
        f->status |= VM_STATUS_STOPPED;
    }
}

int32_t Id(const char* name) {
    int32_t id = -1;
    Function_Find(name, &id);
    return id;
}

void Register() {
    BuiltinVar_InstallFamilies();
    BuiltinVar_Init();
    RuntimeState_RegisterBuiltins();
    Function_Add("fuzz_nop", Nop, -1, 0);
    Function_Add("fuzz_raise", Raise, 0, 0);
    Function_Add("fuzz_reenter", Reenter, 1, 0);
    // Called as the math builtins are: straight on the interpreter's cells.
    Function_MarkLeaf("fuzz_nop");
    Function_MarkLeaf("fuzz_raise");
}

// The loaded game, and what the generator needs of it.
struct Game {
    bool loaded = false;
    uint32_t runId = 0;                        // the runtime it was loaded into
    const WadCodeRecord* records = nullptr;    // its code records, to tell it from another test's game
    std::vector<WadCodeRecord> standIns;       // the records as loaded
    int32_t nop = -1;
    CBytecodeGen<BytecodeFuzz_Source>::TryIds tryIds;
    CBytecodeGen<BytecodeFuzz_Source>::ValueIds valueIds;
};
Game g_game;

// Stand-in code of every script between inputs: exit.
constexpr uint8_t kStandIn[] = {0x00, 0x00, 0x00, 0x9D};

bool Loaded() {
    return g_game.loaded && g_game.runId == CompiledRuntime_RunId() && g_Wad.codeRecords == g_game.records &&
           g_Wad.codeRecordCount == uint32_t(kScripts);
}

// The global object as the load makes it, sized for the game's variables.
void MakeGlobals() {
    ZZObjectBase* global = RuntimeState_MakeGlobals();
    global->varCountHint = std::max<int32_t>(int32_t(g_Wad.variGlobalCount), int32_t(g_Wad.variInstanceCount));
}

// Loads the game unless it is the one loaded (another test of the same
// program may have reset the runtime or loaded another). The builtins are
// registered first, as the ids the code calls must be the ones the load gives.
bool LoadOnce() {
    if (Loaded()) return true;
    g_game = Game{};
    RuntimeState_Reset();
    VM_Reset();
    Register();
    RValue_InitReferenceStamp();  // as start-up does: element references carry it
    g_game.nop = Id("fuzz_nop");
    g_game.tryIds.hook = Id("@@try_hook@@");
    g_game.tryIds.unhook = Id("@@try_unhook@@");
    g_game.tryIds.finishCatch = Id("@@finish_catch@@");
    g_game.tryIds.throwIt = Id("@@throw@@");
    g_game.tryIds.raise = Id("fuzz_raise");
    g_game.tryIds.reenter = Id("fuzz_reenter");
    g_game.valueIds.method = Id("method");
    g_game.valueIds.pointerInvalid = BuiltinVar_Find("pointer_invalid");
    g_game.valueIds.pointerNull = BuiltinVar_Find("pointer_null");
    g_game.valueIds.undefined = BuiltinVar_Find("undefined");

    CWadWriter w;
    w.AddHeader({});
    std::vector<WadCodeEntry> entries;
    std::vector<WadScript> scripts;
    for (int32_t i = 0; i < kScripts; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "fz%d", i);
        entries.push_back({name, w.AddBlob({std::begin(kStandIn), std::end(kStandIn)}), 4, uint16_t(i % 3)});
        scripts.push_back({false, name, uint32_t(i), false});
    }
    w.AddCode(entries);
    w.AddScripts(scripts);
    WadVariables vv;
    vv.vars = {{"a", -1, 100000, {}}, {"b", -1, 100001, {}}, {"c", -5, 100002, {}}};
    w.AddVariables(vv);
    const std::vector<uint8_t> image = w.Build().bytes;

    Wad_SetImage(image.data(), uint32_t(image.size()));
    bool ok = RunnerLoadGame("/nonexistent-korvane-dir/fuzz.win", true) && Runner_ReadHeaderChunks();
    Error_SetThrowing(true);
    try {
        ok = ok && LoadGameData();
        if (ok) {
            MakeGlobals();
            ok = Script_Prepare();
        }
    } catch (const ZZKVLException&) {
        ok = false;
    }
    Error_SetThrowing(false);
    if (!ok || g_Wad.codeRecordCount != uint32_t(kScripts)) {
        std::fprintf(stderr, "bytecode fuzz: the built-in game did not load\n");
        std::abort();
    }
    // "b" is flagged global: the builtin and auto scopes reach the global object for it.
    Variable_Global_Init();
    g_UserVariableFlags.items[1] = 1;
    g_game.standIns.assign(g_Wad.codeRecords, g_Wad.codeRecords + kScripts);
    g_game.records = g_Wad.codeRecords;
    g_game.runId = CompiledRuntime_RunId();
    g_game.loaded = true;
    return true;
}

// Gives every script the code of the programs (null: the stand-ins) and
// prepares them as the load does: new code records, no statics.
void InstallCode(const std::vector<std::vector<uint8_t>>* programs) {
    for (int32_t i = 0; i < kScripts; ++i) {
        WadCodeRecord& r = g_Wad.codeRecords[i];
        r = g_game.standIns[size_t(i)];
        if (programs) {
            r.code = (*programs)[size_t(i)].data();
            r.length = uint32_t((*programs)[size_t(i)].size());
        }
        if (CScript* s = Script_GetByIndex(i)) s->statics = nullptr;
    }
    Script_Prepare();
}

// What running code may have changed, back as the load left it. The code
// reaches no instance, room or data structure: the game has none and the
// generator calls no builtin that makes one.
void ResetAfterRun() {
    g_VMProcessMessages = nullptr;
    Error_SetThrowing(false);
    VM_Reset();
    InstallCode(nullptr);
    Error_Reset();
    PendingIndexError.pending = 0;
    g_CurrentArrayOwner = nullptr;
    g_StackTraceHead = nullptr;
    BuiltinVarGlobal_Reset();
    // The struct runtime's prototypes and method cache are made on first use
    // and kept in the global object container: code may have stored into
    // them. A new global object and container, and a struct runtime that
    // makes its prototypes again; the old ones are garbage.
    StructRuntime_Shutdown();
    StructRuntime_Init();
    MakeGlobals();
    GC_CollectFull();
}

// Runs every script once with the programs as their code; counts refused and
// run scripts. False when an error ended the game.
bool RunScripts(const std::vector<std::vector<uint8_t>>& programs, BytecodeFuzz_Counts* counts) {
    InstallCode(&programs);
    g_VMProcessMessages = StopFrame;
    // The pump runs every 4096 branches; the first call here comes after 1024.
    g_VMBranchCount = 0xC00;
    g_stopped = false;
    Error_SetThrowing(true);
    bool survived = true;
    for (int32_t i = 0; survived && !g_stopped && i < kScripts; ++i) {
        RValue self;
        RValue_NewStruct(&self);
        RValue args[2];
        RValue_InitReal(&args[0], i);
        RValue_NewStringRef(&args[1], "s");
        RValue result;
        RValue_InitUnset(&result);
        CScript* s = Script_GetByIndex(i);
        try {
            if (s && s->code) VM_Execute(s->code, self.obj, self.obj, &result, nullptr, 2, args);
        } catch (ZZKVLException&) {
            // Uncaught: the last-chance handler's, not an error that ends the game here.
        }
        const std::string text = Error_GetLastErrorText() ? Error_GetLastErrorText() : "";
        Error_SetLastErrorText("");
        if (text.find("Malformed bytecode") != std::string::npos) ++counts->refused;
        else ++counts->ran;
        counts->results = counts->results * 1099511628211u + FuzzEntry_ResultHash(result);
        counts->results = counts->results * 1099511628211u + std::hash<std::string>()(text);
        if (Error_FatalShown() || g_stopped) survived = false;
        RValue_Release(&result);
        RValue_Release(&args[1]);
        RValue_Release(&self);
    }
    ResetAfterRun();
    return survived;
}

}  // namespace

uint32_t BytecodeFuzz_Source::operator()() {
    uint32_t v = 0;
    const size_t n = size - at < 4 ? size - at : 4;
    std::memcpy(&v, data + at, n);
    at += n;
    return v ^ (counter++ * 0x9E3779B9u);
}

void BytecodeFuzz_OneInput(BytecodeFuzz_Source& source, BytecodeFuzz_Counts* counts) {
    LoadOnce();
    CBytecodeGen<BytecodeFuzz_Source> gen(source);
    gen.SetTryIds(g_game.tryIds);
    gen.SetValueIds(g_game.valueIds);
    std::vector<std::vector<uint8_t>> programs;
    for (int32_t i = 0; i < kScripts; ++i) programs.push_back(gen.Program(g_game.nop, kScripts));
    BytecodeFuzz_Counts ignored;
#if defined(KORVANE_LSAN)
    __lsan_disable();
#endif
    const bool survived = RunScripts(programs, counts ? counts : &ignored);
#if defined(KORVANE_LSAN)
    __lsan_enable();
#endif
    // The same code again, every allocation watched by the leak checker.
    if (survived) RunScripts(programs, &ignored);
}

void BytecodeFuzz_Unload() {
    if (Loaded()) {
        Script_Free();
        Wad_Free();
        // The load made the default camera.
        g_CameraManager.Reset();
        g_DefaultCameraId = -1;
        RuntimeState_Reset();
        GC_CollectFull();
    }
    g_game = Game{};
}

#if defined(KORVANE_LIBFUZZER)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEntry_Start();
    Runner_InstallHooks();
    // The game goes before the leak checker looks at the process's end.
    std::atexit(BytecodeFuzz_Unload);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    BytecodeFuzz_Source source{data, size};
    BytecodeFuzz_OneInput(source, nullptr);
    return 0;
}
#endif
