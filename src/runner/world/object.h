// Object definitions: the templates instances are made from, one per object
// index, loaded from the data file and owned by the object table.
//
// So far only what the object table needs: the name and the index.
#pragma once
#include <cstdint>

class CObject {
  public:
    // Frees the old name; keeps a copy of a non-empty text, else no name.
    void SetName(const char* text);
    // Releases what the object owns (not the record itself). Safe to repeat.
    void Free();

    char* name = nullptr;  // owned; null when the object has no name
    int32_t index = -1;
};
