// The nine-slice settings as scripts see them: six properties read and
// written through the struct machinery, and the settings' life under the
// collector while a sprite links them.
#include <gtest/gtest.h>

#include <string>

#include "code/struct_support.h"
#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/value_objects.h"
#include "runner/sprite/sprite.h"
#include "support/capture.h"
#include "support/values.h"

namespace {

class NineSliceObject : public StructRuntimeTest {
protected:
    void SetUp() override {
        StructRuntimeTest::SetUp();
        Error_SetThrowing(false);
    }

    // A new settings object kept alive by a global variable.
    static CNineSliceData* Kept(const char* name = "kept") {
        auto* n = new CNineSliceData();
        GC_GetGlobalObject()->AddObjectByName(name, n);
        return n;
    }
    static RValue* Accessor(CNineSliceData* n, const char* property) {
        RValue* cell = n->prototype ? n->prototype->FindVarByName(property) : nullptr;
        EXPECT_NE(cell, nullptr) << property;
        return cell;
    }
    // Reads and writes as compiled code does: through the accessor, with the
    // whole-value marker or an index.
    static RValue Read(CNineSliceData* n, const char* property, int32_t index = ARRAY_WHOLE_VALUE_INDEX) {
        RValue out;
        RValue_InitUnset(&out);
        RValue_LoadOrGet(&out, Accessor(n, property), n, index);
        return out;
    }
    static void Write(CNineSliceData* n, const char* property, const RValue& value,
                      int32_t index = ARRAY_WHOLE_VALUE_INDEX) {
        RValue_StoreOrSet(Accessor(n, property), &value, n, index);
    }
    static RValue Array(int32_t n, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0,
                        double f = 0) {
        RValue v;
        RValue_InitUnset(&v);
        RValue_CreateRealArray(&v, n, a, b, c, d, e, f);
        v.flags = 0;
        return v;
    }
    static RValue ArrayOf(ArrayRecord* record) {
        RValue v;
        v.arr = record;
        v.flags = 0;
        v.kind = KIND_ARRAY;
        return v;
    }
    // The error raised since the last call, "" for none; clears it.
    static std::string TakeError() {
        const std::string text = Error_Pending() ? Error_LastText() : "";
        Error_ClearPending();
        return text;
    }
};

TEST_F(NineSliceObject, NewObjectIsANineSliceStructWithDefaults) {
    CNineSliceData* a = Kept("a");
    CNineSliceData* b = Kept("b");
    EXPECT_EQ(a->objectKind, 20);
    EXPECT_STREQ(a->className, "NineSlice");
    ASSERT_NE(a->prototype, nullptr);
    EXPECT_EQ(a->prototype, b->prototype);
    EXPECT_STREQ(a->prototype->className, "NineSlicePrototype");
    EXPECT_EQ(a->left + a->top + a->right + a->bottom, 0);
    EXPECT_FALSE(a->enabled);
    for (int32_t m : a->tileModes) EXPECT_EQ(m, NINESLICE_STRETCH);
    EXPECT_TRUE(a->dirty);
    // The shared prototype survives collections and a restarted collector
    // builds a new one instead of reusing a freed one.
    GC_CollectFull();
    EXPECT_EQ(Read(a, "left").kind, KIND_REAL);
    StructRuntime_Shutdown();
    Restart();
    MakeGlobals();
    StructRuntime_Init();
    CNineSliceData* c = Kept("c");
    EXPECT_EQ(Read(c, "top").real, 0);
}

TEST_F(NineSliceObject, SlicesAndEnabledReadAndWriteAsNumbers) {
    CNineSliceData* n = Kept();
    const char* slices[] = {"left", "top", "right", "bottom"};
    int32_t* fields[] = {&n->left, &n->top, &n->right, &n->bottom};
    for (int i = 0; i < 4; ++i) {
        n->dirty = false;
        Write(n, slices[i], Real(7.9 + i));
        EXPECT_EQ(*fields[i], 7 + i) << slices[i];
        EXPECT_TRUE(n->dirty) << slices[i];
        const RValue got = Read(n, slices[i]);
        EXPECT_EQ(got.kind, KIND_REAL) << slices[i];
        EXPECT_EQ(got.real, 7 + i) << slices[i];
    }
    // The flag reads as a number and leaves the cached geometry valid.
    n->dirty = false;
    Write(n, "enabled", Real(0.7));
    EXPECT_TRUE(n->enabled);
    EXPECT_FALSE(n->dirty);
    RValue got = Read(n, "enabled");
    EXPECT_EQ(got.kind, KIND_REAL);
    EXPECT_EQ(got.real, 1);
    Write(n, "enabled", Real(0));
    got = Read(n, "enabled");
    EXPECT_EQ(got.kind, KIND_REAL);
    EXPECT_EQ(got.real, 0);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(NineSliceObject, IndexingAPropertyThatIsNoArrayIsAnError) {
    CNineSliceData* n = Kept();
    n->left = 3;
    for (const char* p : {"left", "top", "right", "bottom", "enabled"}) {
        Read(n, p, 0);
        EXPECT_EQ(TakeError(), "trying to index a property which is not an array") << p;
        Write(n, p, Real(9), 0);
        EXPECT_EQ(TakeError(), "trying to index a property which is not an array") << p;
    }
    EXPECT_EQ(n->left, 3);
    EXPECT_FALSE(n->enabled);
}

TEST_F(NineSliceObject, TileModesByIndex) {
    CNineSliceData* n = Kept();
    n->tileModes[NINESLICE_TOP] = NINESLICE_MIRROR;
    EXPECT_EQ(Read(n, "tilemode", NINESLICE_TOP).real, NINESLICE_MIRROR);
    // An element is stored as given, even a mode the drawing does not know.
    n->dirty = false;
    ConsoleCapture console;
    Write(n, "tilemode", Real(7), NINESLICE_CENTRE);
    EXPECT_EQ(n->tileModes[NINESLICE_CENTRE], 7);
    EXPECT_TRUE(n->dirty);
    EXPECT_FALSE(console.contains("Invalid mode"));
    EXPECT_EQ(TakeError(), "");
    for (int32_t index : {-1, 5}) {
        const std::string expected = "trying to access index " + std::to_string(index) + " from an array with 5 elements";
        Read(n, "tilemode", index);
        EXPECT_EQ(TakeError(), expected);
        Write(n, "tilemode", Real(1), index);
        EXPECT_EQ(TakeError(), expected);
    }
}

TEST_F(NineSliceObject, TileModesAsAWholeAreACopy) {
    CNineSliceData* n = Kept();
    for (int i = 0; i < 5; ++i) n->tileModes[i] = i;
    RValue first = Read(n, "tilemode");
    RValue second = Read(n, "tilemode");
    ASSERT_EQ(RValue_GetKind(&first), KIND_ARRAY);
    ASSERT_EQ(RValue_ArrayLength(&first), 5);
    EXPECT_NE(first.arr, second.arr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(first.arr->elements[i].real, i);
    first.arr->elements[0].real = 4;
    EXPECT_EQ(n->tileModes[0], 0);
    RValue_Release(&first);
    RValue_Release(&second);
}

TEST_F(NineSliceObject, TileModesAssignedAsAWhole) {
    CNineSliceData* n = Kept();
    struct Case {
        const char* what;
        RValue value;
        const char* error;    // "" for none
        const char* printed;  // "" for nothing
        int32_t modes[5];
        bool dirty;
    };
    ArrayRecord noStorage{};
    noStorage.length = 3;
    Case cases[] = {
        {"five modes", Array(5, 1, 2, 3, 4, 0), "", "", {1, 2, 3, 4, 0}, true},
        {"extra elements ignored", Array(6, 4, 4, 4, 4, 4, 1), "", "", {4, 4, 4, 4, 4}, true},
        {"unknown mode", Array(5, 1, 1, 1, 1, 7), "",
         "Invalid mode (7) passed to tilemode property in nineslice, defaulting to stretch mode", {1, 1, 1, 1, 0},
         true},
        {"negative mode", Array(5, -1, 2, 2, 2, 2), "", "Invalid mode (-1)", {0, 2, 2, 2, 2}, true},
        {"too small", Array(2, 1, 2), "Array passed to tilemode property is too small - should have 5 elements", "",
         {3, 3, 3, 3, 3}, false},
        {"no element storage", ArrayOf(&noStorage),
         "Invalid array passed to tilemode property", "", {3, 3, 3, 3, 3}, false},
        {"not an array", Real(3), "", "", {3, 3, 3, 3, 3}, false},
    };
    for (Case& c : cases) {
        for (int32_t& m : n->tileModes) m = 3;
        n->dirty = false;
        ConsoleCapture console;
        Write(n, "tilemode", c.value);
        EXPECT_EQ(TakeError(), c.error) << c.what;
        if (*c.printed) EXPECT_TRUE(console.contains(c.printed)) << c.what;
        else EXPECT_FALSE(console.contains("Invalid mode")) << c.what;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(n->tileModes[i], c.modes[i]) << c.what << " " << i;
        EXPECT_EQ(n->dirty, c.dirty) << c.what;
        if (c.value.arr != &noStorage) RValue_Release(&c.value);
    }
}

TEST_F(NineSliceObject, ALinkedObjectLivesWithItsSpriteAndScriptsKeepItAfter) {
    auto* sprite = new CSprite();
    // Linked only: the sprite's proxy keeps it through collections.
    auto* n = new CNineSliceData();
    CWeakRef* watch = new CWeakRef();
    GC_GetGlobalObject()->AddObjectByName("watch", watch);
    watch->Bind(n);
    sprite->SetNineSlice(n);
    Sprite_GCProxy* proxy = sprite->gcProxy;
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->objectKind, OBJECT_KIND_CONTAINER);
    EXPECT_TRUE(container->Contains(proxy));
    GC_CollectFull();
    EXPECT_EQ(watch->target, n);
    EXPECT_EQ(sprite->nineSlice, n);

    // Replacing the settings keeps the proxy; the old ones die unreached.
    auto* replacement = new CNineSliceData();
    GC_GetGlobalObject()->AddObjectByName("held", replacement);
    sprite->SetNineSlice(replacement);
    EXPECT_EQ(sprite->gcProxy, proxy);
    GC_CollectFull();
    EXPECT_EQ(watch->target, nullptr);

    // Cleared, the sprite lets go of its proxy; a script still holding the
    // settings keeps them, and they die once it lets go too.
    watch->Bind(replacement);
    sprite->Clear();
    EXPECT_EQ(sprite->nineSlice, nullptr);
    EXPECT_EQ(sprite->gcProxy, nullptr);
    EXPECT_FALSE(container->Contains(proxy));
    GC_CollectFull();
    EXPECT_EQ(watch->target, replacement);
    replacement->left = 5;
    EXPECT_EQ(Read(replacement, "left").real, 5);
    GC_GetGlobalObject()->AddRealByName("held", 0);
    GC_CollectFull();
    EXPECT_EQ(watch->target, nullptr);
    delete sprite;
}

}  // namespace
