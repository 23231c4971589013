// The asset builtin family: its registration order, name lookup across the
// tables, tags, the script, path, timeline, object, room and tile-set
// builtins on a small world built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/audio_device/audio_device.h"
#include "runner/audio/audio_interface.h"
#include "runner/base/asset.h"
#include "runner/base/asset_tags.h"
#include "runner/builtins/value_functions.h"
#include "runner/code/compiled_runtime.h"
#include "runner/core/array.h"
#include "runner/core/reftype.h"
#include "runner/room/background.h"
#include "runner/room/room.h"
#include "runner/run/asset_functions.h"
#include "runner/run/asset_table_functions.h"
#include "runner/run/main_entry.h"
#include "runner/run/resource_functions.h"
#include "runner/world/object.h"
#include "runner/world/path.h"
#include "runner/world/timeline.h"
#include "zzal/zzal.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/stack_fill.h"
#include "world/world_fixture.h"

namespace {

TEST(ResourceFunctionsRegistration, EveryNameInItsPlaceWithItsCount) {
    // The first and last of each family, and the places between families.
    struct Place {
        size_t at;
        const char* name;
        int32_t count;
    };
    const Place places[] = {
        {0, "sprite_exists", 1},           {15, "font_set_cache_size", 2},     {42, "texture_is_ready", 1},
        {56, "font_exists", 1},           {72, "script_exists", 1},           {75, "script_execute_ext", -1},
        {76, "path_exists", 1},           {107, "path_shift", 3},            {108, "timeline_exists", 1},
        {117, "object_exists", 1},        {132, "room_exists", 1},           {139, "room_set_background_colour", 3},
        {149, "room_set_camera", 3},      {150, "asset_get_index", 1},       {152, "asset_get_ids", 1},
        {184, "layer_fx_is_enabled", 1},  {185, "tag_get_asset_ids", 2},      {192, "asset_clear_tags", 1},
    };
    const auto order = ResourceFunctions_Order();
    ASSERT_EQ(order.size(), 193u);
    for (const Place& p : places) {
        EXPECT_STREQ(order[p.at].name, p.name) << p.at;
        EXPECT_EQ(order[p.at].argCount, p.count) << p.name;
    }
    std::set<std::string> names;
    for (const auto& n : order) EXPECT_TRUE(names.insert(n.name).second) << n.name << " twice";

    // Every builtin a family gives has the count the order says, and every
    // name of the order is given by some family.
    std::set<std::string> given;
    for (const auto& family : ResourceFunctions_Families()) {
        for (const BuiltinFunctionEntry& b : family) {
            given.insert(b.name);
            for (const auto& n : order) {
                if (std::strcmp(n.name, b.name) == 0) {
                    EXPECT_EQ(b.argCount, n.argCount) << b.name;
                }
            }
        }
    }
    for (const auto& n : order) EXPECT_EQ(given.count(n.name), 1u) << n.name;

    // Registered, the built ones follow each other in the order's sequence.
    RuntimeState_Reset();
    InitKVLFunctions();
    int32_t previous = -1;
    for (const auto& n : order) {
        int32_t id = -1;
        if (!given.count(n.name)) continue;
        ASSERT_TRUE(Function_Find(n.name, &id)) << n.name;
        if (previous >= 0) {
            EXPECT_EQ(id, previous + 1) << n.name;
        }
        previous = id;
    }
    for (const char* late : {"tileset_get_info", "tileset_get_name", "font_enable_sdf"}) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(late, &id)) << late;
    }
    RuntimeState_Reset();
}

// ---- lookups by name ----

const char* Named(const char* const* table, int32_t n, int32_t index) {
    return index >= 0 && index < n ? table[index] : nullptr;
}
const char* const kObjects[] = {"o_player"};
const char* const kSprites[] = {"spr_a", "shared"};
const char* const kRooms[] = {"rm_a", "shared", "o_player"};
int32_t FindIn(const char* const* table, int32_t n, const char* name) {
    for (int32_t i = 0; i < n; ++i) {
        if (std::strcmp(table[i], name) == 0) return i;
    }
    return -1;
}

