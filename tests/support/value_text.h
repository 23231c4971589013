// The texts tests compare: what a value shows as, a string value's own text
// and the pending error's.
#pragma once
#include <string>

#include "runner/base/memory.h"
#include "runner/code/error.h"
#include "runner/core/refstring.h"
#include "runner/core/value.h"
#include "runner/core/value_text.h"

// The text a value shows as, any kind (what printing it gives).
inline std::string TextOf(const RValue& v) {
    char* start = nullptr;
    char* pos = nullptr;
    size_t capacity = 0;
    RValue_AppendText(&pos, &start, &capacity, &v);
    std::string s = start ? start : "";
    if (start) KV_FREE(start);
    return s;
}
// A string value's own text; "<not a string>" for no value or any other kind.
inline std::string StringText(const RValue* v) {
    return v && RValue_GetKind(v) == KIND_STRING ? RValue_StringText(v) : std::string("<not a string>");
}

// The text of the pending error, empty when none is pending.
inline std::string LastError() { return Error_Pending() ? Error_LastText() : ""; }
