// Effect kinds: the FEDS chunk written by wadkit, the info texts' grammar
// (one table of parameter cases), duplicates, hostile entries and the
// fall-backs for names the data file does not list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/particle/effect_kinds.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "wadkit.h"

namespace {

class EffectKinds : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        EffectsManager_FreeKinds();
    }
    void TearDown() override {
        EffectsManager_FreeKinds();
        RuntimeState_Reset();
    }

    // Builds a data file holding the FEDS chunk of these kinds and loads it.
    bool Load(const std::vector<WadEffectKind>& kinds) {
        CWadWriter w;
        w.AddHeader({});
        w.AddEffectKinds(kinds);
        file_ = w.Build().bytes;
        for (uint32_t pos = 8; pos + 8 <= file_.size();) {
            uint32_t n;
            std::memcpy(&n, file_.data() + pos + 4, 4);
            if (std::memcmp(file_.data() + pos, "FEDS", 4) == 0)
                return EffectsManager_Load(file_.data() + pos + 8, n, file_.data(), uint32_t(file_.size()), &why_);
            pos += 8 + n;
        }
        ADD_FAILURE() << "no FEDS chunk";
        return false;
    }
    static WadEffectKind Kind(const char* name, const char* info) {
        WadEffectKind k;
        k.name = name;
        if (info) k.info = info;
        return k;
    }

    std::vector<uint8_t> file_;
    std::string why_;  // the refusal of the last load
};

TEST_F(EffectKinds, EntriesBecomeKindsByTheEntrysName) {
    ASSERT_TRUE(Load({}));
    EXPECT_EQ(EffectsManager_KindCount(), 0);

    ASSERT_TRUE(Load({Kind("blur", R"({"name":"first","type":"filter"})"),
                      Kind("blur", R"({"name":"gauss","type":"filter"})"),
                      Kind("wave", R"({"name":"wave","type":"effect","scriptname":"make_wave"})"),
                      Kind("odd", R"({"name":"odd","type":"Filter"})")}));
    EXPECT_EQ(EffectsManager_KindCount(), 3);
    // The later "blur" replaced the earlier; its own name names the shader.
    const EffectKindInfo* blur = EffectsManager_FindKind("blur");
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->type, EFFECT_KIND_FILTER);
    EXPECT_EQ(blur->name, "gauss");
    EXPECT_EQ(blur->assetName, "gauss_shader");
    EXPECT_TRUE(blur->params.empty());
    EXPECT_EQ(EffectsManager_FindKind("gauss"), nullptr);
    const EffectKindInfo* wave = EffectsManager_FindKind("wave");
    EXPECT_EQ(wave->type, EFFECT_KIND_EFFECT);
    EXPECT_EQ(wave->assetName, "make_wave");
    EXPECT_EQ(EffectsManager_FindKind("odd")->type, EFFECT_KIND_NONE);
}

TEST_F(EffectKinds, HostileEntriesGiveUnrecognisedKindsOrNothing) {
    WadEffectKind empty;
    empty.empty = true;
    ASSERT_TRUE(Load({empty, Kind("no_text", nullptr), Kind("no_type", R"({"name":"x"})"),
                      Kind("no_name", R"({"type":"filter"})"), Kind("not_object", "[1,2]"),
                      Kind("broken", "{\"name\":")}));
    for (const char* name : {"no_text", "no_type", "no_name", "not_object", "broken"}) {
        SCOPED_TRACE(name);
        const EffectKindInfo* k = EffectsManager_FindKind(name);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->type, EFFECT_KIND_NONE);
        EXPECT_TRUE(k->params.empty());
    }
    // A payload too short for its count is refused.
    const uint8_t shortPayload[8] = {1, 0, 0, 0, 5, 0, 0, 0};
    std::string why;
    EXPECT_FALSE(EffectsManager_Load(shortPayload, 8, shortPayload, 8, &why));
    EXPECT_EQ(why, "FEDS chunk: the entries run past the chunk");
}

