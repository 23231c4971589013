// The typist that reveals an element's current page character by character
// (or line by line) and hides it again: its record, its controls, the state
// it reports, its typing sounds and sound sync, and its binding to the
// element it is drawn with. The tick, the event stack, the per-character
// actions and the shader uniforms are in element/typist_reveal.cpp.
//
// Three reveal windows of a head and a tail each: only the current head
// moves; a pause, delay or sync stop opens a new window at the head, so the
// text before the stop finishes fading while the new window starts there.
#include <limits>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The methods in the order the first construction binds them.
#define VOROZERA_TYPIST_METHODS(X)                                                                                 \
    X(reset) X(in) X(out) X(skip) X(skip_to_pause) X(ignore_delay) X(sound) X(sound_per_char) X(function_per_char) \
    X(function_on_complete) X(execution_scope) X(pause) X(unpause) X(ease) X(character_delay_add)                \
    X(character_delay_remove) X(character_delay_clear) X(get_skip) X(get_ignore_delay) X(get_state)              \
    X(get_delay_paused) X(get_paused) X(get_position) X(get_text_element) X(get_execution_scope) X(sync_to_sound) \
    X(__sync_reset) X(set_sound_tag_gain) X(get_sound_tag_gain) X(__associate) X(__process_event_stack)           \
    X(__play_sound) X(__execute_function_per_character) X(__execute_function_on_complete) X(__tick)              \
    X(__set_shader_uniforms)

void BindMethods(ZZObjectBase* statics) {
    kvl::Field(statics, v___vorozera_state) = kvl::Undefined();
#define VOROZERA_BIND(name) kvl::Field(statics, v_##name) = kvl::Method(kvl_Script___vorozera_class_typist_##name);
    VOROZERA_TYPIST_METHODS(VOROZERA_BIND)
#undef VOROZERA_BIND
}

// A setter's "state (default true)".
kvl::Value TrueUnlessGiven(const kvl::Value& v) { return v.IsUndefined() ? kvl::Value(true) : v; }

// skip and skip_to_pause: a running delay ends at the next step.
void Skip(kvl::Frame& f, const kvl::Value& state, bool throughPauses) {
    f.Line(2), f.Self(v___skip) = TrueUnlessGiven(state);
    f.Line(3), f.Self(v___skip_paused) = throughPauses;
    f.Line(4), f.Self(v___drawn_since_skip) = false;
    f.Line(5), f.Self(v___delay_end) = -kInfinity;
}

// in and out: a start, or a change of direction, resets the reveal. A
// smoothness not given is 0 (the reset would negate undefined).
void Direction(kvl::Frame& f, const kvl::Args& args, bool in) {
    kvl::Value before = (f.Line(2), f.Self(v___in));
    f.Line(3), f.Self(v___in) = in;
    kvl::Value backwards = in ? kvl::Value(false) : kvl::Value(args[2]);
    if (backwards.IsUndefined()) backwards = false;
    f.Line(4), f.Self(v___backwards) = backwards;
    f.Line(5), f.Self(v___speed) = args[0];
    kvl::Value smoothness = args[1];
    if (smoothness.IsUndefined()) smoothness = 0;
    f.Line(6), f.Self(v___smoothness) = smoothness;
    f.Line(7), f.Self(v___skip) = false;
    if (f.Line(8), before.IsUndefined() || before == kvl::Value(!in)) {
        kvl::Value me = f.SelfValue();
        f.Line(9), f.CallMember(me, v_reset);
    }
}

// The sounds of sound and sound_per_char: one sound is a list of one.
void StoreSounds(kvl::Frame& f, const kvl::Value& sounds, const kvl::Value& low, const kvl::Value& high,
                 const kvl::Value& gain) {
    kvl::Value list = sounds;
    if (f.Line(3), !f.Call(b_is_array, list)) list = f.Array(sounds);
    f.Line(4), f.Self(v___sound_array) = list;
    f.Line(5), f.Self(v___sound_pitch_min) = low;
    f.Line(6), f.Self(v___sound_pitch_max) = high;
    f.Line(7), f.Self(v___sound_gain) = gain.IsUndefined() ? kvl::Value(1) : gain;
}

