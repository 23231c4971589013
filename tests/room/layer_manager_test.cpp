// The layer manager on a small world: the order of layers and of elements,
// placing instances and following their depth, dynamic layers that move,
// merge and go, removal (deferred too), destroying a layer from its own
// instances' Destroy events, and a room's visit: copying a definition, room
// start, room end and UI-space layers carried to the next room.
#include <string>
#include <vector>

#include "runner/code/code_runner.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/data/command_line.h"
#include "runner/data/wad.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room_change_code.h"
#include "runner/run/run_state.h"
#include "runner/world/event.h"
#include "support/capture.h"
#include "support/link_table_builder.h"
#include "world/world_fixture.h"

namespace {

class LayerManagerTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        LayerManager_Reset();
        AddObject(0, -1, "thing");
    }
    void TearDown() override {
        LayerManager_ClearLayers(room_);
        LayerManager_Reset();
        Error_ClearPending();
        WorldTest::TearDown();
    }

    // Layer ids in list order.
    static std::vector<int32_t> LayerIds(const CRoom* room) {
        std::vector<int32_t> ids;
        for (const CLayer* l = room->layers.first; l; l = l->next) ids.push_back(l->id);
        return ids;
    }
    // Element ids in list order.
    static std::vector<int32_t> ElementIds(const CLayer* layer) {
        std::vector<int32_t> ids;
        for (const CLayerElement* e = layer->elements.first; e; e = e->next) ids.push_back(e->id);
        return ids;
    }
    int32_t AddSprite(CRoom* room, CLayer* layer) {
        return LayerManager_AddElement(room, layer, LayerManager_NewSpriteElement(), false);
    }
    int32_t ElementOf(const CInstance* i) {
        CLayerElement** e = room_->instanceElementById.Find(i->id);
        return e ? (*e)->id : -1;
    }
    CInstance* MakeAt(float depth) {
        CInstance* i = Make(0);
        i->depth = depth;
        return i;
    }
};

TEST_F(LayerManagerTest, LayersStandUIFirstThenByDepthJoiningAfterTheirEquals) {
    CLayer* a = LayerManager_AddLayer(room_, 10, "a", LAYER_SPACE_ROOM);
    CLayer* b = LayerManager_AddLayer(room_, 0, "b", LAYER_SPACE_ROOM);
    CLayer* c = LayerManager_AddLayer(room_, 10, "c", LAYER_SPACE_ROOM);
    EXPECT_EQ(LayerManager_FindLayerAtDepth(room_, 10, false), a);
    EXPECT_EQ(LayerManager_FindLayerAtDepth(room_, 10, true), nullptr);
    CLayer* ui = LayerManager_AddLayer(room_, 100, "ui", LAYER_SPACE_UI);
    EXPECT_EQ(LayerIds(room_), (std::vector<int32_t>{ui->id, b->id, a->id, c->id}));
    EXPECT_EQ(LayerManager_GetLayerById(room_, c->id), c);
    EXPECT_EQ(LayerManager_GetLayerByName(room_, "C"), c);
    EXPECT_EQ(LayerManager_GetLayerByName(room_, "cc"), nullptr);
}

