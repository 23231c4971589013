// Three small kernels, each in five forms measured in the same run:
//   numloop(n)   total = 0; for i in [0, n): total += i * i
//   fib(n)       recursive: n < 2 ? n : fib(n - 1) + fib(n - 2)
//   fields(n)    an object's five fields a..e reset, then n times:
//                a += 1; b += a; c += b; d += c; e += d  (returns e)
// Forms: assembled bytecode through the loader and VM_Execute, compiled
// functions written with the kvl layer, plain C++, Lua 5.4 in this process
// (when the build found it) and the `luajit` program with its compiler off
// (when it is installed). The forms are measured in turn, round after round,
// and each figure is the median of its rounds; every form's result is checked
// against the C++ one.
//
// Options: --benchmark_filter=REGEX (against "kernel/form", e.g. "fib/bytecode"),
// --rounds=N, --min_ms=M (length of one sample), --calls=N (no timing: N calls
// of each selected form, for callgrind; LuaJIT is left out).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "asm.h"
#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/code_runner.h"
#include "runner/code/global_vars.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/code/scripts.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/variables.h"
#include "runner/data/wad.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/game_load.h"
#include "runner/vm/vm.h"
#include "support/bench_row.h"
#include "support/luajit.h"
#include "support/median.h"

#ifdef KORVANE_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

enum Kernel { kNumLoop, kFib, kFields, kKernels };
enum Form { kBytecode, kKvl, kCpp, kLua, kLuaJit, kForms };

const char* const kKernelNames[kKernels] = {"numloop", "fib", "fields"};
const char* const kFormNames[kForms] = {"bytecode", "kvl", "cpp", "lua", "luajit"};
const char* const kFormTitles[kForms] = {"bytecode", "kvl", "C++", "Lua 5.4", "LuaJIT -joff"};
const double kArgument[kKernels] = {10000, 20, 1000};

// Goals of issue 18 for each kernel: kvl / C++.
const char* const kKvlGoal[kKernels] = {"<= 2", "<= 5", "<= 10"};

// ---- bytecode ----------------------------------------------------------------------------------

const char* kNumLoopAsm = R"(
    push.d 0
    conv.d.v
    pop.v.v local.total
    push.d 0
    conv.d.v
    pop.v.v local.i
loop:
    pushl.v local.i
    push.v arg.#{A0}
    set.v.v lt
    bf done
    pushl.v local.i
    pushl.v local.i
    mul.v.v
    pushl.v local.total
    add.v.v
    pop.v.v local.total
    pushl.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b loop
done:
    pushl.v local.total
    ret.v
)";

const char* kFibAsm = R"(
    push.v arg.#{A0}
    push.d 2
    set.d.v lt
    bf recurse
    push.v arg.#{A0}
    ret.v
recurse:
    push.v arg.#{A0}
    push.d 1
    sub.d.v
    call {FIB} 1
    push.v arg.#{A0}
    push.d 2
    sub.d.v
    call {FIB} 1
    add.v.v
    ret.v
)";

const char* kFieldsAsm = R"(
    push.d 0
    conv.d.v
    pop.v.v self.a
    push.d 0
    conv.d.v
    pop.v.v self.b
    push.d 0
    conv.d.v
    pop.v.v self.c
    push.d 0
    conv.d.v
    pop.v.v self.d
    push.d 0
    conv.d.v
    pop.v.v self.e
    push.d 0
    conv.d.v
    pop.v.v local.i
loop:
    pushl.v local.i
    push.v arg.#{A0}
    set.v.v lt
    bf done
    push.v self.a
    push.d 1
    add.d.v
    pop.v.v self.a
    push.v self.b
    push.v self.a
    add.v.v
    pop.v.v self.b
    push.v self.c
    push.v self.b
    add.v.v
    pop.v.v self.c
    push.v self.d
    push.v self.c
    add.v.v
    pop.v.v self.d
    push.v self.e
    push.v self.d
    add.v.v
    pop.v.v self.e
    pushl.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b loop
done:
    push.v self.e
    ret.v
)";

