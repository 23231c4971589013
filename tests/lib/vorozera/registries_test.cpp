// What the markup resolves against and the helpers around it: UTF-8 on
// buffers, macros and typist events, the whitelists, the colour registry
// with the refresh it starts, the default preprocessor, external sounds and
// the typist sound lists, and the markup escape.
#include <string>
#include <vector>

#include "lib/vorozera/vorozera_fixture.h"

using namespace vorozera;

namespace {

// A stand-in text element's refresh: counts the calls per element.
std::vector<ZZObjectBase*> g_refreshed;
KVL_SCRIPT(test_element_refresh) {
    kvl::Frame f(self, other, result);
    g_refreshed.push_back(self);
    return f.Return();
}
// Functions the registries take.
KVL_SCRIPT(test_function_a) {
    kvl::Frame f(self, other, result);
    return f.Return("a"_k);
}
KVL_SCRIPT(test_function_b) {
    kvl::Frame f(self, other, result);
    return f.Return("b"_k);
}

class VorozeraRegistries : public VorozeraTest {
protected:
    kvl::Value Start() {
        Data data;
        data.scripts = {{"test_element_refresh", test_element_refresh},
                        {"test_function_a", test_function_a},
                        {"test_function_b", test_function_b}};
        data.extra =
            "texture_page width=8 height=8\npage_entry 0 source=0,0,8,8 target=0,0,8,8 size=8,8\n"
            "sprite spr_coin size=8,8 bbox=0,0,7,7 frames=0\n";
        g_refreshed.clear();
        return StartLibrary(data);
    }
    kvl::Value Map(const CodeLinkVarRef& field) { return Member(System(), field); }
    kvl::Value StateMap(const CodeLinkVarRef& field) { return Member(Member(System(), v___state), field); }
    double MapSize(const kvl::Value& map) { return Builtin("ds_map_size", map).AsReal(); }
    kvl::Value Find(const kvl::Value& map, const char* key) {
        return Builtin("ds_map_find_value", map, kvl::String(key));
    }
};

// ---- UTF-8 on buffers ------------------------------------------------------------------------------

TEST_F(VorozeraRegistries, Utf8ReadPeekAndWrite) {
    Start();
    struct Case {
        std::vector<uint8_t> bytes;
        double code;
        double moved;
    } cases[] = {
        {{0x41}, 0x41, 1},
        {{0xC3, 0xA9}, 0xE9, 2},
        {{0xE2, 0x82, 0xAC}, 0x20AC, 3},
        {{0xF0, 0x9F, 0x98, 0x80}, 0x1F600, 4},
        {{0x80}, 0x80, 1},        // a stray continuation byte is its own code
        {{0xFF}, 0xFF, 1},        // so is a byte that starts no sequence
        {{0xC3, 0x41}, 0xC1, 2},  // continuation bytes are not checked
        {{0xC0, 0x80}, 0, 2},     // overlong forms come back as computed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const kvl::Value buffer = Builtin("buffer_create", 16, 1, 1);
        Builtin("buffer_write", buffer, 1, 0x20);  // one byte ahead, so the peek has an offset
        for (uint8_t b : c.bytes) Builtin("buffer_write", buffer, 1, double(b));
        Builtin("buffer_seek", buffer, 0, 1);
        EXPECT_EQ(Call(kvl_Script___vorozera_buffer_peek_unicode, buffer, 1).AsReal(), c.code);
        EXPECT_EQ(Builtin("buffer_tell", buffer).AsReal(), 1);
        EXPECT_EQ(Call(kvl_Script___vorozera_buffer_read_unicode, buffer).AsReal(), c.code);
        EXPECT_EQ(Builtin("buffer_tell", buffer).AsReal(), 1 + c.moved);
        Builtin("buffer_delete", buffer);
    }
    // Writing gives the bytes above back; above U+10FFFF nothing is written.
    for (double code : {0x41, 0xE9, 0x7FF, 0x20AC, 0xFFFF, 0x1F600, 0x10FFFF}) {
        SCOPED_TRACE(code);
        const kvl::Value buffer = Builtin("buffer_create", 8, 1, 1);
        Call(kvl_Script___vorozera_buffer_write_unicode, buffer, code);
        const double written = Builtin("buffer_tell", buffer).AsReal();
        Builtin("buffer_seek", buffer, 0, 0);
        EXPECT_EQ(Call(kvl_Script___vorozera_buffer_read_unicode, buffer).AsReal(), code);
        EXPECT_EQ(Builtin("buffer_tell", buffer).AsReal(), written);
        Builtin("buffer_delete", buffer);
    }
    const kvl::Value buffer = Builtin("buffer_create", 8, 1, 1);
    Call(kvl_Script___vorozera_buffer_write_unicode, buffer, 0x110000);
    EXPECT_EQ(Builtin("buffer_tell", buffer).AsReal(), 0);
    // The binder made them global methods.
    EXPECT_TRUE(Builtin("is_method", kvl::Global(v___vorozera_buffer_read_unicode)).AsBool());
}

// ---- macros and typist events ----------------------------------------------------------------------

TEST_F(VorozeraRegistries, MacroAndEventNamesTheParserWouldResolveEarlierAreRefused) {
    Start();
    const kvl::Value a = kvl::Global(v___vorozera_trace);  // any method
    struct Case {
        KVLScriptFunction add;
        const char* name;
        std::string warning;  // "" when stored
    } cases[] = {
        {kvl_Script_vorozera_add_macro, "c_red", "Warning! Macro name \"c_red\" has already been defined as a colour"},
        {kvl_Script_vorozera_add_macro, "wave", "Warning! Macro name \"wave\" has already been defined as an effect"},
        {kvl_Script_vorozera_add_macro, "pause",
         "Warning! Macro name \"pause\" has already been defined as a typist event"},
        {kvl_Script_vorozera_typists_add_event, "c_red",
         "Warning! Event name \"c_red\" has already been defined as a colour"},
        {kvl_Script_vorozera_typists_add_event, "WAVE",
         "Warning! Event name \"WAVE\" has already been defined as an effect"},
        {kvl_Script_vorozera_typists_add_event, "pause", ""},  // reserved, no function yet: stored quietly
        {kvl_Script_vorozera_add_macro, "greet", ""},
        {kvl_Script_vorozera_typists_add_event, "greet",
         "Warning! Event name \"greet\" has already been defined as a macro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture log;
        Call(c.add, kvl::String(c.name), a);
        const std::vector<std::string> lines = TraceLines(log);
        if (c.warning.empty()) EXPECT_TRUE(lines.empty());
        else EXPECT_EQ(lines, std::vector<std::string>{c.warning});
    }
    EXPECT_EQ(MapSize(Map(v___macros_map)), 1);
    EXPECT_TRUE(Find(Map(v___macros_map), "c_red").IsUndefined());
    EXPECT_TRUE(Builtin("is_method", Find(Map(v___typewriter_events_map), "pause")).AsBool());
    EXPECT_EQ(MapSize(Map(v___typewriter_events_map)), 5);
}

TEST_F(VorozeraRegistries, ASecondMacroOfANameWarnsAndReplaces) {
    Start();
    const kvl::Value a = Builtin("asset_get_index", "test_function_a"_k);
    const kvl::Value b = Builtin("asset_get_index", "test_function_b"_k);
    ASSERT_TRUE(Builtin("script_exists", a).AsBool());
    for (KVLScriptFunction add : {kvl_Script_vorozera_add_macro, kvl_Script_vorozera_typists_add_event}) {
        const kvl::Value name = add == kvl_Script_vorozera_add_macro ? "m"_k : "e"_k;
        Call(add, name, a);
        ConsoleCapture log;
        Call(add, name, b);
        const std::string expected =
            std::string("Warning! Overwriting event [") + name.Text() + "] tied to \"test_function_a\"";
        EXPECT_EQ(TraceLines(log), std::vector<std::string>{expected});
    }
    EXPECT_EQ(Find(Map(v___macros_map), "m").AsReal(), b.AsReal());
    EXPECT_EQ(Find(Map(v___typewriter_events_map), "e").AsReal(), b.AsReal());
    // An event stored as a negative number reads as an invalid script.
    Builtin("ds_map_set", Map(v___typewriter_events_map), "neg"_k, -1);
    ConsoleCapture log;
    Call(kvl_Script_vorozera_typists_add_event, "neg"_k, a);
    EXPECT_EQ(TraceLines(log), std::vector<std::string>{"Warning! Overwriting event [neg] tied to <invalid script>"});
}

TEST_F(VorozeraRegistries, BadNamesAndFunctionsAreFatal) {
    Start();
    const kvl::Value a = kvl::Global(v___vorozera_trace);
    struct Case {
        KVLScriptFunction add;
        kvl::Value name, fn;
        std::string message;
    } cases[] = {
        {kvl_Script_vorozera_add_macro, kvl::Value(3), a,
         "Macro names should be strings.\n(Input to script was \"3\")"},
        {kvl_Script_vorozera_typists_add_event, kvl::Value(3), a,
         "Event names should be strings.\n(Input to script was \"3\")"},
        {kvl_Script_vorozera_add_macro, "x"_k, kvl::Value(),
         "Invalid function provided\n(Input datatype was \"undefined\")"},
        {kvl_Script_vorozera_typists_add_event, "x"_k, kvl::Value(12345),
         "Invalid function provided\n(Input datatype was \"number\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ErrorOf(c.add, c.name, c.fn), " \nVorozera Deluxe 9.3.5:\n" + c.message + "\n ");
    }
    EXPECT_EQ(MapSize(Map(v___macros_map)), 0);
}

// ---- whitelists ------------------------------------------------------------------------------------

TEST_F(VorozeraRegistries, WhitelistsOnlyStore) {
    Start();
    const kvl::Value coin = Builtin("asset_get_index", "spr_coin"_k);
    Call(kvl_Script_vorozera_whitelist_sprite, coin);
    Call(kvl_Script_vorozera_whitelist_sprite, coin, "ignored"_k);
    Call(kvl_Script_vorozera_whitelist_sound, "not_an_asset"_k);
    const kvl::Value sprites = StateMap(v___sprite_whitelist_map);
    EXPECT_EQ(MapSize(sprites), 1);
    EXPECT_TRUE(Builtin("ds_map_find_value", sprites, coin).AsBool());
    EXPECT_TRUE(Find(StateMap(v___sound_whitelist_map), "not_an_asset").AsBool());
}

// ---- colours and the default preprocessor -----------------------------------------------------------

TEST_F(VorozeraRegistries, ColourChangesRefreshEveryLiveElementOnce) {
    Start();
    // Two stand-in elements in the element cache's weak list.
    kvl::Value weak = Member(Member(System(), v___cache_state), v___ecache_weak_array);
    std::vector<kvl::Value> elements;
    for (int i = 0; i < 2; ++i) {
        kvl::Value e = kvl::NewStruct();
        Builtin("variable_struct_set", e, "refresh"_k,
                Builtin("method", e, Builtin("asset_get_index", "test_element_refresh"_k)));
        Builtin("array_push", weak, Builtin("weak_ref_create", e));
        elements.push_back(e);
    }
    ZZObjectBase* first = elements[0].AsObject();
    ZZObjectBase* second = elements[1].AsObject();

    struct Step {
        const char* what;
        std::vector<kvl::Value> args;
        size_t refreshes;
    } steps[] = {
        {"a new name", {"c_new"_k, kvl::Value(0x123456)}, 2},
        {"the same value again", {"c_new"_k, kvl::Value(0x123456)}, 0},
        {"another value", {"c_new"_k, kvl::Value(7)}, 2},
        {"true counts as numeric", {"c_flag"_k, kvl::Value(true)}, 2},
        {"a name only removes", {"c_new"_k}, 2},
        {"removing it again does nothing", {"c_new"_k}, 0},
        {"undefined removes as well", {"c_red"_k, kvl::Value()}, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        g_refreshed.clear();
        if (s.args.size() == 1) Call(kvl_Script_vorozera_color_set, s.args[0]);
        else Call(kvl_Script_vorozera_color_set, s.args[0], s.args[1]);
        if (s.refreshes) EXPECT_EQ(g_refreshed, (std::vector<ZZObjectBase*>{first, second}));
        else EXPECT_TRUE(g_refreshed.empty());
    }
    EXPECT_TRUE(Call(kvl_Script_vorozera_color_get, "c_new"_k).IsUndefined());
    EXPECT_TRUE(Call(kvl_Script_vorozera_color_get, "c_red"_k).IsUndefined());
    EXPECT_EQ(Call(kvl_Script_vorozera_color_get, "c_flag"_k).Kind(), KIND_BOOL);
    EXPECT_EQ(Call(kvl_Script_vorozera_color_get, "c_orange"_k).AsReal(), 4235519);
    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_color_set, "c_blue"_k, "c_red"_k),
              " \nVorozera Deluxe 9.3.5:\nColour values should be 24-bit BGR values\n ");
    EXPECT_EQ(Call(kvl_Script_vorozera_color_get, "c_blue"_k).AsReal(), 16711680);
}

TEST_F(VorozeraRegistries, DefaultPreprocessor) {
    Start();
    const kvl::Value initial = Call(kvl_Script_vorozera_default_preprocessor_get);
    EXPECT_EQ(std::string(Builtin("script_get_name", initial).Text()), "__vorozera_no_preprocessing");
    const kvl::Value other = kvl::Global(v___vorozera_trace);
    Call(kvl_Script_vorozera_default_preprocessor_set, other);
    const kvl::Value now = Call(kvl_Script_vorozera_default_preprocessor_get);
    EXPECT_EQ(now.AsObject(), other.AsObject());
}

// ---- external sounds and sound lists ---------------------------------------------------------------

// No audio here: the one sound, snd_ping, is index 0.
void SoundAssetExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const double id = RValue_AsReal(&args[0]);
    Builtin_SetBool(result, id == 0);
}

// Sound names: with no audio library here, snd_ping is answered as the
// runner's lookup answers a sound's name.
BuiltinFunction g_assetGetIndex = nullptr;
void AssetIndexWithSounds(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    const char* name = RValue_GetKind(&args[0]) == KIND_STRING ? RValue_StringText(&args[0]) : nullptr;
    if (name && std::string(name) == "snd_ping") Builtin_SetReal(result, 0);
    else g_assetGetIndex(result, self, other, argc, args);
}

TEST_F(VorozeraRegistries, ExternalSoundAliases) {
    Start();
    Replace("audio_exists", SoundAssetExists);
    g_assetGetIndex = Replace("asset_get_index", AssetIndexWithSounds);
    const kvl::Value ping = Builtin("asset_get_index", "snd_ping"_k);
    ASSERT_EQ(ping.AsReal(), 0);
    EXPECT_FALSE(Call(kvl_Script_vorozera_external_sound_exists, "beep"_k).AsBool());
    Call(kvl_Script_vorozera_external_sound_add, ping, "beep"_k);
    EXPECT_TRUE(Call(kvl_Script_vorozera_external_sound_exists, "beep"_k).AsBool());
    EXPECT_EQ(Find(Map(v___external_sound_map), "beep").AsReal(), ping.AsReal());
    // Registered once: the same alias again is fatal, even for the same sound.
    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_external_sound_add, ping, "beep"_k),
              " \nVorozera Deluxe 9.3.5:\nExternal sound alias \"beep\" already exists\n ");
    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_external_sound_add, kvl::Value(9999), "other"_k),
              " \nVorozera Deluxe 9.3.5:\nAudio asset 9999 could not be found\n ");
    EXPECT_FALSE(Call(kvl_Script_vorozera_external_sound_exists, "other"_k).AsBool());
    Call(kvl_Script_vorozera_external_sound_remove, "beep"_k);
    Call(kvl_Script_vorozera_external_sound_remove, "never"_k);
    EXPECT_FALSE(Call(kvl_Script_vorozera_external_sound_exists, "beep"_k).AsBool());
}