TEST_F(LayerManagerTest, ElementsLinkActiveInstancesFirstOthersNextDeactivatedLast) {
    CLayer* l = LayerManager_AddLayer(room_, 0, "l", LAYER_SPACE_ROOM);
    const int32_t sprite1 = AddSprite(room_, l);
    CInstance* asleep = Make(0);
    room_->activeInstances.Unlink(asleep);
    room_->deactivatedInstances.Append(asleep);
    asleep->flags |= INSTANCE_FLAG_IN_DEACTIVATED_LIST | INSTANCE_FLAG_DEACTIVATED;
    LayerManager_AddInstance(room_, l, asleep, 0);
    CInstance* active = Make(0);
    LayerManager_AddInstance(room_, l, active, 0);
    const int32_t sprite2 = AddSprite(room_, l);
    EXPECT_EQ(ElementIds(l), (std::vector<int32_t>{ElementOf(active), sprite2, sprite1, ElementOf(asleep)}));
    EXPECT_EQ(l->elements.count, 4);
    EXPECT_EQ(active->layer, l->id);
    EXPECT_TRUE(active->flags & INSTANCE_FLAG_ON_LAYER);

    // A second add of a placed instance changes nothing; an unplaced one
    // whose element is still bound warns.
    LayerManager_AddInstance(room_, l, active, 0);
    EXPECT_EQ(l->elements.count, 4);
    active->flags &= ~uint32_t(INSTANCE_FLAG_ON_LAYER);
    {
        ConsoleCapture capture;
        LayerManager_AddInstance(room_, l, active, 0);
        EXPECT_TRUE(capture.contains("Attempting to add instance " + std::to_string(active->id) +
                                     " multiple times to a layer"))
            << capture.all();
    }
    EXPECT_EQ(l->elements.count, 4);
    active->flags |= INSTANCE_FLAG_ON_LAYER;

    // On a UI-space layer the order key decides, descending, equals first come first.
    CLayer* ui = LayerManager_AddLayer(room_, 0, "ui", LAYER_SPACE_UI);
    std::vector<int32_t> ids;
    for (int32_t order : {1, 5, 3, 5}) {
        CLayerElement* e = LayerManager_NewTextElement();
        e->elementOrder = order;
        ids.push_back(LayerManager_AddElement(room_, ui, e, false));
    }
    EXPECT_EQ(ElementIds(ui), (std::vector<int32_t>{ids[1], ids[3], ids[2], ids[0]}));
}

TEST_F(LayerManagerTest, PlacingUsesTheDynamicLayerOfTheTruncatedDepth) {
    CLayer* named = LayerManager_AddLayer(room_, 7, "named", LAYER_SPACE_ROOM);
    CInstance* i = MakeAt(7.9f);
    LayerManager_PlaceInstance(room_, i);
    CLayer* dyn = LayerManager_GetLayerById(room_, i->layer);
    ASSERT_NE(dyn, nullptr);
    EXPECT_NE(dyn, named);
    EXPECT_TRUE(dyn->dynamic);
    EXPECT_EQ(dyn->depth, 7);
    EXPECT_EQ(i->depth, 7.0f);
    CInstance* j = MakeAt(7.2f);
    LayerManager_PlaceInstance(room_, j);
    EXPECT_EQ(j->layer, dyn->id);
    // An instance whose `layer` names an existing layer goes there.
    CInstance* k = MakeAt(50);
    k->layer = named->id;
    LayerManager_PlaceInstance(room_, k);
    EXPECT_EQ(k->layer, named->id);
    EXPECT_EQ(k->depth, 7.0f);
    EXPECT_EQ(LayerManager_GetInstanceLayerId(room_, k->id), named->id);
}

// A loaded room names its instances before they exist: placing such an
// instance binds it to that element, on the element's layer.
TEST_F(LayerManagerTest, PlacingAnInstanceALayerNamesBindsItToThatElement) {
    CLayer* named = LayerManager_AddLayer(room_, 30, "walkers", LAYER_SPACE_ROOM);
    auto* e = static_cast<CLayerInstanceElement*>(CLayerElementPool_Take(LAYER_ELEMENT_INSTANCE));
    e->instanceId = g_InstanceIdCounter + 1;
    const int32_t id = LayerManager_AddElement(room_, named, e, false);
    CInstance* i = MakeAt(-4);
    LayerManager_PlaceInstance(room_, i);
    EXPECT_EQ(ElementOf(i), id);
    EXPECT_EQ(e->instance, i);
    EXPECT_EQ(i->layer, named->id);
    EXPECT_EQ(named->elements.count, 1);
    EXPECT_EQ(room_->layers.count, 1) << "no dynamic layer is made for it";
    ConsoleCapture capture;
    room_->RemoveInstanceFromLayer(i);
    EXPECT_EQ(capture.all(), "");
    EXPECT_EQ(named->elements.count, 0);
    EXPECT_EQ(i->layer, -1);
}

