// string_pos, string_replace_all and string_split called through the builtin
// table on 1 MB texts, against the same work in plain C++ on the same bytes:
// memmem for the search (std::string_view::find and std::search run beside it
// for the table), and std::string_view::find loops building a std::string or
// a std::vector<std::string> for the replace and the split. Two texts: ASCII
// words, and words of 2- and 3-byte characters, where the builtins' walk by
// characters costs more. After the usual table, prints builtin time /
// reference time per pair.
#include <benchmark/benchmark.h>

#include "support/ratio_reporter.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "runner/builtins/value_functions.h"
#include "runner/code/builtins.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"

namespace {

constexpr size_t kTextSize = 1 << 20;

struct Sample {
    std::string text;
    std::string needle;    // once, at the very end
    std::string word;      // about every 64 bytes
    std::string longer;    // what replaces it
    std::string line;      // the split's delimiter, about every 80 bytes
};

// Words from an alphabet, with `word` planted often and `needle` last.
Sample MakeSample(const std::vector<std::string>& letters, std::string needle, std::string word, std::string longer) {
    Sample s{{}, std::move(needle), std::move(word), std::move(longer), "\n"};
    std::mt19937 rng(7);
    size_t lineStart = 0;
    while (s.text.size() < kTextSize - 64) {
        if (rng() % 8 == 0) s.text += s.word;
        const int n = 2 + int(rng() % 7);
        for (int i = 0; i < n; ++i) s.text += letters[rng() % letters.size()];
        if (s.text.size() - lineStart > 80) {
            s.text += s.line;
            lineStart = s.text.size();
        } else {
            s.text += ' ';
        }
    }
    s.text += s.needle;
    return s;
}

const Sample& Ascii() {
    static const Sample s = [] {
        std::vector<std::string> letters;
        for (char c = 'a'; c <= 'z'; ++c) letters.emplace_back(1, c);
        return MakeSample(letters, "needle!", "cat", "tiger");
    }();
    return s;
}

const Sample& Wide() {
    static const Sample s = [] {
        // Cyrillic (2 bytes) and a few CJK (3 bytes).
        std::vector<std::string> letters = {"\xD0\xB0", "\xD0\xB1", "\xD0\xB2", "\xD0\xB3", "\xD0\xB4", "\xD0\xB5",
                                            "\xD0\xBA", "\xD0\xBB", "\xD0\xBC", "\xD0\xBD", "\xD0\xBE", "\xD0\xBF",
                                            "\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE8\xAA\x9E"};
        return MakeSample(letters, "\xD0\xB8\xD0\xB3\xD0\xBB\xD0\xB0!", "\xD0\xBA\xD0\xBE\xD1\x82",
                          "\xD1\x82\xD0\xB8\xD0\xB3\xD1\x80");
    }();
    return s;
}

const Sample& SampleOf(const benchmark::State& state) { return state.range(0) ? Wide() : Ascii(); }

int32_t BuiltinId(const char* name) {
    static const bool registered = [] {
        ValueFunctions_Register();
        return true;
    }();
    (void)registered;
    int32_t id = -1;
    Function_Find(name, &id);
    return id;
}

// A builtin called as running code calls it, its arguments made once.
class BuiltinCall {
public:
    BuiltinCall(const char* name, std::vector<std::string_view> texts) : id_(BuiltinId(name)) {
        for (std::string_view t : texts) {
            RValue v{};
            RValue_NewStringRef(&v, std::string(t).c_str());
            values_.push_back(v);
        }
        for (RValue& v : values_) pointers_.push_back(&v);
        result_.kind = KIND_UNDEFINED;
    }
    ~BuiltinCall() {
        RValue_Release(&result_);
        for (RValue& v : values_) RValue_Release(&v);
    }
    const RValue& Run() {
        Function_CallByIndex(nullptr, nullptr, result_, int(values_.size()), id_, pointers_.data());
        return result_;
    }

private:
    int32_t id_;
    std::vector<RValue> values_;
    std::vector<RValue*> pointers_;
    RValue result_{};
};

// ---- string_pos: the needle is the text's last word -----------------------------------

void Pos_builtin(benchmark::State& state) {
    const Sample& s = SampleOf(state);
    BuiltinCall call("string_pos", {s.needle, s.text});
    for (auto _ : state) benchmark::DoNotOptimize(call.Run().real);
    state.SetBytesProcessed(state.iterations() * int64_t(s.text.size()));
}

void Pos_reference(benchmark::State& state) {
    const Sample& s = SampleOf(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(s.text.data(), s.text.size(), s.needle.data(), s.needle.size()));
    state.SetBytesProcessed(state.iterations() * int64_t(s.text.size()));
}

void Pos_string_view_find(benchmark::State& state) {
    const Sample& s = SampleOf(state);
    const std::string_view text = s.text;
    for (auto _ : state) benchmark::DoNotOptimize(text.find(s.needle));
    state.SetBytesProcessed(state.iterations() * int64_t(s.text.size()));
}

void Pos_std_search(benchmark::State& state) {
    const Sample& s = SampleOf(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::search(s.text.begin(), s.text.end(), s.needle.begin(), s.needle.end()));
    state.SetBytesProcessed(state.iterations() * int64_t(s.text.size()));
}

// ---- string_replace_all: a frequent word by a longer one --------------------------------

void ReplaceAll_builtin(benchmark::State& state) {
    const Sample& s = SampleOf(state);
    BuiltinCall call("string_replace_all", {s.text, s.word, s.longer});
    for (auto _ : state) benchmark::DoNotOptimize(call.Run().str);
    state.SetBytesProcessed(state.iterations() * int64_t(s.text.size()));
}

void ReplaceAll_reference(benchmark::State& state) {
    const Sample& s = SampleOf(state);
    const std::string_view text = s.text;
    for (auto _ : state) {
        std::string out;
        out.reserve(text.size());
        size_t from = 0;
        for (size_t at; (at = text.find(s.word, from)) != std::string_view::npos; from = at + s.word.size()) {
            out.append(text, from, at - from);
            out += s.longer;
        }
        out.append(text, from);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(s.text.size()));
}

// ---- string_split: into lines, the array freed by the collector as in a frame --------------

void Split_builtin(benchmark::State& state) {
    const Sample& s = SampleOf(state);
    BuiltinCall call("string_split", {s.text, s.line});
    for (auto _ : state) {
        // Calling again releases the array of the call before; the collection
        // frees it, as a frame's collection would.
        benchmark::DoNotOptimize(call.Run().arr);
        GC_Collect(0);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(s.text.size()));
}

void Split_reference(benchmark::State& state) {
    const Sample& s = SampleOf(state);
    const std::string_view text = s.text;
    for (auto _ : state) {
        std::vector<std::string> pieces;
        size_t from = 0;
        for (size_t at; (at = text.find(s.line, from)) != std::string_view::npos; from = at + s.line.size())
            pieces.emplace_back(text.substr(from, at - from));
        pieces.emplace_back(text.substr(from));
        benchmark::DoNotOptimize(pieces.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(s.text.size()));
}

// Argument 0: ASCII text, 1: text of 2- and 3-byte characters.
BENCHMARK(Pos_builtin)->Arg(0)->Arg(1);
BENCHMARK(Pos_reference)->Arg(0)->Arg(1);
BENCHMARK(Pos_string_view_find)->Arg(0)->Arg(1);
BENCHMARK(Pos_std_search)->Arg(0)->Arg(1);
BENCHMARK(ReplaceAll_builtin)->Arg(0)->Arg(1);
BENCHMARK(ReplaceAll_reference)->Arg(0)->Arg(1);
BENCHMARK(Split_builtin)->Arg(0)->Arg(1);
BENCHMARK(Split_reference)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter("_builtin", "_reference", "string builtin time / C++ reference time");
    RunRatioBenchmarks(argc, argv, reporter);
    Function_FreeTable();
    return 0;
}