// The delay key of a character or a pair: the first code in the low 32 bits,
// the second's in the high ones.
kvl::Value DelayKey(kvl::Frame& f, const kvl::Value& c) {
    if (f.Line(2), f.Call(b_is_string, c)) {
        kvl::Value first = f.Call(b_string_char_at, c, 1);
        const int64_t low = f.Call(b_ord, first).AsInt64();
        int64_t high = 0;
        if (f.Line(3), f.Call(b_string_length, c) >= 2) {
            kvl::Value second = f.Call(b_string_char_at, c, 2);
            high = f.Call(b_ord, second).AsInt64();
        }
        return kvl::Int64(low + high * (int64_t(1) << 32));
    }
    return kvl::Int64(c.AsInt64());
}

}  // namespace

// function __vorozera_class_typist(per_line) constructor
KVL_SCRIPT(kvl_Script___vorozera_class_typist) {
    kvl::Constructor<r___vorozera_class_typist> f(self, other, result, BindMethods);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics = f.statics();
    if (f.Line(2), kvl::Value(kvl::Field(statics, v___vorozera_state)).IsUndefined()) {
        kvl::Value system = f.Call(kvl_Script___vorozera_initialize);
        f.Line(3), kvl::Field(statics, v___vorozera_state) = f.Of(system, v___state);
    }
    f.Line(5), f.Self(v___last_element) = kvl::Undefined();
    f.Line(6), f.Self(v___speed) = 1;
    f.Line(7), f.Self(v___smoothness) = 0;
    f.Line(8), f.Self(v___in) = kvl::Undefined();
    f.Line(9), f.Self(v___backwards) = false;
    f.Line(10), f.Self(v___skip) = false;
    f.Line(11), f.Self(v___skip_paused) = false;
    f.Line(12), f.Self(v___drawn_since_skip) = false;
    f.Line(13), f.Self(v___sound_tag_gain) = 1;
    f.Line(14), f.Self(v___sound_array) = kvl::Undefined();
    f.Line(15), f.Self(v___sound_overlap) = 0;
    f.Line(16), f.Self(v___sound_pitch_min) = 1;
    f.Line(17), f.Self(v___sound_pitch_max) = 1;
    f.Line(18), f.Self(v___sound_gain) = 1;
    f.Line(19), f.Self(v___sound_per_char) = false;
    f.Line(20), f.Self(v___sound_finish_time) = f.Self(v_current_time);
    f.Line(21), f.Self(v___sound_per_char_exception) = false;
    f.Line(22), f.Self(v___sound_per_char_exception_dict) = kvl::Undefined();
    f.Line(23), f.Self(v___ignore_delay) = false;
    f.Line(24), f.Self(v___function_scope) = kvl::Undefined();
    f.Line(25), f.Self(v___function_per_char) = kvl::Undefined();
    f.Line(26), f.Self(v___function_on_complete) = kvl::Undefined();
    f.Line(27), f.Self(v___ease_method) = kvl::Int64(1);
    f.Line(28), f.Self(v___ease_dx) = 0;
    f.Line(29), f.Self(v___ease_dy) = 0;
    f.Line(30), f.Self(v___ease_xscale) = 1;
    f.Line(31), f.Self(v___ease_yscale) = 1;
    f.Line(32), f.Self(v___ease_rotation) = 0;
    f.Line(33), f.Self(v___ease_alpha_duration) = 1;
    f.Line(34), f.Self(v___character_delay) = false;
    f.Line(35), f.Self(v___character_delay_dict) = f.Struct();
    f.Line(36), f.Self(v___per_line) = args[0];
    f.Line(37), f.Self(v___sync_started) = false;
    f.Line(38), f.Self(v___sync_instance) = kvl::Undefined();
    f.Line(39), f.Self(v___sync_paused) = false;
    f.Line(40), f.Self(v___sync_pause_end) = kInfinity;
    kvl::Value me = f.SelfValue();
    f.Line(41), f.CallMember(me, v_reset);
    return f.Return();
}

