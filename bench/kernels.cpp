// Five small kernels, in several forms measured in the same run:
//   numloop(n)   total = 0; for i in [0, n): total += i * i
//   fib(n)       recursive: n < 2 ? n : fib(n - 1) + fib(n - 2)
//   fields(n)    an object's five fields a..e reset, then n times:
//                a += 1; b += a; c += b; d += c; e += d  (returns e)
//   structs(n)   n times s = {v: i}, every tenth kept in a ring of 100
//                (returns s.v)
//   structs4(n)  the same with s = {a: i, b: i, c: i, d: i} (returns s.a + s.d)
// Forms: assembled bytecode through the loader and VM_Execute, compiled
// functions written with the kvl layer, plain C++, Lua 5.4 in this process
// (when the build found it) and the `luajit` program with its compiler off
// (when it is installed). The bytecode comes in an all-real form (every
// constant a real), an integer form (whole constants as int32, `.i`
// arithmetic and comparisons, as a script compiler writes them) and, for
// fields, the struct in a local read through its fields; kvl in the self
// form and the struct in a local. The struct kernels come in the integer form
// only (a struct literal is a call of its constructor, as a compiler writes
// it) and end each call with the collector's frame step, which their garbage
// costs as Lua's incremental collector's does. The forms are measured in turn, round
// after round, and each figure is the median of its rounds; every form's
// result is checked against the C++ one.
//
// Options: --benchmark_filter=REGEX (against "variant/form", e.g.
// "fib.int/bytecode"), --rounds=N, --min_ms=M (length of one sample),
// --calls=N (no timing: N calls of each selected form, for callgrind; LuaJIT
// is left out).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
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
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/variables.h"
#include "runner/data/wad.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/game_load.h"
#include "runner/vm/vm.h"
#include "support/bench_row.h"
#include "support/bytecode_program.h"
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

enum Kernel { kNumLoop, kFib, kFields, kStructs, kStructs4, kKernels };
enum Form { kBytecode, kKvl, kCpp, kLua, kLuaJit, kForms };

const char* const kKernelNames[kKernels] = {"numloop", "fib", "fields", "structs", "structs4"};
const char* const kFormNames[kForms] = {"bytecode", "kvl", "cpp", "lua", "luajit"};
const char* const kFormTitles[kForms] = {"bytecode", "kvl", "C++", "Lua 5.4", "LuaJIT -joff"};
const double kArgument[kKernels] = {10000, 20, 1000, 1000, 1000};

// kvl / C++ goals (issue 96; issue 46 asked 2, 5 and 10) and bytecode / Lua 5.4 goals (issue 46).
const char* const kKvlGoal[kKernels] = {"<= 1.2", "<= 3", "<= 5", "-", "-"};
const char* const kBytecodeGoal = "<= 2 (goal <= 1)";

// ---- bytecode ----------------------------------------------------------------------------------

// The all-real form: every constant a real (push.d), every operation on
// variables or reals.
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
    call {SELF} 1
    push.v arg.#{A0}
    push.d 2
    sub.d.v
    call {SELF} 1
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

// The integer form, as a script compiler writes the same source: whole
// constants are int32 (pushi.e and push.e for small ones, push.i beyond), the
// arithmetic and comparisons with them are .i over a variable, initial values
// are stored from an int32 cell (pop.v.i), and x += y pushes x first.
const char* kNumLoopIntAsm = R"(
    pushi.e 0
    pop.v.i local.total
    pushi.e 0
    pop.v.i local.i
loop:
    pushl.v local.i
    push.v arg.#{A0}
    set.v.v lt
    bf done
    pushl.v local.total
    pushl.v local.i
    pushl.v local.i
    mul.v.v
    add.v.v
    pop.v.v local.total
    pushl.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    pushl.v local.total
    ret.v
)";

const char* kFibIntAsm = R"(
    push.v arg.#{A0}
    pushi.e 2
    set.i.v lt
    bf recurse
    push.v arg.#{A0}
    ret.v
