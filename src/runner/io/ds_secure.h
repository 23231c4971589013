// ds maps saved so that they load again only on the machine that wrote them:
// an 80-digit machine stamp, then Base64 of the map's JSON text and its
// terminating zero byte.
//
// What this is: a tie to the machine and a light obfuscation. The stamp comes
// from the machine's identity alone, and the rest is plain Base64, so the data
// is neither secret nor protected against editing: anyone on the same
// machine can decode, change and re-encode it, and machines without an
// identity share one stamp. A tampered text fails only when it is no longer
// Base64 or JSON.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "runner/code/builtins.h"

constexpr size_t kDsSecureStampLength = 80;

// The machine's identity text ("/etc/machine-id", else the D-Bus id, else
// "NOT SUPPORTED"); tests put their own in place (null: the machine's again).
std::string OS_GetMachineId();
void DsSecure_SetMachineId(const char* id);
// The 80 lowercase hexadecimal digits of this machine.
std::string DsSecure_BuildStamp();
bool DsSecure_CheckStamp(const char* data, size_t size);
// The bytes a file or buffer holds for the map; empty when no map lives at the index.
std::string DsSecure_Encode(int32_t mapIndex);
// A new map from such bytes; -1 for a foreign stamp, data under 80 bytes,
// bad Base64 or text that is not a JSON object.
int32_t DsSecure_Decode(const char* data, size_t size);

// ds_map_secure_save, ds_map_secure_load, ds_map_secure_save_buffer,
// ds_map_secure_load_buffer (registered in the ds family's order).
extern const BuiltinFunctionEntry kDsSecureBuiltins[4];