std::string Substitute(std::string text, const std::map<std::string, std::string>& keys) {
    for (const auto& [key, value] : keys)
        for (size_t at; (at = text.find("{" + key + "}")) != std::string::npos;) text.replace(at, key.size() + 2, value);
    return text;
}

std::vector<uint8_t> g_image;
ZZObjectBase* g_object = nullptr;  // self of the fields kernel, kept by the global object

CodeLinkVarRef v_a{"a", -1}, v_b{"b", -1}, v_c{"c", -1}, v_d{"d", -1}, v_e{"e", -1}, v_object{"kernel_object", -1};

// Loads a data file holding the three scripts (script indexes 0, 1, 2), and
// makes the object the fields kernel updates.
bool LoadProgram() {
    GC_Init();
    StructRuntime_Init();
    BuiltinVar_InstallFamilies();
    BuiltinVar_Init();
    JS_RegisterInternalBuiltins();
    VM_RegisterBuiltins();
    Method_RegisterBuiltins();
    const int32_t argument = BuiltinVar_Find("argument");
    const std::map<std::string, std::string> keys = {{"A0", std::to_string(argument + 1)}, {"FIB", "100001"}};
    CWadWriter w;
    w.AddHeader({});
    std::vector<WadVariable> vars;
    std::vector<WadFunction> funcs;
    uint32_t blobs[kKernels];
    const char* texts[kKernels] = {kNumLoopAsm, kFibAsm, kFieldsAsm};
    for (int k = 0; k < kKernels; ++k)
        blobs[k] = Asm_AddBlob(w, Asm_Assemble(Substitute(texts[k], keys), Asm_WriterOptions(w)), vars, funcs);
    w.AddCode({{"numloop", blobs[kNumLoop], 2, 1}, {"fib", blobs[kFib], 0, 1}, {"fields", blobs[kFields], 1, 1}});
    w.AddScripts({{false, "numloop", 0, false}, {false, "fib", 1, false}, {false, "fields", 2, false}});
    WadVariables vv;
    vv.vars = vars;
    w.AddVariables(vv);
    w.AddFunctions(funcs);
    g_image = w.Build().bytes;
    Wad_SetImage(g_image.data(), uint32_t(g_image.size()));
    if (!RunnerLoadGame("/nonexistent-korvane-dir/data.win", true) || !Runner_ReadHeaderChunks() || !LoadGameData())
        return false;
    if (!GC_GetGlobalObject()) {
        Variable_CreateGlobalObject();
        GC_SetAllocationGeneration(0);
    }
    Script_SetRuntimeHooks({Code_ExecuteChecked, [] { return GC_GetGlobalObject(); }, nullptr});
    for (CodeLinkVarRef* v : {&v_a, &v_b, &v_c, &v_d, &v_e, &v_object}) v->id = Variable_FindOrAddId(v->name);
    g_object = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    for (CodeLinkVarRef* v : {&v_a, &v_b, &v_c, &v_d, &v_e}) g_object->AddReal(v->id, 0);
    GC_GetGlobalObject()->AddObject(v_object.id, g_object);
    return Script_Prepare();
}

double RunBytecode(Kernel k) {
    RValue n;
    RValue_InitReal(&n, kArgument[k]);
    kvl::Value r;
    VM_Execute(Script_GetByIndex(k)->code, k == kFields ? g_object : nullptr, nullptr, kvl::raw::Slot(r), nullptr, 1, &n);
    return r.AsReal();
}

// ---- kvl ---------------------------------------------------------------------------------------

// function numloop(n) { var total = 0; for (var i = 0; i < n; i++) total += i * i; return total; }
KVL_SCRIPT(kvl_Script_numloop) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2);
    kvl::Value total = 0;
    f.Line(3);
    for (kvl::Value i = 0; i < args[0]; ++i) {
        f.Line(4);
        total += i * i;
    }
    f.Line(5);
    return f.Return(total);
}

// function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
KVL_SCRIPT(kvl_Script_fib) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2);
    if (args[0] < 2) return f.Return(args[0]);
    f.Line(3);
    return f.Return(f.Call(kvl_Script_fib, args[0] - 1) + f.Call(kvl_Script_fib, args[0] - 2));
}

