// Rooms: the stage instances live on. A room holds its active and
// deactivated instance lists (linked through the instances' own next_active
// and prev_active), its eight views, size, speed, caption and persistence.
//
// Two tables of rooms exist side by side: the definitions, indexed by room
// number with a parallel table of names, and the live rooms, which hold the
// running copy of a room once it has been entered (a persistent room keeps it
// between visits). The current room is the live room being run.
//
// Rooms keep their instances alive through the global object container while
// the collector is on; a room that lets an instance go unlinks it from every
// list first (Instance_Unlink). Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "runner/room/layer.h"

class AssetNameIndex;
class CInstance;
class IBuffer;
struct CCode;

constexpr int32_t ROOM_VIEW_COUNT = 8;

struct RoomView {
    bool visible = false;
    float viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    float angle = 0;
    int32_t hBorder = 32, vBorder = 32;
    int32_t hSpeed = -1, vSpeed = -1;
    int32_t followObject = -1;
    int32_t surfaceId = -1;  // -1: draws to the application surface
    int32_t cameraId = -1;
};

// An instance the room creates when it starts: 48 bytes, little-endian, in
// the data image. The two code words hold code-table positions once the room
// is loaded (CCode_GetByIndex); in the file they are code ids (-1: none).
struct RoomInstanceRecord {
    int32_t x, y;
    int32_t objectIndex;  // negative: creates nothing
    int32_t id;
    int32_t creationCode;
    float scaleX, scaleY;
    float imageSpeed;
    int32_t imageIndex;
    uint32_t colour;  // blend colour in bits 0-23, alpha in 24-31
    float angle;
    int32_t preCreateCode;
};
static_assert(sizeof(RoomInstanceRecord) == 48);
constexpr uint32_t ROOM_INSTANCE_RECORD_SIZE = 48;
// Reads a record (records need not be aligned in the image).
RoomInstanceRecord RoomInstanceRecord_Read(const uint8_t* at);

// A list of instances linked through next_active / prev_active.
struct RoomInstanceList {
    CInstance* first = nullptr;
    CInstance* last = nullptr;
    int32_t count = 0;

    void Append(CInstance* instance);
    // Unlinks the instance; the caller knows it is on this list.
    void Unlink(CInstance* instance);
    bool Contains(const CInstance* instance) const;
};

class CRoom {
public:
    CRoom() = default;
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;
    // Lets every instance of both lists go, then frees the texts.
    ~CRoom();

    // Fills this (new) definition from the room record at a file offset of the
    // data image. False for a malformed record: the load fails with the
    // reason (Wad_LastError). `patched` marks the bytes of the ROOM chunk
    // whose code words were already rewritten, so that no word is rewritten
    // twice.
    bool LoadDefinition(uint32_t offset, const uint8_t* chunk, uint32_t chunkLength, std::vector<bool>* patched);
    // The room's "Sequence" layer at depth 0 from the record's sequences list:
    // one sequence element per listed sequence that exists, not instantiated
    // (their instances are made when the room starts). Nothing for an empty
    // list. Run once the sequences are loaded.
    void AddSequenceLayerFromData();

    // Copies the settings of a room (size, speed, views, persistence,
    // caption, name, creation code, physics settings) and its layers into
    // this room. Each view looks through a new camera cloned from the
    // source view's (-1 when it has none), a room copy for a live room; with
    // no cloning installed the views keep the source's camera ids. A room
    // that owns its instance records gets a private copy of the source's; any
    // other shares the source's record and records. The first room's
    // creation order is carried over until a room has started. With
    // createInstances the installed creation makes this room's instances from
    // the records and their ids join the creation order (not at the first
    // room's first start, whose order came with it).
    void Assign(const CRoom* source, bool createInstances = false, bool liveRoom = false);
    // Gives a room made at run time a private record: zero but for a speed
    // of 30 and an instances word, with no instance records.
    void InitRuntimeRecord();
    // Appends a record of a new instance of the object at (x, y) (truncated)
    // with the next instance id, and returns that id. The room's records
    // become a private copy.
    int32_t AddInstanceRecord(float x, float y, int32_t objectIndex);
    // Forgets every instance record (a private list is freed).
    void ClearInstanceRecords();