TEST(AssetLookup, TheFirstTableInOrderWinsAndNamesCompareWhole) {
    Asset_ClearLookups();
    Asset_SetLookup(ASSET_OBJECT, {[](int32_t i) { return Named(kObjects, 1, i); },
                                   [](const char* s) { return FindIn(kObjects, 1, s); }});
    Asset_SetLookup(ASSET_SPRITE, {[](int32_t i) { return Named(kSprites, 2, i); },
                                   [](const char* s) { return FindIn(kSprites, 2, s); }});
    Asset_SetLookup(ASSET_ROOM, {[](int32_t i) { return Named(kRooms, 3, i); },
                                 [](const char* s) { return FindIn(kRooms, 3, s); }});
    struct Case {
        const char* name;
        int32_t index, kind;
    } cases[] = {
        {"shared", 1, ASSET_SPRITE},  // a sprite before a room
        {"o_player", 0, ASSET_OBJECT},
        {"rm_a", 0, ASSET_ROOM},
        {"rm_", -1, 99},
        {"spr_a ", -1, 99},
    };
    for (const Case& c : cases) {
        int32_t kind = 99;
        EXPECT_EQ(Asset_FindByName(c.name, &kind), c.index) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    EXPECT_STREQ(Asset_GetName(2, ASSET_ROOM), "o_player");
    EXPECT_EQ(Asset_GetName(-1, ASSET_ROOM), nullptr);
    EXPECT_EQ(Asset_GetName(0, ASSET_TILEMAP), nullptr);
    EXPECT_EQ(Asset_GetName(3, ASSET_ROOM), nullptr);
    EXPECT_STREQ(Asset_KindName(ASSET_ANIMCURVE), "animation curve");
    EXPECT_STREQ(Asset_KindName(12), "unknown");
    EXPECT_STREQ(Asset_KindName(14), "unknown");
    int32_t kind = 7;
    EXPECT_EQ(Asset_FromReferencePayload(RefValue_Make(0x100000D, 4), &kind), 4);
    EXPECT_EQ(kind, ASSET_TILESET);
    EXPECT_EQ(Asset_FromReferencePayload(RefValue_Make(0x100000E, 4), &kind), -1);
    EXPECT_EQ(Asset_FromReferencePayload(RefValue_Make(REFTYPE_DS_MAP, 4), &kind), -1);
    EXPECT_EQ(kind, ASSET_TILESET);
    Asset_ClearLookups();
}

// ---- the tag store ----

TEST(TagStore, AddRemoveQueryAndWalk) {
    TagManager::Clear();
    const char* ab[] = {"a", "b"};
    const char* b[] = {"b"};
    const char* unknown[] = {"zz"};
    const char* aUnknown[] = {"a", "zz"};
    EXPECT_FALSE(TagManager::AddTags(-1, 1, ab, 2));
    EXPECT_TRUE(TagManager::AddTags(3, 1, ab, 2));
    EXPECT_FALSE(TagManager::AddTags(3, 1, b, 1)) << "already carried";
    EXPECT_TRUE(TagManager::AddTags(5, 3, b, 1));
    struct Query {
        int32_t index, kind;
        const char* const* names;
        int32_t count;
        bool all, expected;
    } queries[] = {
        {3, 1, ab, 2, true, true},       {3, 1, aUnknown, 2, true, false}, {3, 1, aUnknown, 2, false, true},
        {3, 1, unknown, 1, false, false}, {3, 1, nullptr, 0, true, true},  {3, 1, nullptr, 0, false, false},
        {4, 1, ab, 2, false, false},     {5, 3, ab, 2, true, false},       {5, 3, ab, 2, false, true},
    };
    for (const Query& q : queries)
        EXPECT_EQ(TagManager::HasTag(q.index, q.kind, q.names, q.count, q.all), q.expected)
            << q.index << "/" << q.kind << " all " << q.all;
    std::vector<TaggedAsset> found;
    TagManager::GetAssets(b, 1, -1, &found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].index, 3);
    EXPECT_EQ(found[1].kind, 3);
    TagManager::GetAssets(ab, 2, 1, &found);
    ASSERT_EQ(found.size(), 1u) << "once, though it carries both";
    TagManager::GetAssets(unknown, 1, -1, &found);
    EXPECT_TRUE(found.empty());
    // Removing moves the last tag into the gap.
    const char* more[] = {"c", "d"};
    TagManager::AddTags(3, 1, more, 2);
    const char* a[] = {"a"};
    EXPECT_TRUE(TagManager::RemoveTags(3, 1, a, 1));
    EXPECT_FALSE(TagManager::RemoveTags(3, 1, a, 1));
    std::vector<const char*> tags;
    ASSERT_TRUE(TagManager::GetTags(3, 1, &tags));
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_STREQ(tags[0], "d");
    EXPECT_TRUE(TagManager::ClearTags(3, 1));
    EXPECT_FALSE(TagManager::ClearTags(9, 1));
    EXPECT_TRUE(TagManager::HasTag(3, 1, nullptr, 0, true)) << "an empty list is still a list";
    TagManager::Clear();
}

