// The puzzle tester of e2e_game_puzzle_levels: placed first in a fixture room
// of the default game's description, it drives the scenario that
// PLATFORM_SCENARIO names and prints what the puzzle objects left ("> ..."
// lines), which the test picks by their words:
// - judge: the hangman's judge over a table of texts, the phrase as drawn,
//   and the win only while wrong letters remain;
// - trace_*: 1000 steps of the tree against the model written out below from
//   its rules, on fixed weather, hour and sunlight (the mix object's Step is
//   taken out of the fixture), and the step's cost against the model's;
// - edges: single steps of the tree from states on a rule's edge;
// - keys: the speed keys before and after the test mode, and the banner;
// - panel, songs, loop, nosound, dj: the tree panel's toggle, the music
//   player's walk, the loop sound's jumps and voices, the random player.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "e2e/runner/game_puzzle_tester.h"
#include "e2e/runner/game_runner.h"
#include "game/levels/levels.h"
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/core/reftype.h"

namespace {

CodeLinkBuiltinRef pb_surface_getpixel_ext = {"surface_getpixel_ext", 0};
CodeLinkBuiltinRef pb_audio_sound_get_gain = {"audio_sound_get_gain", 0};
CodeLinkVarRef pv_fx_dj_room = {"fx_dj_room", -1};

int32_t g_step = 0;
std::string g_scenario;

std::string Num(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}
std::string Var(const kvl::Frame& f, const kvl::Value& target, const CodeLinkVarRef& name) {
    const kvl::Value v = f.Of(target, name);
    if (v.Kind() == KIND_BOOL) return v.AsBool() ? "true" : "false";
    return Show(f, v);
}
std::string B(const kvl::Value& v) { return v.AsBool() ? "1" : "0"; }
kvl::Value Ref(int32_t type, int32_t index) {
    RValue ref;
    RValue_InitRef(&ref, type, index);
    return kvl::Value(ref);
}

// ---- the tree's model, written out from its rules: what the object's step
// must match

struct Model {
    double heal = 80, water = 100, nutrition = 50, sunlight = 0, temperature = 25, core = 100, elements = 2.5;
    double k = 1, scale = 0;
    bool ok = false;
};

constexpr double kEps = 0.00001;  // the engine's comparison epsilon
bool Lt(double a, double b) { return b - a > kEps; }
bool Gt(double a, double b) { return a - b > kEps; }
bool Ge(double a, double b) { return !Lt(a, b); }
bool Eq(double a, double b) { return std::fabs(a - b) <= kEps; }
double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

void ModelStep(Model& t, double weather, double hour, double sun) {
    const double M = 3600 / t.k, H = 216000 / t.k;
    t.k = Clamp(t.k, 1, 1000);
    t.heal += Lt(30, t.water) && Lt(t.water, 300) ? 0.1 / M : -0.7 / M;
    t.heal += Lt(5, t.temperature) && Lt(t.temperature, 40) ? 0.1 / M : -0.5 / M;
    if (Lt(t.nutrition, 1.5 / M)) t.heal -= 1 / M;
    else t.nutrition -= 1.5 / M;
    if (Gt(t.elements, 2)) t.heal += 0.1 / M;
    else if (Lt(t.elements, 1)) t.heal -= 0.2 / M;
    if (Eq(weather, 1)) t.water += 5 / M;
    if (Gt(t.elements, 3)) t.water -= std::pow(2.718281828459045, t.elements / 3) / M;
    if (Gt(t.temperature, 30)) t.water -= (t.temperature - 30) / 2 / M;
    t.water -= t.sunlight / 30 / M;
    if (!Eq(weather, 1)) t.water -= 0.1 / M;
    if (Eq(weather, 2)) t.water -= 0.1 / M;
    if (Gt(t.elements, 1.5) && Gt(t.water, 0.4 / M) && Lt(5, t.temperature) && Lt(t.temperature, 40)) {
        if (Gt(t.heal, 60)) t.nutrition += t.sunlight / 10 / M;
        else if (Gt(t.heal, 30)) t.nutrition += t.sunlight / 20 / M;
        t.water -= 0.4 / M;
    }
    if (Lt(t.nutrition, 10) && Ge(t.core, 1 / M)) {
        t.core -= 1 / M;
        t.nutrition += 1.5 / M;
    }
    if (Lt(t.temperature, 5) || Gt(t.temperature, 40)) t.nutrition -= 0.5 / M;
    t.sunlight = sun;
    if (Eq(weather, 1)) t.sunlight *= 0.3;
    t.temperature += t.sunlight / 30 / H;
    t.temperature -= 1 / H;
    if (Eq(weather, 2)) t.temperature -= 1 / H;
    if (Eq(weather, 0) && (Lt(hour, 6) || Gt(hour, 19))) t.temperature -= 3 / H;
    if (Eq(weather, 1)) t.temperature -= 0.5 / H;
    if (Gt(t.nutrition, 90)) {
        t.nutrition -= 2 / M;
        t.core += 1 / M;
    }
    if (Eq(weather, 2)) t.elements += 0.5 / H;
    else if (Eq(weather, 1)) t.elements -= 0.3 / H;
    else if (Eq(weather, 0)) t.elements -= 0.1 / H;
    t.heal = Clamp(t.heal, 0, 100);
    t.nutrition = Clamp(t.nutrition, 0, 100);
    t.sunlight = Clamp(t.sunlight, 0, 100);
    t.temperature = Clamp(t.temperature, 2, 47);
    t.core = Clamp(t.core, 0, 1800);
    t.elements = Clamp(t.elements, 0, 5);
    t.water = Clamp(t.water, 0, 400);
    t.scale = t.core / 600;
    if (Gt(t.core, 600) && !t.ok) t.ok = true;
}

struct Weather {
    double key, hour, sun, k;
};
// trace_calm: a calm night at full speed; trace_rain: a rainy noon at speed
// 1; trace_wind: a windy morning at full speed.
Weather TraceWeather() {
    if (g_scenario == "trace_rain") return {1, 12, 80, 1};
    if (g_scenario == "trace_wind") return {2, 9, 60, 1000};
    return {0, 3, 0, 1000};
}

Model g_model;
double g_maxDiff = 0;

const CodeLinkVarRef* const kTreeVars[] = {&v_heal,        &v_water,          &v_nutrition, &v_sunlight,
                                           &v_temperature, &v_core_nutrition, &v_elements};
double TreeValue(kvl::Frame& f, int i) { return f.Of(objTree, *kTreeVars[i]).AsReal(); }
double ModelValue(const Model& m, int i) {
    const double v[] = {m.heal, m.water, m.nutrition, m.sunlight, m.temperature, m.core, m.elements};
    return v[i];
}

void SetWeather(kvl::Frame& f, const Weather& w) {
    f.Of(objSwitcher, v_key) = w.key;
    f.Of(obj_day_and_night_mix, v_time) = w.hour / 24;
    f.Of(obj_day_and_night_mix, v_sunlight) = w.sun;
}

// One step of the tree's own Step event, run directly on it.
void TreeStep(kvl::Frame& f) {
    for ([[maybe_unused]] auto t : f.With(objTree)) kvl_Object_objTree_Step_0(f.self(), f.self());
}

std::string TreeLine(kvl::Frame& f) {
    std::string out;
    const char* names[] = {"heal", "water", "nutrition", "sunlight", "temperature", "core", "elements"};
    for (int i = 0; i < 7; ++i) {
        out += ' ';
        out += names[i];
        out += ' ';
        out += Num(TreeValue(f, i));
    }
    out += " k ";
    out += Var(f, objTree, v_k);
    out += " ok ";
    out += Var(f, objTree, v_ok);
    out += " answer ";
    out += Var(f, objInput, v_answer);
    out += " typed ";
    out += Show(f, f.Self(v_keyboard_string));
    return out;
}

// A tree state on the edge of a rule, one step of it, and each value's
// change per simulated minute at the state's k.
struct Edge {
    const char* name;
    double heal, water, nutrition, sunlight, temperature, core, elements, k;
};
constexpr Edge kEdges[] = {
    // upkeep: nutrition just below and just above 1.5 / M (M = 3600), by
    // more than the comparison's epsilon
    {"upkeep_below", 50, 100, 1.5 / 3600 - 2e-5, 0, 25, 0, 2.5, 1},
    {"upkeep_above", 50, 100, 1.5 / 3600 + 2e-5, 0, 25, 0, 2.5, 1},
    // photosynthesis at sunlight 60 with health over 60, and exactly 60 and
    // exactly 30 when the rule reads it (the rules before it add 0.3 / M)
    {"heal_61", 61, 100, 50, 60, 25, 100, 2.5, 1},
    {"heal_60", 60 - 0.3 / 3600, 100, 50, 60, 25, 100, 2.5, 1},
    {"heal_30", 30 - 0.3 / 3600, 100, 50, 60, 25, 100, 2.5, 1},
    // the speed factor past its ends for one step: 1050, -49, 0
    {"k_1050", 80, 100, 50, 0, 25, 100, 2.5, 1050},
    {"k_-49", 80, 100, 50, 0, 25, 100, 2.5, -49},
    {"k_0", 80, 100, 50, 0, 25, 100, 2.5, 0},
};

void RunEdges(kvl::Frame& f) {
    const Weather calm = {0, 12, 0, 1};
    for (const Edge& e : kEdges) {
        SetWeather(f, calm);
        const double values[] = {e.heal, e.water, e.nutrition, e.sunlight, e.temperature, e.core, e.elements};
        for (int i = 0; i < 7; ++i) f.Of(objTree, *kTreeVars[i]) = values[i];
        f.Of(objTree, v_k) = e.k;
        TreeStep(f);
        std::string line = std::string("edge ") + e.name;
        // each change in simulated minutes at k = 1: k times the per-minute rate
        const char* names[] = {"heal", "water", "nutrition"};
        for (int i = 0; i < 3; ++i) {
            line += " d";
            line += names[i];
            line += ' ';
            line += Num(std::round((TreeValue(f, i) - values[i]) * 3600 * 1e6) / 1e6);
        }
        Print(f, line + " k " + Var(f, objTree, v_k));
    }
    // The store at exactly its target does not win; the first step above it
    // writes "done" once, never again.
    f.Of(objInput, v_answer) = "none"_k;
    f.Self(v_keyboard_string) = ""_k;
    const double store[][2] = {{600, 50}, {600, 95}, {600, 95}};
    for (int i = 0; i < 3; ++i) {
        SetWeather(f, calm);
        f.Of(objTree, v_core_nutrition) = store[i][0];
        f.Of(objTree, v_nutrition) = store[i][1];
        f.Of(objTree, v_heal) = 80;
        f.Of(objTree, v_water) = 100;
        f.Of(objTree, v_k) = 1;
        TreeStep(f);
        Print(f, "store " + std::to_string(i) + TreeLine(f));
        f.Of(objInput, v_answer) = "kept"_k;
        f.Self(v_keyboard_string) = ""_k;
    }
}

// The hangman's judge over a table of texts, in order (each may change
// what the next meets).
void RunJudge(kvl::Frame& f) {
    const kvl::Value h = objHangman;
    Print(f, "shown " + Show(f, Hangman_ShownText(f, f.Of(h, v_guessing_word), f.Of(h, v_guessed_alphabets))) +
                 " total " + Var(f, h, v_total_times) + " complete " + Var(f, h, v_complete_times));
    const char* texts[] = {"", "ab", "7", ".", "\xe5\xad\x97", "\xc4\x80", "\xc3\xa9", "A", "a", "A", "q", "Q", "e"};
    for (const char* text : texts) {
        kvl::Value reply = f.CallMember(h, v_input_respond, kvl::String(text));
        Print(f, "judge " + Show(f, kvl::String(text)) + " err " + B(f.Of(reply, v_err)) + " clr " +
                     B(f.Of(reply, v_clr)) + " used " + Var(f, h, v_used_times) + " guessed " +
                     Var(f, h, v_guessed_times) + " tried " + Var(f, h, v_guessed_alphabets) + " shown " +
                     Show(f, Hangman_ShownText(f, f.Of(h, v_guessing_word), f.Of(h, v_guessed_alphabets))));
    }
    // The last letter with one wrong letter to spare wins; with none it does not.
    for (const double used : {6.0, 7.0}) {
        f.Of(h, v_guessed_alphabets) = " welcomtbaks"_k;
        f.Of(h, v_guessed_times) = 11;
        f.Of(h, v_used_times) = used;
        f.Of(objInput, v_answer) = ""_k;
        f.Self(v_keyboard_string) = ""_k;
        kvl::Value reply = f.CallMember(h, v_input_respond, "p"_k);
        Print(f, "last letter used " + Num(used) + " err " + B(f.Of(reply, v_err)) + " clr " +
                     B(f.Of(reply, v_clr)) + " answer " + Var(f, objInput, v_answer) + " typed " +
                     Show(f, f.Self(v_keyboard_string)));
    }
}

// Whether any pixel of the application surface in the box is red (dark:
// black).
bool InkIn(kvl::Frame& f, int x0, int y0, int x1, int y1, bool dark) {
    kvl::Value surface = f.Self(v_application_surface);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int64_t c = f.Call(pb_surface_getpixel_ext, surface, x, y).AsInt64() & 0xFFFFFF;
            const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
            if (dark ? r + g + b < 30 : r > 150 && g < 80) return true;
        }
    return false;
}

