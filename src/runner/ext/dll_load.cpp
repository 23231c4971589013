#include "runner/ext/dll_load.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/builtins/extension_functions.h"
#include "runner/data/command_line.h"
#include "runner/ext/builtin_library.h"
#include "runner/ext/dll_call.h"
#include "runner/io/file_sandbox.h"

namespace {

constexpr int32_t kGameMachine = EM_X86_64;

std::string g_lastPath;
std::string g_lastCheck;

struct MachineName {
    int32_t machine;
    const char* name;
};
constexpr MachineName kMachines[] = {
    {EM_386, "x86/I386"},      {EM_ARM, "ARM"},          {EM_X86_64, "x64/AMD64"},  {EM_AARCH64, "ARM64"},
    {EM_MIPS, "MIPS"},         {EM_PPC, "POWERPC"},      {EM_PPC64, "POWERPC64"},   {EM_SPARC, "SPARC"},
    {EM_S390, "S390"},         {EM_IA_64, "IA64"},       {EM_RISCV, "RISC-V"},      {EM_LOONGARCH, "LOONGARCH"},
};

std::string Hex(uint32_t v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, v);
    return text;
}

// Tries one path: a library already bound under it, else dlopen by that
// explicit path.
void* LoadPath(const std::string& path) {
    if (path.empty()) return nullptr;
    if (void* loaded = DLL_FindLoaded(path.c_str())) return loaded;
    dlerror();
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

std::string DLL_MapPath(const char* name) {
    KV_ASSERT(Thread_IsMain());
    if (!External_LibraryNameAllowed(name)) return {};
    std::string path;
    if (!LoadSave_GetBundlePath(name, &path) || path.empty()) return {};
    // dlopen searches for a name without a "/": a path never is one.
    if (path.find('/') == std::string::npos) path = "./" + path;
    return path;
}

void* DLL_Load(const char* fileName, char* pathBuffer, size_t bufferSize) {
    KV_ASSERT(Thread_IsMain());
    if (g_RunSettings.wallpaper) {
        GameConsole.Output("Unable to load DLL %s in Live Wallpaper\n", fileName ? fileName : "");
        return nullptr;
    }
    if (!fileName) fileName = "";
    const std::string mapped = DLL_MapPath(fileName);
    if (pathBuffer && bufferSize) {
        std::snprintf(pathBuffer, bufferSize, "%s", mapped.c_str());
    }
    if (void* h = LoadPath(mapped)) return h;
    const char* error = dlerror();
    const std::string message = error ? error : "?";
    bool anyFile = !mapped.empty() && access(mapped.c_str(), F_OK) == 0;
    const char* dot = std::strrchr(fileName, '.');
    if (dot && !std::strchr(dot, '/')) {
        const std::string base(fileName, size_t(dot - fileName));
        static const char* const kForms[] = {"%s.so",      "lib%s.so",      "%s_x64.so",   "lib%s_x64.so", "%s_arm.so",
                                             "lib%s_arm.so", "%s_arm64.so", "lib%s_arm64.so"};
        for (const char* form : kForms) {
            char name[1024];
            std::snprintf(name, sizeof name, form, base.c_str());
            if (std::strcmp(name, fileName) == 0) continue;
            const std::string path = DLL_MapPath(name);
            if (path.empty() || access(path.c_str(), F_OK) != 0) continue;
            anyFile = true;
            if (void* h = LoadPath(path)) return h;
        }
    }
    // No form of the name is beside the game: a library the program answers
    // itself stands in.
    if (!mapped.empty() && !anyFile) {
        if (void* standIn = BuiltinLibrary_Open(fileName)) {
            GameConsole.Output("%s is not beside the game: its functions are answered by the program's own stand-in\n",
                               fileName);
            return standIn;
        }
    }
    if (mapped != g_lastPath) {
        g_lastPath = mapped;
        g_lastCheck = mapped.empty() ? "The name leaves the game's folder." : DLL_CheckFile(mapped.c_str());
    }
    GameConsole.Output("dlopen(\"%s\") failed (\"%s\")%s%s\n", mapped.empty() ? fileName : mapped.c_str(),
                       message.c_str(), g_lastCheck.empty() ? "" : ". ", g_lastCheck.c_str());
    return nullptr;
}

std::string DLL_CheckFile(const char* path) {
    KV_ASSERT(Thread_IsMain());
    struct stat st {};
    if (stat(path, &st) != 0) return "File doesn't exist.";
    if (S_ISDIR(st.st_mode)) return "Path points to a directory, not a file.";
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "Couldn't open the file for inspection.";
    uint8_t head[64] = {};
    const ssize_t got = st.st_size > 0 ? pread(fd, head, sizeof head, 0) : 0;
    close(fd);
    if (st.st_size == 0) return "The file is empty.";
    if (st.st_size <= 64 || got < 20) return "The file is too small to be a valid library.";
    if (std::memcmp(head, ELFMAG, SELFMAG) != 0) {
        const uint32_t word = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
        std::string text = "The file is not a valid library (expected a 0x7f454c46 signature, got 0x" + Hex(word, 8) + ").";
        const uint32_t mach = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
        if (head[0] == 'M' && head[1] == 'Z') text += " Looks like a Windows binary (PE).";
        else if (mach == 0xFEEDFACE || mach == 0xFEEDFACF || word == 0xCAFEBABE) text += " Looks like a Mac binary (DyLib).";
        return text;
    }
    const int32_t machine = int32_t(head[18]) | int32_t(head[19]) << 8;
    if (head[EI_CLASS] != ELFCLASS64 || machine != kGameMachine) {
        bool known = false;
        for (const MachineName& m : kMachines) known = known || m.machine == machine;
        std::string text = known ? "Machine type" : "Possible machine type";
        text += " mismatch - library is type " + std::to_string(machine) + " (" + DLL_MachineName(machine) + ", " +
                (head[EI_CLASS] == ELFCLASS32 ? "32-bit" : "64-bit") + "), game is type " +
                std::to_string(kGameMachine) + " (" + DLL_MachineName(kGameMachine) + ", 64-bit).";
        return text;
    }
    return {};
}

const char* DLL_MachineName(int32_t machine) {
    KV_ASSERT(Thread_IsMain());
    for (const MachineName& m : kMachines)
        if (m.machine == machine) return m.name;
    return "Unknown";
}

int32_t DLL_CallByName(const char* fileName, const char* function, const char* arg) {
    KV_ASSERT(Thread_IsMain());
    char path[1024];
    void* library = DLL_Load(fileName, path, sizeof path);
    if (!library) return -1;
    void* address = Library_Symbol(library, function);
    if (!address) {
        GameConsole.Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", function, path, "1");
        return -1;
    }
    reinterpret_cast<double (*)(const char*)>(address)(arg ? arg : "");
    return 0;
}

int32_t DLL_PreGraphicsInit(const char* fileList, const char* function, const char* arg) {
    KV_ASSERT(Thread_IsMain());
    const std::string list = fileList ? fileList : "";
    size_t from = 0;
    while (from <= list.size()) {
        size_t bar = list.find('|', from);
        if (bar == std::string::npos) bar = list.size();
        const std::string name = list.substr(from, bar - from);
        from = bar + 1;
        if (name.empty()) continue;
        const std::string path = DLL_MapPath(name.c_str());
        if (!path.empty() && access(path.c_str(), F_OK) == 0) return DLL_CallByName(name.c_str(), function, arg);
    }
    SystemConsole.Output("Failed to initialized extension, tried files: %s.\n", list.c_str());
    return -1;
}

void DLL_ResetDiagnosis() {
    KV_ASSERT(Thread_IsMain());
    g_lastPath.clear();
    g_lastCheck.clear();
}