// ---- builtins on a small world ----

class ResourceBuiltins : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ValueFunctions_Register();
        ResourceFunctions_Register();
        for (const BuiltinFunctionEntry& f : TilesetFunctions_Builtins()) Function_Add(f.name, f.function, f.argCount, 1);
        AssetFunctions_InstallLookups();
        TimeLine_Init();
        TagManager::Clear();
    }
    void TearDown() override {
        Audio_Reset();
        AudioDevice_SetFactory(nullptr, nullptr);
        TagManager::Clear();
        TimeLine_Free();
        Background_Clear();
        Asset_ClearLookups();
        WorldTest::TearDown();
    }
    // Calls, then releases the arguments.
    static HeldValue Call(const char* name, std::vector<RValue> args) {
        HeldValue v = CallBuiltin(name, args);
        for (RValue& a : args) RValue_Release(&a);
        return v;
    }
    static std::string Text(const char* name, std::vector<RValue> args) { return TextOf(Call(name, std::move(args))); }
    // The message a call raises ("" for none), the arguments released.
    static std::string Raised(const char* name, std::vector<RValue> args) {
        const std::string message = RaisedMessage([&] { CallBuiltin(name, args); });
        for (RValue& a : args) RValue_Release(&a);
        return message;
    }
    static RValue Ref(int32_t type, int32_t index) {
        RValue v{};
        RValue_InitRef(&v, type, index);
        return v;
    }
    static RValue Array(std::vector<RValue> elements) {
        RValue v{};
        ArrayRecord* a = RValue_NewOwnedArray(&v);
        for (RValue& e : elements) {
            ArrayRecord_Append(a, &e);
            RValue_Release(&e);
        }
        return v;
    }
};