    // Appends an existing instance to the active list, enters it in the id map
    // and keeps it alive through the object container.
    void AddInstance(CInstance* instance);
    // A new instance of the object at (x, y) with the next instance id, added
    // as AddInstance does. Creation events are not performed here.
    CInstance* CreateInstance(float x, float y, int32_t objectIndex);
    // The same at the layer's depth and on that layer; null for a null layer.
    CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex);
    // Takes the instance off its list (the one its deactivated flag names),
    // the id map and every run-time set, and releases it to the collector.
    // With checkMembership an instance not on that list is left alone.
    void RemoveInstance(CInstance* instance, bool checkMembership = true);
    // Unlinks an instance from whichever of the two lists holds it.
    void ForgetInstance(CInstance* instance);
    // After an event stage: deactivated-list instances whose deactivated flag
    // is clear move to the end of the active list and rejoin their object's
    // lists; then active ones whose flag is set move to the end of the
    // deactivated list and leave their object's lists. Either way their
    // instance element moves (front of its layer when active, end when not).
    void UpdateActivation();
    // Removes every instance marked destroyed (bit 0) from the active list.
    void RemoveDeadInstances();
    // Once per frame: layers move by their speeds and their backgrounds,
    // sprites and tilemaps animate at the game speed (frames per second).
    void UpdateLayers(double gameSpeed);
    // Removes every instance of both lists.
    void FreeInstances();
    // Before a live room is deleted (room end, game end): with this room the
    // current one meanwhile, every instance that is neither destroyed,
    // persistent nor on a UI layer, active or deactivated, is marked as
    // destroyed-performed and gets its CleanUp event.
    void Destroy();
    // At game end: the CleanUp event for every active persistent instance.
    void CleanUpPersistentInstances();

    // The room's part of a saved game. Saving a room with physics raises
    // "ERROR: game_save unavailable for rooms using physics" and writes
    // nothing more; false then, or when the buffer could not take it all.
    bool SaveToBuffer(IBuffer* buffer);
    // Reads what SaveToBuffer wrote into this room: the settings and views
    // (applied only when all were read), the layers, then the instances,
    // appended to the two lists (deactivated ones with their list flag), in
    // the id hash when linkInstances is set. False at the first part that
    // could not be read or was refused.
    bool LoadFromBuffer(IBuffer* buffer, bool linkInstances);

    char* caption = nullptr;  // owned; null when none
    int32_t speed = 30;
    int32_t width = 640, height = 480;
    bool persistent = false;
    bool viewsEnabled = false;
    bool clearWithWindowColour = true;
    bool clearDisplayBuffer = true;
    RoomView views[ROOM_VIEW_COUNT];
    char* creationCodeText = nullptr;  // owned; null reads as empty. Copied and saved with the room
    CCode* creationCode = nullptr;     // owned by the code table
    // Physics settings as loaded; a definition with the flag set owns a world
    // made from them, a room started from it a copy (g_PhysicsHooks).
    bool physicsEnabled = false;
    int32_t gravityX = 0, gravityY = 0;  // truncated toward zero
    float pixelsToMetres = 0;
    void* physicsWorld = nullptr;  // a CPhysicsWorld of the physics floor, owned
    int16_t recordVersion = 0;  // selects the record's trailing lists
    // What the room record in the data image holds for later owners.
    const uint8_t* record = nullptr;                 // the record itself
    std::vector<const uint8_t*> instanceRecords;     // RoomInstanceRecord each, in list order
    std::vector<int32_t> creationOrder;              // instance ids, version 4 and later
    const uint8_t* layerList = nullptr;              // {count, offsets}; version 2 and later, null when none
    const uint8_t* sequenceList = nullptr;           // {count, sequence indices}; version 3 and later
    // Rooms made at run time keep their record and instance records here
    // (instanceRecords then points into privateRecords).
    bool ownsInstanceRecords = false;
    std::vector<uint8_t> privateRecord;
    std::vector<uint8_t> privateRecords;
    RoomInstanceList activeInstances;
    RoomInstanceList deactivatedInstances;
    // Layers by depth and the maps that index them and their elements
    // (layer_manager.h keeps them consistent).
    CLayerList layers;
    LayerIdMap layerById{8};
    LayerElementIdMap elementById{8};
    LayerElementIdMap instanceElementById{8};
    CLayerElement* elementFoundLast = nullptr;  // one-entry cache of element lookups
    std::vector<int32_t> sequenceElementIds;    // ids of the sequence elements with an instance
    std::vector<int32_t> effectLayerIds;        // layers whose effect is an effect object
    // Takes the instance off its layer (layer_manager.cpp).
    void RemoveInstanceFromLayer(CInstance* instance);
    // Removes every element of the layer (destroying their instances) and the
    // layer; nothing when it is already being destroyed (layer_manager.cpp).
    // By id, the layer layerById finds; by pointer, that layer of this room
    // (a file may give two layers one id).
    void DestroyLayer(int32_t layerId);
    void DestroyLayer(CLayer* layer);
    char* name = nullptr;  // owned
    int32_t index = -1;    // its room number

private:
    bool SaveLayers(IBuffer* buffer);
    bool LoadLayers(IBuffer* buffer);
};

// Owned copy of text (null for null or empty), freeing the old one.
void Room_SetText(char** field, const char* text);

