// Elements from scripts: vorozera() and the element cache behind it, the
// once-a-frame housekeeping that expires elements and frees what pages leave
// behind, flushing and refreshing everything, and the null element that ends
// a chain.
#include <algorithm>
#include <string>
#include <vector>

#include "lib/vorozera/layout_fixture.h"

using namespace vorozera;

namespace {

// Stand-ins that record what the tick and the flush free.
std::vector<double> g_deletedBuffers;
void RecordVertexDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    g_deletedBuffers.push_back(RValue_AsReal(&args[0]));
}
double g_paused = 0;
void PausedStandIn(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetBool(result, g_paused != 0); }

class VorozeraCache : public VorozeraLayoutTest {
protected:
    void SetUp() override {
        VorozeraLayoutTest::SetUp();
        g_deletedBuffers.clear();
        g_paused = 0;
    }
    kvl::Value Caches() { return Member(System(), v___cache_state); }
    kvl::Value State() { return Member(System(), v___state); }
    kvl::Value Cache(const CodeLinkVarRef& member) { return Member(Caches(), member); }
    double Length(const kvl::Value& array) { return Builtin("array_length", array).AsReal(); }
    double Frames() { return Get(State(), v___frames).AsReal(); }
    void SetFrames(double frames) { Set(State(), "__frames", frames); }
    void Tick() { Call(kvl_Script___vorozera_tick); }

    kvl::Value Fetch(const kvl::Value& text, const kvl::Value& id = kvl::Value()) {
        return Call(kvl_Script_vorozera, text, id);
    }
    std::string ErrorOfFetch(const kvl::Value& text) { return ErrorOf(kvl_Script_vorozera, text); }
    bool Cached(const kvl::Value& element) {
        kvl::Value elements = Cache(v___ecache_array);
        for (double i = 0; i < Length(elements); ++i)
            if (Obj(kvl::At(elements, i)) == element.AsObject()) return true;
        return false;
    }
    // An element no one holds: made in a frame of its own, so that only the
    // caches keep it.
    void Unheld(const std::string& text, const kvl::Value& id = kvl::Value()) {
        kvl::Frame inner(global_, global_, "inner");
        inner.New(r___vorozera_class_element, kvl::String(text.c_str()), id);
    }
    static std::string Text(const kvl::Value& v) { return v.Text() ? v.Text() : ""; }
};

// ---- vorozera() ------------------------------------------------------------------------------------

