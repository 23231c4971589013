// The test library the extension tests and the wired end-to-end program
// bind: the 5-to-16-number forms, the value convention, RegisterCallbacks and
// a name that only contains it, and init and final functions that print.
#include <cstdio>
#include <cstring>
#include <thread>

#include "ext_abi.h"
#include "runner/ext/runner_interface.h"

namespace {
ZZRunnerInterface g_table{};
size_t g_tableSize = 0;
int g_handovers = 0;
int g_registerCalls = 0;
bool g_registerPointers = false;
int g_containsCalls = 0;
char g_text[256];
}  // namespace

extern "C" {

void RegisterCallbacks(void* post, void* createMap, void* addReal, void* addString) {
    ++g_registerCalls;
    g_registerPointers = post && createMap && addReal && addString;
}
// A function whose name only contains the callbacks' name: a plain number
// function, never handed the four pointers.
double MyRegisterCallbacksToo(double x) {
    ++g_containsCalls;
    return x + 1;
}
double ext_probe_register_calls() { return g_registerCalls; }
double ext_probe_register_pointers() { return g_registerPointers ? 1 : 0; }
double ext_probe_contains_calls() { return g_containsCalls; }

double ext_reals16(double a, double b, double c, double d, double e, double f, double g, double h, double i, double j,
                   double k, double l, double m, double n, double o, double p) {
    const double x[16] = {a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p};
    double sum = 0;
    for (int q = 0; q < 16; ++q) sum += (q + 1) * x[q];
    return sum;
}
const char* ext_reals5_text(double a, double b, double c, double d, double e) {
    std::snprintf(g_text, sizeof g_text, "%g,%g,%g,%g,%g", a, b, c, d, e);
    return g_text;
}

double ext_probe_init() {
    std::printf("> probe init ran\n");
    std::fflush(stdout);
    return 0;
}
double ext_probe_final() {
    std::printf("> probe final ran\n");
    std::fflush(stdout);
    return 0;
}
double ext_twice(double x) { return 2 * x; }

// What options.ini's "PreGraphicsInitFile" libraries export.
double PreGraphicsInitialisation(const char* arg) {
    std::printf("pre-graphics init: %s\n", arg ? arg : "(null)");
    std::fflush(stdout);
    return 0;
}

}  // extern "C"

// The value convention: argc * 100 plus the first argument's real.
void ext_values(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    result.real = argc * 100 + (argc > 0 && (args[0].kind & 0xFFFFFF) == 0 ? args[0].real : 0);
    result.kind = 0;
}

// ---- the runner interface ----------------------------------------------------------------------

void ZZExtensionInitialise(const ZZRunnerInterface* table, size_t size) {
    ++g_handovers;
    g_tableSize = size;
    if (size == sizeof g_table) std::memcpy(&g_table, table, sizeof g_table);
}

