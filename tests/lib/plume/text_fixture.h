// What the text readers' tests share: a runtime with globals, a value's
// description with its kinds (members in name order), and the message of a
// raised error.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "runner/core/array.h"
#include "runner/core/object.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

// Reals as r<shortest>, strings quoted with \n \r \t \xNN for other control
// bytes, structs {a:..,b:..} in name order, arrays [..].
inline std::string Describe(const RValue& v) {
    char b[64];
    switch (RValue_GetKind(&v)) {
        case KIND_REAL: std::snprintf(b, sizeof b, "%.17g", v.real); return b;
        case KIND_INT64: return "i64:" + std::to_string(v.i64);
        case KIND_INT32: return "i32:" + std::to_string(v.i32);
        case KIND_BOOL: return v.real != 0 ? "true" : "false";
        case KIND_UNDEFINED: return "undefined";
        case KIND_STRING: {
            std::string d = "\"";
            for (unsigned char c : StringText(&v)) {
                if (c == '\n') d += "\\n";
                else if (c == '\r') d += "\\r";
                else if (c == '\t') d += "\\t";
                else if (c == '"' || c == '\\') d += std::string("\\") + char(c);
                else if (c < 32 || c >= 127) {
                    std::snprintf(b, sizeof b, "\\x%02X", c);
                    d += b;
                } else d += char(c);
            }
            return d + "\"";
        }
        case KIND_ARRAY: {
            std::string d = "[";
            for (int32_t i = 0; i < v.arr->length; ++i) {
                if (i) d += ',';
                d += Describe(v.arr->elements[i]);
            }
            return d + "]";
        }
        case KIND_OBJECT: {
            std::vector<std::pair<std::string, std::string>> members;
            const VarMap* map = v.obj->varMap;
            for (int32_t i = 0; map && i < map->capacity; ++i) {
                const VarMapEntry& e = map->entries[i];
                if (e.hash == 0 || RValue_GetKind(e.cell) == KIND_UNSET) continue;
                const char* name = Variable_GetName(e.id);
                members.emplace_back(name ? name : "?", Describe(*e.cell));
            }
            std::sort(members.begin(), members.end());
            std::string d = "{";
            for (size_t i = 0; i < members.size(); ++i) {
                if (i) d += ',';
                d += members[i].first + ":" + members[i].second;
            }
            return d + "}";
        }
        default: return "kind" + std::to_string(RValue_GetKind(&v));
    }
}

class PlumeTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_RegisterBuiltins();
        RuntimeState_MakeGlobals();
    }
    void TearDown() override { RuntimeState_Reset(); }
};
