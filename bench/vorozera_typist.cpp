// The rich-text typists: 100 typists, each revealing its own element's page
// of 1000 characters at one character a frame (speed 1, delta_time 16666),
// with a speed event every 20 characters, each ticked once a frame as a
// draw ticks it. The reference, in the same run: a plain C++ loop advancing
// the same counters (the head, the last character, three tails) over the
// same positions, looking each reached position up in a hash map of the
// page's event lists (the same event names), queueing them and working the
// queue off. Medians over the rounds of 10 frames; goals at most 5 x, and
// under 0.5 ms a frame. The typists are ticked as the element's draw ticks
// them (TickTypist); each round also has 10 frames, between those, whose
// typists are ticked by a call of their __tick method, as a script calls it,
// each timed against the plain loop in its own frame (a row of its own). A
// second row sets the draw's tick beside the same loop
// written with kvl over the runtime's values: each typist's counters in a
// struct of its own (read and written as the typist's are), the page's
// event lists read from the same page by the position's text, a speed
// event's data converted with real.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "kvl/kvl.h"
#include "lib/vorozera/element/kept.h"
#include "runner/code/scripts.h"
#include "runner/core/builtin_vars.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/frame_loop.h"
#include "support/bench_row.h"
#include "support/font_record_builder.h"
#include "support/library_bench.h"
#include "support/median.h"
#include "support/vorozera_bench.h"

namespace {

constexpr int kRounds = 41;
constexpr int kFrames = 10;
constexpr int kTypists = 100;
constexpr int kCharacters = 1000;
constexpr int kEventEvery = 20;

CLinkTableBuilder g_builder;
std::vector<uint8_t> g_image;
ZZObjectBase* g_global = nullptr;

void Set(const kvl::Value& s, const char* name, const kvl::Value& v) {
    LibraryBench_CallBuiltin(g_global, "variable_struct_set", {s, kvl::String(name), v});
}

// A page of 999 letters and the end of the text, a speed event every 20.
std::string PageText(int which) {
    std::string text;
    for (int i = 0; i < kCharacters - 1; ++i) {
        if (i % kEventEvery == 0) text += "[speed,1]";
        text += char('a' + (i + which) % 26);
    }
    return text;
}

// What the reference keeps of a typist and of its page's events.
struct PlainEvent {
    std::string name;
    double data;
};
struct PlainTypist {
    double head = 0, lastCharacter = 0, speed = 1, inlineSpeed = 1;
    double windows[6] = {0, 0, 0, 0, 0, 0};
    std::vector<const PlainEvent*> stack;
};
using PlainPage = std::unordered_map<int64_t, std::vector<PlainEvent>>;

[[gnu::noinline]] double PlainFrame(std::vector<PlainTypist>& typists, const PlainPage& page, double delta) {
    double sum = 0;
    for (PlainTypist& t : typists) {
        const double step = t.speed * t.inlineSpeed * (delta / 16666);
        double remaining = std::min(double(kCharacters) - t.head, step);
        while (remaining > 0) {
            t.head += std::min(1.0, remaining);
            remaining -= 1;
            if (t.head >= t.lastCharacter) {
                const auto found = page.find(int64_t(t.lastCharacter));
                t.lastCharacter += 1;
                if (found != page.end())
                    for (const PlainEvent& e : found->second) t.stack.push_back(&e);
                for (const PlainEvent* e : t.stack)
                    if (e->name == "speed") t.inlineSpeed = e->data;
                t.stack.clear();
            }
        }
        t.windows[0] = t.head;
        for (int k = 0; k < 6; k += 2) t.windows[k + 1] = std::min(t.windows[k + 1] + step, t.windows[k]);
        sum += t.head;
    }
    return sum;
}

// The loop with kvl: the same counters in a struct a typist, self of a frame.
[[gnu::noinline]] void KvlFrame(const std::vector<kvl::Value>& counters, const kvl::Value& page, double delta) {
    using namespace vorozera;
    kvl::Value charEvents = kvl::Field(page.AsObject(), v___char_events);
    for (const kvl::Value& c : counters) {
        kvl::Frame f(c.AsObject(), c.AsObject(), "plain typist");
        kvl::Value step = f.Self(v___speed) * f.Self(v___inline_speed);
        step = step * (delta / 16666);
        kvl::Value head = kvl::At(f.Self(v___window_array), 0);
        kvl::Value rest = kCharacters - head;
        kvl::Value remaining = rest < step ? rest : step;
        while (remaining > 0) {
            head += remaining < 1 ? remaining : kvl::Value(1);
            remaining -= 1;
            kvl::Value p = f.Self(v___last_character);
            if (!(head >= p)) continue;
            char name[24];
            *std::to_chars(name, name + sizeof name - 1, p.AsInt64()).ptr = '\0';
            kvl::Value events = f.StructGet(charEvents, name);
            f.Self(v___last_character) = p + 1;
            if (events.Kind() != KIND_ARRAY) continue;
            for (kvl::Value i = 0; i < kvl::Length(events); i += 1) {
                kvl::Value event = kvl::At(events, i);
                kvl::Value data = f.Of(event, v_data);
                if (f.Of(event, v_name) == "speed"_k) f.Self(v___inline_speed) = f.Call(b_real, kvl::At(data, 0));
            }
        }
        f.SelfAt(v___window_array, 0) = head;
        for (int32_t k = 0; k < 6; k += 2) {
            kvl::Value to = kvl::At(f.Self(v___window_array), k);
            kvl::Value tail = kvl::At(f.Self(v___window_array), k + 1) + step;
            f.SelfAt(v___window_array, k + 1) = tail < to ? tail : to;
        }
    }
}

[[gnu::noinline]] void TypistFrame(kvl::Frame& f, const std::vector<kvl::Value>& typists,
                                   const std::vector<kvl::Value>& elements, const kvl::Value& scope) {
    for (size_t i = 0; i < typists.size(); ++i) vorozera::TickTypist(f, typists[i], elements[i], scope);
}
// The timed frames, apart from the first (which builds the models), so that a
// profiler can take them alone (callgrind --toggle-collect='*TimedTypistFrame*').
[[gnu::noinline]] void TimedTypistFrame(kvl::Frame& f, const std::vector<kvl::Value>& typists,
                                        const std::vector<kvl::Value>& elements, const kvl::Value& scope) {
    TypistFrame(f, typists, elements, scope);
}
// The frames whose typists are ticked by a call of the method
// (--toggle-collect='*TimedTypistMethodFrame*').
[[gnu::noinline]] void TimedTypistMethodFrame(kvl::Frame& f, const std::vector<kvl::Value>& typists,
                                              const std::vector<kvl::Value>& elements, const kvl::Value& scope) {
    for (size_t i = 0; i < typists.size(); ++i) f.CallMember(typists[i], vorozera::v___tick, elements[i], scope);
}

}  // namespace