// function fields(n) { a = 0; b = 0; c = 0; d = 0; e = 0;
//     for (var i = 0; i < n; i++) { a += 1; b += a; c += b; d += c; e += d; } return e; }
KVL_SCRIPT(kvl_Script_fields) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2);
    f.Self(v_a) = 0;
    f.Self(v_b) = 0;
    f.Self(v_c) = 0;
    f.Self(v_d) = 0;
    f.Self(v_e) = 0;
    f.Line(3);
    for (kvl::Value i = 0; i < args[0]; ++i) {
        f.Line(4);
        f.Self(v_a) += 1;
        f.Line(5);
        f.Self(v_b) += f.Self(v_a);
        f.Line(6);
        f.Self(v_c) += f.Self(v_b);
        f.Line(7);
        f.Self(v_d) += f.Self(v_c);
        f.Line(8);
        f.Self(v_e) += f.Self(v_d);
    }
    f.Line(9);
    return f.Return(f.Self(v_e));
}

double RunKvl(Kernel k) {
    using ScriptFn = RValue* (*)(ZZObjectBase*, ZZObjectBase*, RValue*, int32_t, RValue**);
    static const ScriptFn kFns[kKernels] = {kvl_Script_numloop, kvl_Script_fib, kvl_Script_fields};
    kvl::Value n = kArgument[k];
    RValue* argv[] = {kvl::raw::Slot(n)};
    kvl::Value r;
    ZZObjectBase* self = k == kFields ? g_object : nullptr;
    kFns[k](self, self, kvl::raw::Slot(r), 1, argv);
    return r.AsReal();
}

// ---- plain C++ ---------------------------------------------------------------------------------

__attribute__((noinline)) double NumLoopPlain(double n) {
    double total = 0;
    for (double i = 0; i < n; i++) total += i * i;
    return total;
}

__attribute__((noinline)) double FibPlain(double n) { return n < 2 ? n : FibPlain(n - 1) + FibPlain(n - 2); }

struct PlainObject {
    double a, b, c, d, e;
};
PlainObject g_plainObject;

__attribute__((noinline)) double FieldsPlain(PlainObject* o, double n) {
    o->a = o->b = o->c = o->d = o->e = 0;
    for (double i = 0; i < n; i++) {
        o->a += 1;
        o->b += o->a;
        o->c += o->b;
        o->d += o->c;
        o->e += o->d;
    }
    return o->e;
}

double RunCpp(Kernel k) {
    double n = kArgument[k];
    asm volatile("" : "+m"(n));  // the argument is not a constant to the compiler
    switch (k) {
        case kNumLoop: return NumLoopPlain(n);
        case kFib: return FibPlain(n);
        default: return FieldsPlain(&g_plainObject, n);
    }
}

// ---- Lua ---------------------------------------------------------------------------------------

// The same kernels as a Lua programmer writes them; Lua 5.1 syntax so LuaJIT
// runs them too.
const char* kLuaKernels = R"(
local function numloop(n)
  local total = 0
  for i = 0, n - 1 do total = total + i * i end
  return total
end
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local function fields(o, n)
  o.a = 0; o.b = 0; o.c = 0; o.d = 0; o.e = 0
  for i = 0, n - 1 do
    o.a = o.a + 1
    o.b = o.b + o.a
    o.c = o.c + o.b
    o.d = o.d + o.c
    o.e = o.e + o.d
  end
  return o.e
end
OBJ = { a = 0, b = 0, c = 0, d = 0, e = 0 }
KERNELS = { numloop = numloop, fib = fib, fields = fields }
)";

// Appended for LuaJIT: arguments minimum sample length in ms, then kernel
// names and arguments; prints "name ns_per_call result" per kernel.
const char* kLuaJitDriver = R"(
local minNs = tonumber(arg[1]) * 1e6
for i = 2, #arg, 2 do
  local name, n = arg[i], tonumber(arg[i + 1])
  local fn = KERNELS[name]
  local calls, r, t0 = 0, nil, now()
  local t = t0
  repeat
    if name == "fields" then r = fn(OBJ, n) else r = fn(n) end
    calls = calls + 1
    t = now()
  until t - t0 >= minNs
  io.write(string.format("%s %.1f %.17g\n", name, (t - t0) / calls, r))
