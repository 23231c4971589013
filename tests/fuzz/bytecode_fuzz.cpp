// Fuzz target for the interpreter: the input's bytes drive the bytecode
// generator (bytecode_gen.h) that writes a game of several scripts; the game
// is loaded as the program loads it and every script runs with errors
// throwing, as in the program. Whatever the code, the interpreter must refuse
// or run it without a crash, a hang (loops are cut by a step limit through
// the message pump) or a leak: a run the game survives (no error that ends
// it) is run a second time with the leak checker on. A run that ends the game
// may leave what its stack held, so the first run is not checked. Built as a
// libFuzzer program where the compiler has libFuzzer; the driver test feeds
// it from a seeded generator everywhere.
#include <cstdio>
#include <cstring>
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
#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/global_vars.h"
#include "runner/core/refstring.h"
#include "runner/core/value_helpers.h"
#include "runner/data/wad.h"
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

// Builds the game: the builtins are registered first, as the ids the code
// calls must be the ones the load gives.
std::vector<uint8_t> BuildGame(BytecodeFuzz_Source& source) {
    RuntimeState_Reset();
    VM_Reset();
    Register();
    CBytecodeGen<BytecodeFuzz_Source> gen(source);
    typename CBytecodeGen<BytecodeFuzz_Source>::TryIds ids;
    ids.hook = Id("@@try_hook@@");
    ids.unhook = Id("@@try_unhook@@");
    ids.finishCatch = Id("@@finish_catch@@");
    ids.throwIt = Id("@@throw@@");
    ids.raise = Id("fuzz_raise");
    ids.reenter = Id("fuzz_reenter");
    gen.SetTryIds(ids);
    typename CBytecodeGen<BytecodeFuzz_Source>::ValueIds values;
    values.method = Id("method");
    values.pointerInvalid = BuiltinVar_Find("pointer_invalid");
    values.pointerNull = BuiltinVar_Find("pointer_null");
    values.undefined = BuiltinVar_Find("undefined");
    gen.SetValueIds(values);
    const int32_t nop = Id("fuzz_nop");
    CWadWriter w;
    w.AddHeader({});
    std::vector<WadCodeEntry> entries;
    std::vector<WadScript> scripts;
    for (int32_t i = 0; i < kScripts; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "fz%d", i);
        entries.push_back({name, w.AddBlob(gen.Program(nop, kScripts)), 4, uint16_t(i % 3)});
        scripts.push_back({false, name, uint32_t(i), false});
    }
    w.AddCode(entries);
    w.AddScripts(scripts);
    WadVariables vv;
    vv.vars = {{"a", -1, 100000, {}}, {"b", -1, 100001, {}}, {"c", -5, 100002, {}}};
    w.AddVariables(vv);
    return w.Build().bytes;
}

// Loads the game and runs every script; counts refused and run scripts.
// False when an error ended the game.
bool RunGame(const std::vector<uint8_t>& image, BytecodeFuzz_Counts* counts) {
    RuntimeState_Reset();
    VM_Reset();
    Register();
    RValue_InitReferenceStamp();  // as start-up does: element references carry it
    g_VMProcessMessages = StopFrame;
    // The pump runs every 4096 branches; the first call here comes after 1024.
    g_VMBranchCount = 0xC00;
    g_stopped = false;
    bool survived = false;
    Wad_SetImage(image.data(), uint32_t(image.size()));
    if (RunnerLoadGame("/nonexistent-korvane-dir/fuzz.win", true) && Runner_ReadHeaderChunks()) {
        Error_SetThrowing(true);
        const bool loaded = LoadGameData();
        if (loaded) {
            if (!GC_GetGlobalObject()) RuntimeState_MakeGlobals();
            survived = Script_Prepare();
            // "b" is flagged global: the builtin and auto scopes reach the global object for it.
            Variable_Global_Init();
            g_UserVariableFlags.items[1] = 1;
        }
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
            if (text.find("Malformed bytecode") != std::string::npos) ++counts->refused;
            else ++counts->ran;
            if (Error_FatalShown() || g_stopped) survived = false;
            RValue_Release(&result);
            RValue_Release(&args[1]);
            RValue_Release(&self);
        }
        Error_SetThrowing(false);
    }
    g_VMProcessMessages = nullptr;
    VM_Reset();
    Script_Free();
    Wad_Free();
    RuntimeState_Reset();
    GC_CollectFull();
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
    const std::vector<uint8_t> image = BuildGame(source);
    BytecodeFuzz_Counts ignored;
#if defined(KORVANE_LSAN)
    __lsan_disable();
#endif
    const bool survived = RunGame(image, counts ? counts : &ignored);
#if defined(KORVANE_LSAN)
    __lsan_enable();
#endif
    // The same game again, every allocation watched by the leak checker.
    if (survived) RunGame(image, &ignored);
}

#if defined(KORVANE_LIBFUZZER)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    Runner_InstallHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    BytecodeFuzz_Source source{data, size};
    BytecodeFuzz_OneInput(source, nullptr);
    return 0;
}
#endif
