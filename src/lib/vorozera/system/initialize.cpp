// The system struct: everything the library's text elements share, built
// once by __vorozera_initialize and handed to every library function, which
// keeps what it needs of it in its statics. Start-up checks the assets the
// library draws with, starts the per-frame time source and reads the runtime
// version.
#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace {

// The effect tags and their numbers, in the order they are added: lower
// case, closing, upper case, upper-case closing.
constexpr const char* kEffects[] = {"wave",  "shake", "rainbow", "wobble", "pulse",
                                    "wheel", "cycle", "jitter",  "blink",  "slant"};
constexpr const char* kEffectsUpper[] = {"WAVE",  "SHAKE", "RAINBOW", "WOBBLE", "PULSE",
                                         "WHEEL", "CYCLE", "JITTER",  "BLINK",  "SLANT"};
constexpr const char* kTypistEvents[] = {"pause", "delay", "sync", "speed", "/speed"};

// The runtime versions that may strip unused assets.
bool MightRemoveUnusedAssets(double major, double minor) {
    return major >= kRuntimeVersionMajor + 1 || (major == kRuntimeVersionMajor && (minor >= 1100 || minor == 11));
}

}  // namespace

// The tick callback: a method of the system struct the time source calls
// every frame, which runs the library's housekeeping (system/housekeeping.cpp).
KVL_SCRIPT(kvl_Script___vorozera_tick_callback) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Call(kvl_Script___vorozera_tick);
    return f.Return();
}