end
)";

#ifdef KORVANE_HAVE_LUA
lua_State* g_lua = nullptr;
int g_luaKernel[kKernels];
int g_luaObject = LUA_NOREF;

bool OpenLua() {
    g_lua = luaL_newstate();
    luaL_openlibs(g_lua);
    if (luaL_dostring(g_lua, kLuaKernels) != LUA_OK) return false;
    lua_getglobal(g_lua, "KERNELS");
    for (int k = 0; k < kKernels; ++k) {
        lua_getfield(g_lua, -1, kKernelNames[k]);
        g_luaKernel[k] = luaL_ref(g_lua, LUA_REGISTRYINDEX);
    }
    lua_pop(g_lua, 1);
    lua_getglobal(g_lua, "OBJ");
    g_luaObject = luaL_ref(g_lua, LUA_REGISTRYINDEX);
    return true;
}

double RunLua(Kernel k) {
    lua_rawgeti(g_lua, LUA_REGISTRYINDEX, g_luaKernel[k]);
    if (k == kFields) lua_rawgeti(g_lua, LUA_REGISTRYINDEX, g_luaObject);
    lua_pushinteger(g_lua, lua_Integer(kArgument[k]));
    lua_call(g_lua, k == kFields ? 2 : 1, 1);
    const double r = lua_tonumber(g_lua, -1);
    lua_pop(g_lua, 1);
    return r;
}
#endif

// ---- measuring ---------------------------------------------------------------------------------

