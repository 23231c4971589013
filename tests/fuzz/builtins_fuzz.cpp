#include "fuzz/builtins_fuzz.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "runner/base/memory.h"
#include "runner/base/random.h"
#include "runner/builtins/value_functions.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/refstring.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_helpers.h"
#include "runner/run/main_entry.h"
#include "support/runtime_state.h"

namespace {

// Reads the input a byte at a time; past its end every read is 0.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t Next() { return at < size ? data[at++] : 0; }
    bool More() const { return at < size; }
};

// The values argument lists are drawn from. Each is a counted value the pool
// owns; calls get copies. The counts are hostile but not greedy: a count a
// builtin honours (string_repeat of 1e5) stays a few megabytes, those beyond
// the limits (2^31, 9.3e18, infinity) must be refused.
class Pool {
public:
    Pool() {
        const double dbl[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, 3.0, 7.0, 255.0, 1e5, -1e9, 2147483648.0, -2147483649.0,
                              9.3e18, -9.3e18, 1e300, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::nan("")};
        for (double d : dbl) Add([d](RValue* v) { RValue_InitReal(v, d); });
        Add([](RValue* v) { RValue_InitInt32(v, INT32_MIN); });
        Add([](RValue* v) { RValue_InitInt32(v, 3); });
        Add([](RValue* v) { RValue_InitInt64(v, INT64_MIN); });
        Add([](RValue* v) { RValue_InitInt64(v, INT64_MAX); });
        Add([](RValue* v) { RValue_InitBool(v, true); });
        Add([](RValue* v) {
            v->i64 = 0;
            v->flags = 0;
            v->kind = KIND_UNDEFINED;
        });
        Add([](RValue* v) {  // a raw address a script might hold: never to be followed
            v->ptr = reinterpret_cast<void*>(uintptr_t(0x10));
            v->flags = 0;
            v->kind = KIND_PTR;
        });
        const char* texts[] = {"", "a", "abc", "a,b,,c", " \t trim me \n", "{0}{1}{{}}{2", "{999999999}",
                               "\xC3", "\xF0\x9F", "\xE2\x82", "\xC0\x80x", "\xFF\xFE", "\xE2\x80\x83x\xE3\x80\x80",
                               "\xC3\xA9t\xC3\xA9", "12.5", "-0x10", "1e400",
                               "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
        for (const char* t : texts) Add([t](RValue* v) { RValue_SetStringCopy(v, t); });
        // Arrays: empty, flat, nested, and one that holds itself.
        Add([](RValue* v) { RValue_NewOwnedArray(v); });
        Add([](RValue* v) {
            RValue_NewOwnedArray(v);
            for (int i = 0; i < 5; ++i) {
                RValue x;
                RValue_InitReal(&x, 5 - i);
                RValue_ArrayPush(v, &x);
            }
        });
        Add([](RValue* v) {
            RValue_NewOwnedArray(v);
            RValue inner;
            RValue_InitUnset(&inner);
            RValue_NewOwnedArray(&inner);
            RValue s;
            RValue_InitUnset(&s);
            RValue_SetStringCopy(&s, "b");
            RValue_ArrayPush(&inner, &s);
            RValue_ArrayPush(v, &inner);
            RValue_ArrayPush(v, &s);
            RValue_Release(&s);
            RValue_Release(&inner);
        });
        Add([](RValue* v) {
            RValue_NewOwnedArray(v);
            RValue_ArrayPush(v, v);
        });
        Add([](RValue* v) { RValue_NewStruct(v); });
        // Callbacks: methods of builtins, as a script passes them.
        for (const char* name : {"abs", "string", "array_length", "max"}) {
            Add([name](RValue* v) {
                int32_t id = -1;
                Function_Find(name, &id);
                RValue_InitReal(v, id);
            });
        }
    }
    ~Pool() {
        for (RValue& v : values_) RValue_Release(&v);
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    const RValue& Pick(uint32_t byte) const { return values_[byte % values_.size()]; }

private:
    template <class Make>
    void Add(Make make) {
        RValue v;
        v.i64 = 0;
        v.flags = 0;
        v.kind = KIND_UNDEFINED;
        make(&v);
        values_.push_back(v);
    }
    std::vector<RValue> values_;
};

// The builtins are registered once per process: registering them all again
// cost most of an input's time. Another test of the same program that resets
// the runtime starts a new run, and the next input registers them again.
RandomState g_StartRandom;
uint32_t g_RegisteredRun = 0;
bool g_Registered = false;

void RegisterOnce() {
    if (g_Registered && g_RegisteredRun == CompiledRuntime_RunId()) return;
    RuntimeState_Reset();
    ValueFunctions_Register();
    RuntimeState_MakeGlobals();
    RValue_InitReferenceStamp();
    Random_SaveState(&g_StartRandom);
    g_RegisteredRun = CompiledRuntime_RunId();
    g_Registered = true;
}

// What one input's calls may have changed outside the values they were given,
// put back as registration left it, so that no input depends on the ones
// before it: the error state, the current array owner, the comparison epsilon,
// the random generator, and the garbage the calls made.
void ResetAfterInput() {
    Error_ClearPending();
    Error_SetLastErrorText("");
    PendingIndexError.pending = 0;
    g_CurrentArrayOwner = nullptr;
    g_StackTraceHead = nullptr;
    ValueCompare_Init();
    Random_RestoreState(&g_StartRandom);
    GC_CollectFull();
}

}  // namespace

void BuiltinsFuzz_OneInput(const uint8_t* data, size_t size, BuiltinsFuzz_Counts* counts) {
    RegisterOnce();
    const int32_t builtins = g_BuiltinFunctionCount;
    {
        Pool pool;
        Bytes in{data, size};
        const bool throwing = Error_IsThrowing();
        Error_SetThrowing(true);
        while (in.More()) {
            const int32_t index = int32_t((in.Next() << 8 | in.Next()) % uint32_t(builtins));
            const int32_t argc = int32_t(in.Next() % 7);
            RValue values[6];
            RValue* argv[6];
            for (int32_t i = 0; i < argc; ++i) {
                RValue_Copy(&values[i], &pool.Pick(in.Next()));
                argv[i] = &values[i];
            }
            RValue result;
            RValue_InitUnset(&result);
            try {
                Function_CallByIndex(nullptr, nullptr, result, argc, index, argv);
            } catch (const ZZKVLException&) {
                if (counts) ++counts->raised;
            }
            Error_ClearPending();
            if (counts) {
                ++counts->calls;
                counts->results = counts->results * 1099511628211u + FuzzEntry_ResultHash(result);
            }
            RValue_Release(&result);
            for (int32_t i = 0; i < argc; ++i) RValue_Release(&values[i]);
        }
        Error_SetThrowing(throwing);
    }
    ResetAfterInput();
}

#if defined(KORVANE_LIBFUZZER)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEntry_Start();
    Runner_InstallHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    BuiltinsFuzz_OneInput(data, size, nullptr);
    return 0;
}
#endif
