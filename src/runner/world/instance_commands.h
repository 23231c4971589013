// The instance commands: the cores behind the instance builtins, the room's
// start and the sequences. They take plain arguments and answer an instance,
// a count or nothing; the builtins convert values.
//
// Creating an instance: PreCreate, then the struct of initial variables copied
// onto it (methods bound to the struct are rebound to the instance), then the
// created mark and Create. Destroying: the Destroy and CleanUp events once,
// then the instance is marked and stays in the room until the end-of-stage
// sweep. Changing object: the move between object lists waits for the end of
// the stage (the changed-object list).
//
// Without a current room every command answers null, 0 or nothing. Errors go
// through Error_Raise (a script exception on the main thread); when reporting
// is suppressed and the raise returns, the command stops as stated.
//
// room_goto's and game_end's cores live with the room changes they ask for
// (run/room_change.h Command_RoomGoto, run/run_state.h Command_GameEnd).
// Main thread only.
#pragma once
#include <cstdint>

class CInstance;
class ZZObjectBase;

// A new instance of the object at (x, y) and the depth, with the next id, on
// the dynamic layer of that depth (made when missing).
// A missing object raises "Creating instance for non-existing object: N".
// `sequence` (or null) is the sequence instance that owns it; `variables` (or
// null) a struct whose variables the instance takes before its Create event.
CInstance* Command_InstanceCreateDepth(int32_t objectIndex, float x, float y, float depth, ZZObjectBase* sequence,
                                       ZZObjectBase* variables);
// The same on a layer of the current room, by id or by name (case-insensitive).
// A missing object raises as above (before the room is looked at); a missing
// layer raises "instance_create_layer :: specified layer (N) does not exist" or
// "... specified layer \"NAME\" does not exist" and nothing is made. The
// instance takes the layer's depth; when its PreCreate event fails it is
// returned without its variables and Create.
CInstance* Command_InstanceCreateLayer(int32_t objectIndex, float x, float y, int32_t layerId, ZZObjectBase* sequence,
                                       ZZObjectBase* variables);
CInstance* Command_InstanceCreateLayerByName(int32_t objectIndex, float x, float y, const char* layerName,
                                             ZZObjectBase* sequence, ZZObjectBase* variables);
// Stores every variable of the struct (slot order) on the instance through
// its setters; a method bound to the struct is stored as a new method bound to
// the instance, and the struct's own is rebound to the instance too. Nothing
// for a null struct or one without variables.
void Instance_ApplyCreateVariables(CInstance* instance, ZZObjectBase* variables);

// Destroys once: "not an instance" is raised for anything else; an instance
// whose Destroy already ran is left alone; otherwise Destroy, CleanUp, then
// marked for removal.
void Command_InstanceDestroy(ZZObjectBase* instance);
// Destroys every instance of the room's active list whose mask contains the point.
void Command_PositionDestroy(float x, float y);
// Changes the instance to the object: "Asking to change into non-existing
// object: N" for a missing object, nothing for its own object, "not an
// instance" for anything else. With events: Destroy and CleanUp (unless Destroy
// ran already) before, PreCreate and Create after.
void Command_InstanceChange(ZZObjectBase* instance, int32_t objectIndex, bool performEvents);
// The same for every active instance whose mask contains the point and whose
// object differs.
void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents);
// Live instances of -3 (the room), an instance id or an object index with its
// descendants; an instance whose object change is pending counts under its new
// object. Anything else counts 0.
int32_t Command_InstanceNumber(int32_t target);
// The live instance of -3 or an object index nearest to / furthest from the
// point (squared distances in single precision, the first one met wins a tie);
// null for ids, for nothing found and without a room.
CInstance* Command_InstanceNearest(float x, float y, int32_t target);
CInstance* Command_InstanceFurthest(float x, float y, int32_t target);
// A copy of the source instance with its own new id, added to the room; with
// events PreCreate and Create run on it. "instance_copy : source is not an
// instance" is raised for anything else. Null without a room.
CInstance* Command_InstanceCopy(ZZObjectBase* source, bool performEvents);
