#include "runner/builtins/string_functions.h"

#include <vector>

#include "runner/builtins/debug_functions.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/value_text.h"

namespace {

// string(value) is the value's text; string(format, values...) fills the
// format's numbered placeholders ("{0}", "{1}"...) with the values' texts.
void F_String(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) {
        RValue_SetStringCopy(&result, "");
        return;
    }
    if (args[0].kind == KIND_STRING && argc >= 2) {
        std::vector<const char*> texts;
        texts.reserve(size_t(argc - 1));
        for (int i = 1; i < argc; ++i) texts.push_back(ZZGS(args, i));
        RValue_SetStringCopy(&result, String_FormatPlaceholders(ZZGS(args, 0), texts, true).c_str());
        return;
    }
    if (args[0].kind == KIND_STRING) {
        RValue_Release(&result);
        RValue_Copy(&result, &args[0]);
        return;
    }
    TextBlock block;
    RValue_AppendText(&block.pos, &block.start, &block.capacity, &args[0]);
    RValue_SetStringCopy(&result, block.text());
}

constexpr BuiltinFunctionEntry kBuiltins[] = {
    {"@@string@@", F_String, -1},
};

}  // namespace

std::span<const BuiltinFunctionEntry> StringFunctions_Builtins() { return kBuiltins; }
