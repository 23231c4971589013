// Small helpers the parser, elements, pages and typists share: colour names,
// byte order of colours, the library's own random numbers, a linear search,
// a sprite's speed per game frame and the identity preprocessor; and the
// binder of the misc-functions asset.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace vorozera {
namespace {
bool g_hasSeed = false;
double g_seed = 0;
const char* g_runtimeVersion = nullptr;
}  // namespace

void SetRandomSeedForTests(const double* seed) {
    g_hasSeed = seed != nullptr;
    g_seed = seed ? *seed : 0;
}
const double* RandomSeedForTests() { return g_hasSeed ? &g_seed : nullptr; }
void SetRuntimeVersionForTests(const char* version) { g_runtimeVersion = version; }
const char* RuntimeVersionText() { return g_runtimeVersion ? g_runtimeVersion : kRuntimeVersion; }
}  // namespace vorozera

// function __vorozera_process_colour(colour)
KVL_SCRIPT(kvl_Script___vorozera_process_colour) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics = f.EnterStatics<r___vorozera_process_colour>(
        [](ZZObjectBase* s) { kvl::Field(s, v__colors_struct) = kvl::Undefined(); });
    kvl::Value colours = (f.Line(2), kvl::Field(statics, v__colors_struct));
    if (colours.IsUndefined()) {
        colours = f.Call(kvl_Script___vorozera_config_colours);
        f.Line(3), kvl::Field(statics, v__colors_struct) = colours;
    }
    if (f.Line(4), !f.Call(b_is_string, args[0])) return f.Return(args[0]);
    if (f.Line(5), !f.Call(b_variable_struct_exists, colours, args[0]))
        f.Call(kvl_Script___vorozera_error, "Colour \""_k, args[0],
               "\" not recognised. Please add it to __vorozera_config_colours()"_k);
    kvl::Value value = (f.Line(6), f.Call(b_variable_struct_get, colours, args[0]));
    return f.Return(kvl::Int64(value.AsInt64() & 0xFFFFFF));
}

// function vorozera_rgb_to_bgr(colour): swaps the first and third bytes.
KVL_SCRIPT(kvl_Script_vorozera_rgb_to_bgr) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value colour = args[0];
    const uint64_t v = static_cast<uint64_t>((f.Line(2), colour.AsInt64()));
    const uint64_t swapped = ((v & 0xFF) << 16) | ((v >> 16) & 0xFF) | (v & 0xFF00FF00);
    return f.Return(kvl::Int64(static_cast<int64_t>(swapped)));
}

// function __vorozera_random(): a Lehmer generator of its own, seeded from the
// date on its first call (tests give the seed).
KVL_SCRIPT(kvl_Script___vorozera_random) {
    kvl::Frame f(self, other, result);
    ZZObjectBase* statics =
        f.EnterStatics<r___vorozera_random>([](ZZObjectBase* s) { kvl::Field(s, v__lcg) = kvl::Undefined(); });
    kvl::Value lcg = (f.Line(2), kvl::Field(statics, v__lcg));
    if (lcg.IsUndefined()) {
        if (const double* seed = RandomSeedForTests()) lcg = *seed;
        else lcg = f.Call(b_date_current_datetime) * 100;
    }
    const double next = std::fmod(48271.0 * lcg.AsReal(), 2147483647.0);
    f.Line(3), kvl::Field(statics, v__lcg) = next;
    return f.Line(4), f.Return(next / 2147483648.0);
}

// function __vorozera_array_find_index(array, value)
KVL_SCRIPT(kvl_Script___vorozera_array_find_index) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value length = 0;
    if (f.Line(2), f.Call(b_is_array, args[0])) length = f.Call(b_array_length, args[0]);
    for (kvl::Value i = 0; f.Line(3), i < length; ++i)
        if (f.Line(4), kvl::At(args[0], i) == args[1]) return f.Return(i);
    return f.Line(6), f.Return(-1);
}

// function __vorozera_image_speed_get(sprite): frames per game frame.
KVL_SCRIPT(kvl_Script___vorozera_image_speed_get) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), f.Call(b_sprite_get_speed_type, args[0]) == 1) return f.Return(f.Call(b_sprite_get_speed, args[0]));
    kvl::Value speed = (f.Line(3), f.Call(b_sprite_get_speed, args[0]));
    kvl::Value gameSpeed = f.Call(b_game_get_speed, 0);
    return f.Return(speed / gameSpeed);
}

// function __vorozera_no_preprocessing(text) { return text; }
KVL_SCRIPT(kvl_Script___vorozera_no_preprocessing) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    return f.Line(2), f.Return(args[0]);
}

// The misc-functions asset binds the helpers it declares, in its order; the
// font lookup, the UTF-8 buffer helpers and the matrix inverse join it with
// the issues that build them.
KVL_SCRIPT(kvl_GlobalScript___vorozera_misc_functions) {
    kvl::Frame f(self, other, result);
    f.Line(1), kvl::Global(v___vorozera_trace) = f.Method(kvl_Script___vorozera_trace);
    f.Line(2), kvl::Global(v___vorozera_loud) = f.Method(kvl_Script___vorozera_loud);
    f.Line(3), kvl::Global(v___vorozera_error) = f.Method(kvl_Script___vorozera_error);
    kvl::Global(v___vorozera_get_font_data) = f.Method(kvl_Script___vorozera_get_font_data);
    f.Line(4), kvl::Global(v___vorozera_process_colour) = f.Method(kvl_Script___vorozera_process_colour);
    f.Line(5), kvl::Global(v___vorozera_random) = f.Method(kvl_Script___vorozera_random);
    f.Line(6), kvl::Global(v___vorozera_array_find_index) = f.Method(kvl_Script___vorozera_array_find_index);
    f.Line(7), kvl::Global(v___vorozera_asset_is_krutidev) = f.Method(kvl_Script___vorozera_asset_is_krutidev);
    f.Line(8), kvl::Global(v___vorozera_image_speed_get) = f.Method(kvl_Script___vorozera_image_speed_get);
    f.Line(9), kvl::Global(v___vorozera_buffer_read_unicode) = f.Method(kvl_Script___vorozera_buffer_read_unicode);
    f.Line(10), kvl::Global(v___vorozera_buffer_peek_unicode) = f.Method(kvl_Script___vorozera_buffer_peek_unicode);
    f.Line(11), kvl::Global(v___vorozera_buffer_write_unicode) = f.Method(kvl_Script___vorozera_buffer_write_unicode);
    f.Line(12), kvl::Global(v___vorozera_matrix_inverse) = f.Method(kvl_Script___vorozera_matrix_inverse);
    return f.Return();
}

VOROZERA_BINDER(vorozera_rgb_to_bgr)
VOROZERA_BINDER(__vorozera_no_preprocessing)
