// The typist: its record and controls, the state it reports, its tick over
// simulated frames (the library's frame counter, delta_time and a fake
// clock for current_time), the event stack and per-character actions, the
// typing sounds on a fake voice table, and its shader uniforms on recording
// stand-ins.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kvl/raw.h"
#include "layout_fixture.h"
#include "runner/run/frame_loop.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/value_text.h"

using namespace vorozera;

namespace {

// The device and the voice table, recorded one line a call.
std::vector<std::string> g_calls;
std::vector<std::string> g_uniformNames;
std::vector<std::string> g_played;  // "sound gain pitch"
std::vector<double> g_playing;      // instances playing
bool g_paused = false;
double g_trackPosition = 0;
double g_nextInstance = 400000;

std::string Args(int argc, RValue* args, int from = 0) {
    std::string s;
    for (int i = from; i < argc; ++i) s += (i > from ? ", " : "") + TextOf(args[i]);
    return s;
}
void GetUniform(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string name = StringText(&args[1]);
    for (size_t i = 0; i < g_uniformNames.size(); ++i)
        if (g_uniformNames[i] == name) return Builtin_SetReal(result, double(i));
    g_uniformNames.push_back(name);
    Builtin_SetReal(result, double(g_uniformNames.size() - 1));
}
template <const char* kind>
void SetUniform(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    const int64_t i = int64_t(RValue_AsReal(&args[0]));
    if (std::string(kind) == "i") {
        for (int k = 1; k < argc; ++k) (void)RValue_ToInt32(&args[k]);  // raises as the device would
    } else if (std::string(kind) == "f") {
        for (int k = 1; k < argc; ++k) (void)RValue_ToReal(&args[k]);
    }
    g_calls.push_back(std::string(kind) + " " + g_uniformNames[size_t(i)] + " " + Args(argc, args, 1));
}
constexpr char kF[] = "f", kI[] = "i", kArray[] = "array";
void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

void PlaySound(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    g_played.push_back(TextOf(args[0]) + " " + TextOf(args[3]) + " " + TextOf(args[argc - 1]));
    g_playing.push_back(g_nextInstance);
    Builtin_SetReal(result, g_nextInstance++);
}
void SoundLength(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(result, 0.5); }
void IsPlaying(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double id = RValue_AsReal(&args[0]);
    bool on = false;
    for (double p : g_playing) on = on || p == id;
    Builtin_SetBool(result, on);
}
void IsPaused(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetBool(result, g_paused); }
void TrackPosition(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetReal(result, g_trackPosition); }

// What the callbacks saw, one line a call: "name self-is-scope args".
std::vector<std::string> g_log;
ZZObjectBase* g_scope = nullptr;
ZZObjectBase* g_element = nullptr;  // the element a callback should get
std::string SelfTag(ZZObjectBase* self) { return self == g_scope ? "scope" : "other"; }
KVL_SCRIPT(TestEvent) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    g_log.push_back("event " + SelfTag(self) + (args[0].AsObject() == g_element ? " element " : " ? ") +
                    TextOf(kvl::raw::Get(args[1])) + " " + TextOf(kvl::raw::Get(args[2])));
    return f.Return();
}
KVL_SCRIPT(TestEventPausing) {
    kvl::Frame f(self, other, result);
    g_log.push_back("pausing");
    kvl::Value typist = f.OtherValue();
    f.CallMember(typist, v_pause);
    return f.Return();
}
KVL_SCRIPT(TestPerChar) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    g_log.push_back("char " + TextOf(kvl::raw::Get(args[1])));
    return f.Return();
}
KVL_SCRIPT(TestComplete) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    g_log.push_back(std::string("complete ") + (args[0].AsObject() == g_scope ? "scope" : "?"));
    return f.Return();
}

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

class VorozeraTypist : public VorozeraLayoutTest {
protected:
    void SetUp() override {
        VorozeraTest::SetUp();
        seed_ = 12345;
        SetRandomSeedForTests(&seed_);
        StartWith(Data{});
        g_calls.clear();
        g_uniformNames.clear();
        g_played.clear();
        g_playing.clear();
        g_log.clear();
        g_paused = false;
        g_trackPosition = 0;
        g_nextInstance = 400000;
        Replace("shader_get_uniform", GetUniform);
        Replace("shader_set_uniform_f", SetUniform<kF>);
        Replace("shader_set_uniform_i", SetUniform<kI>);
        Replace("shader_set_uniform_f_array", SetUniform<kArray>);
        Replace("shader_set", Nothing);
        Replace("shader_reset", Nothing);
        Replace("vertex_submit", Nothing);
        Replace("audio_play_sound", PlaySound);
        Replace("audio_sound_length", SoundLength);
        Replace("audio_is_playing", IsPlaying);
        Replace("audio_is_paused", IsPaused);
        Replace("audio_sound_get_track_position", TrackPosition);
        scope_ = F().Struct();
        g_scope = scope_.AsObject();
        g_FrameStats.deltaTime = 16666;
    }
    void TearDown() override {
        g_FrameStats.deltaTime = 0;
        g_scope = nullptr;
        g_element = nullptr;
        scope_ = kvl::Value();
        VorozeraLayoutTest::TearDown();
    }

