#include "runner/io/loadsave_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/base/memory.h"
#include "runner/io/file_sandbox.h"

namespace {

Buffer_Standard* EmptyBuffer() { return new Buffer_Standard(0u, BUFFER_GROW, 1); }

// Characters a number the C library reads can hold: the longest run of them
// bounds what strtod looks at, so a scan never copies more than its token.
bool MayBelongToNumber(unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.' || c == '_' || c == '(' || c == ')'; }

}  // namespace

LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode) {
    if (!name || !mode) return nullptr;
    bool text = false, read = false, write = false, append = false;
    for (const char* m = mode; *m; ++m) {
        switch (*m) {
            case 't': text = true; break;
            case 'r': read = true; break;
            case 'a': read = write = append = true; break;
            case 'w':
            case '+': write = true; break;
            default: break;
        }
    }
    LoadSaveFile* file = nullptr;
    if (read) {
        uint32_t length = 0;
        char* bytes = LoadSave_ReadBundleFile(name, &length);
        if (!bytes) bytes = LoadSave_ReadFile(name, kSandboxMaxFileSize, &length);
        if (bytes) {
            // The block read becomes the buffer: no second copy of the file.
            file = new LoadSaveFile();
            file->buffer = new Buffer_Standard(bytes, length, BUFFER_GROW, 1, true);
            file->buffer->usedSize = length;
            file->text = text;
            if (text && length > 2 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) file->buffer->Seek(0, 3);
        }
    }
    if (write) {
        if (file) {
            if (append) file->buffer->Seek(2, 0);
        } else {
            file = new LoadSaveFile();
            file->buffer = EmptyBuffer();
            file->text = text;
        }
        IBuffer* b = file->buffer;
        if (b->usedSize < b->position) b->usedSize = std::min(b->position, b->size);
        file->targetName = MemoryManager_StrDup(name);
        file->write = true;
    }
    return file;
}

LoadSaveFile* LoadSave_FOpenBytes(const void* bytes, size_t count) {
    if (count > BUFFER_MAX_SIZE) return nullptr;
    auto* file = new LoadSaveFile();
    file->buffer = new Buffer_Standard(uint32_t(count), BUFFER_GROW, 1);
    if (count) std::memcpy(file->buffer->data, bytes, count);
    file->buffer->usedSize = file->buffer->size;
    return file;
}

bool LoadSave_FClose(LoadSaveFile* file) {
    if (!file) return false;
    bool written = false;
    if (file->write && file->targetName)
        written = LoadSave_WriteFile(file->targetName, file->buffer->data, file->buffer->usedSize);
    KV_FREE(file->targetName);
    delete file->buffer;
    delete file;
    return written;
}

int32_t LoadSave_FGetC(LoadSaveFile* file) {
    IBuffer* b = file->buffer;
    if (b->position >= b->size) {
        b->Seek(1, 1);
        return 0xFF;
    }
    return b->data[b->position++];
}

int32_t LoadSave_FPuts(LoadSaveFile* file, const char* text) {
    if (!text || !*text) return 0;
    const size_t n = std::strlen(text);
    size_t lone = 0;
    for (size_t i = 0; i < n; ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++lone;
    // One pass into a block of exactly the converted length.
    std::string out;
    out.reserve(n + lone);
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    if (out.size() > size_t(INT32_MAX)) return 0;
    file->buffer->WriteBytes(out.data(), 1, int32_t(out.size()));
    return int32_t(out.size());
}

int32_t LoadSave_FRead(void* destination, int32_t elementSize, int32_t count, LoadSaveFile* file) {
    return file->buffer->ReadBytes(destination, elementSize, count);
}

int32_t LoadSave_FWrite(const void* source, int32_t elementSize, int32_t count, LoadSaveFile* file) {
    return file->buffer->WriteBytes(source, elementSize, count);
}

int32_t LoadSave_FScanReal(LoadSaveFile* file, double* out) {
    IBuffer* b = file->buffer;
    *out = 0;
    while (b->position < b->size && std::isspace(b->data[b->position])) ++b->position;
    uint32_t end = b->position;
    while (end < b->size && MayBelongToNumber(b->data[end])) ++end;
    if (end == b->position) return 0;
    const std::string token(reinterpret_cast<const char*>(b->data + b->position), end - b->position);
    char* stop = nullptr;
    const double value = std::strtod(token.c_str(), &stop);
    const int32_t used = int32_t(stop - token.c_str());
    if (used > 0) *out = value;
    b->position += uint32_t(used);
    return used;
}

uint32_t LoadSave_FSeek(LoadSaveFile* file, int64_t offset, int32_t origin) { return file->buffer->Seek(origin, offset); }

uint32_t LoadSave_FTell(const LoadSaveFile* file) { return file->buffer->position; }

// Unsigned: a position sought far past the end is past it, never before the start.
bool LoadSave_FEof(const LoadSaveFile* file) { return file->buffer->position >= file->buffer->size; }

bool LoadSave_FEoln(const LoadSaveFile* file) {
    const IBuffer* b = file->buffer;
    if (LoadSave_FEof(file)) return true;
    const uint8_t c = b->data[b->position];
    return c == '\r' || c == '\n';
}