TEST_F(ResourceBuiltins, TilesetInfoListsAnimatedTilesAndDropsNothingItDoesNotHold) {
    // Four tiles of three frames: 0 shows nothing, 1 stands still, 2 and 3 animate.
    static const uint32_t frames[4][3] = {{0, 0, 0}, {1, 1, 1}, {2, 3, 1}, {3, 1, 2}};
    auto* b = new CBackground();
    b->tileWidth = b->tileHeight = 8;
    b->tileColumns = 4;
    b->tileCount = 4;
    b->frameCount = 3;
    b->frameLength = 100000;
    b->frames = reinterpret_cast<const uint8_t*>(frames);
    const int32_t index = Background_Add(b, "ts_anim");

    BuiltinFunction getInfo = nullptr;
    for (const BuiltinFunctionEntry& f : TilesetFunctions_Builtins())
        if (std::strcmp(f.name, "tileset_get_info") == 0) getInfo = f.function;
    ASSERT_NE(getInfo, nullptr);
    // A string held several times over, so that a stray release shows as a
    // count one short instead of freeing it.
    HeldValue bystander = Str("bystander");
    std::vector<HeldValue> holders(4);
    for (HeldValue& h : holders) RValue_Assign(&h, &bystander);
    const int32_t held = bystander.str->refCount;
    for (size_t phase : {size_t(0), size_t(8)}) {
        RValue arg = Real(index);
        HeldValue info;
        // Called straight after the stack is filled, as nothing else runs between.
        LeaveStringsOnStack(bystander.str, phase);
        getInfo(info, nullptr, nullptr, 1, &arg);
        EXPECT_EQ(bystander.str->refCount, held) << "phase " << phase;
        const std::string text = TextOf(info);
        for (const char* part : {"tile_width : 8,", "tile_height : 8,", "frames : { 2 : [ 2,3,1 ], 3 : [ 3,1,2 ] }"})
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        // Each frame list is held by the struct alone.
        const RValue* framesValue = info.obj->FindSlot(Variable_FindId("frames"));
        ASSERT_NE(framesValue, nullptr);
        for (const char* key : {"2", "3"}) {
            const RValue* list = framesValue->obj->FindSlot(Variable_FindId(key));
            ASSERT_NE(list, nullptr) << key;
            ASSERT_EQ(RValue_GetKind(list), uint32_t(KIND_ARRAY)) << key;
            if (g_CopyOnWrite) {
                EXPECT_EQ(list->arr->refCount, 1) << key << ", phase " << phase;
            }
        }
    }
}

TEST_F(ResourceBuiltins, AssetIndexTypeAndIdsAcrossKinds) {
    AddObject(0, -1, "o_player");
    Room_Add(new CRoom(), "rm_one");
    Room_Add(new CRoom(), "o_player");
    // Sound 0, "snd_chime", in the running audio library.
    AudioDevice_SetFactory([](const AudioDeviceFormat& s, void*) -> AudioDevice* { return new ManualAudioDevice(s); },
                           nullptr);
    g_RunSettings.audioOn = true;
    int32_t group = -1, sound = -1;
    ASSERT_EQ(ZZAL_GroupCreate("audiogroup_default", "", &group), ZZAL_OK);
    const ZZAL_AudioAssetDesc chime{"snd_chime", nullptr, 101, 1.0f, 0, 0, 1.0f};
    ASSERT_EQ(ZZAL_AudioCreate(&chime, &sound), ZZAL_OK);
    Audio_Init();
    struct Case {
        const char* call;
        std::vector<RValue> args;
        const char* expected;
    } cases[] = {
        {"asset_get_index", {Str("rm_one")}, "ref room rm_one"},
        {"asset_get_index", {Str("o_player")}, "ref object o_player"},  // objects before rooms
        {"asset_get_index", {Str("nothing")}, "-1"},
        {"asset_get_index", {Ref(REFTYPE_ROOM, 1)}, "1"},  // a reference gives its plain index
        {"asset_get_index", {Ref(REFTYPE_DS_MAP, 1)}, "-1"},
        {"asset_get_type", {Str("array_length")}, "5"},  // a builtin function is a script
        {"asset_get_type", {Str("@@string@@")}, "-1"},
        {"asset_get_type", {Ref(REFTYPE_ROOM, 0)}, "3"},
        {"asset_get_index", {Str("snd_chime")}, "ref sound snd_chime"},
        {"asset_get_type", {Str("snd_chime")}, "2"},
        {"asset_get_ids", {Real(2)}, "[ ref sound snd_chime ]"},
        {"asset_get_ids", {Real(3)}, "[ ref room rm_one,ref room o_player ]"},
        {"asset_get_ids", {Real(12)}, "[  ]"},
        {"asset_get_ids", {Real(-1)}, "[  ]"},
    };
    for (Case& c : cases) EXPECT_EQ(Text(c.call, std::move(c.args)), c.expected) << c.call << " -> " << c.expected;
}

