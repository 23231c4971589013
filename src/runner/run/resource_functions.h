// The asset builtin family: sprites, fonts, textures and texture groups,
// scripts, paths, timelines, objects, rooms, assets, animation curves,
// sequences, effects, layer effects and tags, registered in one fixed order
// (the families not built yet keep their places).
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"

struct ResourceFunctionName {
    const char* name;
    int32_t argCount;  // -1: any number
};
// Every name of the family in registration order, with its argument count.
std::span<const ResourceFunctionName> ResourceFunctions_Order();
std::span<const std::span<const BuiltinFunctionEntry>> ResourceFunctions_Families();
void ResourceFunctions_Register();
