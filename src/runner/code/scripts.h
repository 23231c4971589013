// Script assets: every script of the game (a script file, and every function
// declared in one) is a CScript with a name and a code index. The SCPT chunk
// lists them; a script's callable id is 100000 + its slot. The GLOB chunk
// lists the code indexes of the global-script initialisers, which run once
// the game is prepared.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "runner/core/value.h"

class CCode;
class CInstance;
class ZZObjectBase;
struct CodeLinkEntry;

class CScript {
public:
    explicit CScript(const char* scriptName);
    // Also deletes the record's code.
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Reads the record {u32 name offset, u32 code index} at this file offset
    // of the image; false for a record or name outside the image.
    bool Load(uint32_t recordOffset);
    // Binds the record to its code: the link table's entry in compiled mode, a
    // new CCode otherwise. False when the code index names no code entry.
    bool Prepare();

    CCode* code = nullptr;                   // interpreted scripts only
    const CodeLinkEntry* codeEntry = nullptr;  // compiled mode, set by Prepare
    ZZObjectBase* statics = nullptr;
    int32_t codeIndex = 0;  // bit 31: a constructor
    const char* name = nullptr;  // inside the image
    int32_t extra = 0;
    // A game with neither a CODE chunk nor compiled code carries the script's
    // source text instead of a code index: a copy of it.
    char* sourceText = nullptr;
};

// What preparation needs from the game flow; a null hook is a step skipped.
struct ScriptRuntimeHooks {
    // True once the game is ending (room-change code -100): the remaining
    // global scripts do not run.
    bool (*gameEnding)();
};
void Script_SetRuntimeHooks(const ScriptRuntimeHooks& hooks);

// Changes whenever calling a script by its id may reach other code than
// before: the table was filled, bound or emptied, or interpreter code was
// released. Call sites that keep what they resolved compare it.
extern uint32_t g_ScriptCallEpoch;

// Empties the table; logs "Script_Init called with Script_Main_number %d\n".
void Script_Init();
// Reads the SCPT chunk: u32 count, count u32 file offsets of records (0: an
// empty slot named "Missing Func"). False for a list or record outside the
// chunk or image.
bool Script_Load(const uint8_t* payload, uint32_t length);
// Binds every record and runs the global scripts of the GLOB list in order,
// with the global object as self and other. False when a record cannot be
// bound ("COMPILATION ERROR in Script: %s\n%s") or when global scripts exist
// and no code runner does.
bool Script_Prepare();
// Deletes every record and global-script entry and empties the tables; logs
// "Script_Free called with %d and global %d\n".
void Script_Free();

int32_t Script_GetCount();
CScript* Script_GetByIndex(int32_t index);
// Ids from 100000 are reduced by 100000 first.
bool Script_Exists(int32_t id);
CCode* Script_GetCode(const CScript* script);
// The slot whose name is exactly `name` (the later slot of equal names), or -1.
int32_t Script_FindIndexByName(const char* name);
// 100000 + the last slot whose name is "kvl_Script_" + name or name, or -1.
int32_t Script_FindByName(const char* name);
// The same with the name's NameMap_Hash worked out already.
int32_t Script_FindByName(const char* name, uint32_t hash);
// Without a leading "kvl_Script_"; "<undefined>" for an empty or invalid slot.
const char* Script_GetName(int32_t id);
CScript* Script_FindByFunction(const void* function);
CScript* Script_FindByCodeIndex(int32_t codeIndex);
void Script_ListIds(std::vector<int32_t>* ids);

// Runs a script (id from 100000) or a builtin (id below the builtin count)
// with the arguments into the result (which must exist); true when something
// ran.
bool Script_Perform(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);

// The global scripts made by the last Script_Prepare, in GLOB order.
int32_t Script_GlobalCodeCount();
CCode* Script_GlobalCode(int32_t i);