// static reset = function()
KVL_SCRIPT(kvl_Script___vorozera_class_typist_reset) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Self(v___last_page) = 0;
    f.Line(3), f.Self(v___last_character) = 0;
    f.Line(4), f.Self(v___last_audio_character) = 0;
    f.Line(5), f.Self(v___last_tick_frame) = -kInfinity;
    f.Line(6), f.Self(v___window_index) = 0;
    kvl::Value tail = (f.Line(7), -kvl::Value(f.Self(v___smoothness)));
    f.Self(v___window_array) = f.Call(b_array_create, 6, tail);
    f.Line(8), f.SelfAt(v___window_array, 0) = 0;
    f.Line(9), f.Self(v___paused) = false;
    f.Line(10), f.Self(v___delay_paused) = false;
    f.Line(11), f.Self(v___delay_end) = -1;
    f.Line(12), f.Self(v___inline_speed) = 1;
    f.Line(13), f.Self(v___event_stack) = f.Array();
    f.Line(14), f.Self(v___skip) = false;
    f.Line(15), f.Self(v___drawn_since_skip) = false;
    return f.Line(16), f.Return(f.SelfValue());
}

// static in = function(speed, smoothness)
KVL_SCRIPT(kvl_Script___vorozera_class_typist_in) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    Direction(f, args, true);
    return f.Line(11), f.Return(f.SelfValue());
}

// static out = function(speed, smoothness, backwards = false)
KVL_SCRIPT(kvl_Script___vorozera_class_typist_out) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    Direction(f, args, false);
    return f.Line(11), f.Return(f.SelfValue());
}

// static skip = function(state = true)
KVL_SCRIPT(kvl_Script___vorozera_class_typist_skip) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    Skip(f, args[0], true);
    return f.Line(6), f.Return(f.SelfValue());
}

// static skip_to_pause = function(state = true)
KVL_SCRIPT(kvl_Script___vorozera_class_typist_skip_to_pause) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    Skip(f, args[0], false);
    return f.Line(6), f.Return(f.SelfValue());
}

// static ignore_delay = function(state = true)
KVL_SCRIPT(kvl_Script___vorozera_class_typist_ignore_delay) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(2), f.Self(v___ignore_delay) = TrueUnlessGiven(args[0]);
    return f.Line(3), f.Return(f.SelfValue());
}

// static sound = function(sounds, overlap, pitch_min, pitch_max, gain = 1)
KVL_SCRIPT(kvl_Script___vorozera_class_typist_sound) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    StoreSounds(f, args[0], args[2], args[3], args[4]);
    f.Line(8), f.Self(v___sound_overlap) = args[1];
    f.Line(9), f.Self(v___sound_per_char) = false;
    return f.Line(10), f.Return(f.SelfValue());
}

// static sound_per_char = function(sounds, pitch_min, pitch_max, exceptions, gain = 1)
KVL_SCRIPT(kvl_Script___vorozera_class_typist_sound_per_char) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    StoreSounds(f, args[0], args[1], args[2], args[4]);
    f.Line(8), f.Self(v___sound_per_char) = true;
    if (f.Line(9), f.Call(b_is_string, args[3])) {
        // The exception set needs the glyph data, which this build keeps off.
        f.Line(10), f.Call(kvl_Script___vorozera_error,
                           "VOROZERA_ALLOW_GLYPH_DATA_GETTER must be set to <true> to use sound-per-character exceptions"_k);
    } else {
        f.Line(12), f.Self(v___sound_per_char_exception) = false;
    }
    return f.Line(14), f.Return(f.SelfValue());
}