// Parameter sizes are read whole and their product in 64 bits: counts that
// wrap an int, or ask for more values than a parameter may have, refuse the
// data file (and an "_info" text at run time) with the values as given.
TEST_F(EffectKinds, ParameterSizesBeyondTheBoundAreRefused) {
    struct Case {
        const char* counts;   // the parameter's "elements" and "arraysize" members
        const char* refusal;  // empty: accepted
    };
    const Case cases[] = {
        {R"("elements":2000000000,"arraysize":2)",
         "\"elements\" 2000000000 and \"arraysize\" 2 make more than 65536 values"},
        {R"("elements":1000000000)", "\"elements\" 1000000000 and \"arraysize\" 0 make more than 65536 values"},
        {R"("elements":4294967300)", "\"elements\" 4294967300 is not a count"},
        {R"("elements":4,"arraysize":1e300)", "\"arraysize\" 1e+300 is not a count"},
        {R"("elements":1,"arraysize":65537)", "\"elements\" 1 and \"arraysize\" 65537 make more than 65536 values"},
        {R"("elements":256,"arraysize":256)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts);
        EffectsManager_FreeKinds();
        const std::string info =
            std::string(R"({"name":"k","type":"filter","parameters":[{"name":"ok","type":"float","elements":1},)") +
            R"({"name":"c","type":"float",)" + c.counts + R"(,"defaults":[1]}]})";
        why_.clear();
        const bool loaded = Load({Kind("k", info.c_str())});
        if (!*c.refusal) {
            ASSERT_TRUE(loaded) << why_;
            EXPECT_EQ(EffectsManager_FindKind("k")->params[1].defaults.floats.size(), 65536u);
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(why_, std::string("FEDS chunk: kind \"k\": parameter \"c\": ") + c.refusal);

        // The same text in an "_info" global: raised, and no kind kept.
        Variable_FindOrAddId("big_info");
        GC_GetGlobalObject()->AddStringByName("big_info", info.c_str());
        Error_ClearPending();
        EXPECT_EQ(EffectsManager_FindOrAddKind("big"), nullptr);
        EXPECT_EQ(LastError(), std::string("Info string for filter/effect \"big\": parameter \"c\": ") + c.refusal);
        Error_ClearPending();
        EXPECT_EQ(EffectsManager_FindKind("big"), nullptr);
    }
}

struct ParamCase {
    const char* what;
    const char* param;  // one element of "parameters"
    int32_t type;
    int32_t count;  // values: -1 for no defaults
    std::vector<float> defaults;
    bool repeat, filter;
    int32_t minCount;  // -1: no minimum
};

class EffectParams : public EffectKinds, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(EffectParams, ParameterDeclarations) {
    const ParamCase& c = GetParam();
    const std::string info = std::string(R"({"name":"k","type":"filter","parameters":[)") + c.param + "]}";
    ASSERT_TRUE(Load({Kind("k", info.c_str())}));
    const EffectKindInfo* k = EffectsManager_FindKind("k");
    ASSERT_EQ(k->params.size(), 1u);
    const EffectParamInfo& p = k->params[0];
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.defaults.present, c.count >= 0);
    if (c.count >= 0) {
        const size_t n = c.type == EFFECT_PARAM_FLOAT ? p.defaults.floats.size()
                         : c.type == EFFECT_PARAM_SAMPLER ? p.defaults.texts.size()
                                                          : p.defaults.ints.size();
        EXPECT_EQ(n, size_t(c.count));
        for (size_t i = 0; i < c.defaults.size(); ++i) {
            const float got = c.type == EFFECT_PARAM_FLOAT ? p.defaults.floats[i] : float(p.defaults.ints[i]);
            EXPECT_FLOAT_EQ(got, c.defaults[i]) << i;
        }
    }
    EXPECT_EQ(p.repeat, c.repeat);
    EXPECT_EQ(p.filter, c.filter);
    EXPECT_EQ(p.minimum.present, c.minCount >= 0);
    if (c.minCount >= 0) {
        const size_t n = c.type == EFFECT_PARAM_FLOAT ? p.minimum.floats.size() : p.minimum.ints.size();
        EXPECT_EQ(n, size_t(c.minCount));
        for (int32_t v : p.minimum.ints) EXPECT_EQ(v, 0);
        for (int32_t v : p.maximum.ints) EXPECT_EQ(v, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EffectParams,
    ::testing::Values(
        ParamCase{"four elements, two defaults", R"({"name":"c","type":"float","elements":4,"defaults":[0.5,2]})",
                  EFFECT_PARAM_FLOAT, 4, {0.5f, 2, 0, 0}, false, false, -1},
        ParamCase{"one element, scalar default", R"({"name":"c","type":"float","elements":1,"default":3})",
                  EFFECT_PARAM_FLOAT, 1, {3}, false, false, -1},
        ParamCase{"two elements, scalar default", R"({"name":"c","type":"float","elements":2,"default":3})",
                  EFFECT_PARAM_FLOAT, -1, {}, false, false, -1},
        ParamCase{"default holding the array", R"({"name":"c","type":"int","elements":2,"default":[7,8]})",
                  EFFECT_PARAM_INT, 2, {7, 8}, false, false, -1},
        ParamCase{"array size times elements", R"({"name":"c","type":"int","elements":2,"arraysize":3,"defaults":[1]})",
                  EFFECT_PARAM_INT, 6, {1, 0, 0, 0, 0, 0}, false, false, -1},
        ParamCase{"negative counts mean nothing", R"({"name":"c","type":"float","elements":-3,"arraysize":-2,"defaults":[1]})",
                  EFFECT_PARAM_FLOAT, 0, {}, false, false, -1},
        ParamCase{"bool true as 1", R"({"name":"c","type":"bool","elements":1,"default":true})", EFFECT_PARAM_BOOL, 1,
                  {1}, false, false, -1},
        ParamCase{"bool min and max zero-filled", R"({"name":"c","type":"bool","elements":2,"min":[1,1],"max":[1,1]})",
                  EFFECT_PARAM_BOOL, -1, {}, false, false, 2},
        ParamCase{"sampler options", R"({"name":"c","type":"sampler","elements":1,"options":"filter|repeat","default":"spr"})",
                  EFFECT_PARAM_SAMPLER, 1, {}, true, true, -1},
        ParamCase{"options on a float", R"({"name":"c","type":"float","elements":1,"options":"filter|repeat"})",
                  EFFECT_PARAM_FLOAT, -1, {}, false, false, -1},
        ParamCase{"type in another case", R"({"name":"c","type":"Float","elements":1,"default":1})",
                  EFFECT_PARAM_UNKNOWN, 0, {}, false, false, -1}),
    [](const ::testing::TestParamInfo<ParamCase>& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(EffectKinds, MalformedParametersAreDroppedAndTheRestKeptInOrder) {
    ASSERT_TRUE(Load({Kind("k", R"({"name":"k","type":"filter","parameters":[{"name":"a","type":"float"},3,null,{"name":"b","type":"int"}]})")}));
    const EffectKindInfo* k = EffectsManager_FindKind("k");
    ASSERT_EQ(k->params.size(), 2u);
    EXPECT_EQ(k->params[0].name, "a");
    EXPECT_EQ(k->params[1].name, "b");
}

TEST_F(EffectKinds, MissingNamesFallBackToInfoGlobalsOrTheNamingConvention) {
    const EffectKindInfo* f = EffectsManager_FindOrAddKind("filter_glow");
    EXPECT_EQ(f->type, EFFECT_KIND_FILTER);
    EXPECT_EQ(f->assetName, "filter_glow_shader");
    const EffectKindInfo* e = EffectsManager_FindOrAddKind("_effect_rain");
    EXPECT_EQ(e->type, EFFECT_KIND_EFFECT);
    EXPECT_EQ(e->assetName, "_effect_rain");
    EXPECT_EQ(EffectsManager_FindOrAddKind("filter_glow"), f);

    // An "_info" global holding JSON, and one holding a number.
    ZZObjectBase* globals = GC_GetGlobalObject();
    ASSERT_NE(globals, nullptr);
    Variable_FindOrAddId("tint_info");
    globals->AddStringByName("tint_info", R"({"name":"tint","type":"filter","parameters":[{"name":"c","type":"float","elements":1,"default":2}]})");
    const EffectKindInfo* t = EffectsManager_FindOrAddKind("tint");
    EXPECT_EQ(t->type, EFFECT_KIND_FILTER);
    ASSERT_EQ(t->params.size(), 1u);
    EXPECT_FLOAT_EQ(t->params[0].defaults.floats[0], 2);
    Variable_FindOrAddId("num_info");
    globals->AddRealByName("num_info", 42);
    const EffectKindInfo* n = EffectsManager_FindOrAddKind("num");
    EXPECT_EQ(n->type, EFFECT_KIND_NONE);
    EXPECT_TRUE(n->params.empty());
}

}  // namespace
