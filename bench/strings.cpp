// Building strings through the string builtins on 1 MB texts, each against
// std::string doing the same on the same bytes: string_concat of two texts,
// string_insert into the middle, string_repeat of a 1 KB piece 1024 times
// and string_copy of the middle half. The builtins run through the builtin
// table (Function_CallByIndex) on string values, and each made string is
// freed again, as the std::string results are.
// The texts are ASCII, where a character is a byte, so both sides cut at the
// same places; "copy_2byte" repeats the copy on a text of two-byte
// characters, where the builtin walks twice the bytes for its positions.
// After the usual table, prints builtin time / std::string time per case.
#include <benchmark/benchmark.h>

#include "support/ratio_reporter.h"

#include <string>
#include <vector>

#include "runner/builtins/string_functions.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"

namespace {

constexpr size_t kTextBytes = 1 << 20;

std::string MakeText(size_t bytes) {
    std::string s;
    s.reserve(bytes);
    for (size_t i = 0; s.size() < bytes; ++i) s += char('a' + i * 7 % 26);
    return s;
}

// U+00E9 over and over: two bytes a character.
std::string MakeTwoByteText(size_t bytes) {
    std::string s;
    s.reserve(bytes);
    while (s.size() + 2 <= bytes) s += "\xC3\xA9";
    return s;
}

struct Fixture {
    std::string text = MakeText(kTextBytes);
    std::string other = MakeText(kTextBytes);
    std::string piece = MakeText(1024);
    std::string twoByte = MakeTwoByteText(kTextBytes);
    RValue vText{}, vOther{}, vPiece{}, vTwoByte{}, vInsertion{};
    int32_t concat = -1, insert = -1, repeat = -1, copy = -1;

    Fixture() {
        for (const BuiltinFunctionEntry& b : StringFunctions_Builtins())
            Function_Add(b.name, b.function, b.argCount, 0);
        Function_Find("string_concat", &concat);
        Function_Find("string_insert", &insert);
        Function_Find("string_repeat", &repeat);
        Function_Find("string_copy", &copy);
        RValue_NewStringRef(&vText, text.c_str());
        RValue_NewStringRef(&vOther, other.c_str());
        RValue_NewStringRef(&vPiece, piece.c_str());
        RValue_NewStringRef(&vTwoByte, twoByte.c_str());
        RValue_NewStringRef(&vInsertion, "XY");
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

RValue Number(double x) {
    RValue v{};
    v.real = x;
    v.kind = KIND_REAL;
    return v;
}

// Calls builtin index with the arguments; the result is released by the next
// call (the table releases it first) and at the end.
void RunBuiltin(benchmark::State& state, int32_t index, std::vector<RValue> args, size_t expectBytes) {
    std::vector<RValue*> argv;
    for (RValue& a : args) argv.push_back(&a);
    RValue result{};
    result.kind = KIND_UNDEFINED;
    for (auto _ : state) {
        Function_CallByIndex(nullptr, nullptr, result, int(argv.size()), index, argv.data());
        benchmark::DoNotOptimize(result.str);
    }
    if (RValue_GetKind(&result) != KIND_STRING || RefString_Length(result.str) != expectBytes)
        state.SkipWithError("the builtin made the wrong text");
    RValue_Release(&result);
}

void concat_builtin(benchmark::State& state) { RunBuiltin(state, F().concat, {F().vText, F().vOther}, 2 * kTextBytes); }
void concat_std(benchmark::State& state) {
    for (auto _ : state) {
        std::string r = F().text + F().other;
        benchmark::DoNotOptimize(r.data());
    }
}

void insert_builtin(benchmark::State& state) {
    RunBuiltin(state, F().insert, {F().vInsertion, F().vText, Number(kTextBytes / 2 + 1)}, kTextBytes + 2);
}
void insert_std(benchmark::State& state) {
    const std::string& t = F().text;
    for (auto _ : state) {
        std::string r;
        r.reserve(t.size() + 2);
        r.append(t, 0, kTextBytes / 2).append("XY").append(t, kTextBytes / 2);
        benchmark::DoNotOptimize(r.data());
    }
}

void repeat_builtin(benchmark::State& state) { RunBuiltin(state, F().repeat, {F().vPiece, Number(1024)}, kTextBytes); }
void repeat_std(benchmark::State& state) {
    const std::string& piece = F().piece;
    for (auto _ : state) {
        std::string r;
        r.reserve(piece.size() * 1024);
        for (int i = 0; i < 1024; ++i) r += piece;
        benchmark::DoNotOptimize(r.data());
    }
}

void copy_builtin(benchmark::State& state) {
    RunBuiltin(state, F().copy, {F().vText, Number(kTextBytes / 4 + 1), Number(kTextBytes / 2)}, kTextBytes / 2);
}
void copy_std(benchmark::State& state) {
    for (auto _ : state) {
        std::string r = F().text.substr(kTextBytes / 4, kTextBytes / 2);
        benchmark::DoNotOptimize(r.data());
    }
}

// The same cut by characters on two-byte text: the byte offsets are twice
// the character positions.
void copy_2byte_builtin(benchmark::State& state) {
    RunBuiltin(state, F().copy, {F().vTwoByte, Number(kTextBytes / 8 + 1), Number(kTextBytes / 4)}, kTextBytes / 2);
}
void copy_2byte_std(benchmark::State& state) {
    for (auto _ : state) {
        std::string r = F().twoByte.substr(kTextBytes / 4, kTextBytes / 2);
        benchmark::DoNotOptimize(r.data());
    }
}

BENCHMARK(concat_builtin);
BENCHMARK(concat_std);
BENCHMARK(insert_builtin);
BENCHMARK(insert_std);
BENCHMARK(repeat_builtin);
BENCHMARK(repeat_std);
BENCHMARK(copy_builtin);
BENCHMARK(copy_std);
BENCHMARK(copy_2byte_builtin);
BENCHMARK(copy_2byte_std);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_builtin", "_std", "builtin time / std::string time, 1 MB texts");
    RunRatioBenchmarks(argc, argv, reporter);
    Function_FreeTable();
    return 0;
}
