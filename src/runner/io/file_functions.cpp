// Text and binary files by handle, and the family's registration.
#include "runner/io/file_functions.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/io/http_functions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/io/json.h"
#include "runner/io/zip_archive.h"
#include "runner/core/refstring.h"
#include "runner/io/file_sandbox.h"
#include "runner/io/loadsave_file.h"

namespace {

constexpr int32_t kSlots = 32;  // handles 1 to 31; slot 0 is never used

struct BinarySlot {
    bool inUse = false;
    std::string name;  // the mapped path
    int32_t mode = 0;
    LoadSaveFile* file = nullptr;
};

enum TextState : int32_t { TEXT_FREE = 0, TEXT_READ = 1, TEXT_WRITE = 2 };

struct TextSlot {
    std::string name;  // the mapped path, or "FileFromString"
    LoadSaveFile* file = nullptr;
    int32_t state = TEXT_FREE;
};

BinarySlot g_binary[kSlots];
TextSlot g_text[kSlots];

void SetText(RValue& result, const char* text) { RValue_SetStringCopy(&result, text); }

// The mapping of a name to read: the save area when it is there, else the
// game's folder; empty when it is in neither.
std::string MapForReading(const char* name, bool elseSaveArea) {
    std::string path;
    if (!name) return path;
    if (LoadSave_SaveFileExists(name)) LoadSave_GetSavePath(name, &path);
    else if (LoadSave_BundleFileExists(name)) LoadSave_GetBundlePath(name, &path);
    else if (elseSaveArea) LoadSave_GetSavePath(name, &path);
    return path;
}

// ---- binary files -------------------------------------------------------------------------

int32_t FreeBinaryHandle() {
    for (int32_t h = 1; h < kSlots; ++h)
        if (!g_binary[h].inUse) return h;
    return -1;
}

bool CloseBinary(BinarySlot& slot) {
    const bool written = LoadSave_FClose(slot.file);
    slot.file = nullptr;
    slot.name.clear();
    return written;
}

// The slot of an open handle; null after raising `message`.
BinarySlot* OpenBinary(const RValue* args, const char* message) {
    const int32_t h = ZZGI32(args, 0);
    if (h < 1 || h >= kSlots || !g_binary[h].inUse) {
        Error_Raise("%s", message);
        return nullptr;
    }
    return &g_binary[h];
}

void F_FileBinOpen(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    const int32_t h = FreeBinaryHandle();
    if (h < 0) {
        Error_Raise("Cannot open another file (maximum exceeded).");
        return;
    }
    const char* name = FileFunctions_NameArg(args, 0);
    const int32_t mode = ZZGI32(args, 1);
    BinarySlot& slot = g_binary[h];
    if (slot.file) CloseBinary(slot);
    slot.name = MapForReading(name, true);
    LoadSaveFile* file = name ? LoadSave_FOpen(slot.name.c_str(), mode == 0 ? "rb" : mode == 1 ? "wb" : "rw") : nullptr;
    if (!file) {
        SystemConsole.Output("Error opening binary file %s\n", name ? name : "");
        slot.name.clear();
        return;
    }
    slot.file = file;
    slot.mode = mode;
    slot.inUse = true;
    Builtin_SetReal(result, h);
}

void F_FileBinRewrite(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BinarySlot* slot = OpenBinary(args, "Trying to rewrite unopened file.");
    if (!slot) return;
    const std::string name = slot->name;
    CloseBinary(*slot);
    slot->name = name;
    slot->file = LoadSave_FOpen(name.c_str(), "wb+");
    LoadSave_FSeek(slot->file, 0, 0);
    slot->mode = 1;
}

void F_FileBinClose(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, 0);
    BinarySlot* slot = OpenBinary(args, "Trying to close unopened file.");
    if (!slot) return;
    const bool written = CloseBinary(*slot);
    slot->inUse = false;
    slot->mode = 0;
    Builtin_SetReal(result, written ? 1 : 0);
}

void F_FileBinPosition(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (BinarySlot* slot = OpenBinary(args, "File is not opened.")) Builtin_SetReal(result, LoadSave_FTell(slot->file));
}

void F_FileBinSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (BinarySlot* slot = OpenBinary(args, "File is not opened.")) Builtin_SetReal(result, slot->file->buffer->size);
}

void F_FileBinSeek(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BinarySlot* slot = OpenBinary(args, "File is not opened.");
    if (!slot) return;
    LoadSave_FSeek(slot->file, ZZGI32(args, 1), 0);
}

void F_FileBinReadByte(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    BinarySlot* slot = OpenBinary(args, "File is not opened.");
    if (!slot) return;
    uint8_t byte = 0;
    if ((slot->mode != 0 && slot->mode != 2) || LoadSave_FRead(&byte, 1, 1, slot->file) != 1) {
        Error_Raise("Error reading byte.");
        return;
    }
    Builtin_SetReal(result, byte);
}

void F_FileBinWriteByte(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BinarySlot* slot = OpenBinary(args, "File is not opened.");
    if (!slot) return;
    const uint8_t byte = uint8_t(ZZGI32(args, 1));
    if (slot->mode == 1 || slot->mode == 2) LoadSave_FWrite(&byte, 1, 1, slot->file);
}