extern "C" {
double ext_iface_size() { return double(g_tableSize); }
double ext_iface_handovers() { return g_handovers; }

// Printing: a text with "%" in it, through "%s" on both consoles.
double ext_iface_print(const char* text) {
    g_table.printDebug("%s", text);
    g_table.printMain("main: %s", text);
    return 1;
}

// Memory: a block grown, a text copied into it, then both freed; 1 when
// every step kept its bytes.
double ext_iface_memory() {
    char* block = static_cast<char*>(g_table.memAlloc(8));
    std::memcpy(block, "1234567", 8);
    block = static_cast<char*>(g_table.memRealloc(block, 4096));
    char* copy = g_table.strDuplicate(block);
    const bool same = std::strcmp(copy, "1234567") == 0;
    g_table.memFree(copy);
    g_table.memFree(block);
    return same ? 1 : 0;
}

// Buffers from a second thread: four bytes written at 0 and read back.
double ext_iface_buffer_thread(double buffer) {
    double answer = -1;
    std::thread worker([&] {
        const unsigned char bytes[4] = {1, 2, 3, 4};
        const int end = g_table.bufferSetContent(int(buffer), 0, bytes, 4, true, false);
        void* data = nullptr;
        int size = 0;
        if (g_table.bufferGetContent(int(buffer), &data, &size) && data) {
            answer = end * 1000 + size * 10 + static_cast<unsigned char*>(data)[3];
            g_table.memFree(data);
        }
    });
    worker.join();
    return answer;
}

// A ds map made, added to under the ds lock; its index.
double ext_iface_map() {
    const int map = g_table.dsMapCreate(2, "a", 1.5, static_cast<const char*>(nullptr), "b", 0.0, "text");
    g_table.dsMapAddReal(map, "c", 3);
    g_table.dsMapAddString(map, "d", "four");
    g_table.dsMapAddInt64(map, "e", int64_t(1) << 40);
    g_table.dsMapAddBool(map, "f", true);
    return map;
}
double ext_iface_map_destroy(double map) {
    g_table.dsMapDestroy(int(map));
    return 0;
}
double ext_iface_post(double map, double event) {
    g_table.asyncEventPost(int(map), int(event));
    return *g_table.asyncIdCounter;
}

// The sandbox: a file the library may read is allowed afterwards.
double ext_iface_allow(const char* path) {
    const bool before = g_table.isReadDirectoryAllowed(path);
    g_table.allowReadDirectory(path);
    return (before ? 10 : 0) + (g_table.isReadDirectoryAllowed(path) ? 1 : 0);
}
const char* ext_iface_bundle_path(const char* name) {
    static char path[1024];
    if (!g_table.bundlePath(path, sizeof path, name)) return "refused";
    return path;
}

// Options and the header.
double ext_iface_option(const char* package, const char* option) { return g_table.extensionOptionReal(package, option); }
const char* ext_iface_option_text(const char* package, const char* option) {
    return g_table.extensionOptionString(package, option);
}
const char* ext_iface_version(const char* package) { return g_table.extensionVersion(package); }
double ext_iface_header_flag() { return g_table.headerFlag() ? 1 : 0; }
double ext_iface_base64(double length, double room) {
    char out[64] = {};
    return g_table.base64Encode("abcdefgh", size_t(length), out, size_t(room)) ? 1 : 0;
}
}  // extern "C"

// Values: argument readers and conversions; the result is set to a text,
// freed, then copied from a number.
void ext_iface_args(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue number{};
    number.real = g_table.argReal(args, 0) * 10 + g_table.argInt32(args, 1) + g_table.valueToReal(&args[1]) +
                  (g_table.valueToBool(&args[0]) ? 0.5 : 0);
    number.kind = 0;
    g_table.valueSetString(&result, g_table.argString(args, 2));
    g_table.valueFree(&result);
    g_table.valueCopy(&result, &number);
}
void ext_iface_text(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    char text[128];
    std::snprintf(text, sizeof text, "%s/%s/%u", g_table.argString(args, 0), g_table.valueKindName(&args[1]),
                  g_table.valueToHash(&args[2]));
    g_table.valueSetString(&result, text);
}
// Arrays: three reals, the length read back, one element replaced.
void ext_iface_array(RValue& result, CInstance*, CInstance*, int, RValue*) {
    const double reals[3] = {1, 2, 3};
    g_table.valueSetRealArray(&result, 3, reals);
    RValue nine{};
    nine.real = 9 + g_table.arrayLength(&result);
    nine.kind = 0;
    g_table.arraySetElement(&result, &nine, nullptr, 1);
}
// Structs: five members, then two of the keys asked for.
void ext_iface_struct(RValue& result, CInstance*, CInstance*, int, RValue*) {
    g_table.structCreate(&result);
    g_table.structAddBool(&result, "m1", true);
    g_table.structAddReal(&result, "m2", 2.5);
    g_table.structAddInt(&result, "m3", 3);
    g_table.structAddString(&result, "m4", "four");
    g_table.structAddInt64(&result, "m5", 5);
    const char* names[2] = {};
    int count = 2;
    const int total = g_table.structGetKeys(&result, names, &count);
    const RValue* m2 = g_table.structGetMember(&result, "m2");
    g_table.structAddReal(&result, "filled", count);
    g_table.structAddReal(&result, "total", total);
    g_table.structAddReal(&result, "m2_read", m2 ? g_table.valueToReal(m2) : -1);
}
