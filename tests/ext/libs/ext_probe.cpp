// The test library the extension tests and the wired end-to-end program
// bind: the 5-to-16-number forms, the value convention, RegisterCallbacks and
// a name that only contains it, and init and final functions that print.
#include <cstdio>
#include <cstring>

#include "ext_abi.h"

namespace {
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
