// The rich-text library in a test process: the runner's builtins, the
// library's link table (from its links.def, as the game's table lists it) and
// a data file described in text that carries the library's code entries,
// script assets and binders, the fallback font and a text shader. Tests call
// the library's functions directly or through the global methods the binders
// make, and may put stand-ins in place of builtins (Function_Replace) before
// start-up runs.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "lib/vorozera/vorozera.h"
#include "runner/code/builtins.h"
#include "runner/code/scripts.h"
#include "runner/core/builtin_vars.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/gfx/vertex_format.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/world/time_source.h"
#include "support/capture.h"
#include "support/library_runtime.h"
#include "support/runtime_state.h"
#include "support/link_table_builder.h"
#include "support/wad_fixture.h"

class VorozeraTest : public WadFixture {
protected:
    // What the data file carries besides the library's code.
    struct Data {
        bool fallbackFont = true;
        bool textShader = true;
        std::string extra;  // more description lines
        // Compiled functions of the test (macros, stand-in elements), as
        // script assets of their names after the library's code entries.
        std::vector<std::pair<std::string, KVLScriptFunction>> scripts;
    };

    void SetUp() override {
        WadFixture::SetUp();
        RuntimeState_Reset();
        vorozera::SetRandomSeedForTests(nullptr);
        vorozera::SetRuntimeVersionForTests(nullptr);
    }
    void TearDown() override {
        vorozera::SetRandomSeedForTests(nullptr);
        vorozera::SetRuntimeVersionForTests(nullptr);
        TimeSource_Shutdown();
        Shader_FreeAll();
        // The pages' vertex buffers and their format, which the runner frees at its end.
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        RuntimeState_Reset();
        WadFixture::TearDown();
    }

