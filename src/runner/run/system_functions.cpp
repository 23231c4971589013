#include "runner/run/system_functions.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/shell/shell.h"
#include "runner/base/console.h"
#include "runner/base/digest.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/base/utf8.h"
#include "runner/code/args.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/gfx/device.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "runner/io/ds_secure.h"
#include "runner/io/file_sandbox.h"

namespace {

void SetReal(RValue& r, double x) { Builtin_SetReal(r, x); }
void SetString(RValue& r, const char* text) { RValue_SetStringCopy(&r, text); }

bool RefusedInWallpaper(const char* builtin) {
    if (!g_RunSettings.wallpaper) return false;
    Error_Raise("Error :: %s invalid in a Live Wallpaper\n", builtin);
    return true;
}

// ---- system queries ----

void F_OsGetConfig(RValue& r, CInstance*, CInstance*, int, RValue*) {
    const char* name = g_GameHeader.configName;
    SetString(r, name && *name ? name : "Default");
}

void F_OsGetInfo(RValue& r, CInstance*, CInstance*, int, RValue*) {
    int32_t id;
    {
        // What the renderer records of its adapter; nothing yet, so empty and zero.
        DsMutex_Lock();
        id = CreateDsMap(0, nullptr);
        if (CDS_Map* map = DsMap_Get(id)) {
            map->AddKey("video_adapter_description", 0, "");
            for (const char* key : {"video_adapter_vendorid", "video_adapter_deviceid", "video_adapter_subsysid",
                                    "video_adapter_revision", "video_adapter_dedicatedvideomemory",
                                    "video_adapter_dedicatedsystemmemory", "video_adapter_sharedsystemmemory"})
                map->AddKey(key, 0, nullptr);
            for (const char* key : {"video_d3d11_device", "video_d3d11_context", "video_d3d11_swapchain"}) {
                RValue k{}, v{};
                RValue_SetStringCopy(&k, key);
                v.ptr = nullptr;
                v.kind = KIND_PTR;
                map->Add(&k, &v);
                RValue_Release(&k);
            }
        }
        DsMutex_Unlock();
    }
    DsMutex_Lock();
    if (CDS_Map* map = DsMap_Get(id)) {
        const std::string udid = OS_GetDeviceId();
        map->AddKey("udid", 0, udid.substr(0, 2047).c_str());
        map->AddKey("is64bit", 1, nullptr);
    }
    DsMutex_Unlock();
    RValue_Release(&r);
    RValue_InitRef(&r, REFTYPE_DS_MAP, id);
}

void F_OsGetLanguage(RValue& r, CInstance*, CInstance*, int, RValue*) { SetString(r, Platform_GetLanguage().c_str()); }
void F_OsGetRegion(RValue& r, CInstance*, CInstance*, int, RValue*) { SetString(r, Platform_GetRegion().c_str()); }

void F_OsIsNetworkConnected(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t attempt = argc >= 1 ? ZZGI32(args, 0) : 1;
    if (attempt < 0 || attempt > 3) {
        Error_Raise("os_is_network_connected called with unsupported attempt_connection parameter (%d)\n", attempt);
        return;
    }
    Builtin_SetBool(r, Platform_InternetConnected());
}

// Nothing to ask, lock or hand over on this platform; the answers stand.
void F_ReturnsZero(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, 0); }
void F_OsPowersaveEnable(RValue&, CInstance*, CInstance*, int, RValue* args) { (void)ZZGB(args, 0); }
void F_ShopLeaveRating(RValue&, CInstance*, CInstance*, int, RValue* args) {
    for (int i = 3; i >= 0; --i) (void)ZZGS(args, i);
}
void F_OsSetOrientationLock(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    (void)ZZGB(args, 0);
    (void)ZZGB(args, 1);
    SetReal(r, 0);
}
void F_UrlGetDomain(RValue& r, CInstance*, CInstance*, int, RValue*) { SetString(r, "localhost"); }

// ---- URLs ----