// A sole occupant moving less than 20 takes its dynamic layer along (and
// merges it into a dynamic layer already at the new depth); moving further it
// goes to another layer and the emptied one goes.
TEST_F(LayerManagerTest, DynamicLayersMoveOrMergeBelowADepthChangeOf20AndDieWhenEmpty) {
    CInstance* i = MakeAt(100);
    LayerManager_PlaceInstance(room_, i);
    const int32_t first = i->layer;
    i->depth = 110;
    LayerManager_UpdateInstanceLayer(room_, i);
    EXPECT_EQ(i->layer, first);
    EXPECT_EQ(LayerManager_GetLayerById(room_, first)->depth, 110);

    i->depth = 130;
    LayerManager_UpdateInstanceLayer(room_, i);
    EXPECT_NE(i->layer, first);
    EXPECT_EQ(LayerManager_GetLayerById(room_, first), nullptr);
    EXPECT_EQ(LayerManager_GetLayerById(room_, i->layer)->depth, 130);
    EXPECT_EQ(room_->layers.count, 1);

    // Merge: another instance alone at 120 moves to 130.
    CInstance* j = MakeAt(120);
    LayerManager_PlaceInstance(room_, j);
    const int32_t gone = j->layer;
    const int32_t target = i->layer;
    j->depth = 130;
    LayerManager_UpdateInstanceLayer(room_, j);
    EXPECT_EQ(j->layer, target);
    EXPECT_EQ(LayerManager_GetLayerById(room_, gone), nullptr);
    EXPECT_EQ(LayerManager_GetLayerById(room_, target)->elements.count, 2);
    EXPECT_EQ(room_->layers.count, 1);

    // A layer holding two instances stays; the mover leaves it.
    j->depth = 125;
    LayerManager_UpdateInstanceLayer(room_, j);
    EXPECT_NE(j->layer, target);
    EXPECT_EQ(LayerManager_GetLayerById(room_, target)->elements.count, 1);
    EXPECT_EQ(room_->layers.count, 2);
}

TEST_F(LayerManagerTest, ChangingADepthPutsTheLayerBeforeOrAfterItsEquals) {
    CLayer* a = LayerManager_AddLayer(room_, 0, "a", LAYER_SPACE_ROOM);
    CLayer* b = LayerManager_AddLayer(room_, 10, "b", LAYER_SPACE_ROOM);
    CLayer* c = LayerManager_AddLayer(room_, 20, "c", LAYER_SPACE_ROOM);
    CLayer* ui = LayerManager_AddLayer(room_, 50, "ui", LAYER_SPACE_UI);
    LayerManager_ChangeLayerDepth(room_, c, 10, false);  // down: before b
    EXPECT_EQ(LayerIds(room_), (std::vector<int32_t>{ui->id, a->id, c->id, b->id}));
    LayerManager_ChangeLayerDepth(room_, a, 10, false);  // up: after c and b
    EXPECT_EQ(LayerIds(room_), (std::vector<int32_t>{ui->id, c->id, b->id, a->id}));
    LayerManager_ChangeLayerDepth(room_, b, -100, false);  // never past a layer of another space
    EXPECT_EQ(LayerIds(room_), (std::vector<int32_t>{ui->id, b->id, c->id, a->id}));
}

TEST_F(LayerManagerTest, RemovingElementsByIdAndDeferredRemoval) {
    LayerManager_RemoveElementById(room_, 12345, true, true, true);  // none: nothing
    CLayer* keep = LayerManager_AddDynamicLayer(room_, 5);
    CLayer* drop = LayerManager_AddDynamicLayer(room_, 6);
    const int32_t a = AddSprite(room_, keep);
    const int32_t b = AddSprite(room_, drop);
    LayerManager_RemoveElementById(room_, a, false, false, true);
    EXPECT_EQ(LayerManager_GetLayerById(room_, keep->id), keep);
    EXPECT_EQ(LayerManager_GetElementById(room_, a), nullptr);
    LayerManager_RemoveElementById(room_, b, true, false, true);
    EXPECT_EQ(LayerManager_GetLayerById(room_, drop->id), nullptr);

    // Instance id -14 stands for none: removed, nothing destroyed.
    auto* e = static_cast<CLayerInstanceElement*>(CLayerElementPool_Take(LAYER_ELEMENT_INSTANCE));
    e->instanceId = LAYER_INSTANCE_ID_NONE_TO_DESTROY;
    const int32_t id = LayerManager_AddElement(room_, keep, e, false);
    LayerManager_RemoveElementById(room_, id, true, true, true);
    EXPECT_EQ(LayerManager_GetElementById(room_, id), nullptr);

    // Deferred: still there until the end of the stage, then gone with its
    // emptied dynamic layer.
    const int32_t c = AddSprite(room_, keep);
    CLayerElement* ce = LayerManager_GetElementById(room_, c);
    LayerManager_DeferElementRemoval(ce);
    LayerManager_DeferElementRemoval(ce);
    EXPECT_EQ(ce->kind, LAYER_ELEMENT_SPRITE | LAYER_ELEMENT_PENDING_REMOVAL);
    EXPECT_EQ(LayerManager_PendingRemovalCount(), 1);
    LayerManager_RemovePendingElements(room_);
    EXPECT_EQ(LayerManager_GetElementById(room_, c), nullptr);
    EXPECT_EQ(LayerManager_GetLayerById(room_, keep->id), nullptr);
    EXPECT_EQ(room_->layers.count, 0);
}