std::set<double> g_voices;
size_t g_mostVoices = 0;

std::string LoopLine(kvl::Frame& f) {
    if (!Exists(f, objLoopSound)) return "no loop";
    const kvl::Value l = objLoopSound;
    kvl::Value snd = f.Of(l, v_snd);
    std::string out = "loop snd " + Show(f, snd);
    if (!snd.IsUndefined()) {
        g_voices.insert(snd.AsReal());
        out += " pos " + Num(std::round(f.Call(b_audio_sound_get_track_position, snd).AsReal() * 100) / 100);
    }
    kvl::Value old = f.Of(l, v_snd_old);
    if (!old.IsUndefined()) out += " old " + Show(f, old) + " gain " + Num(f.Call(pb_audio_sound_get_gain, old).AsReal());
    size_t alive = 0;
    for (double v : g_voices)
        if (f.Call(b_audio_is_playing, v).AsBool()) ++alive;
    g_mostVoices = std::max(g_mostVoices, alive);
    return out + " alive " + std::to_string(alive) + " most " + std::to_string(g_mostVoices) + " made " +
           std::to_string(g_voices.size());
}

std::string SongsLine(kvl::Frame& f) {
    const kvl::Value m = objMp3;
    std::string playing;
    for (const int32_t s : {21, 8, 7, 12})
        if (f.Call(b_audio_is_playing, Ref(REFTYPE_SOUND, s)).AsBool()) playing += " " + std::to_string(s);
    return "mus " + Var(f, m, v_mus) + " speed " + Var(f, m, v_image_speed) + " answer " + Var(f, objInput, v_answer) +
           " playing" + playing;
}

}  // namespace

