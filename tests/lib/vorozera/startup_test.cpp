// The library's start-up: the system struct built once whoever asks first,
// its log lines, the checks that end the game when the data or the runtime
// lacks what the library draws with, the runtime version, and the binders
// that make the library's functions global methods.
#include <string>
#include <vector>

#include "lib/vorozera/vorozera_fixture.h"
#include "runner/world/time_source.h"

using namespace vorozera;

namespace {

const char* const kBanner =
    "VorozeraDX: Welcome to Vorozera Deluxe by the Driftglass team! This is version 9.3.5, 2024-12-13";
const char* const kVerbose = "VorozeraDX: Verbose mode is off, set VOROZERA_VERBOSE to <true> to see more information";

// ---- stand-ins -------------------------------------------------------------------------------------

int g_timeSourcesMade = 0;
BuiltinFunction g_timeSourceCreate = nullptr;
void CountedTimeSourceCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_timeSourcesMade;
    g_timeSourceCreate(result, self, other, argc, args);
}
void RefusedTimeSourceCreate(RValue&, CInstance*, CInstance*, int, RValue*) { Error_Raise("no time sources here"); }
void FontInfoWithoutSdf(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetUndefined(result);
    RValue_NewStruct(&result);
}
void HandleParseMissing(RValue&, CInstance*, CInstance*, int, RValue*) { Error_Raise("handle_parse is not here"); }

// A library function called while start-up runs: what start-up gives it.
ZZObjectBase* g_seenDuringStartUp = nullptr;
bool g_reentered = false;
void HandleParseThatInitialises(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    Builtin_SetUndefined(result);
    if (g_reentered) return;  // once: a second start-up would come here again
    g_reentered = true;
    kvl::Value seen;
    kvl_Script___vorozera_initialize(reinterpret_cast<ZZObjectBase*>(self), reinterpret_cast<ZZObjectBase*>(self),
                                     kvl::raw::Slot(seen), 0, nullptr);
    g_seenDuringStartUp = seen.AsObject();
}

// The library's trace lines, without their line ends.
std::vector<std::string> PrefixedTraceLines(const ConsoleCapture& log) {
    std::vector<std::string> out;
    for (std::string line : log.lines()) {
        if (line.rfind("VorozeraDX: ", 0) != 0) continue;
        while (!line.empty() && line.back() == '\n') line.pop_back();
        out.push_back(line);
    }
    return out;
}

class VorozeraStartUp : public VorozeraTest {
protected:
    void SetUp() override {
        VorozeraTest::SetUp();
        g_timeSourcesMade = 0;
        g_seenDuringStartUp = nullptr;
        g_reentered = false;
    }
    void CountTimeSources() { g_timeSourceCreate = Replace("time_source_create", CountedTimeSourceCreate); }
};

TEST_F(VorozeraStartUp, LogsItsThreeLinesAndBuildsOnce) {
    Load();
    CountTimeSources();
    const int32_t sourcesBefore = TimeSource_Count();
    ConsoleCapture log;
    ASSERT_TRUE(Prepare());

    EXPECT_EQ(PrefixedTraceLines(log),
              (std::vector<std::string>{kBanner, kVerbose, "VorozeraDX: Using handle_parse() where possible"}));
    const kvl::Value first = System();
    const kvl::Value second = System();
    ASSERT_EQ(first.Kind(), uint32_t(KIND_OBJECT));
    EXPECT_EQ(first.AsObject(), second.AsObject());
    EXPECT_EQ(g_timeSourcesMade, 1);
    EXPECT_EQ(TimeSource_Count(), sourcesBefore + 1);
    EXPECT_TRUE(Member(first, v___useHandleParse).AsBool());
    EXPECT_EQ(PrefixedTraceLines(log).size(), 3u);  // the later calls logged nothing
}

// Called as a game's global script listed before the library's would call it.
TEST_F(VorozeraStartUp, APublicFunctionCalledFirstInitialisesTheLibraryOnce) {
    Load();
    CountTimeSources();
    ConsoleCapture log;
    PrepareScriptsOnly();
    Call(kvl_Script_vorozera_anim_wave, 1, 0.05, 0.05);
    EXPECT_EQ(g_timeSourcesMade, 1);
    const kvl::Value early = System();
    ASSERT_TRUE(Prepare());  // the start-up script finds the library made
    const kvl::Value after = System();
    EXPECT_EQ(after.AsObject(), early.AsObject());
    EXPECT_EQ(g_timeSourcesMade, 1);
    EXPECT_EQ(PrefixedTraceLines(log).front(), kBanner);
    EXPECT_EQ(PrefixedTraceLines(log).size(), 3u);
    // The wave call's values are in the array the start-up made.
    EXPECT_DOUBLE_EQ(kvl::At(Member(early, v___anim_properties), 1).AsReal(), 0.05);
}