TEST_F(VorozeraCache, FetchesShareOneElementPerCacheName) {
    struct Case {
        const char* what;
        kvl::Value text, id, otherText, otherId;
        bool same;
    } cases[] = {
        {"no id and undefined", "Hello"_k, kvl::Value(), "Hello"_k, kvl::Value(), true},
        {"no id and the id \"default\"", "Hello"_k, kvl::Value(), "Hello"_k, "default"_k, true},
        {"the number 5 and the text 5", 5, kvl::Value(), "5"_k, kvl::Value(), true},
        {"ids 3 and \"3\"", "Hello"_k, 3, "Hello"_k, "3"_k, true},
        {"a 64-bit 3 and \"3\"", "Hello"_k, kvl::Int64(3), "Hello"_k, "3"_k, true},
        {"ids 1.5 and \"1.50\", as string writes it", "Hello"_k, 1.5, "Hello"_k, "1.50"_k, true},
        {"texts -2 and \"-2\"", -2, kvl::Value(), "-2"_k, kvl::Value(), true},
        {"two ids", "Hello"_k, 1, "Hello"_k, 2, false},
        {"a colon in the text and in the id", "a:b"_k, kvl::Value(), "a"_k, "b:default"_k, false},
        {"a backslash before a colon", "x\\"_k, "y:z"_k, "x:y\\"_k, "z"_k, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl::Value first = Fetch(c.text, c.id);
        kvl::Value second = Fetch(c.otherText, c.otherId);
        EXPECT_EQ(first.AsObject() == second.AsObject(), c.same);
        // Neither gave way to the other.
        EXPECT_FALSE(Get(first, v___flushed).AsBool());
        EXPECT_TRUE(Cached(first));
    }
    // The text is laid out as its string form; the id is kept as it came.
    kvl::Value five = Fetch(5);
    EXPECT_EQ(Text(Get(five, v___text)), "5");
    EXPECT_EQ(Text(Get(five, v___cache_name)), "5:default");
    EXPECT_EQ(Get(Fetch("Hello"_k, 3), v___unique_id).AsReal(), 3);
    EXPECT_EQ(Text(Get(Fetch(kvl::Value()), v___cache_name)), "undefined:default");
    EXPECT_EQ(Text(Get(Fetch("a:b"_k), v___cache_name)), "a\\:b:default");

    // What one caller sets, the next fetch of the frame sees: the same element.
    kvl::Value e = Fetch("shared"_k);
    Set(e, "__blend_alpha", 0.25);
    kvl::Value again = kvl::Global(v_vorozera);
    kvl::Value through = F().CallMethod(again, "shared"_k);
    EXPECT_EQ(through.AsObject(), e.AsObject());
    EXPECT_EQ(Get(through, v___blend_alpha).AsReal(), 0.25);

    // After a flush a new element comes, and the flushed one never again.
    F().CallMember(e, v_flush);
    kvl::Value renewed = Fetch("shared"_k);
    EXPECT_NE(renewed.AsObject(), e.AsObject());
    EXPECT_EQ(Get(renewed, v___blend_alpha).AsReal(), 1);
    EXPECT_EQ(Obj(Fetch("shared"_k)), renewed.AsObject());
}

TEST_F(VorozeraCache, AnElementHandedBackInEndsTheGame) {
    kvl::Value e = Fetch("Hello"_k);
    EXPECT_EQ(ErrorOfFetch(e),
              " \nVorozera Deluxe 9.3.5:\nvorozera() should not be used to access/draw text elements\nPlease instead "
              "call the .draw() method on a text element e.g. vorozera(\"text\").draw(x, y);\n ");
    // Another struct is only a text.
    kvl::Value other = F().Struct(v_name, 1);
    EXPECT_EQ(ErrorOfFetch(other), "");
}

TEST_F(VorozeraCache, TypeTestTypistAndTheRemovedFunction) {
    struct Case {
        const char* what;
        kvl::Value value;
        bool element;
    } cases[] = {
        {"an element", Fetch("Hello"_k), true},
        {"a string", "Hello"_k, false},
        {"undefined", kvl::Value(), false},
        {"an empty struct", kvl::NewStruct(), false},
        {"a typist", Call(kvl_Script_vorozera_typist), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Call(kvl_Script_vorozera_is_text_element, c.value).AsBool(), c.element);
    }

    // A typist reveals glyph by glyph unless asked for lines; the flag is kept as given.
    for (const kvl::Value& flag : {kvl::Value(), kvl::Value(false)}) {
        kvl::Value typist = F().CallMethod(kvl::Global(v_vorozera_typist), flag);
        EXPECT_EQ(Text(Builtin("instanceof", typist)), "__vorozera_class_typist");
        EXPECT_EQ(Get(typist, v___per_line).Kind(), uint32_t(KIND_BOOL));
        EXPECT_FALSE(Get(typist, v___per_line).AsBool());
    }
    EXPECT_TRUE(Get(Call(kvl_Script_vorozera_typist, true), v___per_line).AsBool());
    EXPECT_EQ(Get(Call(kvl_Script_vorozera_typist, 2), v___per_line).AsReal(), 2);

    EXPECT_EQ(ErrorOf(kvl_Script_vorozera_msdf_thickness_offset, 1),
              " \nVorozera Deluxe 9.3.5:\nvorozera_msdf_thickness_offset(), and MSDF fonts as a whole, have been "
              "removed from Vorozera\nInstead, please use Korvane's native SDF fonts\n ");
}

// ---- the tick ----------------------------------------------------------------------------------------

TEST_F(VorozeraCache, TheTimeSourceTicksOnceAFrame) {
    // With nothing cached a tick only counts the frame; the first one also
    // asks for the animation properties to go to the shader again.
    kvl::Value state = State();
    Set(state, "__shader_anim_desync", false);
    const double before = Frames();
    TimeSource_FramePass(16666);
    EXPECT_EQ(Frames(), before + 1);
    EXPECT_TRUE(Get(state, v___shader_anim_desync).AsBool());
    EXPECT_TRUE(Get(state, v___shader_anim_desync_to_default).AsBool());
    for (const CodeLinkVarRef* list : {&v___ecache_array, &v___ecache_weak_array, &v___ecache_name_array,
                                       &v___mcache_name_array, &v___gc_vbuff_refs, &v___gc_grid_refs})
        EXPECT_EQ(Length(Cache(*list)), 0);
    TimeSource_FramePass(16666);
    EXPECT_EQ(Frames(), before + 2);

    // The pause watch: only a change of the system's pause asks again.
    Replace("os_is_paused", PausedStandIn);
    Set(state, "__shader_anim_desync", false);
    Set(state, "__shader_anim_desync_to_default", false);
    Tick();
    EXPECT_FALSE(Get(state, v___shader_anim_desync).AsBool());
    g_paused = 1;
    Tick();
    EXPECT_TRUE(Get(state, v___shader_anim_desync).AsBool());
    EXPECT_TRUE(Get(state, v___shader_anim_desync_to_default).AsBool());
    Set(state, "__shader_anim_desync", false);
    Tick();
    EXPECT_FALSE(Get(state, v___shader_anim_desync).AsBool());
}

TEST_F(VorozeraCache, AnElementNotDrawnForTenFramesExpires) {
    kvl::Value e = Fetch("Hello"_k);
    Set(e, "__last_drawn", 100);
    SetFrames(99);
    // Fetching it is no use: only a draw keeps it.
    for (int frame = 100; frame <= 110; ++frame) {
        Tick();
        EXPECT_EQ(Obj(Fetch("Hello"_k)), e.AsObject());
    }
    EXPECT_EQ(Frames(), 110);
    EXPECT_TRUE(Cached(e));
    EXPECT_EQ(Obj(Fetch("Hello"_k)), e.AsObject());
    Tick();
    EXPECT_FALSE(Cached(e));
    EXPECT_TRUE(Builtin("variable_struct_get", Cache(v___ecache_dict), "Hello:default"_k).IsUndefined());
    // A new element in its place; the old one is not flushed, only uncached.
    kvl::Value renewed = Fetch("Hello"_k);
    EXPECT_NE(renewed.AsObject(), e.AsObject());
    EXPECT_FALSE(Get(e, v___flushed).AsBool());
    EXPECT_FALSE(F().CallMember(e, v___get_model, true).IsUndefined());
    EXPECT_EQ(Get(renewed, v___last_drawn).AsReal(), 111);
}

TEST_F(VorozeraCache, EachListIsWalkedBySquareRootBudgets) {
    // Expired elements leave one an examination: 20 give 5 a tick (then 15
    // give 4), 5 give 3.
    struct Case {
        int elements;
        std::vector<double> left;
    } cases[] = {{20, {15, 11, 7, 4, 1, 0}}, {5, {2, 0}}, {1, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        for (int i = 0; i < c.elements; ++i) Unheld("e", i);
        SetFrames(Frames() + 20);
        for (double left : c.left) {
            Tick();
            EXPECT_EQ(Length(Cache(v___ecache_array)), left);
        }
    }
    // An element fetched again keeps its place while it is drawn.
    kvl::Value kept = Fetch("kept"_k);
    for (int i = 0; i < 30; ++i) {
        Set(kept, "__last_drawn", Frames());
        Tick();
    }
    EXPECT_TRUE(Cached(kept));
}

TEST_F(VorozeraCache, DeadNamesArePruned) {
    // A name made twice (an element remade under it) stays while the newer
    // element lives; both copies go once it is gone.
    kvl::Value names = Cache(v___ecache_name_array);
    kvl::Value older = Fetch("twice"_k);
    Set(older, "__last_drawn", 1e9);
    Unheld("twice");
    for (int i = 0; i < 5; ++i) Tick();
    std::vector<std::string> now;
    for (double i = 0; i < Length(names); ++i) now.push_back(Text(kvl::At(names, i)));
    EXPECT_EQ(now, (std::vector<std::string>{"twice:default", "twice:default"}));
    kvl::Value newer = Fetch("twice"_k);
    F().CallMember(newer, v_flush);
    newer = kvl::Value();
    Tick();
    EXPECT_EQ(Length(names), 0);
    // The weak list loses a dead entry a tick.
    kvl::Value weak = Cache(v___ecache_weak_array);
    const double entries = Length(weak);
    older = kvl::Value();
    GC_CollectFull();
    for (double i = 0; i < entries; ++i) Tick();
    EXPECT_EQ(Length(weak), 0);

    // Models' names the same way, once their model is gone.
    kvl::Value e = Fetch("modelled"_k);
    F().CallMember(e, v___get_model, true);
    kvl::Value modelNames = Cache(v___mcache_name_array);
    EXPECT_EQ(Length(modelNames), 1);
    Tick();
    EXPECT_EQ(Length(modelNames), 1);
    F().CallMember(Get(e, v___model), v___flush);
    Tick();
    EXPECT_EQ(Length(modelNames), 0);
}

TEST_F(VorozeraCache, BuffersAndGridsOfCollectedPagesAreFreedAFewATick) {
    Replace("vertex_delete_buffer", RecordVertexDelete);
    kvl::Value refs = Cache(v___gc_vbuff_refs), ids = Cache(v___gc_vbuff_ids);
    kvl::Value gridRefs = Cache(v___gc_grid_refs), gridIds = Cache(v___gc_grid_ids);
    // The live page: one of a cached element's model (a blank text, so that
    // the page holds no buffer of its own).
    kvl::Value element = Fetch(" "_k);
    Set(element, "__last_drawn", 1e9);
    kvl::Value livePage = Page(F().CallMember(element, v___get_model, true), 0);
    std::vector<double> grids;
    {
        // Twelve pages the collector takes and the live one.
        kvl::Frame inner(global_, global_, "pages");
        for (int i = 0; i < 13; ++i) {
            kvl::Value page = i == 6 ? livePage : kvl::NewStruct();
            kvl::Value weak = inner.Call(b_weak_ref_create, page);
            inner.Call(b_array_push, refs, weak);
            inner.Call(b_array_push, ids, 500 + i);
            kvl::Value grid = inner.Call(b_ds_grid_create, 1, 1);
            grids.push_back(grid.AsReal());
            weak = inner.Call(b_weak_ref_create, page);
            inner.Call(b_array_push, gridRefs, weak);
            inner.Call(b_array_push, gridIds, grid);
        }
    }
    GC_CollectFull();
    Tick();  // ceil(sqrt(13)) = 4 examined
    EXPECT_EQ(g_deletedBuffers, (std::vector<double>{512, 511, 510, 509}));
    EXPECT_EQ(Length(refs), 9);
    EXPECT_EQ(Length(gridIds), 9);
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_EQ(Length(refs), 1);
    EXPECT_EQ(kvl::At(ids, 0).AsReal(), 506);
    EXPECT_EQ(Length(gridIds), 1);
    for (size_t i = 0; i < grids.size(); ++i)
        EXPECT_EQ(Builtin("ds_exists", grids[i], 5).AsBool(), i == 6) << i;
    EXPECT_EQ(g_deletedBuffers.size(), 12u);
}

// ---- flush and refresh everything ----------------------------------------------------------------

TEST_F(VorozeraCache, FlushEverythingEmptiesTheCachesAndFreesEveryBuffer) {
    Replace("vertex_delete_buffer", RecordVertexDelete);
    kvl::Value cached = Fetch("cached"_k);
    Set(cached, "__last_drawn", 1e9);
    kvl::Value model = F().CallMember(cached, v___get_model, true);
    // The model's own page buffer waits in the list already.
    ASSERT_EQ(Length(Cache(v___gc_vbuff_ids)), 1);
    const double own = kvl::At(Cache(v___gc_vbuff_ids), 0).AsReal();
    // An element that expired but that a script still holds.
    kvl::Value held = Fetch("held"_k);
    SetFrames(Frames() + 20);
    for (int i = 0; i < 3; ++i) Tick();
    ASSERT_FALSE(Cached(held));
    ASSERT_TRUE(Cached(cached));
    kvl::Value page = kvl::NewStruct();
    kvl::Value grid = Builtin("ds_grid_create", 1, 1);
    Builtin("array_push", Cache(v___gc_vbuff_refs), Builtin("weak_ref_create", page));
    Builtin("array_push", Cache(v___gc_vbuff_ids), 77);
    Builtin("array_push", Cache(v___gc_grid_refs), Builtin("weak_ref_create", page));
    Builtin("array_push", Cache(v___gc_grid_ids), grid);
    const double weakEntries = Length(Cache(v___ecache_weak_array));

    EXPECT_TRUE(Call(kvl_Script_vorozera_flush_everything).IsUndefined());
    for (const CodeLinkVarRef* list : {&v___ecache_array, &v___ecache_name_array, &v___mcache_name_array,
                                       &v___gc_vbuff_refs, &v___gc_vbuff_ids, &v___gc_grid_refs, &v___gc_grid_ids})
        EXPECT_EQ(Length(Cache(*list)), 0);
    EXPECT_EQ(Builtin("variable_struct_names_count", Cache(v___ecache_dict)).AsReal(), 0);
    EXPECT_EQ(Builtin("variable_struct_names_count", Cache(v___mcache_dict)).AsReal(), 0);
    EXPECT_EQ(Length(Cache(v___ecache_weak_array)), weakEntries);
    EXPECT_EQ(g_deletedBuffers, (std::vector<double>{own, 77}));
    EXPECT_FALSE(Builtin("ds_exists", grid, 5).AsBool());
    // Nothing draws from what was freed: every element alive is flushed, the
    // held one too, and so is the model.
    EXPECT_TRUE(Get(cached, v___flushed).AsBool());
    EXPECT_TRUE(Get(held, v___flushed).AsBool());
    EXPECT_TRUE(Get(model, v___flushed).AsBool());
    EXPECT_TRUE(F().CallMember(held, v___get_model, true).IsUndefined());
    EXPECT_NE(Obj(Fetch("cached"_k)), cached.AsObject());
}

TEST_F(VorozeraCache, RefreshEverythingRebuildsEveryLiveElement) {
    kvl::Value first = Fetch("first"_k);
    Unheld("second");
    kvl::Value third = Fetch("third"_k);
    kvl::Value firstModel = F().CallMember(first, v___get_model, true);
    kvl::Value thirdModel = F().CallMember(third, v___get_model, true);
    // The second element dies: out of the cache, collected.
    kvl::Value second = Fetch("second"_k);
    F().CallMember(second, v_flush);
    second = kvl::Value();
    GC_CollectFull();
    kvl::Value weak = Cache(v___ecache_weak_array);
    ASSERT_EQ(Length(weak), 3);
    Call(kvl_Script_vorozera_refresh_everything);
    EXPECT_EQ(Length(weak), 2);
    EXPECT_TRUE(Get(firstModel, v___flushed).AsBool());
    EXPECT_TRUE(Get(thirdModel, v___flushed).AsBool());
    EXPECT_NE(Obj(Get(first, v___model)), firstModel.AsObject());
    EXPECT_NE(Obj(Get(third, v___model)), thirdModel.AsObject());
}

// ---- the null element ----------------------------------------------------------------------------

TEST_F(VorozeraCache, TheNullElementEndsAChain) {
    const std::string message =
        " \nVorozera Deluxe 9.3.5:\nCannot call text element methods using the result from .draw()\nThis can occur "
        "in two situations:\n  1. vorozera().draw().method();\n  2. t = vorozera().draw(); t.method()\n\nInstead "
        "use:\n  1. vorozera().method().draw();\n  2. t = vorozera(); t.method(); t.draw();\n ";
    kvl::Value null = F().CallMember(Fetch("Hello"_k), v_build, true);
    EXPECT_EQ(Text(Builtin("instanceof", null)), "__vorozera_class_null_element");
    EXPECT_EQ(Builtin("variable_struct_names_count", null).AsReal(), 0);
    // Every element's build hands back the one null element.
    EXPECT_EQ(Obj(F().CallMember(Fetch("World"_k), v_build)), null.AsObject());
    EXPECT_EQ(Obj(F().CallMember(Fetch("World"_k), v_build)), null.AsObject());

    auto errorOf = [&](const kvl::Value& target, const CodeLinkVarRef& method, bool arguments) -> std::string {
        try {
            if (arguments) F().CallMember(target, method, 1, "two"_k, kvl::Value());
            else F().CallMember(target, method);
        } catch (const kvl::Exception& e) {
            return Message(e.value);
        }
        return "<none>";
    };
    for (const CodeLinkVarRef* method : {&v_get_width, &v_page, &v_typewriter_in, &v_draw, &v_build, &v___error})
        for (bool arguments : {false, true}) EXPECT_EQ(errorOf(null, *method, arguments), message);
    for (const CodeLinkVarRef* quiet : {&v_region_detect, &v_region_set_active})
        EXPECT_TRUE(F().CallMember(null, *quiet, 10, 20).IsUndefined());
    // Names of the element it does not have are no members: the runtime's
    // own error, not the message.
    for (const CodeLinkVarRef* missing : {&v_refresh, &v_region_clear}) {
        const std::string error = errorOf(null, *missing, false);
        EXPECT_NE(error, message);
        EXPECT_NE(error, "<none>");
    }

    // The members are bound once, in the statics: 84 of them.
    kvl::Value statics = Builtin("static_get", null);
    EXPECT_EQ(Builtin("variable_struct_names_count", statics).AsReal(), 84);
    kvl::Value another = F().New(r___vorozera_class_null_element);
    EXPECT_NE(another.AsObject(), null.AsObject());
    EXPECT_EQ(Obj(Builtin("static_get", another)), statics.AsObject());
    EXPECT_EQ(errorOf(another, v_get_typewriter_pos, false), message);
}

}  // namespace
