#include "runner/io/ds_secure.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/base/digest.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/code/args.h"
#include "runner/core/buffer.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_ids.h"
#include "runner/io/file_sandbox.h"
#include "runner/io/json.h"

namespace {

std::string g_injectedId;
bool g_injected = false;

std::string ReadIdFile(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return "";
    char line[128] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    std::string id(line, n);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
    return id;
}

std::string Sha1Hex(const std::string& text) {
    SHA1Context c;
    SHA1_Init(&c);
    // The terminator is part of what is digested.
    SHA1_Update(&c, text.c_str(), uint32_t(text.size() + 1));
    SHA1_Final(&c);
    char hex[41];
    SHA1_ToHex(&c, hex);
    return hex;
}

bool IsBase64(const char* text, size_t n) {
    if (n == 0 || n % 4 != 0) return false;
    size_t pad = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '=') {
            ++pad;
            continue;
        }
        if (pad) return false;  // '=' only at the end
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return false;
    }
    return pad <= 2;
}

void SetMapResult(RValue& result, int32_t index) {
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_DS_MAP, index);
}

void F_SecureSave(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, 0);
    const int32_t map = Ds_ReadId(args, 0, DS_KIND_MAP, true);
    const char* name = ZZGS(args, 1);
    if (map < 0) return;
    const std::string bytes = DsSecure_Encode(map);
    LoadSave_WriteFile(name, bytes.data(), bytes.size());
}

void F_SecureSaveBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Builtin_SetReal(result, 0);
    const int32_t map = Ds_ReadId(args, 0, DS_KIND_MAP, true);
    const int32_t buffer = ZZGI32(args, 1);
    if (map < 0) return;
    const std::string bytes = DsSecure_Encode(map);
    RValue text;
    text.kind = KIND_UNDEFINED;
    RValue_SetStringCopy(&text, bytes.c_str());
    const int32_t written = Buffer_WriteByIndex(buffer, BUFFER_TEXT, &text);
    RValue_Release(&text);
    Builtin_SetReal(result, written);
}

void F_SecureLoad(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetMapResult(result, -1);
    const char* name = ZZGS(args, 0);
    uint32_t size = 0;
    char* bytes = LoadSave_ReadFile(name, 64u << 20, &size);
    if (!bytes) return;
    const int32_t index = DsSecure_Decode(bytes, size);
    KV_FREE(bytes);
    SetMapResult(result, index);
}

void F_SecureLoadBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetMapResult(result, -1);
    const int64_t ref = ZZGRefIndex(args, 0, REFTYPE_BUFFER, false);
    IBuffer* buffer = ref < 0 ? nullptr : Buffer_Get(RefValue_Index(ref));
    if (!buffer) return;
    std::vector<char> data(kDsSecureStampLength);
    if (buffer->ReadBytes(data.data(), 1, int32_t(kDsSecureStampLength)) != int32_t(kDsSecureStampLength)) return;
    if (!DsSecure_CheckStamp(data.data(), data.size())) return;
    const int64_t rest = int64_t(buffer->size) - int64_t(kDsSecureStampLength - 1);
    if (rest <= 0) return;
    data.resize(kDsSecureStampLength + size_t(rest));
    const int32_t got = buffer->ReadBytes(data.data() + kDsSecureStampLength, 1, int32_t(rest));
    data.resize(kDsSecureStampLength + size_t(got < 0 ? 0 : got));
    SetMapResult(result, DsSecure_Decode(data.data(), data.size()));
}

}  // namespace

std::string OS_GetMachineId() {
    KV_ASSERT(Thread_IsMain());
    if (g_injected) return g_injectedId;
    std::string id = ReadIdFile("/etc/machine-id");
    if (id.empty()) id = ReadIdFile("/var/lib/dbus/machine-id");
    return id.empty() ? "NOT SUPPORTED" : id;
}

void DsSecure_SetMachineId(const char* id) {
    KV_ASSERT(Thread_IsMain());
    g_injected = id != nullptr;
    g_injectedId = id ? id : "";
}

std::string DsSecure_BuildStamp() {
    KV_ASSERT(Thread_IsMain());
    const std::string id = OS_GetMachineId();
    // A position and tag that depend on the identity alone.
    const size_t length = id.size();
    const size_t position = length ? (length + uint8_t(id[length / 3])) % length : 0;
    const uint8_t c = length ? uint8_t(id[position]) : 0;
    char tag[8];
    std::snprintf(tag, sizeof tag, "%03d", (c ^ ((position & 1) ? 0x5Bu : 0xC6u)) & 0xFF);
    const std::string a = Sha1Hex(id.substr(0, position) + tag + id.substr(position));
    const std::string b = Sha1Hex(tag);
    std::string stamp;
    for (size_t i = 0; i < 5; ++i) stamp += a.substr(i * 8, 8) + b.substr(i * 8, 8);
    return stamp;
}

bool DsSecure_CheckStamp(const char* data, size_t size) {
    KV_ASSERT(Thread_IsMain());
    if (size < kDsSecureStampLength) return false;
    const std::string stamp = DsSecure_BuildStamp();
    for (size_t block = 0; block < 5; ++block)
        if (std::memcmp(data + block * 16, stamp.data() + block * 16, 16) != 0) return false;
    return true;
}

std::string DsSecure_Encode(int32_t mapIndex) {
    KV_ASSERT(Thread_IsMain());
    std::string json;
    if (!Json_EncodeDsMap(mapIndex, &json) || json.empty()) json = "{ }";
    const size_t n = json.size() + 1;  // the terminator is encoded too
    std::vector<char> base64(4 * ((n + 2) / 3) + 4);
    Base64_Encode(json.c_str(), n, base64.data(), base64.size());
    return DsSecure_BuildStamp() + base64.data();
}

int32_t DsSecure_Decode(const char* data, size_t size) {
    KV_ASSERT(Thread_IsMain());
    if (!DsSecure_CheckStamp(data, size)) return -1;
    std::string text(data + kDsSecureStampLength, size - kDsSecureStampLength);
    // A text ending at its terminator (a buffer may hold more after it).
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    if (!IsBase64(text.data(), text.size())) return -1;
    std::vector<char> decoded(text.size() * 3 / 4 + 4, 0);
    Base64_Decode(text.c_str(), decoded.size(), decoded.data(), true);
    return Json_DecodeDsMap(decoded.data(), -1);
}

const BuiltinFunctionEntry kDsSecureBuiltins[4] = {
    {"ds_map_secure_save", F_SecureSave, 2},
    {"ds_map_secure_load", F_SecureLoad, 1},
    {"ds_map_secure_save_buffer", F_SecureSaveBuffer, 2},
    {"ds_map_secure_load_buffer", F_SecureLoadBuffer, 1},
};
