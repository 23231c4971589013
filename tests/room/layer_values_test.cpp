// The methods and structs a layer holds (begin and end scripts, the effect)
// under the collector: alive while a layer holds them, a copy of the layer
// holding them on its own, gone once no layer does.
#include <gtest/gtest.h>

#include "code/struct_support.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"

namespace {

RValue* Nothing(ZZObjectBase*, ZZObjectBase*, RValue* result, int32_t, RValue**) { return result; }

class LayerValuesTest : public StructRuntimeTest {
protected:
    void SetUp() override {
        StructRuntimeTest::SetUp();
        LayerManager_Reset();
    }
    void TearDown() override {
        LayerManager_Reset();
        StructRuntimeTest::TearDown();
    }

    // A weak reference to the object, itself kept by a global variable.
    CWeakRef* Watch(ZZObjectBase* target, const char* name) {
        auto* watch = new CWeakRef();
        GC_GetGlobalObject()->AddObjectByName(name, watch);
        watch->Bind(target);
        return watch;
    }
    static RValue NewMethod() {
        RValue v;
        Method_Create(&v, Nothing, nullptr);
        return v;
    }
    static RValue ObjectValue(ZZObjectBase* o) {
        RValue v;
        v.obj = o;
        v.flags = 0;
        v.kind = KIND_OBJECT;
        return v;
    }
};

TEST_F(LayerValuesTest, ALayerKeepsItsScriptsAndEffectAliveUntilItLetsThemGo) {
    CLayer* layer = CLayerPool_Take();
    const RValue begin = NewMethod(), end = NewMethod(), effect = ObjectValue(Struct());
    CWeakRef* beginWatch = Watch(begin.obj, "begin");
    CWeakRef* endWatch = Watch(end.obj, "end");
    CWeakRef* effectWatch = Watch(effect.obj, "effect");
    layer->SetBeginScript(&begin);
    layer->SetEndScript(&end);
    layer->SetFilterEffect(&effect);
    Layer_GCProxy* proxy = layer->gcProxy;
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->objectKind, OBJECT_KIND_CONTAINER);
    EXPECT_TRUE(container->Contains(proxy));
    GC_CollectFull();
    EXPECT_EQ(beginWatch->target, begin.obj);
    EXPECT_EQ(endWatch->target, end.obj);
    EXPECT_EQ(effectWatch->target, effect.obj);

    // A value replaced is no longer kept; the proxy serves the others.
    const RValue none = Real(-1);
    layer->SetEndScript(&none);
    EXPECT_EQ(layer->gcProxy, proxy);
    GC_CollectFull();
    EXPECT_EQ(endWatch->target, nullptr);
    EXPECT_EQ(beginWatch->target, begin.obj);

    // Back in the pool, the layer has let its proxy and its values go.
    CLayerPool_Return(layer);
    EXPECT_EQ(layer->gcProxy, nullptr);
    EXPECT_FALSE(container->Contains(proxy));
    GC_CollectFull();
    EXPECT_EQ(beginWatch->target, nullptr);
    EXPECT_EQ(effectWatch->target, nullptr);
}

// A layer copied into a live room has a proxy of its own: the method outlives
// the definition's layers and goes with the copy's.
TEST_F(LayerValuesTest, ACopiedLayerKeepsTheMethodOnItsOwn) {
    auto* definition = new CRoom();
    auto* live = new CRoom();
    CLayer* source = LayerManager_AddLayer(definition, 0, "fx", LAYER_SPACE_ROOM);
    const RValue begin = NewMethod();
    CWeakRef* watch = Watch(begin.obj, "begin");
    source->SetBeginScript(&begin);
    LayerManager_CopyLayers(live, definition);
    ASSERT_EQ(live->layers.count, 1);
    const CLayer* copy = live->layers.first;
    ASSERT_NE(copy->gcProxy, nullptr);
    EXPECT_NE(copy->gcProxy, source->gcProxy);

    delete definition;
    GC_CollectFull();
    EXPECT_EQ(watch->target, begin.obj);
    delete live;
    GC_CollectFull();
    EXPECT_EQ(watch->target, nullptr);
}

}  // namespace
