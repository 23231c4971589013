// The names scripts' structs give the flex style's enumerations. A table is
// searched in its order: a name reads as the first entry equal to it, a value
// writes as the first entry with that value (so "initial" reads as stretch,
// and stretch writes as "stretch").
#pragma once
#include <cstdint>

struct FlexEnumName {
    const char* name;  // null ends the table
    int32_t value;
};

extern const FlexEnumName kFlexAlignNames[];
extern const FlexEnumName kFlexWrapNames[];
extern const FlexEnumName kFlexDisplayNames[];
extern const FlexEnumName kFlexDirectionNames[];
extern const FlexEnumName kFlexJustifyNames[];
extern const FlexEnumName kFlexLayoutDirectionNames[];
extern const FlexEnumName kFlexPositionTypeNames[];

// -1 when no entry has the name.
int32_t FlexEnum_FromName(const FlexEnumName* table, const char* name);
// Null when no entry has the value.
const char* FlexEnum_Name(const FlexEnumName* table, int32_t value);