recurse:
    push.v arg.#{A0}
    push.e 1
    sub.i.v
    call {SELF} 1
    push.v arg.#{A0}
    push.i 2
    sub.i.v
    call {SELF} 1
    add.v.v
    ret.v
)";

const char* kFieldsIntAsm = R"(
    pushi.e 0
    pop.v.i self.a
    pushi.e 0
    pop.v.i self.b
    pushi.e 0
    pop.v.i self.c
    pushi.e 0
    pop.v.i self.d
    pushi.e 0
    pop.v.i self.e
    pushi.e 0
    pop.v.i local.i
loop:
    pushl.v local.i
    push.v arg.#{A0}
    set.v.v lt
    bf done
    push.v self.a
    push.e 1
    add.i.v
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
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v self.e
    ret.v
)";

// The struct in a local (var o = global.kernel_object), its fields read and
// stored through the value (o.a: the scope is the value on the stack).
const char* kFieldsLocalAsm = R"(
    push.v global.kernel_object
    pop.v.v local.o
    pushi.e 0
    pushl.v local.o
    pop.v.i target.a
    pushi.e 0
    pushl.v local.o
    pop.v.i target.b
    pushi.e 0
    pushl.v local.o
    pop.v.i target.c
    pushi.e 0
    pushl.v local.o
    pop.v.i target.d
    pushi.e 0
    pushl.v local.o
    pop.v.i target.e
    pushi.e 0
    pop.v.i local.i
loop:
    pushl.v local.i
    push.v arg.#{A0}
    set.v.v lt
    bf done
    pushl.v local.o
    push.v target.a
    push.e 1
    add.i.v
    pushl.v local.o
    pop.v.v target.a
    pushl.v local.o
    push.v target.b
    pushl.v local.o
    push.v target.a
    add.v.v
    pushl.v local.o
    pop.v.v target.b
    pushl.v local.o
    push.v target.c
    pushl.v local.o
    push.v target.b
    add.v.v
    pushl.v local.o
    pop.v.v target.c
    pushl.v local.o
    push.v target.d
    pushl.v local.o
    push.v target.c
    add.v.v
    pushl.v local.o
    pop.v.v target.d
    pushl.v local.o
    push.v target.e
    pushl.v local.o
    push.v target.d
    add.v.v
    pushl.v local.o
    pop.v.v target.e
    pushl.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    pushl.v local.o
    push.v target.e
    ret.v
)";

// function structs(n) { var k = 0, s; for (var i = 0; i < n; i++) {
//     s = {v: i}; if (i mod 10 == 0) { global.kept[k] = s; k = (k + 1) mod 100; } } return s.v; }
// The literal is a call of its constructor (a script of its own) with the value.
const char* kStructsAsm = R"(
    pushi.e 0
    pop.v.i local.k
    pushi.e 0
    pop.v.i local.i
loop:
    pushl.v local.i
    push.v arg.#{A0}
    set.v.v lt
    bf done
    pushl.v local.i
    push.i {S1}
    conv.i.v
    call @@NewKVLObject@@ 2
    pop.v.v local.s
    pushl.v local.i
    pushi.e 10
    mod.i.v
    pushi.e 0
    set.i.v eq
    bf next
    pushl.v local.s
    pushl.v local.k
    conv.v.i
    pop.v.v global.kept[]
    pushl.v local.k
    push.e 1
    add.i.v
    pushi.e 100
    mod.i.v
    pop.v.v local.k
next:
    pushl.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    pushl.v local.s
    push.v target.v
    ret.v
)";

// The same with s = {a: i, b: i, c: i, d: i}; returns s.a + s.d.
const char* kStructs4Asm = R"(
    pushi.e 0
    pop.v.i local.k
    pushi.e 0
    pop.v.i local.i
