// JSON text to values and back: json_stringify and json_parse on script
// values, json_encode and json_decode on ds maps and lists, and the cores the
// secure map files and the debug overlay share.
//
// Values JSON cannot hold travel as marked strings: "@@nan$$",
// "@@infinity$$", "@@-infinity$$", "@i64@<hex>$i64$" for 64-bit integers a
// double cannot hold, and "@ref <type>(<name or index>)" for references.
//
// Invariants:
// - A container already being converted converts to null (cycles end).
// - Values nest at most kJsonMaxDepth levels (the root is the first) in both
//   directions: deeper text does not parse, and a container whose members
//   would lie deeper converts to null, so every text printed parses back.
// - The ds lock is held for every value-to-text conversion and while maps
//   and lists are made from text.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "runner/code/builtins.h"
#include "runner/core/value.h"

class ZZObjectBase;
struct json_object;

constexpr int32_t kJsonMaxDepth = 512;

// The text of the value, plain or pretty, as json_stringify makes it without
// a filter.
std::string Json_Stringify(const RValue* value, bool pretty);
// Parses text as json_parse does without filter, special strings decoded;
// false (out undefined) with the reason in *message when the text is not
// JSON. A null text gives undefined and true.
bool Json_ParseText(RValue* out, const char* text, std::string* message = nullptr);
// A tree json-c parsed, as json_parse makes values of it (objects become
// structs, arrays arrays, special strings decoded); out holds nothing before.
void Json_ToValue(json_object* tree, RValue* out);
// Whether json_parse reads the text straight into values, without json-c's
// tree (plain JSON, no filter); the tests check that both ways read alike.
bool Json_ReadsDirectly(const char* text);
// The plain text of the ds map at the index; false (nothing written) when no
// map lives there.
bool Json_EncodeDsMap(int32_t index, std::string* out, bool pretty = false);
// Parses the text into ds maps and lists: index < 0 makes a new map and
// answers its index, else fills the map at index and answers -1. -1 for text
// that is not a JSON object. A new map is read straight from plain JSON, as
// json_decode reads it; `direct` false reads through json-c's tree alone (the
// tests check that both ways make the same containers).
int32_t Json_DecodeDsMap(const char* text, int32_t index, bool direct = true);
// Whether a new map is read straight from the text (what it made is
// destroyed again).
bool Json_DecodesDirectly(const char* text);

// The builtins' entries, in their order.
extern const BuiltinFunctionEntry kJsonBuiltins[4];
// Registers json_encode, json_decode, json_stringify and json_parse, and
// gives the debug overlay's queued calls their parser.
void JsonFunctions_Register();