bool StartsWithNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Only what a browser shows or a mail program composes leaves the game;
// every other scheme may name a handler that runs what it is given.
bool SchemeAllowed(const char* url) {
    return StartsWithNoCase(url, "http:") || StartsWithNoCase(url, "https:") || StartsWithNoCase(url, "mailto:");
}

void UrlOpen(RValue& r, int argc, RValue* args) {
    SetReal(r, 0);
    if (argc != 1) {
        Error_Raise("Illegal argument count");
        return;
    }
    if (RValue_GetKind(&args[0]) != KIND_STRING) {
        Error_Raise("Illegal argument type");
        return;
    }
    const char* text = ZZGS(args, 0);
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text + 1) {
        // A file: only the game's own files are opened; a file of the save
        // area may have been downloaded, and its handler could run it.
        if (LoadSave_BundleFileExists(text)) {
            std::string path;
            if (LoadSave_GetBundlePath(text, &path) && !path.empty()) {
                SetReal(r, OpenURL(("file:" + path).c_str()));
                return;
            }
        } else if (LoadSave_SaveFileExists(text)) {
            Error_Raise("Requested URI protocol is not supported.");
            return;
        } else {
            Error_Raise(
                "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
                "file.");
            return;
        }
    }
    if (StartsWithNoCase(text, "file:/") || StartsWithNoCase(text, "javascript:") || !SchemeAllowed(text)) {
        Error_Raise("Requested URI protocol is not supported.");
        return;
    }
    SetReal(r, OpenURL(text));
}

void F_UrlOpen(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    if (RefusedInWallpaper("url_open")) return;
    UrlOpen(r, argc, args);
}
void F_UrlOpenExt(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    if (RefusedInWallpaper("url_open_ext")) return;
    UrlOpen(r, argc >= 1 ? 1 : 0, args);
}
void F_UrlOpenFull(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    if (RefusedInWallpaper("url_open_full")) return;
    UrlOpen(r, argc >= 1 ? 1 : 0, args);
}

// ---- Base64 and digests ----

void F_Base64Encode(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const char* text = ZZGS(args, 0);
    const size_t n = std::strlen(text);
    std::string out((n + 2) / 3 * 4 + 1, '\0');
    Base64_Encode(text, n, out.data(), out.size());
    SetString(r, out.c_str());
}

void F_Base64Decode(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const char* text = ZZGS(args, 0);
    const size_t n = std::strlen(text);
    std::string out(n * 3 / 4 + 4, '\0');
    Base64_Decode(text, out.size(), out.data(), true);
    // Up to the first zero byte: the result is a text.
    SetString(r, out.c_str());
}

std::string Md5Hex(const void* bytes, size_t n) {
    MD5Context c;
    MD5_Init(&c);
    // Fed in pieces that fit the context's 32-bit count.
    for (const uint8_t* p = static_cast<const uint8_t*>(bytes); n > 0;) {
        const uint32_t piece = n > 0x40000000u ? 0x40000000u : uint32_t(n);
        MD5_Update(&c, p, piece);
        p += piece;
        n -= piece;
    }
    MD5_Final(&c);
    char hex[33];
    MD5_ToHex(&c, hex);
    return hex;
}

std::string Sha1Hex(const void* bytes, size_t n) {
    SHA1Context c;
    SHA1_Init(&c);
    for (const uint8_t* p = static_cast<const uint8_t*>(bytes); n > 0;) {
        const uint32_t piece = n > 0x40000000u ? 0x40000000u : uint32_t(n);
        SHA1_Update(&c, p, piece);
        p += piece;
        n -= piece;
    }
    SHA1_Final(&c);
    char hex[41];
    SHA1_ToHex(&c, hex);
    return hex;
}

// The text as 16-bit little-endian units: each character its low 16 bits,
// and one above 0xFFFF a second unit with its bits above bit 15.
std::string UnicodeUnits(const char* text) {
    std::string units;
    const char* p = text;
    while (*p) {
        const uint32_t c = Utf8_GetChar(&p);
        units.push_back(char(c & 0xFF));
        units.push_back(char((c >> 8) & 0xFF));
        if (c > 0xFFFF) {
            units.push_back(char((c >> 16) & 0xFF));
            units.push_back(char((c >> 24) & 0xFF));
        }
    }
    return units;
}