// Start-up re-entered by a library function it calls gets the struct being
// built, not a second one.
TEST_F(VorozeraStartUp, ReenteredDuringStartUpGivesTheStructBeingBuilt) {
    Load();
    CountTimeSources();
    Replace("handle_parse", HandleParseThatInitialises);
    ASSERT_TRUE(Prepare());
    const kvl::Value system = System();
    EXPECT_EQ(g_seenDuringStartUp, system.AsObject());
    EXPECT_EQ(g_timeSourcesMade, 1);
}

// Each check that ends start-up, with its message, in the order they run.
TEST_F(VorozeraStartUp, MissingAssetsOrRuntimeFeaturesEndStartUp) {
    const std::string shader =
        "Shader failed to compile. Please check your version of Korvane is compatible\n"
        "Please report this error if it persists";
    const std::string font =
        "Fallback font was not found. This may indicate that unused assets have been stripped from the project\n"
        "Please untick \"Automatically remove unused assets when compiling\" in Game Options";
    const std::string sdf =
        "Korvane versions without SDF font support are not supported\n"
        "Please use Korvane 2023.2 or later (the 2022 long-term-support line has no SDF fonts)";
    const std::string timeSource = "Korvane versions earlier than 2023.2 are not supported";
    struct Case {
        const char* what;
        bool shaderCompiles, textShader, fallbackFont, sdfInfo, timeSources;
        std::string message;
    } cases[] = {
        {"text shader does not compile", false, true, true, true, true, shader},
        {"no text shader in the data", true, false, true, true, true, shader},
        {"fallback font missing", true, true, false, true, true, font},
        {"shader checked before the font", false, true, false, true, true, shader},
        {"a runtime without SDF fonts", true, true, true, false, true, sdf},
        {"time sources refused", true, true, true, true, false, timeSource},
        {"the font checked before SDF and time sources", true, true, false, false, false, font},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Data data;
        data.textShader = c.textShader;
        data.fallbackFont = c.fallbackFont;
        Load(data);
        g_shaderCompiled = c.shaderCompiles;
        if (!c.sdfInfo) Replace("font_get_info", FontInfoWithoutSdf);
        if (!c.timeSources) Replace("time_source_create", RefusedTimeSourceCreate);
        ConsoleCapture log;
        std::string raised;
        try {
            Prepare();
        } catch (const kvl::Exception& e) {
            raised = Message(e.value);
        }
        EXPECT_EQ(raised, " \nVorozera Deluxe 9.3.5:\n" + c.message + "\n ");
        std::string indented = c.message;
        for (size_t at = indented.find('\n'); at != std::string::npos; at = indented.find('\n', at + 1))
            indented.insert(at + 1, 10, ' ');
        EXPECT_TRUE(log.contains("Vorozera Deluxe 9.3.5: " + indented + "\n")) << log.all();
        // The refusal itself is traced before the library's message (the
        // error struct's members print in the order of their variable ids,
        // which the program's list of links decides).
        if (c.message == timeSource) {
            EXPECT_TRUE(log.contains("message : \"no time sources here\"")) << log.all();
        }
    }
}

TEST_F(VorozeraStartUp, WithoutHandleParseStartUpGoesOn) {
    Load();
    Replace("handle_parse", HandleParseMissing);
    ConsoleCapture log;
    ASSERT_TRUE(Prepare());
    const kvl::Value system = System();
    EXPECT_FALSE(Member(system, v___useHandleParse).AsBool());
    EXPECT_EQ(PrefixedTraceLines(log),
              (std::vector<std::string>{kBanner, kVerbose, "VorozeraDX: handle_parse() not available"}));
    EXPECT_FALSE(Member(system, v___effects_map).IsUndefined());
}