int Run();

int main() {
    try {
        return Run();
    } catch (const kvl::Exception& e) {
        std::fprintf(stderr, "the library raised: %s\n", LibraryRuntime_ErrorMessage(e.value).c_str());
        return 1;
    }
}

int Run() {
    LibraryBench_StartProcess();
    StructRuntime_Init();
    BuiltinVar_InstallFamilies();
    BuiltinVar_Init();
    std::string desc = VorozeraBench_Link(g_builder);
    desc += "room r0\n";
    g_global = LibraryBench_Load(desc, g_image);
    if (!g_global) return 1;
    LibraryBench_ShadersCompile();
    if (!Script_Prepare()) return 1;
    FontRecordBuilder font("f");
    font.Glyph(' ', {.width = 4, .height = 12, .separation = 4, .font_height = 12});
    for (int c = 'a'; c <= 'z'; ++c) font.Glyph(c, {.width = 8, .height = 12, .separation = 8, .font_height = 12});
    font.Build();
    kvl::Frame f(g_global, g_global, "bench");
    f.Call(kvl_Script_vorozera_font_set_default, "f"_k);
    kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
    kvl::Value state = f.Of(system, vorozera::v___state);
    kvl::Value scope = f.Struct();
    g_FrameStats.deltaTime = 16666;

    // The typists, each on its own element, started and bound by a first tick.
    std::vector<kvl::Value> elements, typists;
    for (int i = 0; i < kTypists; ++i) {
        kvl::Value text = kvl::String(PageText(i).c_str());
        elements.push_back(f.Call(kvl_Script_vorozera, text));
        kvl::Value typist = f.Call(kvl_Script_vorozera_typist);
        f.CallMember(typist, vorozera::v_in, 1, 0);
        typists.push_back(typist);
    }
    double frames = 0;
    auto nextFrame = [&] {
        frames += 1;
        Set(state, "__frames", frames);
        for (const kvl::Value& e : elements) Set(e, "__last_drawn", frames);  // drawn: stays cached
    };
    // Two frames before the timed ones: the first binds each typist to its
    // element, the second lays each page's events out by position.
    for (int k = 0; k < 2; ++k) {
        nextFrame();
        TypistFrame(f, typists, elements, scope);
    }
    kvl::Value model = f.CallMember(elements[0], vorozera::v___get_model, true);
    kvl::Value page = kvl::At(f.Of(model, vorozera::v___pages_array), 0);
    if (kvl::Value(f.Of(page, vorozera::v___character_count)).AsReal() != kCharacters) {
        std::fprintf(stderr, "a page of %g characters, not %d\n",
                     kvl::Value(f.Of(page, vorozera::v___character_count)).AsReal(), kCharacters);
        return 1;
    }

    // The reference's page: the same event names at the same positions.
    PlainPage plainPage;
    for (int p = 0; p < kCharacters - 1; p += kEventEvery) plainPage[p].push_back({"speed", 1});
    std::vector<PlainTypist> plain(kTypists);
    PlainFrame(plain, plainPage, 16666);  // the library's first two ticks
    PlainFrame(plain, plainPage, 16666);
    std::vector<kvl::Value> counters;
    for (int i = 0; i < kTypists; ++i) {
        kvl::Value windows = f.Array(0, 0, 0, 0, 0, 0);
        counters.push_back(f.Struct(vorozera::v___speed, 1, vorozera::v___inline_speed, 1,
                                    vorozera::v___last_character, 0, vorozera::v___window_array, windows));
    }
    KvlFrame(counters, page, 16666);
    KvlFrame(counters, page, 16666);

    std::vector<double> ticks, reference, ratios, kvlReference, kvlRatios, methodTicks, methodReference, methodRatios;
    for (int round = 0; round < kRounds; ++round) {
        double lib = 0, ref = 0, viaKvl = 0, method = 0, methodRef = 0;
        for (int k = 0; k < kFrames; ++k) {
            nextFrame();
            const auto a = std::chrono::steady_clock::now();
            TimedTypistFrame(f, typists, elements, scope);
            const auto b = std::chrono::steady_clock::now();
            PlainFrame(plain, plainPage, 16666);
            const auto c = std::chrono::steady_clock::now();
            KvlFrame(counters, page, 16666);
            const auto d = std::chrono::steady_clock::now();
            lib += LibraryBench_Nanos(a, b);
            ref += LibraryBench_Nanos(b, c);
            viaKvl += LibraryBench_Nanos(c, d);
            // A frame of method calls, against the plain loop's next frame.
            nextFrame();
            const auto m = std::chrono::steady_clock::now();
            TimedTypistMethodFrame(f, typists, elements, scope);
            const auto n = std::chrono::steady_clock::now();
            PlainFrame(plain, plainPage, 16666);
            const auto o = std::chrono::steady_clock::now();
            KvlFrame(counters, page, 16666);
            method += LibraryBench_Nanos(m, n);
            methodRef += LibraryBench_Nanos(n, o);
        }
        ticks.push_back(lib / kFrames);
        reference.push_back(ref / kFrames);
        ratios.push_back(lib / ref);
        kvlReference.push_back(viaKvl / kFrames);
        kvlRatios.push_back(lib / viaKvl);
        methodTicks.push_back(method / kFrames);
        methodReference.push_back(methodRef / kFrames);
        methodRatios.push_back(method / methodRef);
    }
    const int ticked = 2 + 2 * kRounds * kFrames;
    const double kvlHead = kvl::Value(kvl::At(f.Of(counters[0], vorozera::v___window_array), 0)).AsReal();
    if (kvlHead != ticked || plain[0].head != ticked) {
        std::fprintf(stderr, "the references stand at %g and %g\n", kvlHead, plain[0].head);
        return 1;
    }
    const double head = kvl::Value(kvl::At(f.Of(typists[0], vorozera::v___window_array), 0)).AsReal();
    if (head != ticked) {
        std::fprintf(stderr, "the typists stand at %g, not %d\n", head, ticked);
        return 1;
    }
    BenchRow("vorozera typists, 100 ticked a frame over 1000-character pages (a frame)", BenchTime(BenchMedian(ticks)),
             BenchTime(BenchMedian(reference)), BenchMedian(ratios), "<= 5 x, < 0.5 ms");
    BenchRow("vorozera typists, the same / the loop with kvl over the same values", BenchTime(BenchMedian(ticks)),
             BenchTime(BenchMedian(kvlReference)), BenchMedian(kvlRatios), "-");
    BenchRow("vorozera typists, the same ticked by a call of __tick (a frame)", BenchTime(BenchMedian(methodTicks)),
             BenchTime(BenchMedian(methodReference)), BenchMedian(methodRatios), "-");
    std::printf("typists: %s a frame (plain loop %s: %.2f x; the loop with kvl %s: %.2f x; by the method %s: %.2f x)\n",
                BenchTime(BenchMedian(ticks)).c_str(), BenchTime(BenchMedian(reference)).c_str(), BenchMedian(ratios),
                BenchTime(BenchMedian(kvlReference)).c_str(), BenchMedian(kvlRatios),
                BenchTime(BenchMedian(methodTicks)).c_str(), BenchMedian(methodRatios));
    return 0;
}