template <bool Sha1, bool Unicode>
void F_StringDigest(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    const char* text = ZZGS(args, 0);
    const std::string bytes = Unicode ? UnicodeUnits(text) : std::string(text);
    SetString(r, (Sha1 ? Sha1Hex(bytes.data(), bytes.size()) : Md5Hex(bytes.data(), bytes.size())).c_str());
}

// The file's bytes from the save area, else from the game's folder; null
// when it is in neither (or cannot be read).
char* ReadNamedFile(const char* name, uint32_t* size) {
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadFile(name, kSandboxMaxFileSize, size);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, size);
    return nullptr;
}

template <bool Sha1>
void F_FileDigest(RValue& r, CInstance*, CInstance*, int, RValue* args) {
    uint32_t size = 0;
    char* bytes = ReadNamedFile(ZZGS(args, 0), &size);
    if (!bytes) {
        SetString(r, "");
        return;
    }
    SetString(r, (Sha1 ? Sha1Hex(bytes, size) : Md5Hex(bytes, size)).c_str());
    KV_FREE(bytes);
}

// ---- cloud saving: no service here; the answer is the id the request would get ----

bool CloudArgsValid(int argc, RValue* args) {
    if (argc != 2) {
        Error_Raise("Illegal argument count");
        return false;
    }
    if (RValue_GetKind(&args[0]) != KIND_STRING && RValue_GetKind(&args[1]) != KIND_STRING) {
        Error_Raise("Illegal argument type");
        return false;
    }
    return true;
}

void F_CloudFileSave(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(r, 0);
    if (!CloudArgsValid(argc, args)) return;
    const char* name = ZZGS(args, 0);
    uint32_t size = 0;
    char* bytes = ReadNamedFile(name, &size);
    if (!bytes) {
        SystemConsole.Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    KV_FREE(bytes);
    SetReal(r, AsyncRequests_NextId());
}

void F_CloudStringSave(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(r, 0);
    if (!CloudArgsValid(argc, args)) return;
    SetReal(r, AsyncRequests_NextId());
}

void F_CloudSynchronise(RValue& r, CInstance*, CInstance*, int, RValue*) { SetReal(r, AsyncRequests_NextId()); }

constexpr BuiltinFunctionEntry kSystemBuiltins[] = {
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
    {"url_open", F_UrlOpen, 1},
    {"url_open_ext", F_UrlOpenExt, 2},
    {"url_open_full", F_UrlOpenFull, 3},
    {"url_get_domain", F_UrlGetDomain, 1},
    {"shop_leave_rating", F_ShopLeaveRating, 4},
    {"os_get_config", F_OsGetConfig, 0},
    {"os_get_info", F_OsGetInfo, 0},
    {"os_get_language", F_OsGetLanguage, 0},
    {"os_get_region", F_OsGetRegion, 0},
    {"os_request_permission", F_ReturnsZero, 1},
    {"os_check_permission", F_ReturnsZero, 1},
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
    {"md5_string_unicode", F_StringDigest<false, true>, 1},
    {"md5_string_utf8", F_StringDigest<false, false>, 1},
    {"md5_file", F_FileDigest<false>, 1},
    {"sha1_string_unicode", F_StringDigest<true, true>, 1},
    {"sha1_string_utf8", F_StringDigest<true, false>, 1},
    {"sha1_file", F_FileDigest<true>, 1},
    {"os_is_network_connected", F_OsIsNetworkConnected, 0},
    {"os_powersave_enable", F_OsPowersaveEnable, 1},
    {"os_lock_orientation", F_ReturnsZero, 1},
    {"os_set_orientation_lock", F_OsSetOrientationLock, 2},
};

// ---- the builtin variables ----

bool GetOsType(CInstance*, int32_t, RValue& r) { return SetReal(r, OS_GetType()), true; }
bool GetMinusOne(CInstance*, int32_t, RValue& r) { return SetReal(r, -1), true; }
bool GetOsVersion(CInstance*, int32_t, RValue& r) { return SetReal(r, Platform_GetOSVersion()), true; }
// The window's size as the frame is drawn at it (the back buffer's).
bool GetBrowserWidth(CInstance*, int32_t, RValue& r) { return SetReal(r, Display_BackBufferWidth()), true; }
bool GetBrowserHeight(CInstance*, int32_t, RValue& r) { return SetReal(r, Display_BackBufferHeight()), true; }

// The locale the user named: LC_ALL, then LC_MESSAGES, then LANG.
std::string LocaleName() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return {};
}

}  // namespace