double NowNs() {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

double Run(Form form, Kernel k) {
    switch (form) {
        case kBytecode: return RunBytecode(k);
        case kKvl: return RunKvl(k);
        case kCpp: return RunCpp(k);
#ifdef KORVANE_HAVE_LUA
        case kLua: return RunLua(k);
#endif
        default: return NAN;
    }
}

// Calls the form until minNs have passed; the time per call.
double Sample(Form form, Kernel k, double minNs, double* result) {
    const double t0 = NowNs();
    double t = t0;
    int64_t calls = 0;
    do {
        *result = Run(form, k);
        ++calls;
        t = NowNs();
    } while (t - t0 < minNs);
    return (t - t0) / double(calls);
}

struct Options {
    std::regex filter{".*"};
    int rounds = 5;
    double minMs = 30;
    long calls = 0;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* key) -> const char* {
            const size_t n = std::strlen(key);
            return a.compare(0, n, key) == 0 ? a.c_str() + n : nullptr;
        };
        if (const char* v = value("--benchmark_filter="))
            o.filter = std::regex(v);
        else if (const char* v = value("--rounds="))
            o.rounds = std::max(1, std::atoi(v));
        else if (const char* v = value("--min_ms="))
            o.minMs = std::atof(v);
        else if (const char* v = value("--calls="))
            o.calls = std::atol(v);
        else if (value("--benchmark_")) {
            // Google Benchmark's other options (the other benchmarks take them) do not apply.
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    if (!LoadProgram()) {
        std::fprintf(stderr, "the program does not load: %s\n", Wad_LastError());
        return 1;
    }
    bool available[kForms] = {true, true, true, false, false};
#ifdef KORVANE_HAVE_LUA
    available[kLua] = OpenLua();
    if (!available[kLua]) std::fprintf(stderr, "the Lua kernels do not load\n");
#else
    std::printf("note: built without Lua 5.4 (liblua5.4-dev): its column is left out\n");
#endif
    const std::string luajit = LuaJit_Path();
    available[kLuaJit] = !luajit.empty() && options.calls == 0;
    if (luajit.empty()) std::printf("note: no luajit program (Debian package luajit): its column is left out\n");

    bool selected[kKernels][kForms];
    for (int k = 0; k < kKernels; ++k)
        for (int f = 0; f < kForms; ++f)
            selected[k][f] = available[f] && std::regex_search(std::string(kKernelNames[k]) + "/" + kFormNames[f],
                                                               options.filter);

    if (options.calls > 0) {
        for (int k = 0; k < kKernels; ++k)
            for (int f = 0; f < kForms; ++f) {
                if (!selected[k][f]) continue;
                double r = 0;
                for (long i = 0; i < options.calls; ++i) r = Run(Form(f), Kernel(k));
                std::printf("%s/%s: %ld calls, result %.17g\n", kKernelNames[k], kFormNames[f], options.calls, r);
            }
        return 0;
    }

    // Round after round, every selected form of every kernel in turn; LuaJIT
    // measures all its kernels in one run of the program per round.
    std::vector<double> times[kKernels][kForms];
    double results[kKernels][kForms] = {};
    const double minNs = options.minMs * 1e6;
    for (int round = -1; round < options.rounds; ++round) {  // round -1 warms up
        for (int k = 0; k < kKernels; ++k)
            for (int f = 0; f < kLuaJit; ++f) {
                if (!selected[k][f]) continue;
                const double t = Sample(Form(f), Kernel(k), round < 0 ? minNs / 4 : minNs, &results[k][f]);
                if (round >= 0) times[k][f].push_back(t);
            }
        std::string args = BenchText("%g", round < 0 ? options.minMs / 4 : options.minMs);
        bool any = false;
        for (int k = 0; k < kKernels; ++k)
            if (selected[k][kLuaJit]) {
                args += std::string(" ") + kKernelNames[k] + BenchText(" %g", kArgument[k]);
                any = true;
            }
        if (!any) continue;
        std::string out;
        if (!LuaJit_Run(luajit, std::string(LuaJit_ClockPrelude()) + kLuaKernels + kLuaJitDriver, args, out)) {
            std::fprintf(stderr, "luajit failed (%s): its column is left out\n", out.c_str());
            for (auto& row : selected) row[kLuaJit] = false;
            continue;
        }
        std::istringstream lines(out);
        std::string name;
        double ns, r;
        while (lines >> name >> ns >> r)
            for (int k = 0; k < kKernels; ++k)
                if (name == kKernelNames[k]) {
                    results[k][kLuaJit] = r;
                    if (round >= 0) times[k][kLuaJit].push_back(ns);
                }
    }

    // Every form must compute what C++ computes.
    int wrong = 0;
    for (int k = 0; k < kKernels; ++k)
        for (int f = 0; f < kForms; ++f)
            if (selected[k][f] && selected[k][kCpp] && results[k][f] != results[k][kCpp]) {
                std::fprintf(stderr, "%s/%s computes %.17g, C++ %.17g\n", kKernelNames[k], kFormNames[f],
                             results[k][f], results[k][kCpp]);
                ++wrong;
            }

    double median[kKernels][kForms] = {};
    std::printf("median time per call over %d rounds (samples of %g ms):\n", options.rounds, options.minMs);
    std::printf("  %-14s", "kernel");
    for (int f = 0; f < kForms; ++f) std::printf(" %14s", kFormTitles[f]);
    std::printf("\n");
    for (int k = 0; k < kKernels; ++k) {
        std::printf("  %-14s", (kKernelNames[k] + BenchText("(%g)", kArgument[k])).c_str());
        for (int f = 0; f < kForms; ++f) {
            median[k][f] = BenchMedian(times[k][f]);
            std::printf(" %14s", median[k][f] > 0 ? BenchTime(median[k][f]).c_str() : "-");
        }
        std::printf("\n");
    }
    auto row = [&](int k, Form subject, Form reference, const std::string& goal) {
        const double s = median[k][subject], r = median[k][reference];
        if (s <= 0 || r <= 0) return;
        BenchRow(std::string(kKernelNames[k]) + ": " + kFormTitles[subject] + " / " + kFormTitles[reference],
                 BenchTime(s), std::string(kFormTitles[reference]) + " " + BenchTime(r), s / r, goal);
    };
    for (int k = 0; k < kKernels; ++k) {
        row(k, kBytecode, kLua, "<= 1 (<= 2 by the end of issue 18)");
        row(k, kBytecode, kLuaJit, "-");
        row(k, kKvl, kCpp, kKvlGoal[k]);
        row(k, kKvl, kLua, "<= 0.25");
    }
    return wrong ? 1 : 0;
}
