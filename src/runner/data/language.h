// The data file's table of localised texts (LANG chunk): entry names and, per
// language, a name, a region and one text per entry. Every text points into
// the data file image (null for a missing text); the arrays are the table's.
// Main thread only.
#pragma once
#include <cstdint>

struct LanguageRecord {
    const char* name;
    const char* region;
    const char** texts;  // one per entry
};

struct LanguageTable {
    int32_t languageCount = 0;
    int32_t entryCount = 0;
    const char** entryNames = nullptr;
    LanguageRecord* languages = nullptr;
    int32_t current = -1;  // -1 while there is no table
};
extern LanguageTable g_Languages;

// Payload: u32 (not read), i32 language count L, i32 entry count E, E entry
// name offsets, then per language {name, region, E text offsets}. With L or
// E 0 or less there is no table. False (nothing kept) when the table does not
// fit the payload or a text offset is bad.
bool Language_Load(const uint8_t* payload, uint32_t length);
// Releases the arrays; no table afterwards.
void Language_Free();