loop:
    pushl.v local.i
    push.v arg.#{A0}
    set.v.v lt
    bf done
    pushl.v local.i
    pushl.v local.i
    pushl.v local.i
    pushl.v local.i
    push.i {S4}
    conv.i.v
    call @@NewKVLObject@@ 5
    pop.v.v local.s
    pushl.v local.i
    pushi.e 10
    mod.i.v
    pushi.e 0
    set.i.v eq
    bf next
    pushl.v local.s
    pushl.v local.k
    conv.v.i
    pop.v.v global.kept[]
    pushl.v local.k
    push.e 1
    add.i.v
    pushi.e 100
    mod.i.v
    pop.v.v local.k
next:
    pushl.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    pushl.v local.s
    push.v target.a
    pushl.v local.s
    push.v target.d
    add.v.v
    ret.v
)";

// The literals' constructors: each stores its arguments into the new struct.
const char* kStructCtor1Asm = R"(
    push.v arg.#{A0}
    pop.v.v self.v
    exit.i
)";
const char* kStructCtor4Asm = R"(
    push.v arg.#{A0}
    pop.v.v self.a
    push.v arg.#{A1}
    pop.v.v self.b
    push.v arg.#{A2}
    pop.v.v self.c
    push.v arg.#{A3}
    pop.v.v self.d
    exit.i
)";

std::vector<uint8_t> g_image;
ZZObjectBase* g_object = nullptr;  // self of the fields kernel, kept by the global object

CodeLinkVarRef v_a{"a", -1}, v_b{"b", -1}, v_c{"c", -1}, v_d{"d", -1}, v_e{"e", -1}, v_object{"kernel_object", -1};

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
    kvl::Value first = f.Call(kvl_Script_fib, args[0] - 1);  // the left operand first, as the bytecode
    return f.Return(first + f.Call(kvl_Script_fib, args[0] - 2));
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
    kvl::FieldCursor c(f.self(), v_a, v_b, v_c, v_d, v_e);  // the loop's variables
    for (kvl::Value i = 0; i < args[0]; ++i) {
        f.Line(4);
        kvl::Field(c, v_a) += 1;
        f.Line(5);
        kvl::Field(c, v_b) += kvl::Field(c, v_a);
        f.Line(6);
        kvl::Field(c, v_c) += kvl::Field(c, v_b);
        f.Line(7);
        kvl::Field(c, v_d) += kvl::Field(c, v_c);
        f.Line(8);
        kvl::Field(c, v_e) += kvl::Field(c, v_d);
    }
    f.Line(9);
    return f.Return(f.Self(v_e));
}

// function fields_local(n) { var o = global.kernel_object; o.a = 0; ... o.e = 0;
//     for (var i = 0; i < n; i++) { o.a += 1; o.b += o.a; o.c += o.b; o.d += o.c; o.e += o.d; }
//     return o.e; }
KVL_SCRIPT(kvl_Script_fields_local) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2);
    kvl::Value o = kvl::Global(v_object);
    f.Line(3);
    kvl::Field(o.AsObject(), v_a) = 0;
    kvl::Field(o.AsObject(), v_b) = 0;
    kvl::Field(o.AsObject(), v_c) = 0;
    kvl::Field(o.AsObject(), v_d) = 0;
    kvl::Field(o.AsObject(), v_e) = 0;
    f.Line(4);
    kvl::FieldCursor c(o.AsObject(), v_a, v_b, v_c, v_d, v_e);  // the loop's variables of o
    for (kvl::Value i = 0; i < args[0]; ++i) {
        f.Line(5);
        kvl::Field(c, v_a) += 1;
        f.Line(6);
        kvl::Field(c, v_b) += kvl::Field(c, v_a);
        f.Line(7);
        kvl::Field(c, v_c) += kvl::Field(c, v_b);
        f.Line(8);
        kvl::Field(c, v_d) += kvl::Field(c, v_c);
        f.Line(9);
        kvl::Field(c, v_e) += kvl::Field(c, v_d);
    }
    f.Line(10);
    return f.Return(kvl::Field(o.AsObject(), v_e));
}

using ScriptFn = RValue* (*)(ZZObjectBase*, ZZObjectBase*, RValue*, int32_t, RValue**);

// ---- the variants ------------------------------------------------------------------------------

