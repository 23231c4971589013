// Buffers saved and loaded in the background of a frame: a request returns
// its id at once, and the next delivery pass of the request list writes or
// reads its files (on the main thread) and delivers the Save/Load event (72)
// with a map of "id", "status" (1 when every file was handled, else 0) and
// "error" (0).
//
// A single save or load uses the folder "default" of the save area (a load
// falls back to the plain name). Between buffer_async_group_begin and
// buffer_async_group_end saves, or loads, gather into one request whose files
// live in a folder named after the group. Saves copy their bytes when they
// are asked for; loads raise their buffer's reference count until the event,
// so that scripts cannot delete it meanwhile.
//
// Main thread only; the group state has no lock.
#pragma once
#include <cstdint>

#include "runner/code/builtins.h"
#include "runner/io/async_requests.h"

// One file of a request.
struct AsyncSaveLoadEntry {
    AsyncSaveLoadEntry* next = nullptr;
    int32_t bufferId = -1;
    char* fileName = nullptr;  // owned
    uint8_t* bytes = nullptr;  // owned: saves only
    int32_t size = 0;          // saves: bytes to write; loads: bytes to take (-1 all)
    int32_t offset = 0;        // saves: where they began; loads: where they go
    void* userValue = nullptr;
    bool skip = false;  // a load passes over it
};

struct ASYNC_SAVE_LOAD_REQ_CONTEXT final : HTTP_REQ_CONTEXT {
    ASYNC_SAVE_LOAD_REQ_CONTEXT(AsyncProcessFn result, AsyncSaveLoadEntry* files, const char* group, bool save,
                                void* context);
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;

    AsyncSaveLoadEntry* files;  // owned, newest first
    char* groupName;            // owned
    bool saveFlag;
    int32_t result = 1;  // reported as "status"
    int32_t error = 0;
    bool emptyName;  // no folder: file names used as they are
    void* fileContext;
    bool delivered = false;  // loads: the reference counts went back down
};

// Saves count bytes of the buffer's used bytes from offset (up to the end
// when negative). With groupFlag the entry joins the open group (answer -1
// while a group is open). Answers the request id, or -1. Unasserted: the zip
// jobs save from their workers, outside any group.
int32_t Buffer_SaveAsync(int32_t bufferId, const char* name, int32_t offset, int32_t size, AsyncProcessFn callback,
                         void* userValue, void* context, bool groupFlag, const char* groupName);
int32_t Buffer_LoadAsync(int32_t bufferId, const char* name, int32_t offset, int32_t size, AsyncProcessFn callback,
                         void* userValue, void* context, bool groupFlag, const char* groupName);
// Makes the request of a file list (taken over). A load of several files
// that include one of the game's own files is refused (raised, -1).
int32_t AsyncSaveLoad_MakeRequest(bool save, AsyncSaveLoadEntry* files, const char* groupName, AsyncProcessFn callback,
                                  void* context, bool clearGroupLists);
void AsyncSaveLoad_Process(HTTP_REQ_CONTEXT* record);
int32_t AsyncSaveLoad_Result(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
bool BufferAsyncGroup_IsOpen();
// Closes any open group and drops its pending entries (the end of a pass).
void BufferAsyncGroup_Reset();

// The builtins, registered with the other buffer builtins.
void F_BufferSaveAsync(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferLoadAsync(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferAsyncGroupBegin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferAsyncGroupEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferAsyncGroupOption(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