// Names added, renamed and deleted while the game runs are found (or no
// longer found) at once.
TEST_F(ResourceBuiltins, AssetIndexFollowsTheTablesAtRunTime) {
    CObject* player = AddObject(0, -1, "o_player");
    const auto index = [](const HeldValue& v) {
        return RValue_GetKind(&v) == KIND_REF ? RefValue_Index(v.i64) : int32_t(v.real);
    };
    HeldValue room = Call("room_add", {}), path = Call("path_add", {}), kept = Call("path_add", {}),
              timeline = Call("timeline_add", {});
    const std::string roomName = "__newroom" + std::to_string(index(room)),
                      pathName = "__newpath" + std::to_string(index(path)),
                      keptName = "__newpath" + std::to_string(index(kept)),
                      timelineName = "__newtimeline" + std::to_string(index(timeline));
    EXPECT_EQ(Text("asset_get_index", {Str(roomName.c_str())}), "ref room " + roomName);
    EXPECT_EQ(Text("asset_get_index", {Str(pathName.c_str())}), "ref path " + pathName);
    EXPECT_EQ(Text("asset_get_index", {Str(timelineName.c_str())}), "ref timeline " + timelineName);

    EXPECT_EQ(Raised("path_delete", {path}), "");
    EXPECT_EQ(Raised("timeline_delete", {timeline}), "");
    player->SetName("o_hero");
    struct Case {
        std::string name, expected;
    } const cases[] = {
        {pathName, "-1"},
        {keptName, "ref path " + keptName},
        {timelineName, "-1"},
        {"o_player", "-1"},
        {"o_hero", "ref object o_hero"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text("asset_get_index", {Str(c.name.c_str())}), c.expected) << c.name;
}

TEST_F(ResourceBuiltins, TagBuiltinsResolveTheAssetAndCheckTheirArguments) {
    Room_Add(new CRoom(), "rm_one");
    EXPECT_EQ(Text("asset_add_tags", {Str("rm_one"), Str("boss")}), "1");
    EXPECT_EQ(Text("asset_add_tags", {Real(0), Str("boss"), Real(3)}), "0") << "the same asset by index";
    EXPECT_EQ(Text("asset_get_tags", {Ref(REFTYPE_ROOM, 0)}), "[ \"boss\" ]");
    EXPECT_EQ(Text("asset_has_tags", {Str("rm_one"), Array({Str("boss"), Real(1)})}), "1");
    EXPECT_EQ(Text("asset_has_any_tag", {Str("rm_one"), Array({Real(1)})}), "0") << "no strings at all";
    EXPECT_EQ(Text("tag_get_assets", {Str("boss")}), "[ \"rm_one\" ]");
    EXPECT_EQ(Text("tag_get_asset_ids", {Str("boss"), Real(3)}), "[ ref room rm_one ]");
    EXPECT_EQ(Text("tag_get_asset_ids", {Str("boss"), Real(1)}), "[  ]");
    {
        ConsoleCapture capture;
        EXPECT_EQ(Text("asset_remove_tags", {Str("rm_one"), Array({})}), "0");
        EXPECT_TRUE(capture.contains("asset_remove_tags: array parameter 2 invalid")) << capture.all();
        EXPECT_EQ(Text("asset_has_tags", {Str("rm_one"), Real(4)}), "0");
        EXPECT_TRUE(capture.contains("asset_has_tag: parameter 2 should be string or array of strings"));
    }
    struct Case {
        const char* call;
        std::vector<RValue> args;
        const char* message;
    } errors[] = {
        {"asset_add_tags", {Real(0), Str("x")}, "asset_add_tags() - asset type argument is required for numeric asset indexes"},
        {"asset_clear_tags", {Str("rm_one"), Real(0)}, "asset_clear_tags() - asset 'rm_one' is a room, but optional asset type argument specified a object"},
        {"asset_get_tags", {}, "asset_get_tags() - wrong number of arguments"},
        {"tag_get_assets", {Str("a"), Str("b")}, "tag_get_assets() - wrong number of arguments"},
    };
    for (Case& c : errors) EXPECT_EQ(Raised(c.call, std::move(c.args)), c.message) << c.call;
    EXPECT_EQ(Text("asset_clear_tags", {Str("rm_one")}), "1");
}

TEST_F(ResourceBuiltins, ScriptExecuteExtPassesTheSliceItIsGiven) {
    int32_t max = -1;
    ASSERT_TRUE(Function_Find("max", &max));
    auto five = [] { return Array({Real(10), Real(11), Real(12), Real(13), Real(14)}); };
    struct Case {
        std::vector<RValue> args;
        const char* expected;
    } cases[] = {
        {{Real(max), five(), Real(2)}, "14"},
        {{Real(max), five(), Real(1), Real(2)}, "12"},
        {{Real(max), five(), Real(1), Real(99)}, "14"},
    };
    for (Case& c : cases) EXPECT_EQ(Text("script_execute_ext", std::move(c.args)), c.expected);
    struct Error {
        std::vector<RValue> args;
        const char* message;
    } errors[] = {
        {{Real(max), five(), Real(6)}, "array base offset 6 is out of range 0..5"},
        {{Real(max), Real(7)}, "script_execute_ext : argument 2 is not an array"},
        {{Real(100050), five()}, "Trying to execute non-existing script."},
        {{Real(max), five(), Real(5)}, ""},  // nothing passed
        {{Real(max), five(), Real(0), Real(-3)}, ""},  // a negative count passes nothing
    };
    for (Error& e : errors) EXPECT_EQ(Raised("script_execute_ext", std::move(e.args)), e.message);
    EXPECT_EQ(Text("script_execute", {Real(max), Real(3), Real(8)}), "8");
    EXPECT_EQ(Text("script_get_name", {Real(max)}), "max");
    EXPECT_EQ(Text("script_get_name", {Real(99999)}), "<unknown>");
    EXPECT_EQ(Text("script_get_name", {Real(-1)}), "<undefined>");
    EXPECT_EQ(Text("script_exists", {Kind(KIND_UNDEFINED)}), "0");
}

TEST_F(ResourceBuiltins, PathsMadeEditedAndQueried) {
    HeldValue p = Call("path_add", {});
    ASSERT_EQ(RefValue_Type(p.i64), REFTYPE_PATH);
    const RValue path = p;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {100.0, 0.0}})
        EXPECT_EQ(Text("path_add_point", {path, Real(x), Real(y), Real(100)}), "undefined");
    EXPECT_EQ(Text("path_get_length", {path}), "200") << "closed: there and back";
    EXPECT_EQ(Text("path_get_x", {path, Real(0.25)}), "50");
    EXPECT_EQ(Text("path_get_number", {path}), "2");
    EXPECT_EQ(Text("path_get_point_x", {path, Real(2)}), "0") << "one past the points";
    EXPECT_EQ(Text("path_get_name", {path}), "__newpath0");
    HeldValue copy = Call("path_duplicate", {path});
    EXPECT_EQ(RValue_GetKind(&copy), KIND_REAL) << "a plain number";
    EXPECT_EQ(Raised("path_assign", {path, path}), "ERROR: Can not assign a path to itself!");
    EXPECT_EQ(Raised("path_delete", {path}), "");
    EXPECT_EQ(Raised("path_delete", {path}), "Trying to delete non-existing path.");
    EXPECT_EQ(Text("path_exists", {path}), "0");
    EXPECT_EQ(Text("path_get_length", {path}), "-1");
    EXPECT_EQ(Text("path_get_name", {path}), "<undefined>");
}