TEST_F(VorozeraRegistries, SoundListParse) {
    Start();
    g_assetGetIndex = Replace("asset_get_index", AssetIndexWithSounds);
    const double ping = Builtin("asset_get_index", "snd_ping"_k).AsReal();
    struct Case {
        const char* text;
        std::vector<double> expected;  // one entry without brackets: a single value
        bool array;
    } cases[] = {
        {"snd_ping", {ping}, false},
        {"  snd_ping", {-1}, false},  // looked up untrimmed
        {"nothing", {-1}, false},
        {" [ \"snd_ping\" , \"nothing\" ]", {ping, -1}, true},
        {"[]", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const kvl::Value got = Call(kvl_Script___vorozera_parse_sound_array_string, kvl::String(c.text));
        if (!c.array) {
            EXPECT_EQ(got.AsReal(), c.expected[0]);
            continue;
        }
        ASSERT_TRUE(Builtin("is_array", got).AsBool());
        ASSERT_EQ(Builtin("array_length", got).AsReal(), double(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(kvl::At(got, double(i)).AsReal(), c.expected[i]);
    }
    ConsoleCapture log;
    EXPECT_EQ(ErrorOf(kvl_Script___vorozera_parse_sound_array_string, "[snd_ping"_k),
              " \nVorozera Deluxe 9.3.5:\nCould not parse sound array string (please check the debug log)\n ");
    EXPECT_EQ(TraceLines(log), std::vector<std::string>{"[snd_ping"});
}

// ---- the markup escape -----------------------------------------------------------------------------

TEST_F(VorozeraRegistries, EscapeDoublesEveryOpeningBracket) {
    Start();
    EXPECT_EQ(std::string(Call(kvl_Script_vorozera_escape_markup, "[c_red]x[[y"_k).Text()), "[[c_red]x[[[[y");
    EXPECT_EQ(std::string(Call(kvl_Script_vorozera_escape_markup, kvl::Value(5)).Text()), "5");
}

}  // namespace
