// builtin_reference FILE: writes the builtin reference (docs/builtins.md) from
// what start-up registers: every builtin in id order under its family's
// label, with its argument count and the named constants its arguments take
// (runner/code/script_constants.h), then the constant families themselves.
// builtin_reference --check FILE: exit code 1, saying how to regenerate, when
// FILE is not what would be written.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/builtins.h"
#include "runner/code/script_constants.h"
#include "runner/gfx/camera_functions.h"
#include "runner/run/main_entry.h"

namespace {

constexpr const char* kRegenerate = "build/tools/builtin_reference/builtin_reference docs/builtins.md";

struct Taken {
    int32_t argument;
    const ScriptConstantFamily* family;
};

// "Game.." -> "Game"
std::string Label(const char* label) {
    std::string s = label ? label : "";
    while (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// A heading's link as Markdown viewers make it: lower case, blanks to '-',
// other punctuation dropped ("Camera (early start-up)" -> "#camera-early-start-up").
std::string Anchor(const std::string& heading) {
    std::string s = "#";
    for (char c : heading) {
        if (c >= 'A' && c <= 'Z') s += char(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') s += c;
        else if (c == ' ') s += '-';
    }
    return s;
}
std::string Anchor(const ScriptConstantFamily& f) { return Anchor(std::string("Constants: ") + f.name); }

std::string Values(const ScriptConstantFamily& f) {
    std::string s;
    for (const ScriptConstant& c : f.constants) {
        if (!s.empty()) s += ", ";
        // Appended piece by piece: GCC 12 takes "..." + std::string for an overlap (-Wrestrict).
        s += '`';
        s += c.name;
        s += "` ";
        s += std::to_string(c.value);
    }
    return s;
}

std::string ArgumentCount(int32_t n) { return n < 0 ? "any" : std::to_string(n); }

// "argument 2", "arguments 5, 6, 7, 8" (counted from 1).
std::string Arguments(const std::vector<int32_t>& args) {
    std::string s = args.size() == 1 ? "argument " : "arguments ";
    for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + std::to_string(args[i] + 1);
    return s;
}

// The arguments taking each family, families in order of first use.
std::vector<std::pair<const ScriptConstantFamily*, std::vector<int32_t>>> ByFamily(const std::vector<Taken>& taken) {
    std::vector<std::pair<const ScriptConstantFamily*, std::vector<int32_t>>> out;
    for (const Taken& t : taken) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == t.family; });
        if (it == out.end()) it = out.insert(out.end(), {t.family, {}});
        it->second.push_back(t.argument);
    }
    return out;
}

// Fails (with what is wrong) when a family names a builtin that is not
// registered, or an argument past the builtin's count.
bool IndexConstants(std::map<std::string, std::vector<Taken>>& byBuiltin, std::string& error) {
    for (const ScriptConstantFamily& f : ScriptConstant_Families()) {
        for (const ScriptConstantUse& u : f.takenBy) {
            const int32_t id = Function_FindBuiltin(u.builtin);
            if (id < 0) {
                error = std::string("the constants of \"") + f.name + "\" name " + u.builtin + ", which no family registers";
                return false;
            }
            int32_t count = 0;
            Function_GetByIndex(id, nullptr, nullptr, &count);
            if (u.argument < 0 || (count >= 0 && u.argument >= count)) {
                error = std::string("the constants of \"") + f.name + "\" name argument " + std::to_string(u.argument + 1) +
                        " of " + u.builtin + ", which takes " + std::to_string(count);
                return false;
            }
            byBuiltin[u.builtin].push_back({u.argument, &f});
        }
    }
    return true;
}

void WriteFamily(std::ostringstream& out, const std::string& title, int32_t first, int32_t end,
                 const std::map<std::string, std::vector<Taken>>& byBuiltin) {
    out << "\n## " << title << "\n\n";
    if (first == end) {
        out << "None registered.\n";
        return;
    }
    out << "| id | builtin | arguments | constants it takes |\n|---|---|---|---|\n";
    for (int32_t id = first; id < end; ++id) {
        const char* name = nullptr;
        int32_t count = 0;
        Function_GetByIndex(id, &name, nullptr, &count);
        std::string taken;
        if (name) {
            auto it = byBuiltin.find(name);
            if (it != byBuiltin.end()) {
                for (const auto& [family, args] : ByFamily(it->second)) {
                    if (!taken.empty()) taken += "; ";
                    taken += Arguments(args) + ", [" + family->name + "](" + Anchor(*family) + "): " + Values(*family);
                }
            }
        }
        out << "| " << id << " | ";
        if (name && *name) out << '`' << name << '`';
        else out << "(no name)";
        out << " | " << ArgumentCount(count) << " | " << taken << " |\n";
    }
}

bool Generate(std::string& text, std::string& error) {
    // The camera and view builtins come first, registered by early start-up;
    // every other family by InitKVLFunctions, as the first pass does.
    CameraFunctions_Register();
    const int32_t cameraEnd = g_BuiltinFunctionCount;
    InitKVLFunctions();
    std::map<std::string, std::vector<Taken>> byBuiltin;
    if (!IndexConstants(byBuiltin, error)) return false;

    std::ostringstream out;
    out << "# Builtin reference\n\n"
           "Generated by `tools/builtin_reference` from the runner's registrations; do not edit. After a change\n"
           "to a registration or to `src/runner/code/script_constants.h`, regenerate it with\n`"
        << kRegenerate
        << "` (the `builtin_reference` test fails until then).\n\n"
           "Every builtin the runner registers, by family in the order start-up registers them; the id is the\n"
           "builtin's number (a call by number names it). \"arguments\" is the registered count (\"any\": a\n"
           "variable number); arguments are counted from 1. Where an argument takes one of a fixed set of\n"
           "numbers, the constants naming them are listed with their values; wadkit's assembler takes them by\n"
           "name (`push.i buffer_fixed`).\n\n";
    out << "| family | builtins |\n|---|---|\n";
    const std::string camera = "Camera (early start-up)";
    out << "| [" << camera << "](" << Anchor(camera) << ") | " << cameraEnd << " |\n";
    for (const BuiltinFamilyIds& f : InitKVLFunctions_Families())
        out << "| [" << Label(f.label) << "](" << Anchor(Label(f.label)) << ") | " << f.end - f.first << " |\n";
    out << "| [Constants](#constants) | " << ScriptConstant_Families().size() << " families |\n";

    WriteFamily(out, camera, 0, cameraEnd, byBuiltin);
    for (const BuiltinFamilyIds& f : InitKVLFunctions_Families()) WriteFamily(out, Label(f.label), f.first, f.end, byBuiltin);

    out << "\n## Constants\n";
    for (const ScriptConstantFamily& f : ScriptConstant_Families()) {
        out << "\n### Constants: " << f.name << "\n\n| constant | value |\n|---|---|\n";
        for (const ScriptConstant& c : f.constants) out << "| `" << c.name << "` | " << c.value << " |\n";
        // Each builtin once, with every argument that takes the family.
        std::vector<std::pair<std::string, std::vector<int32_t>>> builtins;
        for (const ScriptConstantUse& u : f.takenBy) {
            auto it = std::find_if(builtins.begin(), builtins.end(), [&](const auto& b) { return b.first == u.builtin; });
            if (it == builtins.end()) it = builtins.insert(builtins.end(), {u.builtin, {}});
            it->second.push_back(u.argument);
        }
        out << "\nTaken by:";
        const char* sep = " ";
        for (const auto& [name, args] : builtins) {
            out << sep << "`" << name << "` (" << Arguments(args) << ")";
            sep = ", ";
        }
        out << ".\n";
    }
    text = out.str();
    return true;
}

bool ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fputs("usage: builtin_reference FILE | builtin_reference --check FILE\n", stderr);
        return 2;
    }
    const std::string path = argv[argc - 1];
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();
    Runner_InstallHooks();
    std::string text, error;
    if (!Generate(text, error)) {
        std::fprintf(stderr, "builtin_reference: %s\n", error.c_str());
        return 1;
    }
    if (check) {
        std::string old;
        if (ReadText(path, old) && old == text) return 0;
        std::fprintf(stderr,
                     "builtin_reference: %s is not what the registrations give; regenerate it with\n  %s\n"
                     "(from the source folder, with the build in build/) and commit it.\n",
                     path.c_str(), kRegenerate);
        return 1;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        std::fprintf(stderr, "builtin_reference: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("builtin_reference: wrote %s (%d builtins)\n", path.c_str(), g_BuiltinFunctionCount);
    return 0;
}