TEST_F(ResourceBuiltins, TimelineMomentsKeepTheirStepOrder) {
    HeldValue t = Call("timeline_add", {});
    const RValue tl = t;
    EXPECT_EQ(Text("timeline_max_moment", {tl}), "0");
    for (double step : {30, 10, 20, 10}) Text("timeline_moment_add_script", {tl, Real(step), Real(100000)});
    const CTimeLine* line = TimeLine_Find(RefValue_Index(tl.i64));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->GetMomentCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(line->GetMomentTime(i), 10 * (i + 1));
    EXPECT_EQ(Text("timeline_max_moment", {tl}), "30");
    EXPECT_EQ(Text("timeline_delete", {tl}), "1");
    EXPECT_EQ(Text("timeline_size", {tl}), "-1");
    EXPECT_EQ(Text("timeline_max_moment", {tl}), "-1");
    EXPECT_EQ(Raised("timeline_delete", {tl}), "Trying to delete non-existing timeline.");
}

TEST_F(ResourceBuiltins, ObjectsAnswerFlagsReferencesAndAncestry) {
    AddObject(0, -1, "o_base");
    CObject* child = AddObject(1, 0, "o_child");
    g_ObjectCount = 2;
    child->flags |= COBJECT_FLAG_SOLID;
    HeldValue exists = Call("object_exists", {Real(1)});
    EXPECT_EQ(RValue_GetKind(&exists), KIND_BOOL) << "the one flag that is a bool";
    EXPECT_EQ(Text("object_exists", {Kind(KIND_UNDEFINED)}), "0");
    EXPECT_EQ(Text("object_get_solid", {Real(1)}), "1");
    EXPECT_EQ(Text("object_get_parent", {Real(0)}), "ref object -1");
    EXPECT_EQ(Text("object_get_parent", {Real(1)}), "ref object o_base");
    EXPECT_EQ(Text("object_is_ancestor", {Real(1), Real(0)}), "1");
    EXPECT_EQ(Text("object_is_ancestor", {Real(1), Real(1)}), "0");
    Text("object_set_visible", {Real(1), Bool(false)});
    EXPECT_EQ(Text("object_get_visible", {Real(1)}), "0");
    EXPECT_EQ(Text("object_get_name", {Real(7)}), "<undefined>");
}

