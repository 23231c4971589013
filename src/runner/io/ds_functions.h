// The ds builtin families (lists, maps, grids, queues, stacks, priority
// queues, with ds_exists and ds_set_precision), registered by one routine in
// a fixed order that fixes their ids, and the entries that compiled code and
// native extensions call with plain indexes.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"
#include "runner/core/value.h"

// Registers every builtin of the families below in the order of
// DsFunctions_Order() (a name no family has yet keeps its place), then
// selects the checked grid accessors.
void DsFunctions_Register();
// Every ds name in registration order.
std::span<const char* const> DsFunctions_Order();
// Every family the routine draws from, for the order's check.
std::span<const std::span<const BuiltinFunctionEntry>> DsFunctions_Families();

std::span<const BuiltinFunctionEntry> DsListFunctions_Builtins();
std::span<const BuiltinFunctionEntry> DsMapFunctions_Builtins();
std::span<const BuiltinFunctionEntry> DsGridFunctions_Builtins();
std::span<const BuiltinFunctionEntry> DsQueueFunctions_Builtins();
std::span<const BuiltinFunctionEntry> DsStackFunctions_Builtins();
std::span<const BuiltinFunctionEntry> DsPriorityFunctions_Builtins();

// ---- grids --------------------------------------------------------------------------------

// The checked-access flag and the implementations of ds_grid_get and
// ds_grid_set with it: checked ones (coordinates reported) when on, release
// ones when off. kvl_release_mode calls it.
void DsGrid_SelectAccessors(bool checked);
// The accessors compiled code calls are in ds_grid.h (inline).

// ---- stacks -------------------------------------------------------------------------------

RValue* DsStack_Create(RValue* result);
// args[0] names the stack; args[1 .. argc - 1] are pushed in order.
void DsStack_PushValues(int32_t argc, RValue** args);

// ---- lists and maps by plain index (native extensions, other subsystems) ---------------------

int32_t DsList_CreateIndex();
void DsList_AddInt64(int32_t list, int64_t value);
// Under DsMutex: appends the map index and marks it as a map the list owns.
void DsList_AddMap(int32_t list, int32_t map);
void DsList_ClearByIndex(int32_t list);

// Under DsMutex, as ds_map_add; no map at the index raises "Data structure
// with index %d, does not exist" and answers false.
bool DsMap_AddValue(int32_t map, const RValue* key, const RValue* value);
void DsMap_AddStringKeyValue(int32_t map, const char* key, const RValue* value);
// False, changing nothing, when no map lives at the index or the key is present.
bool DsMap_AddRealByIndex(int32_t map, const char* key, double value);
bool DsMap_AddStringByIndex(int32_t map, const char* key, const char* value);
bool DsMap_AddInt64ByIndex(int32_t map, const char* key, int64_t value);
void DsMap_AddList(int32_t map, const char* key, int32_t list);
void DsMap_ClearByIndex(int32_t map);
