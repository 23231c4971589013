// The asset builtins: asset_get_index, asset_get_type, asset_get_ids, the six
// asset tag builtins and the two tag queries; the lookups through which every
// asset table answers names; and the reading of a tags argument.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "runner/code/builtins.h"

// Installs each asset table's lookup (names, search by name, ids) for the
// kinds whose tables exist.
void AssetFunctions_InstallLookups();

// Argument i as a list of strings: a string gives itself; an array its
// elements that are strings, in order (others skipped). The texts are
// borrowed from the arguments for the builtin's duration. An array without
// elements prints "%s: array parameter %d invalid\n", any other kind "%s:
// parameter %d should be string or array of strings\n" (with `caller` and i
// + 1), and the answer is then false.
bool Asset_ReadStringList(const RValue* args, int32_t i, const char* caller, std::vector<const char*>* out);

std::span<const BuiltinFunctionEntry> AssetFunctions_Builtins();