// One kernel in one written form. The first kKernels variants are the kernels'
// own: their rows carry the C++, Lua and LuaJIT references the other
// variants of the kernel are measured against.
struct Variant {
    const char* name;   // the filter's name
    const char* title;  // the table's
    Kernel kernel;
    const char* bytecode;  // null: none
    ScriptFn kvl;          // null: none
    bool self;             // runs with the kernel object as self
    uint16_t locals;       // the code entry's locals count
};
const Variant kVariants[] = {
    {"numloop", "numloop", kNumLoop, kNumLoopAsm, kvl_Script_numloop, false, 2},
    {"fib", "fib", kFib, kFibAsm, kvl_Script_fib, false, 0},
    {"fields", "fields", kFields, kFieldsAsm, kvl_Script_fields, true, 1},
    {"structs", "struct literals of one field, integer constants", kStructs, kStructsAsm, nullptr, false, 3},
    {"structs4", "struct literals of four fields, integer constants", kStructs4, kStructs4Asm, nullptr, false, 3},
    {"numloop.int", "numloop, integer constants", kNumLoop, kNumLoopIntAsm, nullptr, false, 2},
    {"fib.int", "fib, integer constants", kFib, kFibIntAsm, nullptr, false, 0},
    {"fields.int", "fields, integer constants", kFields, kFieldsIntAsm, nullptr, true, 1},
    {"fields.local", "fields, struct in a local", kFields, kFieldsLocalAsm, kvl_Script_fields_local, false, 2},
};
constexpr int kVariantCount = int(sizeof kVariants / sizeof kVariants[0]);
static_assert(kVariantCount >= kKernels);

// Loads a data file holding one script per variant (script index = variant
// index), and makes the object the fields kernels update.
bool LoadProgram() {
    BenchProgram_InitRuntime();
    const int32_t argument = BuiltinVar_Find("argument");
    CWadWriter w;
    w.AddHeader({});
    std::vector<WadVariable> vars;
    std::vector<WadFunction> funcs;
    std::vector<WadCodeEntry> entries;
    std::vector<WadScript> scripts;
    // The struct literals' constructors are the scripts after the variants'.
    const struct {
        const char* name;
        const char* text;
        uint16_t args;
    } constructors[] = {{"kernel_struct1", kStructCtor1Asm, 1}, {"kernel_struct4", kStructCtor4Asm, 4}};
    const std::map<std::string, std::string> keys = {
        {"A0", std::to_string(argument + 1)},         {"A1", std::to_string(argument + 2)},
        {"A2", std::to_string(argument + 3)},         {"A3", std::to_string(argument + 4)},
        {"S1", std::to_string(100000 + kVariantCount)}, {"S4", std::to_string(100000 + kVariantCount + 1)}};
    auto add = [&](const char* name, const char* text, uint16_t locals, uint16_t args, bool constructor,
                   const std::string& self) {
        std::map<std::string, std::string> k = keys;
        k["SELF"] = self;
        const uint32_t blob =
            Asm_AddBlob(w, Asm_Assemble(BenchProgram_Substitute(text, k), Asm_WriterOptions(w)), vars, funcs);
        entries.push_back({name, blob, locals, args});
        scripts.push_back({false, name, uint32_t(scripts.size()), constructor});
    };
    for (int v = 0; v < kVariantCount; ++v)
        add(kVariants[v].name, kVariants[v].bytecode, kVariants[v].locals, 1, false, std::to_string(100000 + v));
    for (const auto& c : constructors) add(c.name, c.text, 0, c.args, true, "");
    w.AddCode(entries);
    w.AddScripts(scripts);
    if (!BenchProgram_Load(w, vars, funcs, g_image)) return false;
    for (CodeLinkVarRef* v : {&v_a, &v_b, &v_c, &v_d, &v_e, &v_object}) v->id = Variable_FindOrAddId(v->name);
    g_object = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    for (CodeLinkVarRef* v : {&v_a, &v_b, &v_c, &v_d, &v_e}) g_object->AddReal(v->id, 0);
    GC_GetGlobalObject()->AddObject(v_object.id, g_object);
    RValue kept, zero;
    RValue_InitUnset(&kept);
    RValue_InitReal(&zero, 0);
    Array_SetElement(&kept, &zero, nullptr, 99);  // 100 slots, as the Lua form's ring
    GC_GetGlobalObject()->AddRValueByName("kept", &kept);
    RValue_Release(&kept);
    return Script_Prepare();
}