TEST_F(ResourceBuiltins, RoomInfoListsWhatItIsAskedFor) {
    const int32_t r = Room_Add();
    CRoom* room = Room_Find(r);
    room->views[0].followObject = 100005;
    HeldValue plain = Call("room_get_info", {Real(r), Bool(false), Bool(false), Bool(false)});
    EXPECT_EQ(TextOf(plain),
              "{ width : 640, height : 480, persistent : 0, creationCode : -1, physicsWorld : 0, physicsGravityX : 0, "
              "physicsGravityY : 0, physicsPixToMeters : 0, enableViews : 0, clearViewportBackground : 1 }");
    HeldValue all = Call("room_get_info", {Real(r)});
    const std::string text = TextOf(all);
    EXPECT_NE(text.find("instances : 0"), std::string::npos) << "no entries: the number 0";
    EXPECT_NE(text.find("layers : 0"), std::string::npos);
    // A view following instance 100005: the instance type in the high half.
    EXPECT_NE(text.find("object : 288230380446779045"), std::string::npos) << text;
    EXPECT_NE(text.find("object : 72057598332895231"), std::string::npos) << "no target: 0x1000000, then -1";
    Text("room_instance_add", {Real(r), Real(4.75), Real(8), Real(0)});
    EXPECT_EQ(Room_Find(r)->instanceRecords.size(), 1u);
    EXPECT_EQ(Raised("room_instance_add", {Real(99), Real(0), Real(0), Real(0)}),
              "room_instance_add argument 1 invalid reference to (room) - requested 99 max is 1");
    EXPECT_EQ(Text("room_get_camera", {Real(r), Real(8)}), "-1");
    EXPECT_EQ(Text("room_get_camera", {Real(r), Real(-1)}), "-1");
    EXPECT_EQ(Text("room_get_viewport", {Real(r), Real(9)}), "[ 0,0,0,0,0 ]");
}

}  // namespace
