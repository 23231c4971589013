// Walks over nested arrays and structs, each through the builtin a script
// calls, registered as start-up registers them. A value nested as deep as a
// walk goes is walked as before; one level deeper, and far deeper, the call
// raises the walk's error (which a script catches) or gives its documented
// result, whether errors are thrown or only reported, and never overflows the
// stack; and the walk works again afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runner/code/error.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/value.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_ids.h"
#include "runner/io/json.h"
#include "runner/run/main_entry.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

namespace {

enum class Shape { Arrays, Structs };

// Far deeper than any limit, as deep as the values that overflowed the stack.
constexpr int32_t kFarDeeper = 200000;

struct Outcome {
    HeldValue result;
    std::string error;
};

class DeepValues : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        Ds_ResetTables();
        InitKVLFunctions();
        Error_ClearPending();
        RValue_NewStruct(&holder_);
        ObjectContainer_Add(holder_.obj);
    }
    void TearDown() override {
        Error_SetThrowing(false);
        Error_ClearPending();
        Ds_DestroyAll();
        Ds_ResetTables();
        RuntimeState_Reset();
    }

    // `levels` arrays ([[...[]...]]) or structs ({c: {c: ... {}}}) inside
    // each other, made once and kept by a struct of the object container.
    const RValue& Nested(Shape shape, int32_t levels) {
        const std::string name = (shape == Shape::Arrays ? "a" : "s") + std::to_string(levels);
        if (RValue* kept = holder_.obj->FindVarByName(name.c_str())) return *kept;
        HeldValue v;
        if (shape == Shape::Arrays) RValue_NewOwnedArray(&v);
        else RValue_NewStruct(&v);
        holder_.obj->AddRValueByName(name.c_str(), &v);
        for (int32_t i = 1; i < levels; ++i) {
            HeldValue outer;
            if (shape == Shape::Arrays) {
                ArrayRecord_Append(RValue_NewOwnedArray(&outer), &v);
            } else {
                RValue_NewStruct(&outer);
                outer.obj->AddRValueByName("c", &v);
            }
            holder_.obj->AddRValueByName(name.c_str(), &outer);
            v = std::move(outer);
        }
        return *holder_.obj->FindVarByName(name.c_str());
    }

    // Calls the builtin as running code does: errors thrown (and caught as a
    // script's catch takes them) or only reported.
    static Outcome Call(const char* name, std::vector<RValue> args, bool throwing) {
        Outcome out;
        Error_ClearPending();
        if (!throwing) {
            out.result = CallBuiltinReportingValues(name, std::move(args), &out.error);
            return out;
        }
        out.error = RaisedMessage([&] {
            HeldValue r = CallBuiltin(name, args);
            out.result = std::move(r);
        });
        return out;
    }

    HeldValue holder_;
};

// The arguments of a call around the nested value (containers made here hold it).
using Arguments = std::function<std::vector<RValue>(const RValue& nested)>;

std::vector<RValue> Alone(const RValue& nested) { return {nested}; }
std::vector<RValue> Twice(const RValue& nested) { return {nested, nested}; }

HeldValue Made(const char* name, std::vector<RValue> args = {}) { return CallBuiltin(name, args); }

// A container made and filled by the builtins, holding the nested value.
std::vector<RValue> InList(const RValue& nested) {
    HeldValue list = Made("ds_list_create");
    Made("ds_list_add", {list, nested});
    return {list};
}
std::vector<RValue> InMap(const RValue& nested) {
    HeldValue map = Made("ds_map_create"), key = Str("k");
    Made("ds_map_add", {map, key, nested});
    return {map};
}
std::vector<RValue> InGrid(const RValue& nested) {
    HeldValue grid = Made("ds_grid_create", {Real(1), Real(1)});
    Made("ds_grid_set", {grid, Real(0), Real(0), nested});
    return {grid};
}

struct Walk {
    const char* builtin;
    Shape shape;
    int32_t limit;        // the most levels walked
    const char* refused;  // the error one level deeper; null: the documented result stands
    Arguments arguments;
    // What every result must satisfy besides, at any depth.
    std::function<void(const RValue& result)> check = nullptr;
};

TEST_F(DeepValues, EveryWalkStopsAtItsLimitWithItsErrorOrDocumentedResult) {
    const Arguments deepCopy = [](const RValue& nested) { return std::vector<RValue>{nested, Real(1000000)}; };
    const auto parsesBack = [](const RValue& result) {
        HeldValue parsed;
        std::string message;
        EXPECT_TRUE(Json_ParseText(&parsed, RValue_StringText(&result), &message)) << message;
    };
    const std::string text = "string :: arrays and structs nested deeper than 512";
    const std::string copy = "variable_clone :: arrays and structs nested deeper than 512";
    const Walk walks[] = {
        {"string", Shape::Arrays, 512, text.c_str(), Alone},
        {"string", Shape::Structs, 512, text.c_str(), Alone},
        {"show_debug_message", Shape::Arrays, 512, text.c_str(), Alone},
        {"variable_clone", Shape::Arrays, 512, copy.c_str(), deepCopy},
        {"variable_clone", Shape::Structs, 512, copy.c_str(), deepCopy},
        {"ds_list_write", Shape::Arrays, 512, "ds_list_write :: arrays nested deeper than 512", InList},
        {"ds_map_write", Shape::Arrays, 512, "ds_map_write :: arrays nested deeper than 512", InMap},
        {"ds_grid_write", Shape::Arrays, 512, "ds_grid_write :: arrays nested deeper than 512", InGrid},
        {"array_equals", Shape::Arrays, 1024, "array_equals :: arrays nested deeper than 1024", Twice},
        {"json_stringify", Shape::Arrays, 512, nullptr, Alone, parsesBack},
        {"json_stringify", Shape::Structs, 512, nullptr, Alone, parsesBack},
    };
    for (const Walk& w : walks) {
        for (const bool throwing : {true, false}) {
            for (const int32_t levels : {w.limit, w.limit + 1, kFarDeeper, w.limit}) {
                SCOPED_TRACE(std::string(w.builtin) + (w.shape == Shape::Arrays ? " of arrays " : " of structs ") +
                             std::to_string(levels) + " deep, errors " + (throwing ? "thrown" : "reported"));
                Outcome out = Call(w.builtin, w.arguments(Nested(w.shape, levels)), throwing);
                const bool walked = levels <= w.limit || !w.refused;
                EXPECT_EQ(out.error, walked ? "" : w.refused);
                if (walked && w.check) w.check(out.result);
            }
        }
    }
}

}  // namespace
