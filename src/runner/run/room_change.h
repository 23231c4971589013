// Game start, room changes, game end, restart and relaunch.
//
// Scripts never switch rooms in the middle of a frame: they set
// RoomChangeCode, and the frame carries it out after its body
// (Run_HandleRoomChange). A persistent room that is left stays in the live
// room table with its instances hidden from the object lists and the id hash
// until it is revisited; instances marked persistent (or carried) travel to
// the next room with the name of their layer. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

class CInstance;
class CRoom;

// Process start of a run: captions, run flags and the drawing state.
void Run_Init();
// Starts the game (once, from start-up) and the frame statistics.
void Run_Start();
// The profiler with "-profiledump FILE N": a bare FILE names a file of the
// save area.
void Run_InitProfiler();
// Game start or restart: the first room. False when the game could not start.
bool Run_GameInit(bool restart);
// Carries out the pending room change after a frame; true when the game ends.
// Main thread only.
bool Run_HandleRoomChange();
void Run_RoomSwitch(int32_t room);
void Run_RoomEnd(bool gameEnd);
void Run_RoomStart(int32_t room, bool startingGame);
void Run_GameEnd();
// Collects the instances that travel to the next room (all that are
// persistent or carried at a room end; only carried ones before a game load).
void Run_CollectCarriedInstances(bool roomEnd);
// A saved game's room becomes the current one as a revisited room does, with
// no events: its instances join their objects' lists, the id map and their
// layers, the collision trees are rebuilt, the carried instances arrive.
void Run_EnterLoadedRoom(CRoom* room, int32_t index);
// Deletes every carried instance (shutdown).
void Run_FreeCarriedInstances();
// The instances a new live room starts with, one per instance record of its
// definition (none for a record without an object, nor for an id a carried
// instance already has), appended to the active list; their ids in creation
// order (the room's creation order when it has one). Start-up installs it as
// the roomCreateInstances hook.
void Run_CreateRoomInstances(CRoom* room, int32_t roomIndex, std::vector<int32_t>* createdIds);
// The number of instances waiting to arrive in the next room.
int32_t Run_CarriedCount();

// Files the changes of the last event stage: re-activated instances back to
// the active list, instances that changed object out of their old object's
// lists.
// Main thread only.
void UpdateActiveLists();
// An instance is being freed: it leaves every pending list and its room.
void Run_ForgetInstance(CInstance* instance);
// What a script asks of the lists served by UpdateActiveLists.
void Run_NoteActivationChanged(CInstance* instance);
void Run_NoteObjectChanged(CInstance* instance);

// The current room (null between rooms) and its index (-1 then).
CRoom* Run_CurrentRoom();
int32_t Run_CurrentRoomIndex();
// The live room object kept for room index n (persistent rooms), or null.
CRoom* Run_LiveRoom(int32_t room);

// The end of the game after a reported error (the error services' endGame):
// the frame ends the game after its body.
void Run_EndAfterError();

// End of a pass: the captions and the run's strings, then a full collection.
void Run_ReleaseGlobals();
// After shutdown: when "-exit" named a file, *commandLine (a memory-manager
// block) becomes -game "file" and RestartFlag is set, once.
void Runner_PrepareRelaunch(char** commandLine);

// Builtin cores.
// room_goto and the room variable: refused while the game is ending; else the
// room becomes the pending change. A room index that names no room raises
// "Unexisting room number: %d"; when the raise returns (reporting suppressed)
// the game ends after the error (-400); a script that catches it stays in
// its room with whatever change was pending before.
void Command_RoomGoto(int32_t room);
void Command_RoomGotoNext();
void Command_RoomGotoPrevious();
void Command_GameRestart();