// function __vorozera_initialize()
KVL_SCRIPT(kvl_Script___vorozera_initialize) {
    kvl::Frame f(self, other, result);
    ZZObjectBase* statics =
        f.EnterStatics<r___vorozera_initialize>([](ZZObjectBase* s) { kvl::Field(s, v__system) = kvl::Undefined(); });
    kvl::Value existing = (f.Line(2), kvl::Field(statics, v__system));
    if (!existing.IsUndefined()) return f.Return(existing);
    // Kept before anything runs: a library function called from here on gets
    // this struct, partly built, instead of starting a second one.
    f.Line(3), kvl::Field(statics, v__system) = kvl::NewStruct();
    kvl::Value system = kvl::Field(statics, v__system);
    for (auto target : f.With(system)) {
        f.Line(5), f.Call(kvl_Script___vorozera_trace,
                          "Welcome to Vorozera Deluxe by the Driftglass team! This is version 9.3.5, 2024-12-13"_k);
        f.Line(6), f.Call(kvl_Script___vorozera_trace,
                          "Verbose mode is off, set VOROZERA_VERBOSE to <true> to see more information"_k);

        // The assets the library draws with, found by name.
        kvl::Value textShader = (f.Line(8), f.Call(b_asset_get_index, kvl::String(kTextShaderName)));
        f.Self(v___text_shader) = textShader;
        kvl::Value bakeShaders = kvl::NewStruct();
        for (const char* name : kBakeShaderNames) {
            kvl::Value shader = (f.Line(9), f.Call(b_asset_get_index, kvl::String(name)));
            f.Call(b_variable_struct_set, bakeShaders, kvl::String(name), shader);
        }
        f.Self(v___bake_shaders) = bakeShaders;
        bool compiled = false;
        if (f.Line(10), textShader >= 0) compiled = f.Call(b_shader_is_compiled, textShader).AsBool();
        if (!compiled)
            f.Line(11), f.Call(kvl_Script___vorozera_error,
                               "Shader failed to compile. Please check your version of Korvane is compatible\n"
                               "Please report this error if it persists"_k);
        kvl::Value font = (f.Line(12), f.Call(b_asset_get_index, kvl::String(kFallbackFontName)));
        f.Self(v___fallback_font) = font;
        if (f.Line(13), !f.Call(b_font_exists, font))
            f.Line(14), f.Call(kvl_Script___vorozera_error,
                               "Fallback font was not found. This may indicate that unused assets have been stripped "
                               "from the project\nPlease untick \"Automatically remove unused assets when compiling\" "
                               "in Game Options"_k);
        kvl::Value info = (f.Line(15), f.Call(b_font_get_info, font));
        kvl::Value sdf = f.Call(b_variable_struct_get, info, "sdfEnabled"_k);
        if (f.Line(16), sdf.IsUndefined())
            f.Line(17), f.Call(kvl_Script___vorozera_error,
                               "Korvane versions without SDF font support are not supported\n"
                               "Please use Korvane 2023.2 or later (the 2022 long-term-support line has no SDF "
                               "fonts)"_k);

        // The per-frame time source, on the global root, for ever.
        try {
            kvl::TryBlock block;
            kvl::Value callback = (f.Line(20), f.Method(kvl_Script___vorozera_tick_callback));
            kvl::Value noArguments = f.Array();
            kvl::Value source = f.Call(b_time_source_create, 0, 1, 1, callback, noArguments, -1);
            f.Line(21), f.Call(b_time_source_start, source);
        } catch (const kvl::Exception& e) {
            kvl::Value error = e.value;
            f.Line(23), f.Call(kvl_Script___vorozera_trace, error);
            f.Line(24), f.Call(kvl_Script___vorozera_error, "Korvane versions earlier than 2023.2 are not supported"_k);
        }

        f.Line(27), f.Self(v___useHandleParse) = false;
        try {
            kvl::TryBlock block;
            kvl::Value reference = (f.Line(29), kvl::Method(kvl_Script___vorozera_initialize));
            kvl::Value text = f.Call(b_string, reference);
            f.Call(b_handle_parse, text);
            f.Line(30), f.Self(v___useHandleParse) = true;
            f.Line(31), f.Call(kvl_Script___vorozera_trace, "Using handle_parse() where possible"_k);
        } catch (const kvl::Exception&) {
            f.Line(33), f.Call(kvl_Script___vorozera_trace, "handle_parse() not available"_k);
        }

        // The runtime version: four numbers; what is read before a failure stays.
        f.Line(36), f.Self(v___kvMightRemoveUnusedAssets) = true;
        f.Self(v___kvVersionMajor) = 0;
        f.Self(v___kvVersionMinor) = 0;
        f.Self(v___kvVersionPatch) = 0;
        f.Self(v___kvVersionBuild) = 0;
        try {
            kvl::TryBlock block;
            kvl::Value rest = (f.Line(38), kvl::String(RuntimeVersionText()));
            CodeLinkVarRef* parts[] = {&v___kvVersionMajor, &v___kvVersionMinor, &v___kvVersionPatch};
            for (CodeLinkVarRef* part : parts) {
                kvl::Value dot = (f.Line(39), f.Call(b_string_pos, "."_k, rest));
                if (dot == 0) kvl::Throw("no version separator"_k);
                kvl::Value head = f.Call(b_string_copy, rest, 1, dot - 1);
                kvl::Value number = f.Call(b_real, head);
                f.Line(40), f.Self(*part) = number;
                rest = f.Call(b_string_delete, rest, 1, dot);
            }
            kvl::Value build = (f.Line(41), f.Call(b_real, rest));
            f.Self(v___kvVersionBuild) = build;
        } catch (const kvl::Exception&) {
            f.Line(43), f.Call(kvl_Script___vorozera_trace, "Warning! Failed to obtain runtime version"_k);
        }
        kvl::Value major = (f.Line(45), f.Self(v___kvVersionMajor));
        kvl::Value minor = f.Self(v___kvVersionMinor);
        f.Self(v___kvMightRemoveUnusedAssets) = MightRemoveUnusedAssets(major.AsReal(), minor.AsReal());

        f.Line(47), f.Call(kvl_Script___vorozera_config_colours);
        f.Line(48), f.Self(v___defaultPreprocessorFunc) = kvl::Method(kvl_Script___vorozera_no_preprocessing);
        f.Line(49), f.Self(v___font_data_map) = f.Call(b_ds_map_create);
        f.Line(50), f.Self(v___buffer_a) = f.Call(b_buffer_create, 1024, 1, 1);
        f.Line(51), f.Self(v___buffer_b) = f.Call(b_buffer_create, 1024, 1, 1);
        f.Line(52), f.Self(v___anim_properties) = f.Call(b_array_create, kAnimPropertyCount, kvl::Undefined());

        kvl::Value spriteWhitelist = (f.Line(54), f.Call(b_ds_map_create));
        kvl::Value soundWhitelist = f.Call(b_ds_map_create);
        kvl::Value markdownStyles = kvl::NewStruct();
        f.Self(v___state) =
            f.Struct(v___frames, 0, v___default_font, "vorozera_fallback_font"_k, v___blink_on_duration, 50,
                     v___blink_off_duration, 50, v___blink_time_offset, 0, v___shader_anim_desync, false,
                     v___shader_anim_desync_to_default, false, v___shader_anim_default, false, v___shader_anim_disabled,
                     false, v___sdf_thickness_offset, 0, v___markdown_styles_struct, markdownStyles,
                     v___sprite_whitelist_map, spriteWhitelist, v___sound_whitelist_map, soundWhitelist);
        kvl::Value caches[8];
        for (kvl::Value& cache : caches) cache = (f.Line(55), f.Array());
        kvl::Value modelDict = kvl::NewStruct();
        kvl::Value elementDict = kvl::NewStruct();
        f.Self(v___cache_state) =
            f.Struct(v___mcache_dict, modelDict, v___mcache_name_array, caches[0], v___ecache_dict, elementDict,
                     v___ecache_array, caches[1], v___ecache_weak_array, caches[2], v___ecache_name_array, caches[3],
                     v___gc_vbuff_refs, caches[4], v___gc_vbuff_ids, caches[5], v___gc_grid_refs, caches[6],
                     v___gc_grid_ids, caches[7]);

        f.Line(57), f.Self(v___generator_state) = f.New(r___vorozera_class_generator_state);
        f.Line(58), f.Self(v___glyph_data) = f.Call(kvl_Script___vorozera_glyph_data_initialize);
        f.Line(59), f.Self(v___krutidev_lookup_map) = f.Call(kvl_Script___vorozera_krutidev_lookup_map_initialize);
        f.Line(60),
            f.Self(v___krutidev_matra_lookup_map) = f.Call(kvl_Script___vorozera_krutidev_matra_lookup_map_initialize);

        f.Line(62), f.Self(v___external_sound_map) = f.Call(b_ds_map_create);
        f.Line(63), f.Self(v___macros_map) = f.Call(b_ds_map_create);
        f.Line(64), f.Self(v___typewriter_events_map) = f.Call(b_ds_map_create);
        kvl::Value events = f.Self(v___typewriter_events_map);
        for (const char* name : kTypistEvents)
            f.Line(65), f.Call(b_ds_map_set, events, kvl::String(name), kvl::Undefined());
        f.Line(66), f.Self(v___effects_map) = f.Call(b_ds_map_create);
        f.Line(67), f.Self(v___effects_slash_map) = f.Call(b_ds_map_create);
        kvl::Value effects = f.Self(v___effects_map);
        kvl::Value closing = f.Self(v___effects_slash_map);
        for (const char* const* names : {kEffects, kEffectsUpper}) {
            for (int32_t i = 0; i < 10; ++i) f.Line(68), f.Call(b_ds_map_set, effects, kvl::String(names[i]), i + 1);
            for (int32_t i = 0; i < 10; ++i)
                f.Line(69), f.Call(b_ds_map_set, closing, kvl::String((std::string("/") + names[i]).c_str()), i + 1);
        }
        (void)target;
    }
    f.Line(72), f.Call(kvl_Script_vorozera_anim_reset);
    f.Line(73), f.Call(kvl_Script___vorozera_font_add_all_from_project);
    return f.Line(74), f.Return(system);
}

// The start-up global script: initialises the library, then binds
// __vorozera_initialize for scripts.
KVL_SCRIPT(kvl_GlobalScript___vorozera_system) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Call(kvl_Script___vorozera_initialize);
    f.Line(2), kvl::Global(v___vorozera_initialize) = f.Method(kvl_Script___vorozera_initialize);
    return f.Return();
}