// ---- text files -----------------------------------------------------------------------------

int32_t FreeTextHandle() {
    for (int32_t h = 1; h < kSlots; ++h)
        if (g_text[h].state == TEXT_FREE) return h;
    Error_Raise("Cannot open another file (maximum exceeded).");
    return -1;
}

// Stores an opened file in a slot; the handle, or -1 (logged) when it did not open.
int32_t Occupy(int32_t h, const std::string& name, LoadSaveFile* file, int32_t state) {
    if (!file) {
        SystemConsole.Output("ERROR!!! :: Failed to open file: %s\n", name.c_str());
        return -1;
    }
    g_text[h].name = name;
    g_text[h].file = file;
    g_text[h].state = state;
    return h;
}

bool CloseText(TextSlot& slot) {
    const bool written = LoadSave_FClose(slot.file);
    slot.file = nullptr;
    slot.name.clear();
    slot.state = TEXT_FREE;
    return written;
}

void F_FileTextOpenFromString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    const int32_t h = FreeTextHandle();
    if (h < 0) return;
    if (RValue_GetKind(&args[0]) != KIND_STRING) {
        SystemConsole.Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const RefString* text = args[0].str;
    const uint32_t length = text ? RefString_Length(text) : 0;
    Builtin_SetReal(result, Occupy(h, "FileFromString", LoadSave_FOpenBytes(RefString_Text(text), length), TEXT_READ));
}

void F_FileTextOpenRead(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    const int32_t h = FreeTextHandle();
    if (h < 0) return;
    const char* name = FileFunctions_NameArg(args, 0);
    const std::string path = MapForReading(name, false);
    if (path.empty()) {
        SystemConsole.Output("ERROR!!! :: Failed to open file: %s\n", name ? name : "");
        return;
    }
    Builtin_SetReal(result, Occupy(h, path, LoadSave_FOpen(path.c_str(), "rt"), TEXT_READ));
}

void F_FileTextOpenWrite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    const int32_t h = FreeTextHandle();
    if (h < 0) return;
    std::string path;
    if (const char* name = FileFunctions_NameArg(args, 0)) LoadSave_GetSavePath(name, &path);
    // A refused name still gets a handle; its close then writes nothing.
    Builtin_SetReal(result, Occupy(h, path, LoadSave_FOpen(path.c_str(), "w"), TEXT_WRITE));
}

void F_FileTextOpenAppend(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, -1);
    const int32_t h = FreeTextHandle();
    if (h < 0) return;
    const char* name = FileFunctions_NameArg(args, 0);
    std::string path;
    if (name && LoadSave_GetSavePath(name, &path) && !LoadSave_SaveFileExists(name) &&
        LoadSave_BundleFileExists(name)) {
        // The game's own file is copied into the save area first, so that
        // what is appended follows its content there.
        uint32_t length = 0;
        if (char* bytes = LoadSave_ReadBundleFile(name, &length)) {
            LoadSave_WriteFile(path.c_str(), bytes, length);
            KV_FREE(bytes);
        }
    }
    Builtin_SetReal(result, Occupy(h, path, LoadSave_FOpen(path.c_str(), "a+"), TEXT_WRITE));
}

TextSlot* TextHandle(const RValue* args, int32_t state) {
    const int32_t h = ZZGI32(args, 0);
    if (h >= 1 && h < kSlots && g_text[h].state == state) return &g_text[h];
    Error_Raise(state == TEXT_READ ? "File is not opened for reading." : "File not opened for writing.");
    return nullptr;
}

void F_FileTextClose(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, 0);
    const int32_t h = ZZGI32(args, 0);
    if (h < 1 || h >= kSlots) {
        Error_Raise("Trying to close text file that has not been opened.");
        return;
    }
    if (g_text[h].state != TEXT_FREE && CloseText(g_text[h])) Builtin_SetReal(result, 1);
}

// The bytes from the position up to the first byte that `stop` accepts (or
// the end), and where that stop lies (the size when none).
uint32_t ScanTo(const IBuffer* b, bool (*stop)(uint8_t)) {
    uint32_t i = b->position;
    while (i < b->size && !stop(b->data[i])) ++i;
    return i;
}

bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }
bool IsLf(uint8_t c) { return c == '\n'; }

// The bytes [from, to) without the 0xFF bytes, which stand for the end.
std::string Collect(const IBuffer* b, uint32_t from, uint32_t to) {
    std::string text;
    text.reserve(to > from ? to - from : 0);
    for (uint32_t i = from; i < to; ++i)
        if (b->data[i] != 0xFF) text += char(b->data[i]);
    return text;
}

// Where the position ends up after reading to the end: one past the point
// where the end was found, as a byte read there moves it.
void PassEnd(IBuffer* b) { b->position = b->position < b->size ? b->size + 1 : b->position + 1; }