// The runtime version's four numbers and the rule on whether the runtime may
// strip unused assets; a version that does not read warns and start-up goes on.
TEST_F(VorozeraStartUp, RuntimeVersion) {
    struct Case {
        const char* text;
        double major, minor, patch, build;
        bool mightRemove, warned;
    } cases[] = {
        {"2024.14.0.0", 2024, 14, 0, 0, false, false},  // this build's
        {"2025.1.2.3", 2025, 1, 2, 3, true, false},
        {"2024.11.0.7", 2024, 11, 0, 7, true, false},
        {"2024.1100.0.0", 2024, 1100, 0, 0, true, false},
        {"2024.1099.0.0", 2024, 1099, 0, 0, false, false},
        {"2024.12.0.0", 2024, 12, 0, 0, false, false},
        {"2023.11.0.0", 2023, 11, 0, 0, false, false},
        {"2025.11", 2025, 0, 0, 0, true, true},  // what was read before the failure stays
        {"2025", 0, 0, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TearDown();
        SetUp();
        SetRuntimeVersionForTests(c.text);
        Load();
        ConsoleCapture log;
        ASSERT_TRUE(Prepare());
        const kvl::Value system = System();
        EXPECT_EQ(Member(system, v___kvVersionMajor).AsReal(), c.major);
        EXPECT_EQ(Member(system, v___kvVersionMinor).AsReal(), c.minor);
        EXPECT_EQ(Member(system, v___kvVersionPatch).AsReal(), c.patch);
        EXPECT_EQ(Member(system, v___kvVersionBuild).AsReal(), c.build);
        EXPECT_EQ(Member(system, v___kvMightRemoveUnusedAssets).AsBool(), c.mightRemove);
        EXPECT_EQ(log.contains("VorozeraDX: Warning! Failed to obtain runtime version"), c.warned);
        EXPECT_EQ(Member(system, v___anim_properties).Kind(), uint32_t(KIND_ARRAY));  // went on
    }
}

// Effect tags in both cases, closing tags, and the typist's reserved events.
TEST_F(VorozeraStartUp, EffectAndEventMaps) {
    const kvl::Value system = StartLibrary();
    const kvl::Value effects = Member(system, v___effects_map);
    const kvl::Value closing = Member(system, v___effects_slash_map);
    struct Case {
        const char* key;
        const kvl::Value& map;
        double number;  // 0: absent
    } cases[] = {
        {"wave", effects, 1},    {"WAVE", effects, 1},  {"slant", effects, 10}, {"/slant", closing, 10},
        {"/SLANT", closing, 10}, {"/wave", closing, 1}, {"Wave", effects, 0},   {"Wave", closing, 0},
        {"/slant", effects, 0},  {"slant", closing, 0}, {"cycle", effects, 7},  {"/BLINK", closing, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const kvl::Value key = kvl::String(c.key);
        const kvl::Value found = Builtin("ds_map_find_value", c.map, key);
        if (c.number == 0) EXPECT_TRUE(found.IsUndefined());
        else EXPECT_EQ(found.AsReal(), c.number);
    }
    EXPECT_EQ(Builtin("ds_map_size", effects).AsReal(), 20);
    EXPECT_EQ(Builtin("ds_map_size", closing).AsReal(), 20);

    const kvl::Value events = Member(system, v___typewriter_events_map);
    EXPECT_EQ(Builtin("ds_map_size", events).AsReal(), 5);
    for (const char* name : {"pause", "delay", "sync", "speed", "/speed"}) {
        const kvl::Value key = kvl::String(name);
        EXPECT_TRUE(Builtin("ds_map_exists", events, key).AsBool()) << name;
        EXPECT_TRUE(Builtin("ds_map_find_value", events, key).IsUndefined()) << name;
    }
}

// After start-up every name the binders store is a global method value:
// bound to the global object, but the constructor, which is unbound.
TEST_F(VorozeraStartUp, EveryFunctionIsAGlobalMethod) {
    StartLibrary();
    struct Name {
        const char* text;
        CodeLinkVarRef* ref;
    } names[] = {
#define LINK_GLOBAL(name) {#name, &v_##name},
#include "lib/vorozera/links.def"
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.text);
        const kvl::Value method = kvl::Global(*n.ref);
        ASSERT_TRUE(Builtin("is_method", method).AsBool());
        const kvl::Value bound = Builtin("method_get_self", method);
        if (IsConstructorScript(n.text)) EXPECT_TRUE(bound.IsUndefined());
        else EXPECT_EQ(bound.AsObject(), global_);
    }
}

}  // namespace