// What higher floors lend the rooms, installed at start-up (null: absent).
struct RoomServices {
    // Makes the instances of a room's records (none for a record without an
    // object, nor for an id an instance travelling between rooms has) on its
    // active list; appends their ids in creation order.
    void (*createInstances)(CRoom* room, int32_t roomIndex, std::vector<int32_t>* createdIds);
    // A new camera with the settings of the camera of that id, marked a room
    // copy for a live room; -1 when there is no such camera.
    int32_t (*cloneCamera)(int32_t cameraId, bool liveRoom);
};
void Room_SetServices(const RoomServices& services);

// ---- the room table ----
// Empties both tables, the room order and the current room (live rooms are deleted).
void Room_Init();
// The ROOM chunk: u32 count, then count u32 file offsets of room records (0:
// an empty slot). Replaces the definitions and names with one entry per
// offset. Every offset, count and text is checked against the image; a
// malformed chunk or record fails the load (false, Wad_LastError says why).
// The room order is kept.
bool Room_Load(const uint8_t* payload, uint32_t length);
// Builds the room's layers and their elements from the layers list at a file
// offset of the image (0: none). Every record is checked against the image
// first; a malformed one fails the load (false, Wad_LastError says why).
bool LayerManager_LoadRoomLayers(CRoom* room, uint32_t listOffset);
// Reads one layer of a saved game with its background, tilemap, sprite and
// tile elements; with a room, the layer joins it by the insertion rule and
// its elements take new ids (instantiated when it is the current room).
// False, with nothing added, when the layer could not be read whole.
bool LayerManager_LoadLayerFromBuffer(CRoom* room, IBuffer* buffer);
// The image the rooms were read from is going away: forgets the code ids its
// instance records held before they were rewritten.
void Room_ForgetImage();
// Rooms that exist (non-empty definitions).
int32_t Room_Count();
// Frees everything Room_Init frees; safe to call again.
void Room_FreeAll();
// Deletes the definitions, names and live rooms but keeps the room order.
void Room_ClearDefinitions();
// Adds a definition under the next room number (taking ownership) and returns the number.
int32_t Room_Add(CRoom* definition, const char* name);
// Adds an empty room named "__newroom<n>" under the next room number n and returns n.
int32_t Room_Add();
// Appends a copy of room n (settings, layers, a private copy of its instance
// records) named "__newroom<m>" under the next number m; -1 when n does not exist.
int32_t Room_Duplicate(int32_t index);
// Replaces definition dst by a new copy of definition src, whose instances
// are made from the copied records on its active list; false unless both exist.
bool Room_AssignFrom(int32_t dst, int32_t src);
// Whether the room's record is that of the first room of the room order.
bool Room_IsFirstRoom(const CRoom* room);
// Set once the first room of the order has been copied into a live room.
bool Room_FirstRoomStarted();
// The definition of room n, or null.
CRoom* Room_Find(int32_t index);
// The room's name, "<undefined>" when there is none.
const char* Room_GetName(int32_t index);
// The lowest index of a defined room of that name, -1 when none; the second
// form takes the name's AssetNameIndex::Hash worked out already.
int32_t Room_FindByName(const char* name);
int32_t Room_FindByName(const char* name, uint32_t hash);
// The rooms' name index, which the search across every asset table probes
// in place (the same answers as the search above).
const AssetNameIndex* Room_NameIndex();
// Room numbers in use (the definition table's length).
int32_t Room_Number();
// The live room of n (made from the definition on first use when create is set), or null.
CRoom* Room_GetLive(int32_t index, bool create);
// Tears the live room of n down (its CleanUp events, CRoom::Destroy) and
// deletes it: a room left that is not persistent, every live room at game end.
void Room_DeleteLive(int32_t index);
// Puts a room into the empty live slot of n (a saved game's room); false,
// nothing taken, when n is outside the table or its slot is occupied.
bool Room_SetLive(int32_t index, CRoom* room);

// The current room (null before the first and between rooms) and its number (-1 then).
// Read inline: every event performed asks for it.
extern CRoom* g_RoomCurrent;
inline CRoom* Room_Current() { return g_RoomCurrent; }
int32_t Room_CurrentIndex();
void Room_SetCurrent(CRoom* room, int32_t index);
// The first instance of the current room's active list (walk on through next_active).
CInstance* Room_ActiveInstanceList();
// The first instance of that list that is neither deactivated nor destroyed, or null.
CInstance* Room_FirstLiveInstance();

// ---- the room order ----
// Copies the order (room numbers) from the header's list.
void RoomOrder_Load(const int32_t* rooms, int32_t count);
// The first / last room of the order, -1 when empty.
int32_t RoomOrder_First();
int32_t RoomOrder_Last();
// The room after / before room n in the order, -1 when none.
int32_t RoomOrder_Next(int32_t room);
int32_t RoomOrder_Previous(int32_t room);