// The setters that store their one argument as given.
#define VOROZERA_TYPIST_SETTER(method, field)                 \
    KVL_SCRIPT(kvl_Script___vorozera_class_typist_##method) { \
        kvl::Frame f(self, other, result);                    \
        kvl::Args args(argc, argv, 1);                        \
        f.Line(2), f.Self(v_##field) = args[0];               \
        return f.Line(3), f.Return(f.SelfValue());            \
    }
VOROZERA_TYPIST_SETTER(function_per_char, __function_per_char)
VOROZERA_TYPIST_SETTER(function_on_complete, __function_on_complete)
VOROZERA_TYPIST_SETTER(execution_scope, __function_scope)
VOROZERA_TYPIST_SETTER(set_sound_tag_gain, __sound_tag_gain)
#undef VOROZERA_TYPIST_SETTER

// static pause = function()
KVL_SCRIPT(kvl_Script___vorozera_class_typist_pause) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Self(v___paused) = true;
    return f.Line(3), f.Return(f.SelfValue());
}

// static unpause = function(): a paused reveal goes on in a new window.
KVL_SCRIPT(kvl_Script___vorozera_class_typist_unpause) {
    kvl::Frame f(self, other, result);
    if (f.Line(2), f.Self(v___paused)) {
        kvl::Value index = (f.Line(3), f.Self(v___window_index));
        kvl::Value head = kvl::At(f.Self(v___window_array), index);
        kvl::Value next = (f.Line(4), index + 2);
        next %= 6;
        f.Self(v___window_index) = next;
        f.Line(5), f.SelfAt(v___window_array, next) = head;
        kvl::Value tail = (f.Line(6), head - f.Self(v___smoothness));
        f.SelfAt(v___window_array, next + 1) = tail;
    }
    f.Line(8), f.Self(v___skip) = false;
    f.Line(9), f.Self(v___paused) = false;
    return f.Line(10), f.Return(f.SelfValue());
}

// static ease = function(method, dx, dy, xscale, yscale, rotation, alpha_duration):
// a value not given keeps the record's default, so every upload has a number.
KVL_SCRIPT(kvl_Script___vorozera_class_typist_ease) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 7);
    auto given = [&](int k, double otherwise) { return args[k].IsUndefined() ? kvl::Value(otherwise) : kvl::Value(args[k]); };
    f.Line(2), f.Self(v___ease_method) = args[0].IsUndefined() ? kvl::Value(kvl::Int64(1)) : kvl::Value(args[0]);
    f.Line(3), f.Self(v___ease_dx) = given(1, 0);
    f.Line(4), f.Self(v___ease_dy) = given(2, 0);
    f.Line(5), f.Self(v___ease_xscale) = given(3, 1);
    f.Line(6), f.Self(v___ease_yscale) = given(4, 1);
    f.Line(7), f.Self(v___ease_rotation) = given(5, 0);
    f.Line(8), f.Self(v___ease_alpha_duration) = given(6, 1);
    return f.Line(9), f.Return(f.SelfValue());
}

// static character_delay_add = function(character, delay): needs the glyph
// data, which this build keeps off.
KVL_SCRIPT(kvl_Script___vorozera_class_typist_character_delay_add) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    f.Line(2), f.Call(kvl_Script___vorozera_error,
                      "VOROZERA_ALLOW_GLYPH_DATA_GETTER must be set to <true> to use per-character delay"_k);
    return f.Line(3), f.Return(f.SelfValue());
}

// static character_delay_remove = function(character)
KVL_SCRIPT(kvl_Script___vorozera_class_typist_character_delay_remove) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value key = DelayKey(f, args[0]);
    kvl::Value name = (f.Line(5), f.Call(b_string, key));
    kvl::Value dict = f.Self(v___character_delay_dict);
    f.Call(b_variable_struct_remove, dict, name);
    return f.Line(6), f.Return(f.SelfValue());
}