    kvl::Value Typist(const kvl::Value& perLine = false) { return Call(kvl_Script_vorozera_typist, perLine); }
    kvl::Value State() { return Member(System(), v___state); }
    // One library frame: the counter moved, delta_time set, the clock moved
    // on by it, then the typist ticked with the element (twice when asked).
    void Tick(const kvl::Value& typist, const kvl::Value& element, int64_t delta = 16666) {
        Set(State(), "__frames", Get(State(), v___frames).AsReal() + 1);
        g_FrameStats.deltaTime = delta;
        clock_.Advance(delta);
        F().CallMember(typist, v___tick, element, scope_);
    }
    template <class... A>
    kvl::Value M(const kvl::Value& typist, const CodeLinkVarRef& method, A&&... args) {
        const kvl::Value values[] = {kvl::Value(), kvl::Value(std::forward<A>(args))...};
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return F().CallMember(typist, method, values[I + 1]...);
        }(std::index_sequence_for<A...>{});
    }
    static std::vector<double> Windows(const kvl::Value& typist) {
        std::vector<double> out;
        kvl::Value w = Get(typist, v___window_array);
        for (int i = 0; i < 6; ++i) out.push_back(kvl::At(w, i).AsReal());
        return out;
    }
    static double R(const kvl::Value& typist, const CodeLinkVarRef& field) { return Get(typist, field).AsReal(); }
    static double Head(const kvl::Value& typist) {
        kvl::Value windows = Get(typist, v___window_array);
        kvl::Value index = Get(typist, v___window_index);
        return kvl::Value(kvl::At(windows, index)).AsReal();
    }
    double StateOf(const kvl::Value& typist) { return M(typist, v_get_state).AsReal(); }
    void AddEvent(const char* name, KVLScriptFunction fn) {
        Call(kvl_Script_vorozera_typists_add_event, kvl::String(name), kvl::Method(fn));
    }
    // The error message a typist method raises ("" when none).
    template <class... A>
    std::string MethodError(const kvl::Value& typist, const CodeLinkVarRef& method, A&&... args) {
        try {
            M(typist, method, std::forward<A>(args)...);
        } catch (const kvl::Exception& e) {
            return Message(e.value);
        }
        return "";
    }
    std::string TickError(const kvl::Value& typist, const kvl::Value& element) {
        try {
            Tick(typist, element);
        } catch (const kvl::Exception& e) {
            return Message(e.value);
        }
        return "";
    }

    CFakeClock clock_{0};
    double seed_ = 0;
    kvl::Value scope_;
};

// ---- record and controls -----------------------------------------------------------------------------