// A file may give two layers one id: the id finds the layer entered last and,
// once that one is gone, the other; an instance leaves the layer it stands on.
TEST_F(LayerManagerTest, TwoLayersOfOneIdAreEachFoundAndLeftAlone) {
    CLayer* layers[2];
    for (CLayer*& l : layers) {
        l = LayerManager_AddLayer(nullptr, 10, nullptr, LAYER_SPACE_ROOM);
        l->id = 3;
        LayerManager_InsertLayer(room_, l);
    }
    CLayer *a = layers[0], *b = layers[1];
    EXPECT_EQ(LayerManager_GetLayerById(room_, 3), b);
    CInstance* i = Make(0);
    LayerManager_AddInstance(room_, a, i, 0);
    room_->RemoveInstanceFromLayer(i);
    EXPECT_FALSE(i->flags & INSTANCE_FLAG_ON_LAYER);
    EXPECT_EQ(a->elements.count, 0);
    room_->DestroyLayer(b);
    EXPECT_EQ(LayerManager_GetLayerById(room_, 3), a);
    room_->DestroyLayer(a);
    EXPECT_EQ(LayerManager_GetLayerById(room_, 3), nullptr);
    EXPECT_EQ(room_->layers.count, 0);
}

TEST_F(LayerManagerTest, AnElementOfUnknownKindIsNotRemoved) {
    CLayer* l = LayerManager_AddLayer(room_, 0, "l", LAYER_SPACE_ROOM);
    const int32_t id = AddSprite(room_, l);
    CLayerElement* e = LayerManager_GetElementById(room_, id);
    e->kind = 12;
    LayerManager_RemoveElement(room_, l, e, false, true);
    EXPECT_NE(std::string(Error_LastText()).find("Trying to remove layer element of unknown type: 12"), std::string::npos);
    Error_ClearPending();
    EXPECT_EQ(LayerManager_GetElementById(room_, id), e);
    e->kind = LAYER_ELEMENT_SPRITE;
}

// ---- destroying a layer from its instances' Destroy events ----

int32_t g_layerToDestroy = -1;
int32_t g_elementToRemove = -1;
int32_t g_destroyEvents = 0;

// Destroys the layer again and removes another element of it.
void DestroyHandler(ZZObjectBase*, ZZObjectBase*) {
    ++g_destroyEvents;
    CRoom* room = Room_Current();
    room->DestroyLayer(g_layerToDestroy);
    LayerManager_RemoveElementById(room, g_elementToRemove, false, false, true);
}

class LayerDestroyTest : public LayerManagerTest {
protected:
    void SetUp() override {
        LayerManagerTest::SetUp();
        RoomChangeCode = kRoomChange_None;
        RuntimeState_MakeGlobals();
        g_RunSettings.codeRunnerOn = true;
        builder_ = CLinkTableBuilder();
        EXPECT_EQ(builder_.Code("kvl_Object_thing_Destroy_0", DestroyHandler), 0);
        table_ = builder_.Build();
        g_CodeLinkTable = &table_;
        handler_ = std::make_unique<CEvent>(0);
        handler_->SetCode(CCode_GetByIndex(CCode_Register(0, 0)));
        Object_FindByIndex(0)->events.Insert(Event_Key(EVENT_DESTROY, 0), handler_.get());
        g_destroyEvents = 0;
    }
    void TearDown() override {
        RunState_Reset();
        LayerManagerTest::TearDown();
        g_CodeLinkTable = nullptr;
        CCode_FreeTable();
    }
    CLinkTableBuilder builder_;
    CodeLinkTable table_{};
    std::unique_ptr<CEvent> handler_;
};