// static character_delay_clear = function()
KVL_SCRIPT(kvl_Script___vorozera_class_typist_character_delay_clear) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Self(v___character_delay) = false;
    f.Line(3), f.Self(v___character_delay_dict) = f.Struct();
    return f.Line(4), f.Return(f.SelfValue());
}

#define VOROZERA_TYPIST_GETTER(method, field)                       \
    KVL_SCRIPT(kvl_Script___vorozera_class_typist_##method) {       \
        kvl::Frame f(self, other, result);                          \
        return f.Line(2), f.Return(f.Self(v_##field));              \
    }
VOROZERA_TYPIST_GETTER(get_skip, __skip)
VOROZERA_TYPIST_GETTER(get_ignore_delay, __ignore_delay)
VOROZERA_TYPIST_GETTER(get_delay_paused, __delay_paused)
VOROZERA_TYPIST_GETTER(get_paused, __paused)
VOROZERA_TYPIST_GETTER(get_execution_scope, __function_scope)
VOROZERA_TYPIST_GETTER(get_sound_tag_gain, __sound_tag_gain)
#undef VOROZERA_TYPIST_GETTER

// static get_state = function(): 0 before the first draw, 1 while not
// started, 0 to 1 revealing (just under 1 while a hold or events wait), 1 to
// 2 hiding, 2 when the element is gone.
KVL_SCRIPT(kvl_Script___vorozera_class_typist_get_state) {
    kvl::Frame f(self, other, result);
    kvl::Value weak = (f.Line(2), f.Self(v___last_element));
    if (weak.IsUndefined() || kvl::Value(f.Self(v___last_page)).IsUndefined() ||
        kvl::Value(f.Self(v___last_character)).IsUndefined())
        return f.Return(0);
    if (f.Line(3), kvl::Value(f.Self(v___in)).IsUndefined()) return f.Return(1);
    kvl::Value element = (f.Line(4), kvl::WeakRefTarget(weak));
    if (element.IsUndefined()) return f.Return(2);
    kvl::Value model = (f.Line(5), f.CallMember(element, v___get_model, true));
    if (!f.Call(b_is_struct, model)) return f.Return(2);
    kvl::Value pages = (f.Line(6), f.Of(model, v___pages_array));
    kvl::Value count = f.Call(b_is_array, pages) ? kvl::Value(kvl::Length(pages)) : kvl::Value(0);
    if (f.Line(7), count <= f.Self(v___last_page)) return f.Return(1);
    kvl::Value page = (f.Line(8), kvl::At(pages, f.Self(v___last_page)));
    kvl::Value c = f.Self(v___per_line) ? kvl::Value(f.Of(page, v___line_count))
                                        : kvl::Value(f.Of(page, v___character_count));
    if (f.Line(9), c <= 0) return f.Return(1);
    kvl::Value s = (f.Line(10), f.Self(v___smoothness));
    kvl::Value index = f.Self(v___window_index);
    kvl::Value head = (f.Line(11), kvl::At(f.Self(v___window_array), index));
    kvl::Value tail = (f.Line(12), kvl::At(f.Self(v___window_array), index + 1));
    kvl::Value over = (f.Line(13), tail + s - c);
    kvl::Value past = over > 0 ? over : kvl::Value(0);
    kvl::Value reached = head + past;
    kvl::Value fraction = reached / (c + s);
    if (f.Line(14), fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    // Head and tail at the count: all of it, exactly (a dialogue waits for 1 and 2).
    if (head >= c && tail >= c) fraction = 1;
    if (f.Line(15), f.Self(v___in)) {
        kvl::Value stack = (f.Line(16), f.Self(v___event_stack));
        if (f.Self(v___delay_paused) || (f.Call(b_is_array, stack) && kvl::Length(stack) > 0)) {
            kvl::Value epsilon = (f.Line(17), f.Call(b_math_get_epsilon));
            kvl::Value most = 1 - 2 * epsilon;
            return f.Return(fraction < most ? fraction : most);
        }
        return f.Line(19), f.Return(fraction);
    }
    return f.Line(21), f.Return(1 + fraction);
}

// static get_position = function()
KVL_SCRIPT(kvl_Script___vorozera_class_typist_get_position) {
    kvl::Frame f(self, other, result);
    if (f.Line(2), kvl::Value(f.Self(v___in)).IsUndefined()) return f.Return(0);
    return f.Line(3), f.Return(kvl::At(f.Self(v___window_array), f.Self(v___window_index)));
}

// static get_text_element = function()
KVL_SCRIPT(kvl_Script___vorozera_class_typist_get_text_element) {
    kvl::Frame f(self, other, result);
    return f.Line(2), f.Return(kvl::WeakRefTarget(f.Self(v___last_element)));
}

// static sync_to_sound = function(instance)
KVL_SCRIPT(kvl_Script___vorozera_class_typist_sync_to_sound) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), args[0] < 400000)
        f.Line(3), f.Call(kvl_Script___vorozera_error,
                          "Cannot synchronise to a sound asset. Please provide a sound instance (as returned by audio_play_sound())"_k);
    if (f.Line(4), !f.Call(b_audio_is_playing, args[0]))
        f.Line(5), f.Call(kvl_Script___vorozera_error, "Sound instance "_k, args[0],
                          " is not playing\nCannot sync to a stopped sound instance"_k);
    f.Line(6), f.Self(v___paused) = false;
    f.Line(7), f.Self(v___delay_paused) = false;
    kvl::Value me = f.SelfValue();
    f.Line(8), f.CallMember(me, v___sync_reset);
    f.Line(9), f.Self(v___sync_started) = true;
    f.Line(10), f.Self(v___sync_instance) = args[0];
    return f.Line(11), f.Return(f.SelfValue());
}