double RunBytecode(int v) {
    RValue n;
    RValue_InitReal(&n, kArgument[kVariants[v].kernel]);
    kvl::Value r;
    VM_Execute(Script_GetByIndex(v)->code, kVariants[v].self ? g_object : nullptr, nullptr, kvl::raw::Slot(r), nullptr,
               1, &n);
    if (kVariants[v].kernel >= kStructs) GC_Collect(-1);
    return r.AsReal();
}

double RunKvl(int v) {
    kvl::Value n = kArgument[kVariants[v].kernel];
    RValue* argv[] = {kvl::raw::Slot(n)};
    kvl::Value r;
    ZZObjectBase* self = kVariants[v].self ? g_object : nullptr;
    kVariants[v].kvl(self, self, kvl::raw::Slot(r), 1, argv);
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

// A struct of the literal kernels: made on the heap, kept by shared owners.
struct PlainStruct {
    double a, b, c, d;
};
std::shared_ptr<PlainStruct> g_plainKept[100];

__attribute__((noinline)) double StructsPlain(double n, bool four) {
    std::shared_ptr<PlainStruct> s;
    int k = 0;
    for (double i = 0; i < n; i++) {
        s = four ? std::make_shared<PlainStruct>(PlainStruct{i, i, i, i}) : std::make_shared<PlainStruct>(PlainStruct{i, 0, 0, 0});
        if (std::fmod(i, 10) == 0) {
            g_plainKept[k] = s;
            k = (k + 1) % 100;
        }
    }
    return four ? s->a + s->d : s->a;
}

double RunCpp(Kernel k) {
    double n = kArgument[k];
    asm volatile("" : "+m"(n));  // the argument is not a constant to the compiler
    switch (k) {
        case kNumLoop: return NumLoopPlain(n);
        case kFib: return FibPlain(n);
        case kStructs: return StructsPlain(n, false);
        case kStructs4: return StructsPlain(n, true);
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
local kept = {}
local function structs(n)
  local k, s = 0, nil
  for i = 0, n - 1 do
    s = { v = i }
    if i % 10 == 0 then kept[k] = s; k = (k + 1) % 100 end
  end
  return s.v
end
local function structs4(n)
  local k, s = 0, nil
  for i = 0, n - 1 do
    s = { a = i, b = i, c = i, d = i }
    if i % 10 == 0 then kept[k] = s; k = (k + 1) % 100 end
  end
  return s.a + s.d
end
OBJ = { a = 0, b = 0, c = 0, d = 0, e = 0 }
KERNELS = { numloop = numloop, fib = fib, fields = fields, structs = structs, structs4 = structs4 }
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
    return double(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Runs variant v in the form (the references by v's kernel).
double Run(Form form, int v) {
    switch (form) {
        case kBytecode: return RunBytecode(v);
        case kKvl: return RunKvl(v);
        case kCpp: return RunCpp(kVariants[v].kernel);
#ifdef KORVANE_HAVE_LUA
        case kLua: return RunLua(kVariants[v].kernel);
#endif
        default: return NAN;
    }
}

// Calls the form until minNs have passed; the time per call.
double Sample(Form form, int v, double minNs, double* result) {
    const double t0 = NowNs();
    double t = t0;
    int64_t calls = 0;
    do {
        *result = Run(form, v);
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
        if (const char* v = value("--benchmark_filter=")) o.filter = std::regex(v);
        else if (const char* v = value("--rounds=")) o.rounds = std::max(1, std::atoi(v));
        else if (const char* v = value("--min_ms=")) o.minMs = std::atof(v);
        else if (const char* v = value("--calls=")) o.calls = std::atol(v);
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

    // The references (C++, Lua, LuaJIT) are measured on the kernels' own
    // variants only; bytecode and kvl on every variant that has them.
    bool selected[kVariantCount][kForms];
    for (int v = 0; v < kVariantCount; ++v)
        for (int f = 0; f < kForms; ++f) {
            const bool has = f == kBytecode ? kVariants[v].bytecode != nullptr
                             : f == kKvl    ? kVariants[v].kvl != nullptr
                                            : v < kKernels;
            selected[v][f] = has && available[f] &&
                             std::regex_search(std::string(kVariants[v].name) + "/" + kFormNames[f], options.filter);
        }

    if (options.calls > 0) {
        for (int v = 0; v < kVariantCount; ++v)
            for (int f = 0; f < kForms; ++f) {
                if (!selected[v][f]) continue;
                double r = 0;
                for (long i = 0; i < options.calls; ++i) r = Run(Form(f), v);
                std::printf("%s/%s: %ld calls, result %.17g\n", kVariants[v].name, kFormNames[f], options.calls, r);
            }
        return 0;
    }

    // Round after round, every selected form of every variant in turn;
    // LuaJIT measures all its kernels in one run of the program per round.
    std::vector<double> times[kVariantCount][kForms];
    double results[kVariantCount][kForms] = {};
    const double minNs = options.minMs * 1e6;
    for (int round = -1; round < options.rounds; ++round) {  // round -1 warms up
        for (int v = 0; v < kVariantCount; ++v)
            for (int f = 0; f < kLuaJit; ++f) {
                if (!selected[v][f]) continue;
                const double t = Sample(Form(f), v, round < 0 ? minNs / 4 : minNs, &results[v][f]);
                if (round >= 0) times[v][f].push_back(t);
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
    for (int v = 0; v < kVariantCount; ++v) {
        const int k = kVariants[v].kernel;
        for (int f = 0; f < kForms; ++f)
            if (selected[v][f] && selected[k][kCpp] && results[v][f] != results[k][kCpp]) {
                std::fprintf(stderr, "%s/%s computes %.17g, C++ %.17g\n", kVariants[v].name, kFormNames[f],
                             results[v][f], results[k][kCpp]);
                ++wrong;
            }
    }

    double median[kVariantCount][kForms] = {};
    std::printf("median time per call over %d rounds (samples of %g ms):\n", options.rounds, options.minMs);
    std::printf("  %-20s", "kernel");
    for (int f = 0; f < kForms; ++f) std::printf(" %14s", kFormTitles[f]);
    std::printf("\n");
    for (int v = 0; v < kVariantCount; ++v) {
        std::printf("  %-20s", (kVariants[v].name + BenchText("(%g)", kArgument[kVariants[v].kernel])).c_str());
        for (int f = 0; f < kForms; ++f) {
            median[v][f] = BenchMedian(times[v][f]);
            std::printf(" %14s", median[v][f] > 0 ? BenchTime(median[v][f]).c_str() : "-");
        }
        std::printf("\n");
    }
    auto row = [&](int v, Form subject, Form reference, const std::string& goal) {
        const int k = kVariants[v].kernel;
        const double s = median[v][subject], r = median[k][reference];
        if (s <= 0 || r <= 0) return;
        BenchRow(std::string(kVariants[v].title) + ": " + kFormTitles[subject] + " / " + kFormTitles[reference],
                 BenchTime(s), std::string(kFormTitles[reference]) + " " + BenchTime(r), s / r, goal);
    };
    for (int v = 0; v < kVariantCount; ++v) {
        row(v, kBytecode, kLua, kBytecodeGoal);
        row(v, kBytecode, kLuaJit, "-");
        row(v, kKvl, kCpp, kKvlGoal[kVariants[v].kernel]);
        row(v, kKvl, kLua, "<= 0.25");
    }
    return wrong ? 1 : 0;
}