TEST_F(LayerDestroyTest, DestroyingALayerAgainFromADestroyEventIsHarmless) {
    CLayer* l = LayerManager_AddLayer(room_, 0, "doomed", LAYER_SPACE_ROOM);
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    LayerManager_AddInstance(room_, l, b, 0);
    const int32_t spriteA = AddSprite(room_, l);
    const int32_t spriteB = AddSprite(room_, l);
    LayerManager_AddInstance(room_, l, a, 0);
    g_layerToDestroy = l->id;
    // a is first: its Destroy event removes spriteB, which the walk must not visit.
    g_elementToRemove = spriteB;
    room_->DestroyLayer(l->id);
    EXPECT_EQ(g_destroyEvents, 2);
    EXPECT_TRUE(a->flags & INSTANCE_FLAG_DESTROYED);
    EXPECT_TRUE(b->flags & INSTANCE_FLAG_DESTROYED);
    EXPECT_FALSE(a->flags & INSTANCE_FLAG_ON_LAYER);
    EXPECT_EQ(a->layer, -1);
    EXPECT_EQ(LayerManager_GetLayerById(room_, g_layerToDestroy), nullptr);
    EXPECT_EQ(LayerManager_GetElementById(room_, spriteA), nullptr);
    EXPECT_EQ(room_->layers.count, 0);
    EXPECT_EQ(room_->elementById.count, 0);
    EXPECT_EQ(room_->instanceElementById.count, 0);
}

// ---- a room's visit ----

// A definition with an instance layer naming two instances (one of which the
// room never creates), a sprite, a packed tilemap, a UI layer; copied into the
// live room, started and ended.
TEST_F(LayerManagerTest, CopyingStartingAndEndingARoom) {
    CRoom definition;
    LayerManager_SetMaxLoadedLayerId(40);
    CLayer* dl = CLayerPool_Take();
    dl->id = 40;
    dl->depth = 100;
    LayerManager_InsertLayer(&definition, dl);
    const int32_t made = g_InstanceIdCounter + 1;
    const int32_t missing = made + 50;
    std::vector<int32_t> definitionIds;
    for (int32_t instanceId : {made, missing}) {
        auto* e = static_cast<CLayerInstanceElement*>(CLayerElementPool_Take(LAYER_ELEMENT_INSTANCE));
        e->instanceId = instanceId;
        definitionIds.push_back(LayerManager_AddElement(&definition, dl, e, false));
    }
    auto* sprite = LayerManager_NewSpriteElement();
    sprite->imageIndex = 3;
    const int32_t spriteId = LayerManager_AddElement(&definition, dl, sprite, false);
    // Definition order: missing, made (instances newest first), then the sprite.
    EXPECT_EQ(ElementIds(dl), (std::vector<int32_t>{definitionIds[1], definitionIds[0], spriteId}));

    CLayer* dui = CLayerPool_Take();
    dui->id = 39;
    dui->depth = 5;
    dui->space = LAYER_SPACE_UI_FIXED;
    LayerManager_InsertLayer(&definition, dui);

    LayerManager_CopyLayers(room_, &definition);
    CLayer* live = LayerManager_GetLayerById(room_, 40);
    ASSERT_NE(live, nullptr);
    ASSERT_NE(live, dl);
    // Same ids; each run's order reversed by the copy.
    EXPECT_EQ(ElementIds(live), (std::vector<int32_t>{definitionIds[0], definitionIds[1], spriteId}));
    EXPECT_EQ(static_cast<CLayerSpriteElement*>(LayerManager_GetElementById(room_, spriteId))->sequenceHead, 3.0f);
    EXPECT_EQ(LayerIds(room_), (std::vector<int32_t>{39, 40}));
    // An element made at run time gets a new id.
    EXPECT_GT(AddSprite(room_, live), spriteId);

    // Room start: the named instance binds to its element, the unnamed one
    // goes to the dynamic layer of its depth, the element naming no
    // instance is dropped.
    CInstance* named = Make(0);
    ASSERT_EQ(named->id, made);
    CInstance* loose = MakeAt(-20);
    LayerManager_InitRoomElements(room_);
    EXPECT_EQ(named->layer, 40);
    EXPECT_EQ(ElementOf(named), definitionIds[0]);
    EXPECT_EQ(LayerManager_GetElementById(room_, definitionIds[1]), nullptr);
    CLayer* dyn = LayerManager_GetLayerById(room_, loose->layer);
    ASSERT_NE(dyn, nullptr);
    EXPECT_TRUE(dyn->dynamic);
    EXPECT_EQ(dyn->depth, -20);
    EXPECT_EQ(live->elements.count, 3);

    // Room end: UI layers are parked, elements detached (instances unbound).
    LayerManager_DetachUILayers(room_);
    LayerManager_RoomEnd(room_);
    EXPECT_EQ(LayerManager_PendingLayerCount(), 1);
    EXPECT_EQ(LayerManager_GetLayerById(room_, 39), nullptr);
    EXPECT_FALSE(named->flags & INSTANCE_FLAG_ON_LAYER);
    EXPECT_EQ(named->layer, -1);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(LayerManager_GetElementById(room_, definitionIds[0]))->instance,
              nullptr);

    // The UI layer stands first in the next room, its elements found there.
    CRoom next;
    LayerManager_AddLayer(&next, -1000, "deep", LAYER_SPACE_ROOM);
    LayerManager_InsertPendingLayers(&next);
    EXPECT_EQ(LayerManager_PendingLayerCount(), 0);
    EXPECT_EQ(next.layers.first->id, 39);
    EXPECT_EQ(LayerManager_GetLayerById(&next, 39), next.layers.first);
    LayerManager_ClearLayers(&next);
    LayerManager_ClearLayers(&definition);
    LayerManager_FreePendingLayers();
}