    // The description's lines of the library: code entries by code index,
    // its scripts as script assets, the binders as global scripts in order.
    static std::string LibraryLines() {
        std::string code, scripts, globs;
#define LINK_GLOBAL_SCRIPT(asset)                 \
    code += "code kvl_GlobalScript_" #asset "\n"; \
    globs += "glob kvl_GlobalScript_" #asset "\n";
#define LINK_SCRIPT(name)                            \
    code += "code kvl_Script_" #name "\n";           \
    scripts += "script " #name " kvl_Script_" #name; \
    scripts += vorozera::IsConstructorScript(#name) ? " constructor\n" : "\n";
#include "lib/vorozera/links.def"
        return code + scripts + globs;
    }

    // Hands the runner the library's table and loads the data file; the
    // global scripts have not run yet (Prepare runs them).
    void Load() { Load(Data{}); }
    void Load(const Data& data) {
        // The builtin variables the library reads (current_time...).
        BuiltinVar_InstallFamilies();
        BuiltinVar_Init();
        builder_ = CLinkTableBuilder();
#define LINK_GLOBAL(name) builder_.Global(&vorozera::v_##name);
#include "lib/vorozera/links.def"
#define LINK_VARIABLE(name) builder_.Variable(&vorozera::v_##name);
#define LINK_BUILTIN(name) builder_.Builtin(&vorozera::b_##name);
#define LINK_BUILTIN_NAMED(name, text) builder_.Builtin(&vorozera::b_##name);
#define LINK_GLOBAL_SCRIPT(asset) builder_.Code("kvl_GlobalScript_" #asset, kvl_GlobalScript_##asset);
#define LINK_SCRIPT(name) builder_.Code("kvl_Script_" #name, kvl_Script_##name, &vorozera::r_##name);
#include "lib/vorozera/links.def"
        std::string testCode, testScripts;
        for (const auto& [name, fn] : data.scripts) {
            builder_.Code(name.c_str(), fn);
            testCode += "code " + name + "\n";
            testScripts += "script " + name + " " + name + "\n";
        }
        builder_.Install();

        std::string library = LibraryLines();
        const size_t scriptsAt = library.find("script ");
        library.insert(scriptsAt, testCode);
        library.insert(library.find("glob "), testScripts);
        std::string text = "header version=17 project=\"vorozera_tests\" rooms=0 speed=60\n" + library;
        if (data.fallbackFont) text += "font vorozera_fallback_font size=12\nglyph 32 0,0,4,12 4 0\n";
        if (data.textShader)
            text +=
                "shader vorozera_text\n"
                "shader_code vertex \"#version 330 core\\nvoid main() { gl_Position = vec4(0.0); }\"\n"
                "shader_code pixel \"#version 330 core\\nout vec4 c;\\nvoid main() { c = vec4(1.0); }\"\n";
        text += data.extra;
        text += "room r0\n";
        std::string error;
        global_ = LibraryRuntime_Load(text, image_, error);
        ASSERT_NE(global_, nullptr) << error;
        // No GPU here: the text shader counts as compiled unless a test says not.
        g_shaderCompiled = true;
        Function_Replace("shader_is_compiled", ShaderCompiled);
    }
    // Runs the global scripts: the library's start-up and its binders.
    bool Prepare() { return Script_Prepare(); }
    // Where a game's global script listed before the library's would run:
    // the scripts found their compiled functions, no global script has run.
    static void PrepareScriptsOnly() {
        for (int32_t i = 0; i < Script_GetCount(); ++i) {
            CScript* s = Script_GetByIndex(i);
            if (s) {
                ASSERT_TRUE(s->Prepare());
            }
        }
    }
    // A started library: the data file loaded, the global scripts run. Later
    // issues' tests build on it.
    kvl::Value StartLibrary() { return StartLibrary(Data{}); }
    kvl::Value StartLibrary(const Data& data) {
        Load(data);
        EXPECT_TRUE(Prepare());
        return System();
    }
    // The system struct (initialising the library when nothing has yet).
    kvl::Value System() { return Call(kvl_Script___vorozera_initialize); }
    // A member of a struct, by its link record.
    static kvl::Value Member(const kvl::Value& s, const CodeLinkVarRef& ref) { return kvl::Field(s.AsObject(), ref); }

    // Calls a compiled function of the library from outside any, with self
    // the global object.
    template <class... A>
    kvl::Value Call(KVLScriptFunction fn, A&&... args) {
        return LibraryRuntime_Call(global_, fn, {kvl::Value(std::forward<A>(args))...});
    }
    // A builtin by name, as a script would call it.
    template <class... A>
    kvl::Value Builtin(const char* name, A&&... args) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        return LibraryRuntime_Builtin(global_, index, {kvl::Value(std::forward<A>(args))...});
    }
    // The message of the error a call raises, or "" when it raises none.
    template <class... A>
    std::string ErrorOf(KVLScriptFunction fn, A&&... args) {
        try {
            Call(fn, std::forward<A>(args)...);
        } catch (const kvl::Exception& e) {
            return Message(e.value);
        }
        return "";
    }
    static std::string Message(const RValue& error) { return LibraryRuntime_ErrorMessage(error); }
    // The library's trace lines of a capture, without their prefix.
    static std::vector<std::string> TraceLines(const ConsoleCapture& log) {
        std::vector<std::string> out;
        for (std::string line : log.lines()) {
            if (line.rfind("VorozeraDX: ", 0) != 0) continue;
            while (!line.empty() && line.back() == '\n') line.pop_back();
            out.push_back(line.substr(12));
        }
        return out;
    }
    // Replaces a builtin, returning the function it had.
    static BuiltinFunction Replace(const char* name, BuiltinFunction stand_in) {
        BuiltinFunction original = nullptr;
        Function_GetByIndex(Function_FindBuiltin(name), nullptr, &original, nullptr);
        Function_Replace(name, stand_in);
        return original;
    }

    static void ShaderCompiled(RValue& result, CInstance*, CInstance*, int, RValue*) {
        Builtin_SetBool(result, g_shaderCompiled);
    }
    static inline bool g_shaderCompiled = true;

    CLinkTableBuilder builder_;
    std::vector<uint8_t> image_;
    ZZObjectBase* global_ = nullptr;
};
