// Global variables: the user variables of the global object (target -5), the
// per-variable flag bytes kept beside the user ids, and the global-variables
// section of a saved game.
//
// Nothing is read or stored while the global object is missing or its
// variable-count hint is 0. The flag bytes are all 0 unless a loaded saved
// game held other values; a byte of 1 marks a user variable as global.
//
// A saved section is untrusted: Variable_ReadTables checks all of it (format
// number, counts against what the buffer holds, every id, every value) before
// it changes anything, so a refused section leaves the game as it was.
//
// Main thread only. Unasserted: globals are read per access.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

class IBuffer;
class ZZObjectBase;

// The flag array: one byte per user variable id, at id - VARIABLE_USER_BASE.
struct UserVariableFlags {
    int32_t length;
    uint8_t* items;
};
extern UserVariableFlags g_UserVariableFlags;
constexpr int32_t GLOBAL_FLAGS_INITIAL_LENGTH = 10000;

// Makes the global variables object and the global object container (stored
// in it as "@@ObjectContainer@@") at allocation generation 4, and hands both to
// the collector. The allocation generation is left as it was.
ZZObjectBase* Variable_CreateGlobalObject();

// Makes the flag array GLOBAL_FLAGS_INITIAL_LENGTH zero bytes long.
void Variable_Global_Init();
// Frees the flag array (its length becomes 0).
void Variable_Global_Free();
// The flag byte of a user variable id; 0 outside the array.
uint8_t Variable_GetUserFlags(int32_t id);

// Reads global variable id (a missing one is made) at an array index, or
// ARRAY_WHOLE_VALUE_INDEX for the whole value. By reference, a variable that
// holds no array first becomes a new empty one. An unset variable whose name
// is a builtin function reads as a method value of that builtin. False when
// there is no global object, its hint is 0, or the element read failed.
bool Variable_GetGlobal(int32_t id, int32_t index, RValue* result, bool byReference, bool create);
// Stores into global variable id (made when missing, with the attribute
// flags 7; an existing one keeps its flags).
void Variable_SetGlobal(int32_t id, int32_t index, const RValue* value);

// The save-format number: the global count of the data file's variable chunk
// (0 for the older chunk form).
int32_t Variable_SaveFormatNumber();
// Appends the section: format number, flag count, the flag bytes, the global
// count, then per global its id and value (all little-endian 32-bit words and
// the binary value form). False when the buffer could not take it all.
bool Variable_WriteTables(IBuffer* buffer);
// Reads a section back. A section of another format number raises "Save game
// format has changed"; a damaged one (truncated, counts beyond what the buffer
// holds or the game can have, ids that are no user variable, bad values)
// raises "Unable to load saved global variables: ..."; both return false with
// nothing changed and the buffer position restored. Another number of globals
// than the game has raises "Save game format has changed" before anything is
// stored; when that raise returns (errors suppressed) the load goes on. Struct
// and accessor values carry no object in the saved form: those globals keep
// what they hold, whatever allowStructs says.
bool Variable_ReadTables(IBuffer* buffer, bool allowStructs);
// Reads a section as Variable_ReadTables does (errors raised alike) without
// storing anything: true with the buffer past the section, false with it
// where it was.
bool Variable_CheckTables(IBuffer* buffer);
