#include "runner/builtins/debug_functions.h"

#include <cstring>

#include "runner/base/console.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/value_text.h"

namespace {

void F_ShowDebugMessage(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) return;
    if (args[0].kind == KIND_STRING && argc >= 2) {
        std::vector<const char*> texts;
        for (int i = 1; i < argc; ++i) texts.push_back(ZZGS(args, i));
        ShowDebugMessageText(String_FormatPlaceholders(ZZGS(args, 0), texts, true).c_str());
        return;
    }
    ShowDebugMessage(&args[0]);
}

}  // namespace

void ShowDebugMessageText(const char* text) {
    size_t length = std::strlen(text);
    if (length > 1024) {
        for (size_t pieces = (length - 1) / 1023; pieces > 0; --pieces, text += 1023, length -= 1023)
            GameConsole.Output("%.*s", 1023, text);
    }
    GameConsole.Output("%s\n", text);
}

void ShowDebugMessage(const RValue* value) {
    if (value->kind == KIND_STRING) {
        ShowDebugMessageText(RefString_Text(value->str));
        return;
    }
    TextBlock block;
    RValue_AppendText(&block.pos, &block.start, &block.capacity, value);
    ShowDebugMessageText(block.text());
}

std::string String_FormatPlaceholders(const char* format, const std::vector<const char*>& texts, bool escape) {
    if (!format) return {};
    if (texts.empty()) return format;
    std::vector<std::string> marks;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string mark(1, '{');
        mark += std::to_string(i);
        mark += '}';
        marks.push_back(std::move(mark));
    }
    std::string out;
    const char* p = format;
    const char* run = format;  // the pending literal run
    while (*p) {
        bool matched = false;
        for (size_t i = 0; i < marks.size(); ++i) {
            if (std::strncmp(p, marks[i].c_str(), marks[i].size()) == 0) {
                out.append(run, size_t(p - run));
                out += texts[i] ? texts[i] : "";
                p += marks[i].size();
                run = p;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (escape && (p[0] == '{' || p[0] == '}') && p[1] == p[0]) {
            out.append(run, size_t(p - run));
            out += p[0];
            p += 2;
            run = p;
            continue;
        }
        // On to the next brace; the bytes between are literal.
        ++p;
        while (*p && *p != '{' && *p != '}') ++p;
    }
    out.append(run, size_t(p - run));
    return out;
}

void DebugFunctions_Register() { Function_Add("show_debug_message", F_ShowDebugMessage, -1, 0); }
