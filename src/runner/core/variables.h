// Variable names and ids.
//
// Builtin variables keep their builtin table ids (below BUILTIN_VAR_ID_LIMIT);
// every other name (instance, global and struct variables alike) receives a
// user id from VARIABLE_USER_BASE the first time it is seen. Invariants:
//  - one numbering: user id VARIABLE_USER_BASE + n is entry n of the id-to-name
//    table, whichever entry point gave it out, so every name has one id and
//    every id one name;
//  - the name lookup holds exactly the names of that table;
//  - ids are never reused or removed until the tables are reset.
// Main thread only; nothing is locked. Unasserted: variables are looked up per access.
#pragma once
#include <cstdint>

constexpr int32_t VARIABLE_USER_BASE = 100000;
// User ids stay below this: bytecode carries a variable id in 27 bits.
constexpr int32_t VARIABLE_USER_LIMIT = 0x8000000;

// Discards the tables (freeing them) and starts empty ones, with room for
// `nameCount` names. The other counts are accepted from the loaders and not
// needed.
void Variable_InitTables(int32_t slotCount, int32_t nameCount, int32_t third);
// The link table's first pass and the variable chunk: the id of a name,
// adding it as a user variable when it is neither a known one nor a builtin.
int32_t Variable_FindOrAddSlot(const char* name, int32_t kind = 0, int32_t id = 0);
// The user id of a name, else a builtin variable's id; adds the name as a new
// user variable when it is neither. -1 for a null name.
int32_t Variable_FindOrAddId(const char* name);
// The link table's late references, and the name a struct member is stored
// under: a builtin variable's id, else the user id (added when new). -1 for a
// null name.
int32_t Variable_FindCompiledId(const char* name);
// The id a struct member of that name is read by: a builtin variable's id,
// else the user id, else -1. Adds nothing. Both lookups above hash the name
// once for the two tables.
int32_t Variable_FindMemberId(const char* name);
// The user id of a name, or -1.
int32_t Variable_FindUserId(const char* name);
// The user id of a name, else a builtin variable's id, else -1. Adds nothing.
int32_t Variable_FindId(const char* name);
// A builtin variable's id; otherwise, for kinds 0, 1, 2 and 4, the user id;
// else -1.
int32_t Variable_FindForDebugger(const char* name, int32_t kind);
// Gives the name the user id `id` chosen by the link table. False, changing
// nothing, when the id is not a user id, when the id already names another
// name or when the name already has another id (a builtin variable's included).
bool Variable_AddName(const char* name, int32_t id);
// The name of an id: builtin ids through the builtin table ("<unknown
// built-in variable>"), user ids through the id-to-name table; anything else
// "<unknown variable>".
const char* Variable_GetName(int32_t id);
// The number of user ids given out (the next new name gets this plus
// VARIABLE_USER_BASE).
int32_t Variable_UserCount();
// Frees the tables; they are empty afterwards.
void Variable_Free();
// A number (never 0) that changes whenever an id gets a name or the tables are
// freed or made again: caches of names by id hold while it reads the same.
uint32_t Variable_TablesGeneration();
