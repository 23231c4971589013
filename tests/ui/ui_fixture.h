// A data file loaded with start-up's builtin registration and, when given,
// UI layers, for the tests of the flexpanel builtins and the UI layer tree.
// Builtins are called as running code calls them; a raised error becomes
// the text Call leaves in `raised`.
#pragma once
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <map>

#include <string>
#include <vector>

#include "runner/code/error.h"
#include "runner/core/object.h"
#include "runner/core/reftype.h"
#include "runner/io/json.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/main_entry.h"
#include "runner/run/run_state.h"
#include "runner/ui/flex_nodes.h"
#include "runner/ui/ui_layer.h"
#include "runner/vm/vm.h"
#include "support/builtin_call.h"
#include "support/runtime_state.h"
#include "support/script_wad.h"
#include "support/value_text.h"
#include "support/values.h"
#include "support/wad_fixture.h"

class UIFixture : public WadFixture {
protected:
    void SetUp() override {
        WadFixture::SetUp();
        RuntimeState_Reset();
        Runner_InstallHooks();
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
        RunState_Reset();
    }
    void TearDown() override {
        Error_SetThrowing(false);
        kv::uilayer::UILayer_Forget();
        FlexNode_FreeAll();
        VM_Reset();
        RuntimeState_Reset();
        RunState_Reset();
        WadFixture::TearDown();
    }

    bool Load(const std::vector<WadUILayer>& layers = {}) {
        return ScriptWad_Load({"exit.i"}, 0, &image_, [&](CWadWriter& w) {
            if (!layers.empty()) w.AddUILayers(layers);
        });
    }

    // The builtin's result; its error (empty when none) in raised.
    HeldValue Call(const char* name, std::vector<RValue> args) {
        HeldValue r = CallBuiltinCatchingOwned(name, args);
        for (RValue& a : args) RValue_Release(&a);
        return r;
    }
    HeldValue CallBuiltinCatchingOwned(const char* name, std::vector<RValue>& args) {
        Error_SetThrowing(true);
        HeldValue r = CallBuiltinCatching(name, args, &raised);
        Error_SetThrowing(false);
        return r;
    }

    static RValue Handle(int32_t id) {
        RValue v{};
        RValue_InitRef(&v, REFTYPE_FLEXPANEL, id);
        return v;
    }
    static RValue Undefined() { return Kind(KIND_UNDEFINED); }

    // A value as JSON text, struct members sorted by name (a struct keeps
    // its members in hash order).
    static std::string Json(const RValue& v) {
        json_object* tree = json_tokener_parse(Json_Stringify(&v, false).c_str());
        std::string text = Sorted(tree);
        json_object_put(tree);
        return text;
    }
    static std::string Sorted(json_object* o) {
        if (json_object_get_type(o) == json_type_object) {
            std::map<std::string, json_object*> members;
            json_object_object_foreach(o, k, m) members[k] = m;
            std::string text = "{";
            for (auto& [k, m] : members) text += (text.size() > 1 ? "," : "") + ("\"" + k + "\":") + Sorted(m);
            return text + "}";
        }
        if (json_object_get_type(o) == json_type_array) {
            std::string text = "[";
            for (size_t i = 0; i < json_object_array_length(o); ++i)
                text += (i ? "," : "") + Sorted(json_object_array_get_idx(o, i));
            return text + "]";
        }
        return json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
    }

    std::string raised;
    std::vector<uint8_t> image_;
};