void PuzzleTester_AddLinks(CLinkTableBuilder& b) {
    b.Builtin(&pb_surface_getpixel_ext).Builtin(&pb_audio_sound_get_gain).Variable(&pv_fx_dj_room);
}

KVL_EVENT(kvl_Object_obj_puzzle_tester_Create_0) {
    kvl::Frame f(self, other);
    const char* scenario = std::getenv("PLATFORM_SCENARIO");
    g_scenario = scenario ? scenario : "";
    Print(f, "puzzle tester: " + g_scenario);
}

// Begin Step: what the step before left, then the scenario's moves before
// the others' Step.
KVL_EVENT(kvl_Object_obj_puzzle_tester_Step_1) {
    kvl::Frame f(self, other);
    ++g_step;
    const std::string n = std::to_string(g_step);
    if (g_scenario == "judge" && g_step == 1) RunJudge(f);
    if (g_scenario.rfind("trace_", 0) == 0) {
        const Weather w = TraceWeather();
        if (g_step == 1) {
            SetWeather(f, w);
            f.Of(objTree, v_k) = w.k;
            g_model.k = w.k;
        } else if (g_step <= 1001) {
            ModelStep(g_model, w.key, w.hour, w.sun);
            for (int i = 0; i < 7; ++i) g_maxDiff = std::max(g_maxDiff, std::fabs(TreeValue(f, i) - ModelValue(g_model, i)));
            // the instance keeps its scale in single precision
            const double scale = static_cast<float>(g_model.scale);
            g_maxDiff = std::max(g_maxDiff, std::fabs(f.Of(objTree, v_image_xscale).AsReal() - scale));
            g_maxDiff = std::max(g_maxDiff, std::fabs(f.Of(objTree, v_k).AsReal() - g_model.k));
            if (f.Of(objTree, v_ok).AsBool() != g_model.ok) g_maxDiff = 1e9;
        }
        if (g_step == 1001) {
            Print(f, "trace " + g_scenario + " steps 1000 most difference " + Num(g_maxDiff) + TreeLine(f));
            // The step's cost, once: the object's event against the model.
            constexpr int kRuns = 20000;
            Model m = g_model;
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kRuns; ++i) TreeStep(f);
            const auto t1 = std::chrono::steady_clock::now();
            for (int i = 0; i < kRuns; ++i) ModelStep(m, w.key, w.hour, w.sun);
            const auto t2 = std::chrono::steady_clock::now();
            const double object = std::chrono::duration<double, std::micro>(t1 - t0).count() / kRuns;
            const double plain = std::chrono::duration<double, std::micro>(t2 - t1).count() / kRuns;
            Print(f, "cost object " + Num(object) + " us plain " + Num(plain) + " us ratio " + Num(object / plain) +
                         " (" + Num(m.core) + ")");
        }
    }
    if (g_scenario == "edges" && g_step == 1) RunEdges(f);
    if (g_scenario == "keys") {
        if (g_step == 10) f.Of(objTree, v_debug) = true;
        Print(f, n + " k " + Var(f, objTree, v_k) + " debug " + Var(f, objTree, v_debug) + " banner " +
                     (InkIn(f, 296, 436, 560, 460, false) ? "1" : "0"));
    }
    // The seven value lines, black above the tree in the tree room.
    if (g_scenario == "values" && g_step == 30)
        Print(f, std::string("value lines ") + (InkIn(f, 300, 232, 500, 372, true) ? "1" : "0"));
    if (g_scenario == "panel") {
        if (g_step == 1 && Exists(f, objTree)) f.Of(objTree, v_elements) = 5;
        Print(f, n + " on " + Var(f, objTreeUI, v_on) + " time " + Var(f, objTreeUI, v_time));
    }
    if (g_scenario == "songs") {
        // play five times, stop, play; then a song's sound missing
        if (g_step >= 2 && g_step <= 6)
            for ([[maybe_unused]] auto m : f.With(objMp3)) f.Call(b_event_user, 0);
        if (g_step == 8)
            for ([[maybe_unused]] auto m : f.With(objMp3)) f.Call(b_event_user, 1);
        if (g_step == 10)
            for ([[maybe_unused]] auto m : f.With(objMp3)) f.Call(b_event_user, 0);
        if (g_step == 12) {
            for ([[maybe_unused]] auto m : f.With(objMp3)) {
                f.SelfAt(v_musics, 2) = Ref(REFTYPE_SOUND, 99);  // no such sound
                f.Call(b_event_user, 0);
            }
        }
        Print(f, n + " " + SongsLine(f));
    }
    if (g_scenario == "buttons")
        Print(f, n + " " + SongsLine(f) + " play depth " + Var(f, objPlayButton, v_depth) + " frame " +
                     Var(f, objPlayButton, v_image_index) + " stop depth " + Var(f, objStopButton, v_depth) +
                     " frame " + Var(f, objStopButton, v_image_index));
    if (g_scenario == "loop" || g_scenario == "loop_debug") {
        if (g_step == 1) {
            const double total = g_scenario == "loop" ? 1.5 : 11;
            f.Call(kvl_Script_audio_play_loop_sound, Ref(REFTYPE_SOUND, 21), total, 1.0);
        }
        Print(f, n + " " + LoopLine(f));
    }
    if (g_scenario == "nosound") {
        if (g_step == 1) f.Call(kvl_Script_instance_create, 0, 0, objLoopSound);
        Print(f, n + " " + LoopLine(f));
    }
    if (g_scenario == "dj") {
        std::string playing;
        for (const int32_t s : {27, 28, 29})
            if (f.Call(b_audio_is_playing, Ref(REFTYPE_SOUND, s)).AsBool()) playing += " " + std::to_string(s);
        Print(f, n + " dj " + std::to_string(Count(f, objDJ)) + " playing" + playing);
    }
}

// J and K (both keys): the tester takes them after the tree (its instance
// comes later), so it sees what each press left before the tree's clamp.
KVL_EVENT(kvl_Object_obj_puzzle_tester_KeyPress_74) {
    kvl::Frame f(self, other);
    if (g_scenario == "keys") Print(f, std::to_string(g_step) + " pressed k " + Var(f, objTree, v_k));
}

// The random player told to live in another room only.
KVL_EVENT(kvl_RoomCC_fx_dj_elsewhere_Create) {
    kvl::Frame f(self, other);
    f.Self(v_r007) = Ref(REFTYPE_ROOM, rCup);
}