void F_FileTextReadString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    TextSlot* slot = TextHandle(args, TEXT_READ);
    if (!slot) return;
    IBuffer* b = slot->file->buffer;
    const uint32_t end = ScanTo(b, IsLineEnd);
    // The line end stays unread.
    const std::string text = end < b->size ? Collect(b, b->position, end) : Collect(b, b->position, b->size);
    if (end < b->size) b->position = end;
    else PassEnd(b);
    SetText(result, text.c_str());
}

void F_FileTextReadln(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    TextSlot* slot = TextHandle(args, TEXT_READ);
    if (!slot) return;
    IBuffer* b = slot->file->buffer;
    const uint32_t end = ScanTo(b, IsLf);
    std::string text;
    if (end < b->size) {
        text = Collect(b, b->position, end + 1);
        b->position = end + 1;
    } else {
        text = Collect(b, b->position, b->size);
        PassEnd(b);
    }
    SetText(result, text.c_str());
}

void F_FileTextReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, 0);
    TextSlot* slot = TextHandle(args, TEXT_READ);
    if (!slot) return;
    double value = 0;
    LoadSave_FScanReal(slot->file, &value);
    Builtin_SetReal(result, value);
}

void F_FileTextEof(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (TextSlot* slot = TextHandle(args, TEXT_READ)) Builtin_SetReal(result, LoadSave_FEof(slot->file) ? 1 : 0);
}

void F_FileTextEoln(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (TextSlot* slot = TextHandle(args, TEXT_READ)) Builtin_SetReal(result, LoadSave_FEoln(slot->file) ? 1 : 0);
}

void F_FileTextWriteString(RValue&, CInstance*, CInstance*, int, RValue* args) {
    TextSlot* slot = TextHandle(args, TEXT_WRITE);
    if (!slot) return;
    LoadSave_FPuts(slot->file, ZZGS(args, 1));
}

void F_FileTextWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args) {
    TextSlot* slot = TextHandle(args, TEXT_WRITE);
    if (!slot) return;
    char text[64];
    std::snprintf(text, sizeof text, "%g ", ZZGR(args, 1));
    LoadSave_FPuts(slot->file, text);
}

void F_FileTextWriteln(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (TextSlot* slot = TextHandle(args, TEXT_WRITE)) LoadSave_FPuts(slot->file, "\r\n");
}

struct FileBuiltin {
    const char* name;
    BuiltinFunction function;
    int32_t argCount;
};

constexpr FileBuiltin kHandleBuiltins[] = {
    {"file_bin_open", F_FileBinOpen, 2},
    {"file_bin_rewrite", F_FileBinRewrite, 1},
    {"file_bin_close", F_FileBinClose, 1},
    {"file_bin_position", F_FileBinPosition, 1},
    {"file_bin_size", F_FileBinSize, 1},
    {"file_bin_seek", F_FileBinSeek, 2},
    {"file_bin_read_byte", F_FileBinReadByte, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, 2},
    {"file_text_open_from_string", F_FileTextOpenFromString, 1},
    {"file_text_open_read", F_FileTextOpenRead, 1},
    {"file_text_open_write", F_FileTextOpenWrite, 1},
    {"file_text_open_append", F_FileTextOpenAppend, 1},
    {"file_text_close", F_FileTextClose, 1},
    {"file_text_read_string", F_FileTextReadString, 1},
    {"file_text_read_real", F_FileTextReadReal, 1},
    {"file_text_readln", F_FileTextReadln, 1},
    {"file_text_eof", F_FileTextEof, 1},
    {"file_text_eoln", F_FileTextEoln, 1},
    {"file_text_write_string", F_FileTextWriteString, 2},
    {"file_text_write_real", F_FileTextWriteReal, 2},
    {"file_text_writeln", F_FileTextWriteln, 1},
};

void ResetTables() {
    for (BinarySlot& s : g_binary) s = BinarySlot();
    for (TextSlot& s : g_text) s = TextSlot();
}

}  // namespace

const char* FileFunctions_NameArg(const RValue* args, int32_t index) {
    KV_ASSERT(Thread_IsMain());
    const char* name = ZZGS(args, index);
    const RValue* v = &args[index];
    if (RValue_GetKind(v) == KIND_STRING && v->str && RefString_Length(v->str) != std::strlen(name)) {
        SystemConsole.Output("Error! not allowing file operation with filename '%s'.\n", name);
        return nullptr;
    }
    return name;
}

void FileFunctions_Init() {
    KV_ASSERT(Thread_IsMain());
    ResetTables();
    for (const FileBuiltin& b : kHandleBuiltins) Function_Add(b.name, b.function, b.argCount, 0);
    FileSystemFunctions_Register();
    IniFunctions_Register();
    HttpFunctions_Register();
    JsonFunctions_Register();
    ZipFunctions_Register();
    LoadCsvFunction_Register();
}

void FileFunctions_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    for (BinarySlot& s : g_binary)
        if (s.file) CloseBinary(s);
    // Text files still open are written too: what a game typed is not lost
    // because it forgot a close.
    for (TextSlot& s : g_text)
        if (s.file) CloseText(s);
    ResetTables();
    FileSystemFunctions_Shutdown();
    IniFunctions_Shutdown();
    ZipFunctions_Shutdown();
}