std::span<const BuiltinFunctionEntry> SystemFunctions_Builtins() { return kSystemBuiltins; }

void OS_RegisterVariables() {
    KV_ASSERT(Thread_IsMain());
    BuiltinVar_Add("os_type", GetOsType, nullptr, 0);
    BuiltinVar_Add("os_device", GetMinusOne, nullptr, 0);
    BuiltinVar_Add("os_version", GetOsVersion, nullptr, 0);
    BuiltinVar_Add("os_browser", GetMinusOne, nullptr, 0);
    BuiltinVar_Add("browser_width", GetBrowserWidth, nullptr, 0);
    BuiltinVar_Add("browser_height", GetBrowserHeight, nullptr, 0);
}

int32_t OS_GetType() {
    KV_ASSERT(Thread_IsMain());
    return 0;
}

double Platform_GetOSVersion() {
    KV_ASSERT(Thread_IsMain());
    utsname u{};
    if (uname(&u) != 0) return -1;
    int major = 0, minor = 0;
    if (std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return -1;
    return double(major) * 65536 + minor;
}

std::string Platform_GetLanguage() {
    KV_ASSERT(Thread_IsMain());
    const std::string locale = LocaleName();
    const size_t end = locale.find_first_of("_.@");
    const std::string language = locale.substr(0, end);
    if (language.empty() || language == "C" || language == "POSIX") return "en";
    return language.substr(0, 15);
}

std::string Platform_GetRegion() {
    KV_ASSERT(Thread_IsMain());
    const std::string locale = LocaleName();
    const size_t start = locale.find('_');
    if (start == std::string::npos) return {};
    return locale.substr(start + 1, locale.find_first_of(".@", start) - start - 1).substr(0, 15);
}

bool Platform_InternetConnected() {
    KV_ASSERT(Thread_IsMain());
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (ifaddrs* a = list; a && !connected; a = a->ifa_next)
        connected = a->ifa_addr && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) &&
                    !(a->ifa_flags & IFF_LOOPBACK);
    freeifaddrs(list);
    return connected;
}

std::string OS_GetDeviceId() {
    KV_ASSERT(Thread_IsMain());
    const std::string machine = OS_GetMachineId();
    if (machine == "NOT SUPPORTED") return machine;
    const char* game = g_GameHeader.projectName ? g_GameHeader.projectName : "";
    const std::string keyed = machine + '\n' + game + '\n' + std::to_string(g_GameHeader.gameId);
    return Sha1Hex(keyed.data(), keyed.size());
}

std::string OpenURL_Normalise(const char* url) {
    KV_ASSERT(Thread_IsMain());
    std::string s = url ? url : "";
    for (char& c : s)
        if (c == '\\') c = '/';
    size_t at = s.find("//");
    while (at != std::string::npos) {
        if (at == 0 || s[at - 1] != ':') {
            s.erase(at, 1);
            at = s.find("//", at);
        } else {
            at = s.find("//", at + 1);
        }
    }
    return s;
}

int32_t OpenURL(const char* url) {
    KV_ASSERT(Thread_IsMain());
    const std::string target = OpenURL_Normalise(url);
    if (PlatformShell_OpenURL(target.c_str())) return 0;
    SystemConsole.Output("OpenURL: the browser could not be started\n");
    return 1;
}