// An instance let go at a room change leaves no parked element pointing at it.
TEST_F(LayerManagerTest, AnInstanceLetGoIsForgottenByParkedElements) {
    CLayer* ui = LayerManager_AddLayer(room_, 0, "ui", LAYER_SPACE_UI);
    CInstance* i = Make(0);
    LayerManager_AddInstance(room_, ui, i, 0);
    EXPECT_EQ(i->flags & INSTANCE_FLAG_COLLISION_SPACE, INSTANCE_FLAG_COLLISION_SPACE);
    const int32_t element = ElementOf(i);
    LayerManager_DetachUILayers(room_);
    LayerManager_ForgetInstance(room_, i);
    LayerManager_InsertPendingLayers(room_);
    auto* e = static_cast<CLayerInstanceElement*>(LayerManager_GetElementById(room_, element));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->instance, nullptr);
    EXPECT_FALSE(e->instantiated);
}

// Packed cells of a definition stay packed; the copy owns unpacked ones.
TEST_F(LayerManagerTest, CopyingUnpacksTilemapCellsAndLeavesTheDefinitionsPacked) {
    std::vector<uint8_t> image = {0x83, 0x07, 0, 0, 0, 0x00};
    ASSERT_TRUE(Wad_SetImage(image.data(), uint32_t(image.size())));
    CRoom definition;
    CLayer* dl = LayerManager_AddLayer(&definition, 0, "tiles", LAYER_SPACE_ROOM);
    auto* t = static_cast<CLayerTilemapElement*>(CLayerElementPool_Take(LAYER_ELEMENT_TILEMAP));
    t->width = 2;
    t->height = 2;
    t->cells = reinterpret_cast<uint32_t*>(g_Wad.image);
    t->packedLength = 5;
    const int32_t id = LayerManager_AddElement(&definition, dl, t, false);
    LayerManager_CopyLayers(room_, &definition);
    auto* copy = static_cast<CLayerTilemapElement*>(LayerManager_GetElementById(room_, id));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsPacked());
    EXPECT_TRUE(t->IsPacked());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(copy->cells[k], 7u);
    EXPECT_EQ(copy->tileMask, int32_t(TILE_DEFAULT_MASK));
    LayerManager_ClearLayers(room_);
    LayerManager_ClearLayers(&definition);
    Wad_FreeImage();
}

}  // namespace
