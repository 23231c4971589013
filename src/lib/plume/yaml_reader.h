// YAML, the small indentation-driven part of it, into values: block
// mappings and sequences nested by indentation, flow sequences and mappings,
// plain and double-quoted scalars, # comments, and "---" lines skipped.
// Two passes: the tokenizer cuts the bytes into a flat token list, the
// builder walks it. Plain scalars become numbers where `real` reads them,
// else (with keywords on) true, false and null in any case, else strings;
// quoted ones stay strings, their escapes decoded ("" is the empty string).
//
// The builder's nesting is limited to kYamlMaxDepth levels (a raised
// error), and a text with no value in it raises the reader's message. Its
// own failure, a token that cannot start a value, is a script exception
// carrying the string "Unexpected error".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/core/value.h"

constexpr int32_t kYamlMaxDepth = 1000;

enum YamlTokenKind : uint8_t {
    YAML_INDENT = 0,
    YAML_NEWLINE = 1,
    YAML_DASH = 2,
    YAML_COLON = 3,
    YAML_SCALAR = 4,
    YAML_QUOTED = 5,
    YAML_ARRAY_START = 6,
    YAML_ARRAY_END = 7,
    YAML_STRUCT_START = 8,
    YAML_STRUCT_END = 9,
    YAML_COMMA = 10,
    YAML_FLOW_COLON = 11,
};

// Small, as a document has about one token for every four bytes.
struct YamlToken {
    uint32_t start, length;  // the text, from the list's base
    uint8_t kind;
    bool hasText;
};

struct YamlTokens {
    std::vector<YamlToken> tokens;
    const char* base = nullptr;  // the scanned bytes, or store
    std::string store;           // texts that are not in the scanned bytes
    std::string_view Text(const YamlToken& t) const { return {base + t.start, t.length}; }
};

// Scans data[start] up to size; *end is where the scan stopped (size, or
// just after a 0 byte at a line start). The list always ends with a
// YAML_NEWLINE.
void PlumeYaml_Tokenize(const uint8_t* data, int64_t size, int64_t start, YamlTokens* out, int64_t* end);

// Whether a plain scalar's text is `word` (lower case), ASCII case aside: how
// the builder knows true, false and null.
bool PlumeYaml_IsKeyword(std::string_view text, std::string_view word);

struct YamlOptions {
    bool replaceKeywords = true;
    bool trackFieldOrder = false;
    double tabSize = 2;
};

// The first value of the tokens into *out (released first). False, *out
// undefined, when an error was raised; the script exception passes through.
bool PlumeYaml_Build(const YamlTokens& tokens, const YamlOptions& options, RValue* out);

// The token list as script values: an array of [kind, text] arrays (kinds as
// 64-bit integers, the text only for kinds that carry one).
void PlumeYaml_TokensToValue(const YamlTokens& tokens, RValue* out);