TEST_F(VorozeraTypist, ANewTypistAndItsDirections) {
    kvl::Value t = Typist();
    for (const CodeLinkVarRef* getter : {&v_get_skip, &v_get_paused, &v_get_delay_paused, &v_get_ignore_delay}) {
        EXPECT_EQ(M(t, *getter).Kind(), uint32_t(KIND_BOOL));
        EXPECT_FALSE(M(t, *getter).AsBool());
    }
    EXPECT_TRUE(M(t, v_get_execution_scope).IsUndefined());
    EXPECT_EQ(Windows(t), (std::vector<double>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(kvl::Value(kvl::Length(Get(t, v___event_stack))).AsReal(), 0);
    EXPECT_EQ(Get(t, v___ease_method).Kind(), uint32_t(KIND_INT64));
    EXPECT_EQ(R(t, v___ease_method), 1);
    EXPECT_TRUE(Get(F().New(r___vorozera_class_typist), v___per_line).IsUndefined());

    // Setters chain: each returns the typist.
    EXPECT_EQ(Obj(M(t, v_in, 1, 4)), Obj(t));
    EXPECT_EQ(Windows(t), (std::vector<double>{0, -4, -4, -4, -4, -4}));
    Set(t, "__window_array", F().Array(3, 1, -4, -4, -4, -4));
    M(t, v_in, 2, 8);  // already revealing: the windows stay
    EXPECT_EQ(Windows(t), (std::vector<double>{3, 1, -4, -4, -4, -4}));
    EXPECT_EQ(R(t, v___speed), 2);
    EXPECT_EQ(R(t, v___smoothness), 8);
    M(t, v_out, 2, 8);
    EXPECT_EQ(Windows(t), (std::vector<double>{0, -8, -8, -8, -8, -8}));
    EXPECT_FALSE(Get(t, v___backwards).AsBool());
    EXPECT_FALSE(Get(t, v___in).AsBool());
    M(t, v_out, 1, 0, true);
    EXPECT_TRUE(Get(t, v___backwards).AsBool());
    M(t, v_in, 1, 0);
    EXPECT_FALSE(Get(t, v___backwards).AsBool());
    // Without a smoothness a start counts it 0 instead of failing.
    kvl::Value bare = Typist();
    EXPECT_EQ(MethodError(bare, v_in, 1), "");
    EXPECT_EQ(Windows(bare), (std::vector<double>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(R(bare, v___smoothness), 0);
}

TEST_F(VorozeraTypist, SkipPauseEaseResetAndCharacterDelays) {
    struct Case {
        const CodeLinkVarRef* method;
        kvl::Value state;
        bool skip, throughPauses;
    } cases[] = {
        {&v_skip, kvl::Value(), true, true},
        {&v_skip, kvl::Value(false), false, true},
        {&v_skip_to_pause, kvl::Value(), true, false},
        {&v_skip_to_pause, kvl::Value(false), false, false},
    };
    for (const Case& c : cases) {
        kvl::Value t = Typist();
        Set(t, "__drawn_since_skip", true);
        if (c.state.IsUndefined()) M(t, *c.method);
        else M(t, *c.method, c.state);
        EXPECT_EQ(Get(t, v___skip).AsBool(), c.skip);
        EXPECT_EQ(Get(t, v___skip_paused).AsBool(), c.throughPauses);
        EXPECT_FALSE(Get(t, v___drawn_since_skip).AsBool());
        EXPECT_EQ(R(t, v___delay_end), -kInf);
    }
    kvl::Value t = Typist();
    M(t, v_ignore_delay);
    EXPECT_TRUE(M(t, v_get_ignore_delay).AsBool());

    // Three pauses and unpauses: windows 2, 4, then 0 again; each new
    // window starts at the head, its tail the smoothness behind.
    M(t, v_in, 1, 4);
    Set(t, "__window_array", F().Array(10, 8, -4, -4, -4, -4));
    M(t, v_pause);
    EXPECT_TRUE(M(t, v_get_paused).AsBool());
    M(t, v_unpause);
    EXPECT_EQ(Windows(t), (std::vector<double>{10, 8, 10, 6, -4, -4}));
    EXPECT_EQ(R(t, v___window_index), 2);
    for (double expected : {4, 0}) {
        M(t, v_pause);
        M(t, v_unpause);
        EXPECT_EQ(R(t, v___window_index), expected);
    }
    // Not paused: the windows stay, a skip is cancelled.
    M(t, v_skip);
    M(t, v_unpause);
    EXPECT_EQ(R(t, v___window_index), 0);
    EXPECT_FALSE(Get(t, v___skip).AsBool());

    // ease: every field it uploads gets a number, the defaults where not given.
    M(t, v_ease, 2);
    EXPECT_EQ(R(t, v___ease_method), 2);
    for (auto [field, value] : {std::pair{&v___ease_dx, 0.0}, {&v___ease_dy, 0.0}, {&v___ease_xscale, 1.0},
                                {&v___ease_yscale, 1.0}, {&v___ease_rotation, 0.0}, {&v___ease_alpha_duration, 1.0}}) {
        EXPECT_EQ(Get(t, *field).Kind(), uint32_t(KIND_REAL));
        EXPECT_EQ(R(t, *field), value);
    }
    M(t, v_ease, 3, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(R(t, v___ease_alpha_duration), 6);

    // reset: the reveal state, not the settings.
    Set(t, "__last_character", 5);
    Set(t, "__paused", true);
    Set(t, "__inline_speed", 3);
    EXPECT_EQ(Obj(M(t, v_reset)), Obj(t));
    EXPECT_EQ(Windows(t), (std::vector<double>{0, -4, -4, -4, -4, -4}));
    EXPECT_EQ(R(t, v___last_character), 0);
    EXPECT_FALSE(Get(t, v___paused).AsBool());
    EXPECT_EQ(R(t, v___inline_speed), 1);
    EXPECT_EQ(R(t, v___last_tick_frame), -kInf);
    EXPECT_EQ(R(t, v___ease_method), 3);
    EXPECT_TRUE(Get(t, v___ignore_delay).AsBool());

    // Character delays need the glyph data, which is off.
    EXPECT_EQ(MethodError(t, v_character_delay_add, "a"_k, 100),
              " \nVorozera Deluxe 9.3.5:\nVOROZERA_ALLOW_GLYPH_DATA_GETTER must be set to <true> to use per-character "
              "delay\n ");
    M(t, v_character_delay_clear);
    M(t, v_character_delay_remove, "ab"_k);
    M(t, v_character_delay_remove, 65);
    EXPECT_FALSE(Get(t, v___character_delay).AsBool());
}

// ---- state, binding, sounds and sync -------------------------------------------------------------------

TEST_F(VorozeraTypist, StateAndPositionOverAPageOfTen) {
    // Nine characters and the end of the text: a page of ten.
    kvl::Value e = Element("ABCDEFGHI");
    kvl::Value t = Typist();
    EXPECT_EQ(StateOf(t), 0);
    EXPECT_EQ(M(t, v_get_position).AsReal(), 0);
    EXPECT_TRUE(M(t, v_get_text_element).IsUndefined());
    Tick(t, e);  // drawn, never started
    EXPECT_EQ(StateOf(t), 1);
    EXPECT_EQ(M(t, v_get_position).AsReal(), 0);
    EXPECT_EQ(Obj(M(t, v_get_text_element)), Obj(e));

    struct Case {
        bool in;
        double smoothness, head, tail;
        bool eventLeft;
        double expected;
    } cases[] = {
        {true, 0, 5, 5, false, 0.5},
        {true, 0, 10, 10, false, 1},
        {true, 2, 10, 8, false, 10.0 / 12},
        {true, 2, 10, 10, false, 1},
        {true, 0, 10, 10, true, 1 - 2 * 0.00001},
        {false, 0, 0, 0, false, 1},
        {false, 0, 10, 10, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Set(t, "__in", c.in);
        Set(t, "__smoothness", c.smoothness);
        Set(t, "__window_array", F().Array(c.head, c.tail, 0, 0, 0, 0));
        Set(t, "__event_stack", c.eventLeft ? F().Array(1) : F().Array());
        EXPECT_DOUBLE_EQ(StateOf(t), c.expected);
    }
    // A page past the model's: 1.
    Set(t, "__last_page", 3);
    EXPECT_EQ(StateOf(t), 1);
}

// The game's dialogues wait for get_state() to reach exactly 1 and exactly 2.
TEST_F(VorozeraTypist, StatesReachExactlyOneAndTwo) {
    for (double speed : {1.0, 0.3, 2.5}) {
        SCOPED_TRACE(speed);
        kvl::Value e = Element("[pause]The glass drifts.");
        kvl::Value t = Typist();
        M(t, v_in, speed, 3);
        Tick(t, e);
        EXPECT_TRUE(M(t, v_get_paused).AsBool());
        M(t, v_unpause);
        for (int frame = 0; frame < 200; ++frame) Tick(t, e);
        EXPECT_EQ(StateOf(t), 1.0);
        M(t, v_out, speed, 3);
        for (int frame = 0; frame < 200; ++frame) Tick(t, e);
        EXPECT_EQ(StateOf(t), 2.0);
    }
}

TEST_F(VorozeraTypist, BindingResetsForAnotherElementOrPageAndKeepsAnUndrawnSkip) {
    kvl::Value a = Element("AAAA"), b = Element("BBBB");
    kvl::Value t = Typist();
    M(t, v_in, 1, 0);
    M(t, v_skip);  // before the first draw: survives the binding's reset
    Tick(t, a);
    EXPECT_TRUE(Get(t, v___skip).AsBool());
    EXPECT_EQ(Head(t), 5);  // four characters and the end of the text
    Tick(t, b);  // another element: reset (the drawn skip does not survive)
    EXPECT_FALSE(Get(t, v___skip).AsBool());
    EXPECT_EQ(Obj(M(t, v_get_text_element)), Obj(b));
    EXPECT_EQ(Head(t), 1);
    Tick(t, a);
    EXPECT_EQ(Obj(M(t, v_get_text_element)), Obj(a));
    EXPECT_EQ(Head(t), 1);
}

TEST_F(VorozeraTypist, SoundSettingsAndSync) {
    kvl::Value t = Typist();
    M(t, v_sound, 7, 100, 0.9, 1.1);
    EXPECT_EQ(TextOf(kvl::raw::Get(Get(t, v___sound_array))), "[ 7 ]");
    EXPECT_EQ(R(t, v___sound_gain), 1);
    EXPECT_FALSE(Get(t, v___sound_per_char).AsBool());
    M(t, v_sound_per_char, F().Array(7, 8), 1, 1, kvl::Value(), 0.5);
    EXPECT_TRUE(Get(t, v___sound_per_char).AsBool());
    EXPECT_FALSE(Get(t, v___sound_per_char_exception).AsBool());
    EXPECT_EQ(R(t, v___sound_overlap), 100);  // kept
    M(t, v_sound, 7, 100, 1, 1);
    EXPECT_FALSE(Get(t, v___sound_per_char).AsBool());
    EXPECT_EQ(MethodError(t, v_sound_per_char, 9, 1, 1, "ab"_k),
              " \nVorozera Deluxe 9.3.5:\nVOROZERA_ALLOW_GLYPH_DATA_GETTER must be set to <true> to use "
              "sound-per-character exceptions\n ");
    EXPECT_TRUE(Get(t, v___sound_per_char).AsBool());  // stored before the error
    M(t, v_set_sound_tag_gain, 0.25);
    EXPECT_EQ(M(t, v_get_sound_tag_gain).AsReal(), 0.25);

    EXPECT_EQ(MethodError(t, v_sync_to_sound, 5),
              " \nVorozera Deluxe 9.3.5:\nCannot synchronise to a sound asset. Please provide a sound instance (as "
              "returned by audio_play_sound())\n ");
    EXPECT_EQ(MethodError(t, v_sync_to_sound, 400123),
              " \nVorozera Deluxe 9.3.5:\nSound instance 400123 is not playing\nCannot sync to a stopped sound "
              "instance\n ");
    g_playing.push_back(400001);
    Set(t, "__paused", true);
    Set(t, "__delay_paused", true);
    M(t, v_sync_to_sound, 400001);
    EXPECT_TRUE(Get(t, v___sync_started).AsBool());
    EXPECT_FALSE(Get(t, v___paused).AsBool());
    EXPECT_FALSE(Get(t, v___delay_paused).AsBool());
    EXPECT_EQ(R(t, v___sync_instance), 400001);
}

// ---- the tick ------------------------------------------------------------------------------------------

TEST_F(VorozeraTypist, TickStepsByDeltaTimeOncePerFrame) {
    // Speed 1 at 60 frames a second: one position a frame.
    kvl::Value e = Element("ABCDEFGHIJ");
    kvl::Value t = Typist();
    M(t, v_in, 1, 0);
    M(t, v_function_per_char, F().Method(TestPerChar));
    M(t, v_sound, 7, 0, 1, 1);
    Tick(t, e);
    EXPECT_EQ(Head(t), 1);
    EXPECT_EQ(R(t, v___last_character), 1);
    EXPECT_TRUE(g_log.empty());  // no per-character function for position 0
    EXPECT_EQ(g_played, (std::vector<std::string>{"7 1 1"}));
    EXPECT_EQ(R(t, v___last_audio_character), 1);
    // Ticked again in the same frame (a pre-update and a draw): no step.
    F().CallMember(e, v_pre_update_typist, t);
    F().CallMember(t, v___tick, e, scope_);
    EXPECT_EQ(Head(t), 1);
    // Twice the frame time: two positions.
    Tick(t, e, 33332);
    EXPECT_EQ(Head(t), 3);
    EXPECT_EQ(R(t, v___last_character), 3);
    EXPECT_EQ(g_log, (std::vector<std::string>{"char 1", "char 2"}));

    struct Case {
        double speed;
        std::vector<double> heads;  // after each frame
    } cases[] = {
        {0.5, {0.5, 1, 1.5, 2}},
        {2, {2, 4, 6, 8, 10, 11}},  // ten characters and the end of the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        kvl::Value element = Element("ABCDEFGHIJ", c.speed);
        kvl::Value typist = Typist();
        M(typist, v_in, c.speed, 0);
        std::vector<double> heads;
        for (size_t k = 0; k < c.heads.size(); ++k) {
            Tick(typist, element);
            heads.push_back(Head(typist));
        }
        EXPECT_EQ(heads, c.heads);
    }
    // Speed 0.5: position 0 in the first frame, then one every second frame.
    kvl::Value slow = Typist();
    M(slow, v_in, 0.5, 0);
    kvl::Value element = Element("ABCDEFGHIJ", "slow"_k);
    std::vector<double> processed;
    for (int frame = 0; frame < 4; ++frame) {
        Tick(slow, element);
        processed.push_back(R(slow, v___last_character));
    }
    EXPECT_EQ(processed, (std::vector<double>{1, 2, 2, 3}));

    // Hiding at speed 2 stops at the page's count; a skip gets there at once.
    kvl::Value hide = Typist();
    M(hide, v_out, 2, 0);
    for (double expected : {2, 4, 6, 8, 10, 11, 11}) {
        Tick(hide, element);
        EXPECT_EQ(Head(hide), expected);
    }
    M(hide, v_in, 2, 0);
    M(hide, v_out, 2, 0);
    M(hide, v_skip);
    Tick(hide, element);
    EXPECT_EQ(Windows(hide), (std::vector<double>{11, 11, 0, 0, 0, 0}));
}

// A typist's common tick (revealing, nothing holding it, nothing to run at
// the positions it passes but speed events) is worked natively over its
// variables' cells, by the method and, without the method call, by the
// element's draw; a per-character function sends a typist through the full
// tick at every position. Three typists driven alike (the method's tick,
// the draw's, the full one) must stand alike after every frame, whatever is
// changed between frames.
TEST_F(VorozeraTypist, TheNativeTickStandsWhereTheFullTickStands) {
    kvl::Value e = Element("AB[speed,2]CDEFG[/speed]HI[speed,0.5]JKLMNOPQRSTUVWXYZ");
    kvl::Value fast = Typist(), drawn = Typist(), full = Typist();
    M(full, v_function_per_char, F().Method(TestPerChar));
    auto both = [&](auto&& action) {
        action(fast);
        action(drawn);
        action(full);
    };
    both([&](const kvl::Value& t) {
        M(t, v_in, 1, 0.5);
        M(t, v_function_on_complete, F().Method(TestComplete));
    });
    struct Step {
        const char* what;
        std::function<void()> between;  // before the frame
        int64_t delta = 16666;
    } steps[] = {
        {"start", [] {}}, {"", [] {}}, {"", [] {}}, {"the first speed event", [] {}}, {"", [] {}},
        {"a long frame", [] {}, 50000},
        {"paused", [&] { both([&](const kvl::Value& t) { M(t, v_pause); }); }},
        {"unpaused", [&] { both([&](const kvl::Value& t) { M(t, v_unpause); }); }},
        {"", [] {}}, {"", [] {}}, {"", [] {}},
        {"a speed given again", [&] { both([&](const kvl::Value& t) { M(t, v_in, 3, 0.5); }); }},
        {"", [] {}},
        {"the window array replaced", [&] { both([&](const kvl::Value& t) { Set(t, "__window_array", Builtin("array_create", 6, 4)); }); }},
        {"", [] {}},
        {"the inline speed written", [&] { both([&](const kvl::Value& t) { Set(t, "__inline_speed", 2); }); }},
        {"a variable of the game's added", [&] { both([&](const kvl::Value& t) { Set(t, "note", 1); }); }},
        {"", [] {}},
        {"another text", [&] { M(e, v_overwrite, "ABCD[speed,4]EFGHIJKL"_k); }},
        {"", [] {}}, {"", [] {}},
        {"hiding", [&] { both([&](const kvl::Value& t) { M(t, v_out, 2, 0); }); }},
        {"", [] {}},
        {"revealing from the start", [&] { both([&](const kvl::Value& t) { M(t, v_in, 1, 0); }); }},
        {"", [] {}}, {"", [] {}}, {"", [] {}}, {"", [] {}}, {"", [] {}}, {"", [] {}},
        {"shown whole", [] {}}, {"", [] {}},
    };
    int frame = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(frame++) + " " + step.what);
        step.between();
        // One frame for both.
        Set(State(), "__frames", Get(State(), v___frames).AsReal() + 1);
        g_FrameStats.deltaTime = step.delta;
        clock_.Advance(step.delta);
        F().CallMember(fast, v___tick, e, scope_);
        F().CallMember(full, v___tick, e, scope_);
        F().CallMember(e, v_pre_update_typist, drawn);
        for (const kvl::Value* t : {&fast, &drawn}) {
            EXPECT_EQ(Windows(*t), Windows(full));
            for (const CodeLinkVarRef* field : {&v___last_character, &v___inline_speed, &v___window_index,
                                                &v___last_tick_frame, &v___last_page})
                EXPECT_EQ(R(*t, *field), R(full, *field)) << field->name;
            EXPECT_EQ(StateOf(*t), StateOf(full));
        }
    }
    EXPECT_EQ(StateOf(fast), 1);  // the second text shown to its end
    // Each ran its completion function once for the text it finished.
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [](const std::string& l) { return l.rfind("complete", 0) == 0; }),
              3)
        << testing::PrintToString(g_log);
}

namespace {
KVL_SCRIPT(TestOwnTick) {
    kvl::Frame f(self, other, result);
    g_log.push_back("own tick");
    return f.Return();
}
}  // namespace

// The draw ticks its typist without the method call only while the typist's
// __tick is the library's: one the typist is given, before its first tick
// or after the draw has ticked it natively, is the one the draw calls.
TEST_F(VorozeraTypist, TheDrawCallsATickTheTypistWasGiven) {
    for (const int nativeFrames : {0, 3}) {
        SCOPED_TRACE(nativeFrames);
        g_log.clear();
        kvl::Value e = Element("ABCDEFGH");
        kvl::Value t = Typist();
        M(t, v_in, 1, 0);
        auto frame = [&] {
            Set(State(), "__frames", Get(State(), v___frames).AsReal() + 1);
            F().CallMember(e, v_pre_update_typist, t);
        };
        for (int k = 0; k < nativeFrames; ++k) frame();
        EXPECT_EQ(Head(t), nativeFrames);
        Set(t, "__tick", F().Method(TestOwnTick));
        frame();
        frame();
        EXPECT_EQ(g_log, (std::vector<std::string>{"own tick", "own tick"}));
        EXPECT_EQ(Head(t), nativeFrames);
    }
}

// A speed event's datum goes through real(): a text that is no number
// raises real's error from the tick, as it always did.
TEST_F(VorozeraTypist, ASpeedThatIsNoNumberRaisesRealsError) {
    kvl::Value e = Element("AB[speed,fast]CD");
    kvl::Value t = Typist();
    M(t, v_in, 1, 0);
    std::string error;
    for (int frame = 0; frame < 4 && error.empty(); ++frame) error = TickError(t, e);
    EXPECT_NE(error.find("unable to convert string \"fast\" to number"), std::string::npos) << error;
}

TEST_F(VorozeraTypist, PerLineModeCountsLines) {
    kvl::Value e = Element("AB\nCD\n[ping]EF");
    g_element = e.AsObject();
    AddEvent("ping", TestEvent);
    kvl::Value t = Typist(true);
    M(t, v_in, 1, 0);
    std::vector<double> heads;
    for (int frame = 0; frame < 4; ++frame) {
        Tick(t, e);
        heads.push_back(Head(t));
    }
    EXPECT_EQ(heads, (std::vector<double>{1, 2, 3, 3}));
    // An event within a line is filed under the line after it, and fires
    // with that as its position.
    EXPECT_EQ(g_log, (std::vector<std::string>{"event scope element [  ] 3"}));
}

// The completion function runs once, whatever the steps: one position a
// frame from whole numbers, a skip, a step past the end, fractional steps.
TEST_F(VorozeraTypist, TheCompletionFunctionRunsOnceWhateverTheSteps) {
    struct Case {
        const char* what;
        double speed;
        bool skip;
        const char* text;
    } cases[] = {
        {"speed 1", 1, false, "ABCDE"},
        {"skip", 1, true, "ABCDE"},
        {"a step of 10 on three characters", 10, false, "ABC"},
        {"speed 0.5", 0.5, false, "A"},
        {"speed 0.3", 0.3, false, "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        kvl::Value e = Element(c.text, kvl::String(c.what));
        kvl::Value t = Typist();
        M(t, v_in, c.speed, 0);
        M(t, v_function_on_complete, F().Method(TestComplete));
        if (c.skip) M(t, v_skip);
        for (int frame = 0; frame < 40; ++frame) Tick(t, e);
        EXPECT_EQ(g_log, (std::vector<std::string>{"complete scope"}));
        EXPECT_EQ(StateOf(t), 1.0);
    }
}

// ---- the event stack and per-character actions ----------------------------------------------------------

TEST_F(VorozeraTypist, PauseSpeedAndDelayEvents) {
    kvl::Value e = Element("[speed,2][pause][delay,100]ABCDEFGHIJ");
    kvl::Value t = Typist();
    M(t, v_in, 1, 0);
    Tick(t, e);
    EXPECT_EQ(R(t, v___inline_speed), 2);
    EXPECT_TRUE(M(t, v_get_paused).AsBool());
    EXPECT_EQ(kvl::Value(kvl::Length(Get(t, v___event_stack))).AsReal(), 1);  // the delay waits
    EXPECT_EQ(Head(t), 0);
    EXPECT_LT(StateOf(t), 1);
    Tick(t, e);
    EXPECT_EQ(Head(t), 0);
    M(t, v_unpause);
    Tick(t, e);  // the delay starts before the head moves
    const double now = double(clock_.Now() / 1000);
    EXPECT_TRUE(M(t, v_get_delay_paused).AsBool());
    EXPECT_EQ(R(t, v___delay_end), now + 100);
    EXPECT_EQ(Head(t), 0);
    Tick(t, e, 50000);  // 50 ms: held
    EXPECT_EQ(Head(t), 0);
    Tick(t, e, 60000);  // past the end: a new window and the step, at speed 2
    EXPECT_FALSE(M(t, v_get_delay_paused).AsBool());
    EXPECT_EQ(R(t, v___window_index), 4);
    EXPECT_NEAR(Head(t), 2 * 60000 / 16666.0, 1e-9);

    // A delay without a duration holds 450 ms; dropped while ignoring
    // delays, skipping or following a sound.
    struct Case {
        const char* what;
        bool ignore, skip, sync;
        bool held;
    } cases[] = {{"plain", false, false, false, true},
                 {"ignoring", true, false, false, false},
                 {"skipping", false, true, false, false},
                 {"following a sound", false, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl::Value element = Element("A[delay]BCD", kvl::String(c.what));
        kvl::Value typist = Typist();
        M(typist, v_in, 1, 0);
        if (c.ignore) M(typist, v_ignore_delay);
        if (c.skip) M(typist, v_skip);
        if (c.sync) {
            g_playing.push_back(400500);
            M(typist, v_sync_to_sound, 400500);
        }
        Tick(typist, element);
        Tick(typist, element);
        EXPECT_EQ(M(typist, v_get_delay_paused).AsBool(), c.held);
        if (c.held) {
            EXPECT_EQ(R(typist, v___delay_end), double(clock_.Now() / 1000) + 450);
            EXPECT_EQ(Head(typist), 1);
        }
    }
}

TEST_F(VorozeraTypist, PausesWhileSkippingAndAtTheEnd) {
    // skip runs through pauses; skip_to_pause stops at the next one.
    for (bool toPause : {false, true}) {
        kvl::Value e = Element("AB[pause]CD", toPause);
        kvl::Value t = Typist();
        M(t, v_in, 1, 0);
        M(t, toPause ? v_skip_to_pause : v_skip);
        Tick(t, e);
        EXPECT_EQ(M(t, v_get_paused).AsBool(), toPause);
        EXPECT_EQ(Head(t), toPause ? 2 : 5);
    }
    // A pause at the end of the page with nothing behind it warns and goes on.
    ConsoleCapture log;
    kvl::Value e = Element("AB[pause]");
    kvl::Value t = Typist();
    M(t, v_in, 1, 0);
    M(t, v_function_on_complete, F().Method(TestComplete));
    for (int frame = 0; frame < 4; ++frame) Tick(t, e);
    EXPECT_FALSE(M(t, v_get_paused).AsBool());
    EXPECT_EQ(TraceLines(log), (std::vector<std::string>{"Warning! Ignoring [pause] command before the end of a page"}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"complete scope"}));
}

TEST_F(VorozeraTypist, CustomEventsRunInTheirScope) {
    AddEvent("ping", TestEvent);
    AddEvent("hold", TestEventPausing);
    ConsoleCapture log;
    kvl::Value e = Element("A[ping,x,2]BC[hold]DE");
    g_element = e.AsObject();
    kvl::Value t = Typist();
    M(t, v_in, 1, 0);
    M(t, v_function_per_char, F().Method(TestPerChar));
    for (int frame = 0; frame < 4; ++frame) Tick(t, e);
    // The method in the scope, with the data and the position, after the
    // position's per-character function.
    EXPECT_EQ(g_log, (std::vector<std::string>{"char 1", "event scope element [ \"x\",\"2\" ] 1", "char 2", "char 3",
                                               "pausing"}));
    // The pausing callback holds the reveal at its position.
    EXPECT_TRUE(M(t, v_get_paused).AsBool());
    EXPECT_EQ(Head(t), 3);
    // A name nothing answers to warns, and the reveal goes on.
    kvl::Value unknown = F().New(r___vorozera_class_event, "nosuch"_k, F().Array());
    Set(unknown, "character_index", 3);
    Builtin("array_push", Get(t, v___event_stack), unknown);
    M(t, v_unpause);
    Tick(t, e);
    EXPECT_EQ(TraceLines(log), (std::vector<std::string>{"Warning! Event [nosuch] not recognised"}));
    EXPECT_EQ(Head(t), 4);

    // No scope: the callback does not run, and no warning.
    g_log.clear();
    kvl::Value quiet = Typist();
    M(quiet, v_in, 1, 0);
    Set(State(), "__frames", Get(State(), v___frames).AsReal() + 1);
    kvl::Value element = Element("[ping]A", "q"_k);
    const kvl::Value none;
    F().CallMember(quiet, v___tick, element, none);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(TraceLines(log).size(), 1u);
}

TEST_F(VorozeraTypist, SyncPointsAndTheirBadInput) {
    kvl::Value e = Element("A[sync,1.5]BC");
    kvl::Value t = Typist();
    M(t, v_in, 1, 0);
    g_playing.push_back(400900);
    M(t, v_sync_to_sound, 400900);
    Tick(t, e);
    Tick(t, e);
    EXPECT_TRUE(Get(t, v___sync_paused).AsBool());
    EXPECT_EQ(R(t, v___sync_pause_end), 1.5);
    EXPECT_EQ(Head(t), 1);
    g_trackPosition = 1.6;
    Tick(t, e);
    EXPECT_FALSE(Get(t, v___sync_paused).AsBool());
    EXPECT_EQ(Head(t), 2);
    // The sound stops: following ends at the next tick.
    g_playing.clear();
    Tick(t, e);
    EXPECT_FALSE(Get(t, v___sync_started).AsBool());

    // [sync] without its position: the library's message, not an index error.
    kvl::Value bad = Typist();
    M(bad, v_in, 1, 0);
    g_playing.push_back(400901);
    M(bad, v_sync_to_sound, 400901);
    EXPECT_EQ(TickError(bad, Element("[sync]A", "bad"_k)),
              " \nVorozera Deluxe 9.3.5:\n[sync] tags need a track position in seconds\n ");
}

TEST_F(VorozeraTypist, TypingSoundsInBothModes) {
    // Back to back: a 0.5-second sound with an overlap of 100 ms makes the
    // next one due 400 ms later.
    kvl::Value e = Element("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ");
    kvl::Value t = Typist();
    M(t, v_in, 1, 0);
    M(t, v_sound, F().Array(7, 8), 100, 0.5, 1.5);
    Tick(t, e);
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(R(t, v___sound_finish_time), double(clock_.Now() / 1000) + 400);
    for (int frame = 0; frame < 23; ++frame) Tick(t, e);  // 383 ms later: not due
    EXPECT_EQ(g_played.size(), 1u);
    Tick(t, e);
    EXPECT_EQ(g_played.size(), 2u);

    // The seeded random picks the sound, then the pitch.
    double lcg = seed_;
    auto next = [&] {
        lcg = std::fmod(48271.0 * lcg, 2147483647.0);
        return lcg / 2147483648.0;
    };
    std::vector<std::string> expected;
    for (int k = 0; k < 2; ++k) {
        const double pick = next();
        const double pitch = 0.5 + next();
        expected.push_back(std::string(std::floor(pick * 2) == 0 ? "7" : "8") + " 1 " + TextOf(kvl::raw::Get(kvl::Value(pitch))));
    }
    EXPECT_EQ(g_played, expected);

    // One a character: a sound each time the head reaches a new whole
    // position, a head a hair below it counting.
    g_played.clear();
    kvl::Value each = Typist();
    M(each, v_sound_per_char, 7, 1, 1);
    M(each, v_in, 0.5, 0);
    kvl::Value element = Element("ABCDEFGHIJ", "each"_k);
    for (int frame = 0; frame < 6; ++frame) Tick(each, element);
    EXPECT_EQ(g_played.size(), 3u);  // heads 1, 2, 3
    Set(each, "__last_audio_character", 2);
    F().CallMember(each, v___play_sound, 2.99995, 0);
    EXPECT_EQ(g_played.size(), 4u);
    // An alias not registered plays nothing.
    M(each, v_sound_per_char, "nosuch"_k, 1, 1);
    F().CallMember(each, v___play_sound, 9, 0);
    EXPECT_EQ(g_played.size(), 4u);
    EXPECT_EQ(R(each, v___last_audio_character), 9);
}

// ---- the shader uniforms ---------------------------------------------------------------------------------

TEST_F(VorozeraTypist, ShaderUniforms) {
    kvl::Value e = Element("ABCD");
    kvl::Value t = Typist();
    auto uniforms = [&] {
        g_calls.clear();
        F().CallMember(t, v___set_shader_uniforms);
        return g_calls;
    };
    Tick(t, e);
    EXPECT_EQ(uniforms(), (std::vector<std::string>{"i u_iTypewriterMethod 0"}));
    M(t, v_in, 1, 3);
    M(t, v_ease, 2);
    Tick(t, e);
    EXPECT_EQ(uniforms(), (std::vector<std::string>{
                              "i u_iTypewriterUseLines 0", "i u_iTypewriterMethod 2", "i u_iTypewriterCharMax 0",
                              "f u_fTypewriterSmoothness 3", "f u_vTypewriterStartPos 0, 0",
                              "f u_vTypewriterStartScale 1, 1", "f u_fTypewriterStartRotation 0",
                              "f u_fTypewriterAlphaDuration 1", "array u_fTypewriterWindowArray [ 1,-2,-3,-3,-3,-3 ]"}));
    struct Case {
        bool backwards, perLine;
        const char* method;
        const char* charMax;
    } cases[] = {{false, false, "i u_iTypewriterMethod 17", "i u_iTypewriterCharMax 0"},
                 {true, false, "i u_iTypewriterMethod 17", "i u_iTypewriterCharMax 5"}};  // and the end of the text
    for (const Case& c : cases) {
        M(t, v_out, 1, 0, c.backwards);
        const auto sent = uniforms();
        EXPECT_EQ(sent[1], c.method);
        EXPECT_EQ(sent[2], c.charMax);
    }
    kvl::Value lines = Typist(true);
    M(lines, v_out, 1, 0, true);
    Tick(lines, Element("A\nB\nC", "lines"_k));
    g_calls.clear();
    F().CallMember(lines, v___set_shader_uniforms);
    EXPECT_EQ(g_calls[1], "i u_iTypewriterMethod 16");  // the default easing while hiding
    EXPECT_EQ(g_calls[2], "i u_iTypewriterCharMax 3");
    // A page past the model's warns and sends 0.
    ConsoleCapture log;
    Set(lines, "__last_page", 2);
    g_calls.clear();
    F().CallMember(lines, v___set_shader_uniforms);
    EXPECT_EQ(g_calls[2], "i u_iTypewriterCharMax 0");
    EXPECT_EQ(TraceLines(log),
              (std::vector<std::string>{"Warning! Typist page (2.0000) exceeds text element page count (1.0000)"}));
}

// A draw with a typist ticks it and hands its uniforms to the shader.
TEST_F(VorozeraTypist, DrawingWithATypistTicksItOnce) {
    kvl::Value e = Element("ABCD");
    kvl::Value t = Typist();
    M(t, v_in, 1, 0);
    Set(State(), "__frames", Get(State(), v___frames).AsReal() + 1);
    F().CallMember(e, v_pre_update_typist, t);
    F().CallMember(e, v_draw, 0, 0, t);
    EXPECT_EQ(Head(t), 1);
    bool windows = false;
    for (const std::string& c : g_calls) windows = windows || c.rfind("array u_fTypewriterWindowArray [ 1,1,", 0) == 0;
    EXPECT_TRUE(windows);
}