// static __sync_reset = function()
KVL_SCRIPT(kvl_Script___vorozera_class_typist___sync_reset) {
    kvl::Frame f(self, other, result);
    f.Line(2), f.Self(v___sync_started) = false;
    f.Line(3), f.Self(v___sync_instance) = kvl::Undefined();
    f.Line(4), f.Self(v___sync_paused) = false;
    f.Line(5), f.Self(v___sync_pause_end) = kInfinity;
    return f.Return();
}

// static __associate = function(element): bound to the element drawn; a
// new element, a collected one or another page starts the reveal over. A
// skip asked for and not yet drawn survives the reset.
KVL_SCRIPT(kvl_Script___vorozera_class_typist___associate) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value weak = (f.Line(2), f.Self(v___last_element));
    const bool carrySkip = f.Self(v___skip) && (weak.IsUndefined() || !f.Self(v___drawn_since_skip));
    kvl::Value bound = (f.Line(3), kvl::WeakRefTarget(weak));
    kvl::Value me = f.SelfValue();
    if (bound.IsUndefined() || bound != args[0]) {
        f.Line(4), f.CallMember(me, v_reset);
        f.Line(5), f.Self(v___last_element) = f.Call(b_weak_ref_create, args[0]);
    } else if (f.Line(6), f.Of(args[0], v___page) != f.Self(v___last_page)) {
        f.Line(7), f.CallMember(me, v_reset);
    }
    f.Line(9), f.Self(v___last_page) = f.Of(args[0], v___page);
    if (f.Line(10), carrySkip) {
        f.Line(11), f.Self(v___skip) = true;
        f.Line(12), f.Self(v___drawn_since_skip) = false;
    }
    return f.Line(14), f.Return(f.SelfValue());
}

VOROZERA_CONSTRUCTOR_BINDER(__vorozera_class_typist)
